#pragma once

// Extension modules of the class library: a module's entry point initialises its
// state with AfxInitExtensionModule and makes a CDynLinkLibrary, which puts the
// module's resources into the process's resource search until it is destroyed or the
// module calls AfxTermExtensionModule.

#include <memory>

#include "platform/Api.h"
#include "platform/WinTypes.h"
#include "platform/resource/StringTable.h"

struct AFX_EXTENSION_MODULE {
  BOOL bInitialized = FALSE;
  HMODULE hModule = nullptr;
  HINSTANCE hResource = nullptr;
  const platform::StringTableSet* strings = nullptr;  // the module's string tables
};

BRISVANE_API BOOL AfxInitExtensionModule(AFX_EXTENSION_MODULE& state, HMODULE module);
BRISVANE_API void AfxTermExtensionModule(AFX_EXTENSION_MODULE& state, BOOL all = FALSE);

class BRISVANE_API CDynLinkLibrary {
 public:
  explicit CDynLinkLibrary(AFX_EXTENSION_MODULE& state);
  CDynLinkLibrary(const CDynLinkLibrary&) = delete;
  CDynLinkLibrary& operator=(const CDynLinkLibrary&) = delete;
  virtual ~CDynLinkLibrary();

 private:
  const platform::StringTableSet* m_strings;
};

// The dynamic-link libraries made by modules' entry points; the process keeps them
// until the module detaches.
BRISVANE_API void AfxKeepDynLinkLibrary(AFX_EXTENSION_MODULE& state, std::unique_ptr<CDynLinkLibrary> library);

// The loader's reasons: the system's on Windows.
#if !defined(_WIN32)
inline constexpr DWORD DLL_PROCESS_DETACH = 0;
inline constexpr DWORD DLL_PROCESS_ATTACH = 1;
#endif
