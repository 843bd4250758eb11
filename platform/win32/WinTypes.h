#pragma once

// The base types and constants of the platform on Windows: the system's own.
// Winsock's header goes first, so that <windows.h> does not bring in the old one.

#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif

#include <winsock2.h>
#include <windows.h>
