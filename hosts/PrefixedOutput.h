#pragma once

// A stdio stream whose every line goes to another stream with a prefix, whole and
// under one lock shared by all such streams, so that the lines of sites pushed at
// once never mix within a line.

#include <cstdio>
#include <string>

namespace hosts {

class PrefixedOutput {
 public:
  PrefixedOutput(std::FILE* target, std::string prefix);
  PrefixedOutput(const PrefixedOutput&) = delete;
  PrefixedOutput& operator=(const PrefixedOutput&) = delete;
  // Writes out a last line that has no line break yet.
  ~PrefixedOutput();

  [[nodiscard]] std::FILE* get() const { return stream_; }

 private:
  static ssize_t write(void* self, const char* data, std::size_t size);
  void flushLine();

  std::FILE* target_;
  std::string prefix_;
  std::string line_;
  std::FILE* stream_ = nullptr;
};

}  // namespace hosts
