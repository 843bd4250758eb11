#pragma once

// A file in a folder of its own, open as a C library descriptor for the socket's
// file calls, and removed with the object; on either system.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#if defined(_WIN32)
#include <io.h>
#else
#include <unistd.h>
#endif

#include <fstream>
#include <iterator>
#include <string>

#include "tests/support/TempRoot.h"

namespace testsupport {

class ScratchFile {
 public:
  explicit ScratchFile(const std::string& content = "")
      : folder_(makeTempFolder("brisvane-socket")), path_(folder_ + "/file.bin") {
    std::ofstream(path_, std::ios::binary | std::ios::trunc)
        .write(content.data(), static_cast<std::streamsize>(content.size()));
#if defined(_WIN32)
    fd_ = ::_open(path_.c_str(), _O_RDWR | _O_BINARY | _O_NOINHERIT);
#else
    fd_ = ::open(path_.c_str(), O_RDWR | O_CLOEXEC);
#endif
    EXPECT_GE(fd_, 0) << "cannot open " << path_;
  }
  ScratchFile(const ScratchFile&) = delete;
  ScratchFile& operator=(const ScratchFile&) = delete;
  ~ScratchFile() {
#if defined(_WIN32)
    ::_close(fd_);
#else
    ::close(fd_);
#endif
    removeTree(folder_);
  }

  [[nodiscard]] int fd() const { return fd_; }
  // Back to the first byte: true when the descriptor went there.
  [[nodiscard]] bool rewind() const {
#if defined(_WIN32)
    return ::_lseeki64(fd_, 0, SEEK_SET) == 0;
#else
    return ::lseek(fd_, 0, SEEK_SET) == 0;
#endif
  }
  // What the file holds, read by its name: the descriptor's position stays.
  [[nodiscard]] std::string content() const {
    std::ifstream in(path_, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }

 private:
  std::string folder_;
  std::string path_;
  int fd_ = -1;
};

}  // namespace testsupport
