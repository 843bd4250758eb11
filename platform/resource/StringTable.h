#pragma once

// String resources. A module registers its string tables (one per language, texts
// stored as UTF-8) when it is loaded and removes them when it is unloaded;
// CString::LoadString searches the registered tables, the most recently registered
// first, in the process's language, and converts the text to the ANSI code page.
//
// The language is BRISVANE_LANG ("en", "ko", "zh"), else the locale (LC_ALL,
// LC_MESSAGES, LANG), else English; it is read at every load. A string missing from
// a language's table is taken from the English one.

#include <optional>
#include <span>
#include <string>

#include "platform/Api.h"
#include "platform/WinTypes.h"

namespace platform {

struct StringResource {
  UINT id;
  const char* text;  // UTF-8
};

struct StringTableSet {
  std::span<const StringResource> english;
  std::span<const StringResource> korean;
  std::span<const StringResource> chinese;
};

enum class Language { English, Korean, Chinese };

[[nodiscard]] Language currentLanguage();

// Returns false when the set is registered already.
bool registerStringTables(const StringTableSet* tables);
void unregisterStringTables(const StringTableSet* tables);

// The text of a string resource as stored (UTF-8), or nothing.
[[nodiscard]] std::optional<std::string> findStringResource(UINT id);

}  // namespace platform
