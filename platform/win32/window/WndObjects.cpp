#include "platform/window/WndObjects.h"

#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "platform/sync/NoDestructor.h"
#include "platform/window/Window.h"
#include "platform/window/Wnd.h"

namespace platform {

namespace {

// The objects of this process's windows, of which the system knows nothing.
// Threads still running at exit may touch it.
struct ObjectTable {
  std::mutex mutex;
  std::map<HWND, CWnd*> attached;
  std::map<HWND, std::unique_ptr<CWnd>> wrappers;
};

ObjectTable& objects() {
  static NoDestructor<ObjectTable> table;
  return *table;
}

// Wrappers of windows that are gone, taken out of the table: the system tells
// nothing when a window without an object goes.
std::vector<std::unique_ptr<CWnd>> takeDeadWrappers(ObjectTable& table) {
  std::vector<std::unique_ptr<CWnd>> dead;
  for (auto it = table.wrappers.begin(); it != table.wrappers.end();) {
    if (!IsWindow(it->first)) {
      dead.push_back(std::move(it->second));
      it = table.wrappers.erase(it);
    } else {
      ++it;
    }
  }
  return dead;
}

thread_local CWnd* creating = nullptr;
thread_local std::vector<HHOOK> creationHooks;

// The system's input method makes windows of its own on the thread (class "IME"),
// which must not take the object being created.
bool isInputMethodWindow(HWND hwnd) {
  char name[8] = {};
  return GetClassNameA(hwnd, name, sizeof name) > 0 && _stricmp(name, "IME") == 0;
}

// Attaches the object being created to its window before the window's first
// message, as the class library's creation does.
LRESULT CALLBACK creationHook(int code, WPARAM wParam, LPARAM lParam) {
  const auto hwnd = reinterpret_cast<HWND>(wParam);
  if (code == HCBT_CREATEWND && creating != nullptr && !isInputMethodWindow(hwnd)) {
    CWnd* object = std::exchange(creating, nullptr);
    if (attachObject(hwnd, object)) {
      object->m_hWnd = hwnd;
      // The class's procedure becomes the object's default procedure.
      object->SetWindowLong(GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&cwndProcedure));
    }
  }
  return CallNextHookEx(nullptr, code, wParam, lParam);
}

}  // namespace

CWnd* attachedObject(HWND hwnd) {
  auto& table = objects();
  std::lock_guard lock(table.mutex);
  const auto found = table.attached.find(hwnd);
  return found != table.attached.end() ? found->second : nullptr;
}

CWnd* objectOrWrapper(HWND hwnd) {
  if (hwnd == nullptr || !IsWindow(hwnd)) {
    return nullptr;
  }
  auto& table = objects();
  std::vector<std::unique_ptr<CWnd>> dead;
  CWnd* result = nullptr;
  {
    std::lock_guard lock(table.mutex);
    if (const auto found = table.attached.find(hwnd); found != table.attached.end()) {
      return found->second;
    }
    auto& wrapper = table.wrappers[hwnd];
    if (!wrapper) {
      dead = takeDeadWrappers(table);
      wrapper = std::make_unique<CWnd>();
      wrapper->m_hWnd = hwnd;
    }
    result = wrapper.get();
  }
  // Their windows are gone: they let go of nothing.
  for (auto& wrapper : dead) {
    wrapper->m_hWnd = nullptr;
  }
  return result;
}

bool attachObject(HWND hwnd, CWnd* object) {
  if (!IsWindow(hwnd)) {
    return false;
  }
  auto& table = objects();
  std::lock_guard lock(table.mutex);
  auto [it, added] = table.attached.emplace(hwnd, object);
  return added || it->second == object;
}

void detachObject(HWND hwnd, const CWnd* object) {
  auto& table = objects();
  std::lock_guard lock(table.mutex);
  if (const auto found = table.attached.find(hwnd); found != table.attached.end() && found->second == object) {
    table.attached.erase(found);
  }
}

void windowGone(HWND hwnd, CWnd* object) {
  detachObject(hwnd, object);
  object->m_hWnd = nullptr;
  object->PostNcDestroy();
}

void setCreatingObject(CWnd* object) {
  creating = object;
  creationHooks.push_back(SetWindowsHookExA(WH_CBT, &creationHook, nullptr, GetCurrentThreadId()));
}

CWnd* takeCreatingObject() {
  if (!creationHooks.empty()) {
    if (creationHooks.back() != nullptr) {
      UnhookWindowsHookEx(creationHooks.back());
    }
    creationHooks.pop_back();
  }
  return std::exchange(creating, nullptr);
}

}  // namespace platform
