#pragma once

// The ids of the library's string resources; module/StringTables.cpp holds their texts.

#include "platform/WinTypes.h"

inline constexpr UINT IDS_APPLICATION_TITLE = 1;   // the caption of the library's dialogs
inline constexpr UINT IDS_SELECT_PACKAGE_DIR = 2;  // the folder dialog's prompt
inline constexpr UINT IDS_SOCKET_INIT_FAILED = 101;  // for the hosts
