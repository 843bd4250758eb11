#pragma once

// The objects of the class library behind handles: those attached for good, and the
// wrappers FromHandle makes for the rest, which go when their handle is deleted.
// Any thread.

#include <functional>
#include <map>
#include <memory>
#include <mutex>

namespace platform::gdi {

template <typename Object>
class WrapperMap {
 public:
  void attach(const void* handle, Object* object) {
    std::lock_guard lock(mutex_);
    attached_[handle] = object;
  }
  void detach(const void* handle, Object* object) {
    std::lock_guard lock(mutex_);
    auto it = attached_.find(handle);
    if (it != attached_.end() && it->second == object) {
      attached_.erase(it);
    }
  }
  Object* fromHandle(const void* handle, const std::function<std::unique_ptr<Object>()>& make) {
    std::lock_guard lock(mutex_);
    if (auto it = attached_.find(handle); it != attached_.end()) {
      return it->second;
    }
    auto& wrapper = wrappers_[handle];
    if (!wrapper) {
      wrapper = make();
    }
    return wrapper.get();
  }
  // The handle is gone: its wrapper lets go of it and goes too.
  void forget(const void* handle) {
    std::unique_ptr<Object> wrapper;
    {
      std::lock_guard lock(mutex_);
      auto it = wrappers_.find(handle);
      if (it == wrappers_.end()) {
        return;
      }
      wrapper = std::move(it->second);
      wrappers_.erase(it);
    }
    wrapper->Detach();
  }

 private:
  std::mutex mutex_;
  std::map<const void*, Object*> attached_;
  std::map<const void*, std::unique_ptr<Object>> wrappers_;
};

// Called by DeleteDC and DeleteObject once the handle is gone.
void forgetContextWrapper(const void* handle);
void forgetObjectWrapper(const void* handle);

}  // namespace platform::gdi
