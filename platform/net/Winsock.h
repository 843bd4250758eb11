#pragma once

// Windows Sockets as the library sees it: the socket handle, the notification kinds
// of asynchronous select, the error numbers, and the few plain calls the library
// makes below the socket classes. On Windows they are the system's (Winsock 2);
// elsewhere the POSIX backend declares them over the BSD sockets, whose address
// structures Winsock shares.

#include "platform/Api.h"
#include "platform/WinTypes.h"

#if defined(_WIN32)
#include <ws2tcpip.h>
#else
#include "platform/posix/net/Winsock.h"
#endif
