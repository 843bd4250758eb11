#pragma once

#include "platform/resource/StringTable.h"

namespace brisvane {

// The library's string tables in English, Korean and Simplified Chinese.
[[nodiscard]] const platform::StringTableSet& libraryStringTables();

}  // namespace brisvane
