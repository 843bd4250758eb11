#include "platform/window/WindowTable.h"
#include "platform/window/WndObjects.h"

#include <strings.h>
#include <utility>

#include <algorithm>

#include "platform/sync/NoDestructor.h"
#include "platform/window/MessageQueue.h"
#include "platform/window/Wnd.h"

namespace platform {

namespace {

UINT_PTR key(HWND hwnd) { return reinterpret_cast<UINT_PTR>(hwnd); }

thread_local CWnd* creatingObject = nullptr;

std::mutex& classMutex() {
  static std::mutex m;
  return m;
}

std::vector<std::unique_ptr<WindowClass>>& classes() {
  static std::vector<std::unique_ptr<WindowClass>> all;
  return all;
}

}  // namespace

WindowTable& WindowTable::instance() {
  // Threads that end after main() has returned still take their windows away.
  static NoDestructor<WindowTable> table;
  return *table;
}

RecordPtr WindowTable::create(const std::function<void(WindowRecord&)>& fill) {
  auto record = std::make_shared<WindowRecord>();
  std::lock_guard lock(mutex_);
  nextHandle_ += 4;
  record->hwnd = reinterpret_cast<HWND>(nextHandle_);
  fill(*record);
  records_[nextHandle_] = record;
  return record;
}

RecordPtr WindowTable::find(HWND hwnd) {
  if (hwnd == nullptr) {
    return nullptr;
  }
  std::lock_guard lock(mutex_);
  auto it = records_.find(key(hwnd));
  if (it == records_.end() || it->second->destroyed) {
    return nullptr;
  }
  return it->second;
}

void WindowTable::remove(HWND hwnd) {
  RecordPtr record;
  {
    std::lock_guard lock(mutex_);
    auto it = records_.find(key(hwnd));
    if (it == records_.end()) {
      return;
    }
    record = it->second;
    records_.erase(it);
    record->destroyed = true;
    if (record->object != nullptr) {
      record->object->m_hWnd = nullptr;
      record->object = nullptr;
    }
  }
  if (auto queue = record->queue.lock()) {
    queue->dropWindow(hwnd);
  }
  // The wrapper object (if any) goes with the last reference to the record.
}

std::vector<RecordPtr> WindowTable::childrenOf(HWND hwnd) {
  std::vector<RecordPtr> result;
  std::lock_guard lock(mutex_);
  for (auto& [k, record] : records_) {
    if (record->parent == hwnd && !record->destroyed) {
      result.push_back(record);
    }
  }
  return result;
}

std::vector<RecordPtr> WindowTable::windowsOfThread(DWORD threadId) {
  std::vector<RecordPtr> result;
  std::lock_guard lock(mutex_);
  for (auto& [k, record] : records_) {
    if (record->threadId == threadId && !record->remote) {
      result.push_back(record);
    }
  }
  return result;
}

std::vector<RecordPtr> WindowTable::topLevelWindows() {
  std::vector<RecordPtr> result;
  std::lock_guard lock(mutex_);
  for (auto& [k, record] : records_) {
    if (record->parent == nullptr && !record->destroyed && !record->remote) {
      result.push_back(record);
    }
  }
  return result;
}

RecordPtr WindowTable::paintable(DWORD threadId, HWND hwnd) {
  std::lock_guard lock(mutex_);
  for (auto& [k, record] : records_) {
    if (record->threadId != threadId || !record->updatePending || record->destroyed || record->remote) {
      continue;
    }
    if (hwnd == nullptr || record->hwnd == hwnd) {
      return record;
    }
  }
  return nullptr;
}

HWND WindowTable::addRemote(std::unique_ptr<RemoteWindow> remote, const std::string& title) {
  return create([&](WindowRecord& record) {
           record.threadId = remote->threadId();
           record.text = title;
           record.remote = std::move(remote);
         })
      ->hwnd;
}

void WindowTable::setTopLevelObserver(TopLevelObserver observer) {
  std::lock_guard lock(mutex_);
  observer_ = std::move(observer);
}

void WindowTable::notifyTopLevel(HWND hwnd, const std::string& title, bool exists) {
  TopLevelObserver observer;
  {
    std::lock_guard lock(mutex_);
    observer = observer_;
  }
  if (observer) {
    observer(hwnd, title, exists);
  }
}

void WindowTable::setRemoteFinder(RemoteFinder finder) {
  std::lock_guard lock(mutex_);
  remoteFinder_ = std::move(finder);
}

HWND WindowTable::findRemote(const std::string& title) {
  RemoteFinder finder;
  {
    std::lock_guard lock(mutex_);
    finder = remoteFinder_;
  }
  return finder ? finder(title) : nullptr;
}

HWND parentOf(const WindowRecord& record) {
  std::lock_guard lock(WindowTable::instance().mutex());
  return record.parent;
}

LONG_PTR idOf(const WindowRecord& record) {
  std::lock_guard lock(WindowTable::instance().mutex());
  return record.id;
}

LRESULT callWindowProc(const RecordPtr& record, UINT message, WPARAM wParam, LPARAM lParam) {
  WNDPROC proc = nullptr;
  {
    std::lock_guard lock(WindowTable::instance().mutex());
    if (record->destroyed && message != WM_NCDESTROY) {
      return 0;
    }
    proc = record->proc;
  }
  if (proc == nullptr) {
    return DefWindowProcA(record->hwnd, message, wParam, lParam);
  }
  return proc(record->hwnd, message, wParam, lParam);
}

bool registerWindowClass(const WindowClass& windowClass) {
  std::lock_guard lock(classMutex());
  for (const auto& existing : classes()) {
    if (::strcasecmp(existing->name.c_str(), windowClass.name.c_str()) == 0) {
      return false;
    }
  }
  classes().push_back(std::make_unique<WindowClass>(windowClass));
  return true;
}

const WindowClass* findWindowClass(const std::string& name) {
  std::lock_guard lock(classMutex());
  for (const auto& existing : classes()) {
    if (::strcasecmp(existing->name.c_str(), name.c_str()) == 0) {
      return existing.get();
    }
  }
  return nullptr;
}

void setCreatingObject(CWnd* object) { creatingObject = object; }

CWnd* takeCreatingObject() { return std::exchange(creatingObject, nullptr); }

}  // namespace platform
