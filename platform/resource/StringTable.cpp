#include "platform/resource/StringTable.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

#include "platform/text/CodePage.h"
#include "platform/text/String.h"

namespace platform {

namespace {

std::mutex& tablesMutex() {
  static std::mutex m;
  return m;
}

std::vector<const StringTableSet*>& tables() {
  static std::vector<const StringTableSet*> all;
  return all;
}

std::optional<Language> languageOf(const char* setting) {
  // An empty variable counts as unset, so the next one is tried. Any other value settles the
  // language: "ko_KR.UTF-8" gives Korean, while LC_ALL=C gives English even if LANG is Korean.
  if (setting == nullptr || *setting == '\0') {
    return std::nullopt;
  }
  if (std::strncmp(setting, "ko", 2) == 0) {
    return Language::Korean;
  }
  if (std::strncmp(setting, "zh", 2) == 0) {
    return Language::Chinese;
  }
  return Language::English;
}

const char* lookup(std::span<const StringResource> table, UINT id) {
  for (const auto& entry : table) {
    if (entry.id == id) {
      return entry.text;
    }
  }
  return nullptr;
}

}  // namespace

Language currentLanguage() {
  for (const char* name : {"BRISVANE_LANG", "LC_ALL", "LC_MESSAGES", "LANG"}) {
    if (auto language = languageOf(std::getenv(name))) {
      return *language;
    }
  }
  return Language::English;
}

bool registerStringTables(const StringTableSet* set) {
  std::lock_guard lock(tablesMutex());
  // Sets are compared by address and not counted, so one unregister removes a set however often it
  // was offered. The list holds only the pointer, so the set must outlive its registration.
  if (std::find(tables().begin(), tables().end(), set) != tables().end()) {
    return false;
  }
  tables().push_back(set);
  return true;
}

void unregisterStringTables(const StringTableSet* set) {
  std::lock_guard lock(tablesMutex());
  std::erase(tables(), set);
}

std::optional<std::string> findStringResource(UINT id) {
  const Language language = currentLanguage();
  std::lock_guard lock(tablesMutex());
  for (auto it = tables().rbegin(); it != tables().rend(); ++it) {
    const StringTableSet& set = **it;
    const char* text = nullptr;
    if (language == Language::Korean) {
      text = lookup(set.korean, id);
    } else if (language == Language::Chinese) {
      text = lookup(set.chinese, id);
    }
    // English is tried within the same set before moving to an older one, so a newer module's
    // English text wins over an older module's Korean text for the same id.
    if (text == nullptr) {
      text = lookup(set.english, id);
    }
    if (text != nullptr) {
      // The copy is made while the lock is held, so the result stays valid after the module
      // unregisters its tables.
      return std::string(text);
    }
  }
  return std::nullopt;
}

}  // namespace platform

BOOL CString::LoadString(UINT id) {
  auto utf8 = platform::findStringResource(id);
  if (!utf8) {
    return FALSE;
  }
  const UINT codePage = platform::activeCodePage();
  if (codePage == 65001) {
    *this = CString(utf8->data(), static_cast<int>(utf8->size()));
    return TRUE;
  }
  auto converted = platform::convertText(*utf8, 65001, codePage);
  if (!converted) {
    return FALSE;  // the text has no form in this code page
  }
  *this = CString(converted->data(), static_cast<int>(converted->size()));
  return TRUE;
}
