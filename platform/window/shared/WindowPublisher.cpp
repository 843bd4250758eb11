#include "platform/window/shared/WindowPublisher.h"

#include <unistd.h>

#include <algorithm>
#include <iterator>

#include "platform/window/WindowTable.h"
#include "platform/window/shared/EndpointSocket.h"
#include "platform/window/shared/Publication.h"

namespace platform {
namespace {

// The window's thread, or 0 when the window is gone or belongs to another process.
DWORD threadOf(HWND hwnd) {
  auto record = WindowTable::instance().find(hwnd);
  if (!record) return 0;
  const std::lock_guard lock(WindowTable::instance().mutex());
  return record->remote ? 0 : record->threadId;
}

}  // namespace

WindowPublisher::WindowPublisher(std::function<std::string()> folder)
    : folderOf_(std::move(folder)), self_(ProcessIdentity::current()) {}

WindowPublisher::~WindowPublisher() {
  std::vector<std::unique_ptr<WindowEndpoint>> endpoints;
  {
    const std::lock_guard lock(mutex_);
    for (const auto& [hwnd, file] : published_) ::unlink((folder_ + "/" + file).c_str());
    published_.clear();
    endpoints = std::move(retired_);
    if (endpoint_) endpoints.push_back(std::move(endpoint_));
  }
  endpoints.clear();  // joins, outside the lock
}

void WindowPublisher::update(HWND hwnd, const std::string& title, bool exists) {
  std::vector<std::unique_ptr<WindowEndpoint>> finished;  // joined after the lock is released
  const std::lock_guard lock(mutex_);
  // Looked up under the lock: a retitle that comes in after the window's destruction
  // finds it gone and publishes nothing.
  const DWORD threadId = exists && !title.empty() ? threadOf(hwnd) : 0;
  if (threadId == 0) {
    withdrawLocked(hwnd);
    return;
  }
  if (!endpoint_ && !startEndpointLocked(finished)) return;
  Publication publication;
  publication.owner = self_;
  publication.threadId = threadId;
  publication.window = reinterpret_cast<UINT_PTR>(hwnd);
  publication.endpoint = endpoint_->name();
  publication.title = title;
  if (writePublication(folder_, publication)) {
    published_[hwnd] = publication.fileName();
  } else {
    withdrawLocked(hwnd);
  }
}

bool WindowPublisher::publishes(std::uint64_t window) const {
  const std::lock_guard lock(mutex_);
  return published_.contains(reinterpret_cast<HWND>(static_cast<UINT_PTR>(window)));
}

bool WindowPublisher::startEndpointLocked(std::vector<std::unique_ptr<WindowEndpoint>>& finished) {
  // Endpoints that have finished are let go now; the others go on answering.
  const auto done = std::stable_partition(retired_.begin(), retired_.end(),
                                          [](const auto& endpoint) { return !endpoint->finished(); });
  std::move(done, retired_.end(), std::back_inserter(finished));
  retired_.erase(done, retired_.end());
  const std::string folder = folderOf_();
  if (folder.empty() || !preparePrivateFolder(folder)) return false;
  const std::string name = endpointName(self_, nextEndpoint_++);
  endpoint_ = WindowEndpoint::start(folder, name);
  if (!endpoint_) return false;
  folder_ = folder;
  return true;
}

void WindowPublisher::withdrawLocked(HWND hwnd) {
  const auto found = published_.find(hwnd);
  if (found == published_.end()) return;
  ::unlink((folder_ + "/" + found->second).c_str());
  published_.erase(found);
  if (published_.empty() && endpoint_) {
    endpoint_->retire();
    retired_.push_back(std::move(endpoint_));
  }
}

}  // namespace platform
