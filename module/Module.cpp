#include "module/Module.h"

#include <cstdio>
#include <cstdlib>
#include <memory>

#include "module/StringTables.h"

namespace {

AFX_EXTENSION_MODULE extensionModule;
bool attached = false;

// Loading and unloading the shared library constructs and destroys this object: it
// stands in for the platform's DLL entry. Being a static object, it goes before the
// tables it registered into.
struct ModuleLifetime {
  ModuleLifetime() {
    if (!BrisvaneDllMain(nullptr, DLL_PROCESS_ATTACH, nullptr)) {
      std::fputs("libbrisvane: the extension module cannot be initialised\n", stderr);
      std::abort();
    }
  }
  ModuleLifetime(const ModuleLifetime&) = delete;
  ModuleLifetime& operator=(const ModuleLifetime&) = delete;
  ~ModuleLifetime() { BrisvaneDllMain(nullptr, DLL_PROCESS_DETACH, nullptr); }
};

ModuleLifetime lifetime;

}  // namespace

int BrisvaneDllMain(HINSTANCE instance, DWORD reason, LPVOID) {
  if (reason == DLL_PROCESS_ATTACH) {
    if (attached) {
      return 1;
    }
    extensionModule.strings = &brisvane::libraryStringTables();
    if (!AfxInitExtensionModule(extensionModule, instance)) {
      return 0;
    }
    AfxKeepDynLinkLibrary(extensionModule, std::make_unique<CDynLinkLibrary>(extensionModule));
    attached = true;
  } else if (reason == DLL_PROCESS_DETACH && attached) {
    AfxTermExtensionModule(extensionModule);
    attached = false;
  }
  return 1;
}

bool BrisvaneModuleAttached() { return attached; }
