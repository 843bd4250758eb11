#include "platform/window/WndObjects.h"

#include <memory>
#include <mutex>

#include "platform/window/WindowTable.h"
#include "platform/window/Wnd.h"

namespace platform {

CWnd* attachedObject(HWND hwnd) {
  auto record = WindowTable::instance().find(hwnd);
  if (!record) {
    return nullptr;
  }
  std::lock_guard lock(WindowTable::instance().mutex());
  return record->object;
}

CWnd* objectOrWrapper(HWND hwnd) {
  auto record = WindowTable::instance().find(hwnd);
  if (!record) {
    return nullptr;
  }
  std::lock_guard lock(WindowTable::instance().mutex());
  if (record->object != nullptr) {
    return record->object;
  }
  if (!record->temporaryObject) {
    record->temporaryObject = std::make_unique<CWnd>();
    record->temporaryObject->m_hWnd = hwnd;
  }
  return record->temporaryObject.get();
}

bool attachObject(HWND hwnd, CWnd* object) {
  auto record = WindowTable::instance().find(hwnd);
  if (!record) {
    return false;
  }
  std::lock_guard lock(WindowTable::instance().mutex());
  if (record->object != nullptr && record->object != object) {
    return false;
  }
  record->object = object;
  return true;
}

void detachObject(HWND hwnd, const CWnd* object) {
  if (auto record = WindowTable::instance().find(hwnd)) {
    std::lock_guard lock(WindowTable::instance().mutex());
    if (record->object == object) {
      record->object = nullptr;
    }
  }
}

// DestroyWindow lets go of the object and calls PostNcDestroy itself.
void windowGone(HWND, CWnd*) {}

}  // namespace platform
