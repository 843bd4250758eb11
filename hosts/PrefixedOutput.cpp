/*
 * Turns a stdio stream into whole prefixed lines on another one. The stream's buffer empties into
 * write, which gathers characters in line_ and calls flushLine at each line break.
 */
#include "hosts/PrefixedOutput.h"

#include <mutex>

namespace hosts {

namespace {

std::mutex& linesLock() {
  static std::mutex lock;
  return lock;
}

}  // namespace

PrefixedOutput::PrefixedOutput(std::FILE* target, std::string prefix) : target_(target), prefix_(std::move(prefix)) {
  cookie_io_functions_t functions{};
  functions.write = &PrefixedOutput::write;
  stream_ = fopencookie(this, "w", functions);
  if (stream_ != nullptr) setvbuf(stream_, nullptr, _IOLBF, 0);
}

// fclose comes first: it pushes buffered text through write, which may still add to line_.
PrefixedOutput::~PrefixedOutput() {
  if (stream_ != nullptr) std::fclose(stream_);
  if (!line_.empty()) {
    line_ += '\n';
    flushLine();
  }
}

ssize_t PrefixedOutput::write(void* self, const char* data, std::size_t size) {
  auto* output = static_cast<PrefixedOutput*>(self);
  for (std::size_t i = 0; i < size; ++i) {
    // A carriage return redraws a line on a terminal: here each redraw is dropped
    // and only the finished line stays.
    if (data[i] == '\r') {
      // "10%\r100%\n" thus comes out as "100%" alone.
      output->line_.clear();
      continue;
    }
    output->line_ += data[i];
    if (data[i] == '\n') output->flushLine();
  }
  // The full size is reported even for dropped characters, since stdio takes a short count as an
  // error.
  return static_cast<ssize_t>(size);
}

void PrefixedOutput::flushLine() {
  const std::lock_guard lock(linesLock());
  std::fwrite(prefix_.data(), 1, prefix_.size(), target_);
  std::fwrite(line_.data(), 1, line_.size(), target_);
  std::fflush(target_);
  line_.clear();
}

}  // namespace hosts
