#pragma once

// The process-wide first error of the dial under way and its extended code. The
// notifier writes them on the service's thread while the dialling thread reads them,
// so the pair is one atomic word: a reader never sees an error with another error's
// extended code. One dial at a time is supported in a process.

#include "platform/ras/Ras.h"

struct DialErrorPair {
  DWORD error = 0;
  DWORD extended = 0;
};

// dialError = 0 as a dial starts; the extended code is kept, as it is never reset.
void ResetDialError();
[[nodiscard]] DialErrorPair CurrentDialError();

// The dial's notifier (type 1): keeps the first nonzero error of the dial with its
// extended code and ignores every later one. Any thread.
void DialNotifier(HRASCONN connection, UINT message, RASCONNSTATE state, DWORD error, DWORD extendedError);
