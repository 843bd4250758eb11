#include "hosts/ConsoleProgress.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>

namespace hosts {

namespace {

std::string bytesText(unsigned long long bytes) {
  char text[32];
  if (bytes < 1024) {
    std::snprintf(text, sizeof text, "%llu B", bytes);
  } else if (bytes < 1024ull * 1024) {
    std::snprintf(text, sizeof text, "%.1f KB", static_cast<double>(bytes) / 1024);
  } else if (bytes < 1024ull * 1024 * 1024) {
    std::snprintf(text, sizeof text, "%.1f MB", static_cast<double>(bytes) / (1024 * 1024));
  } else {
    std::snprintf(text, sizeof text, "%.2f GB", static_cast<double>(bytes) / (1024 * 1024 * 1024));
  }
  return text;
}

double secondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// "  2.3 MB/s  0:04 left", or nothing before there is a rate to tell.
std::string rateAndTimeLeft(unsigned long long done, unsigned long long all, double seconds) {
  if (seconds < 0.05 || done == 0) {
    return "";
  }
  const double rate = static_cast<double>(done) / seconds;
  const auto left = static_cast<unsigned long long>(static_cast<double>(all > done ? all - done : 0) / rate + 0.5);
  char text[64];
  std::snprintf(text, sizeof text, "  %s/s  %llu:%02llu left", bytesText(static_cast<unsigned long long>(rate)).c_str(),
                left / 60, left % 60);
  return text;
}

int percentOf(unsigned long long done, unsigned long long all) {
  return all == 0 ? 100 : static_cast<int>(std::min<unsigned long long>(done, all) * 100 / all);
}

// Cut to the width, keeping the end of the line (the numbers) and the start of the
// name where it must give way.
std::string fitted(const std::string& head, const std::string& tail, std::size_t width) {
  if (head.size() + tail.size() <= width) {
    return head + tail;
  }
  if (tail.size() + 4 <= width) {
    return head.substr(0, width - tail.size() - 3) + "..." + tail;
  }
  return (head + tail).substr(0, width);
}

}  // namespace

ConsoleProgress::ConsoleProgress(std::FILE* out, bool terminal) : out_(out), terminal_(terminal) {}

void ConsoleProgress::beginPackage(unsigned files, unsigned long long bytes) {
  files_ = files;
  totalBytes_ = bytes;
  filesDone_ = 0;
  bytesDone_ = 0;
  packageStart_ = Clock::now();
  shown_ = {};  // the first file is shown at once
}

void ConsoleProgress::fileBegins(const std::string& name, unsigned long long size) {
  name_ = name;
  size_ = size;
  sent_ = 0;
  fileStart_ = Clock::now();
  fileUnderWay_ = true;
  if (!terminal_) {
    std::fprintf(out_, "console: sending %s (%llu bytes)\n", name.c_str(), size);
  }
  show(false);
}

void ConsoleProgress::fileProgress(unsigned long long sent) {
  sent_ = std::min(sent, size_);
  if (terminal_ && fileUnderWay_) {
    draw();
  }
}

void ConsoleProgress::fileEnded(bool sent) {
  fileUnderWay_ = false;
  if (!sent) {
    clear();
    return;
  }
  ++filesDone_;
  bytesDone_ += size_;
  sent_ = size_;
  erase();
  std::fprintf(out_, "console: sent %s (%llu bytes)\n", name_.c_str(), size_);
  // The package's last file is shown at once, whatever was shown just before.
  show(filesDone_ >= files_);
}

void ConsoleProgress::show(bool now) {
  const Clock::time_point at = Clock::now();
  if (!now && at - shown_ < kShowEvery) {
    return;
  }
  shown_ = at;
  if (terminal_) {
    draw();
  } else {
    std::fflush(out_);
  }
}

void ConsoleProgress::say(const std::string& line) {
  const bool redraw = drawn_;
  erase();
  std::fprintf(out_, "%s\n", line.c_str());
  if (redraw) {
    draw();
  }
  std::fflush(out_);
}

void ConsoleProgress::clear() {
  erase();
  std::fflush(out_);
}

void ConsoleProgress::erase() {
  if (!drawn_) {
    return;
  }
  // Back to the first progress line, counting the rows a line took at the width it
  // was drawn at and may take now (a terminal that reflows on a resize), then clear
  // to the end of the screen.
  const std::size_t now = width();
  std::size_t rows = 0;
  for (const std::size_t length : drawnLengths_) {
    rows += std::max<std::size_t>(1, (length + now - 1) / now);
  }
  std::fputc('\r', out_);
  if (rows > 1) {
    std::fprintf(out_, "\033[%zuA", rows - 1);
  }
  std::fputs("\033[J", out_);
  drawn_ = false;
}

std::string ConsoleProgress::fileLine(std::size_t width) const {
  char numbers[96];
  std::snprintf(numbers, sizeof numbers, "  %s of %s  %3d%%", bytesText(sent_).c_str(), bytesText(size_).c_str(),
                percentOf(sent_, size_));
  const std::string tail = numbers + rateAndTimeLeft(sent_, size_, secondsSince(fileStart_));
  return fitted("  " + name_, tail, width);
}

std::string ConsoleProgress::totalLine(std::size_t width) const {
  const unsigned long long done = bytesDone_ + (fileUnderWay_ ? sent_ : 0);
  char numbers[128];
  std::snprintf(numbers, sizeof numbers, "  package: %u of %u files, %s of %s  %3d%%", filesDone_, files_,
                bytesText(done).c_str(), bytesText(totalBytes_).c_str(), percentOf(done, totalBytes_));
  return fitted("", numbers + rateAndTimeLeft(done, totalBytes_, secondsSince(packageStart_)), width);
}

void ConsoleProgress::draw() {
  // One column short of the width: a line that fills the last column would wrap
  // on some terminals and push the lines apart.
  const std::size_t now = width();
  const std::size_t usable = now > 1 ? now - 1 : 1;
  erase();
  const std::string lines[2] = {fileLine(usable), totalLine(usable)};
  std::fprintf(out_, "%s\n%s", lines[0].c_str(), lines[1].c_str());
  std::fflush(out_);
  drawn_ = true;
  drawnLengths_[0] = lines[0].size();
  drawnLengths_[1] = lines[1].size();
}

std::size_t ConsoleProgress::width() const {
  winsize size{};
  if (::ioctl(::fileno(out_), TIOCGWINSZ, &size) == 0 && size.ws_col > 0) {
    return size.ws_col;
  }
  return 80;
}

}  // namespace hosts
