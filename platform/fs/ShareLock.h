#pragma once

// Share modes of open files, as the platform enforces them.
//
// Every CFile of this process registers its access and what it denies; a new open
// must agree with each registered one both ways. An open that denies writing (or
// reading) also fails while another process holds the file open for writing (or
// reading), found through /proc. Other processes' share modes are not known, so
// their denials are not enforced here. Any thread.

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <utility>

namespace platform {

struct ShareRequest {
  dev_t device;
  ino_t inode;
  bool read;
  bool write;
  bool denyRead;
  bool denyWrite;
  bool checkOtherProcesses;  // false for a file this open has just created
};

// One registered open; the registration ends with the object.
class ShareLock {
 public:
  // The registration for an open that agrees with every open of this process and
  // with the other processes' descriptors; nullopt on a sharing violation.
  [[nodiscard]] static std::optional<ShareLock> acquire(const ShareRequest& request);

  ShareLock(ShareLock&& other) noexcept : id_(std::exchange(other.id_, 0)) {}
  ShareLock& operator=(ShareLock&& other) noexcept;
  ShareLock(const ShareLock&) = delete;
  ShareLock& operator=(const ShareLock&) = delete;
  ~ShareLock();

 private:
  explicit ShareLock(std::uint64_t id) noexcept : id_(id) {}
  void release() noexcept;

  std::uint64_t id_;  // 0 once moved from
};

}  // namespace platform
