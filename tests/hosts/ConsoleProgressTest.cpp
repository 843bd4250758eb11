// The console's progress over a package of many small files: every line of every
// file, written out at a bounded rate rather than once a file, and the last file's
// state shown at once.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "hosts/ConsoleProgress.h"
#include "tests/support/RowName.h"

namespace hosts {
namespace {

using testsupport::PrintTo;

// A stream that keeps what is written out to it and counts the writes (the flushes).
class CountedStream {
 public:
  CountedStream() {
    const cookie_io_functions_t calls{nullptr, &CountedStream::write, nullptr, nullptr};
    file_ = fopencookie(this, "w", calls);
    // Large enough for the whole test's text: only flushes write it out.
    if (file_ != nullptr) std::setvbuf(file_, buffer_.data(), _IOFBF, buffer_.size());
  }
  CountedStream(const CountedStream&) = delete;
  CountedStream& operator=(const CountedStream&) = delete;
  ~CountedStream() {
    if (file_ != nullptr) std::fclose(file_);
  }
  [[nodiscard]] std::FILE* file() const { return file_; }

  std::string written;
  int writes = 0;

 private:
  static ssize_t write(void* cookie, const char* bytes, std::size_t count) {
    auto* self = static_cast<CountedStream*>(cookie);
    self->written.append(bytes, count);
    ++self->writes;
    return static_cast<ssize_t>(count);
  }
  std::vector<char> buffer_ = std::vector<char>(std::size_t{1} << 20);
  std::FILE* file_ = nullptr;
};

struct ModeRow {
  const char* name;
  bool terminal;
};

class ManySmallFiles : public ::testing::TestWithParam<ModeRow> {};

TEST_P(ManySmallFiles, AreWrittenOutAtABoundedRateAndTheLastIsShownAtOnce) {
  constexpr unsigned kFiles = 2000;
  CountedStream out;
  ASSERT_NE(out.file(), nullptr);
  ConsoleProgress progress(out.file(), GetParam().terminal);
  const auto start = std::chrono::steady_clock::now();
  progress.beginPackage(kFiles, kFiles * 10ull);
  for (unsigned i = 0; i < kFiles; ++i) {
    progress.fileBegins("file" + std::to_string(i) + ".dat", 10);
    progress.fileEnded(true);
  }
  const auto spent = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
  // Once at the first file and the last, and at most once a tenth of a second between.
  EXPECT_LE(out.writes, 3 + spent.count() / 100) << "over " << spent.count() << " ms";
  EXPECT_NE(out.written.find("console: sent file0.dat (10 bytes)\n"), std::string::npos);
  EXPECT_NE(out.written.find("console: sent file1999.dat (10 bytes)\n"), std::string::npos)
      << "the last file is there without another write";
  if (GetParam().terminal) {
    EXPECT_NE(out.written.rfind("package: 2000 of 2000 files"), std::string::npos) << "the final state is drawn";
  } else {
    EXPECT_NE(out.written.find("console: sending file1234.dat (10 bytes)\n"), std::string::npos);
  }
}

INSTANTIATE_TEST_SUITE_P(Modes, ManySmallFiles,
                         ::testing::Values(ModeRow{"plainLines", false}, ModeRow{"terminal", true}),
                         testsupport::RowName());

TEST(ConsoleProgress, ALineOfItsOwnAndAFailedFileAreWrittenOutAtOnce) {
  CountedStream out;
  ASSERT_NE(out.file(), nullptr);
  ConsoleProgress progress(out.file(), false);
  progress.beginPackage(3, 30);
  progress.fileBegins("a.dat", 10);
  progress.fileEnded(true);
  progress.fileBegins("b.dat", 10);
  progress.say("console: a line of its own");
  EXPECT_EQ(out.written.substr(out.written.size() - 27), "console: a line of its own\n");
  progress.fileEnded(false);
  EXPECT_NE(out.written.find("console: sending b.dat (10 bytes)\n"), std::string::npos);
}

}  // namespace
}  // namespace hosts
