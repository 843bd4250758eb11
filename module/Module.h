#pragma once

// The library's entry point. Loading libbrisvane.so registers it as an extension
// module of the class library, so its string tables join the resource search;
// unloading removes them. Nothing else is initialised at load time.

#include "platform/Api.h"
#include "platform/resource/ExtensionModule.h"

// The entry point, called by the loader with DLL_PROCESS_ATTACH and DLL_PROCESS_DETACH.
// Returns 0 when the module cannot be initialised (the load then fails).
BRISVANE_API int BrisvaneDllMain(HINSTANCE instance, DWORD reason, LPVOID reserved);

// Whether the module is attached (for hosts and tests).
[[nodiscard]] BRISVANE_API bool BrisvaneModuleAttached();
