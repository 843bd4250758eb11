#pragma once

// The text shown for each state of a connection, and whether the state ends a dial.

#include "platform/ras/Ras.h"

struct ConnectionStateText {
  RASCONNSTATE state;
  const char* text;
  bool final;
  bool connected;
};

// Null for a state the table does not know (a newer service's): the text shown stays.
[[nodiscard]] const ConnectionStateText* FindConnectionStateText(DWORD state);
