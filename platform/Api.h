#pragma once

// The one export macro. Everything is hidden by default; a class or function
// marked BRISVANE_API is part of libbrisvane.so's interface. The Windows build is
// static for now, so there is nothing to export there.

#if defined(_WIN32)
#define BRISVANE_API
#else
#define BRISVANE_API __attribute__((visibility("default")))
#endif
