#pragma once

// The console's view of a transfer. On a terminal: two lines kept at the bottom,
// one for the file under way (bytes sent of its size, rate, time left) and one for
// the whole package (files done of all, bytes, rate, time left), fitted to the
// terminal's width as it is at each redraw; every other line is printed above them.
// Without a terminal: plain lines, one when a file begins (with its own size) and
// one when it has gone. While files go by, the lines are redrawn (on a terminal) or
// written out at most every kShowEvery, so a package of many small files does not
// cost a redraw or a write for each; the package's last file, a failed one and every
// line of its own are shown at once. Used from the console's thread only.

#include <chrono>
#include <cstdio>
#include <string>

namespace hosts {

class ConsoleProgress {
 public:
  ConsoleProgress(std::FILE* out, bool terminal);

  void beginPackage(unsigned files, unsigned long long bytes);
  void fileBegins(const std::string& name, unsigned long long size);
  // Bytes of the file under way that have gone.
  void fileProgress(unsigned long long sent);
  void fileEnded(bool sent);
  // A line of its own ("console: ..."), above the progress lines.
  void say(const std::string& line);
  // Takes the progress lines off the screen, as on an interruption.
  void clear();

  // The two lines for a width, as drawn (for the tests of their layout).
  [[nodiscard]] std::string fileLine(std::size_t width) const;
  [[nodiscard]] std::string totalLine(std::size_t width) const;

 private:
  using Clock = std::chrono::steady_clock;

  static constexpr std::chrono::milliseconds kShowEvery{100};

  void draw();
  // Takes the progress lines off the screen without writing it out.
  void erase();
  // Redraws (on a terminal) or writes out what is pending: now, or when kShowEvery
  // has passed since the last time.
  void show(bool now);
  [[nodiscard]] std::size_t width() const;

  std::FILE* out_;
  bool terminal_;
  bool drawn_ = false;
  Clock::time_point shown_{};
  std::size_t drawnLengths_[2] = {0, 0};

  unsigned files_ = 0;
  unsigned filesDone_ = 0;
  unsigned long long totalBytes_ = 0;
  unsigned long long bytesDone_ = 0;  // of the files already sent
  Clock::time_point packageStart_{};

  std::string name_;
  unsigned long long size_ = 0;
  unsigned long long sent_ = 0;
  Clock::time_point fileStart_{};
  bool fileUnderWay_ = false;
};

}  // namespace hosts
