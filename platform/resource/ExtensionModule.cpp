/*
 * Tracks extension modules and the libraries kept for them. A CDynLinkLibrary registers its
 * module's string tables while it exists; AfxKeepDynLinkLibrary stores it under the address of the
 * module's state, and AfxTermExtensionModule uses that address to find and destroy it.
 */
#include "platform/resource/ExtensionModule.h"

#include <mutex>
#include <vector>

namespace {

struct KeptLibrary {
  AFX_EXTENSION_MODULE* state;
  std::unique_ptr<CDynLinkLibrary> library;
};

std::mutex& keptMutex() {
  static std::mutex m;
  return m;
}

std::vector<KeptLibrary>& kept() {
  static std::vector<KeptLibrary> all;
  return all;
}

}  // namespace

BOOL AfxInitExtensionModule(AFX_EXTENSION_MODULE& state, HMODULE module) {
  // A repeated call succeeds but keeps the handles from the first one.
  if (state.bInitialized) {
    return TRUE;
  }
  state.hModule = module;
  state.hResource = module;
  state.bInitialized = TRUE;
  return TRUE;
}

void AfxTermExtensionModule(AFX_EXTENSION_MODULE& state, BOOL) {
  std::vector<std::unique_ptr<CDynLinkLibrary>> released;
  {
    std::lock_guard lock(keptMutex());
    for (auto it = kept().begin(); it != kept().end();) {
      if (it->state == &state) {
        released.push_back(std::move(it->library));
        it = kept().erase(it);
      } else {
        ++it;
      }
    }
  }
  // Destroyed after keptMutex is released: the destructors take the string table lock, and a
  // derived one that came back to the kept list would otherwise deadlock.
  released.clear();
  state.bInitialized = FALSE;
}

// The pointer is copied, so the destructor unregisters the same set even if state.strings changes
// later; strings must be set before construction.
CDynLinkLibrary::CDynLinkLibrary(AFX_EXTENSION_MODULE& state) : m_strings(state.strings) {
  if (m_strings != nullptr) {
    platform::registerStringTables(m_strings);
  }
}

CDynLinkLibrary::~CDynLinkLibrary() {
  if (m_strings != nullptr) {
    platform::unregisterStringTables(m_strings);
  }
}

void AfxKeepDynLinkLibrary(AFX_EXTENSION_MODULE& state, std::unique_ptr<CDynLinkLibrary> library) {
  std::lock_guard lock(keptMutex());
  kept().push_back(KeptLibrary{&state, std::move(library)});
}
