#include "platform/text/Validity.h"

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstring>

namespace {

// Two pages, the second one unreadable, so a text can be put right before the gap.
class GuardedPages {
 public:
  GuardedPages() : size_(static_cast<std::size_t>(sysconf(_SC_PAGESIZE))) {
    void* memory = mmap(nullptr, 2 * size_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (memory == MAP_FAILED) return;
    base_ = static_cast<char*>(memory);
    if (mprotect(base_ + size_, size_, PROT_NONE) != 0) ADD_FAILURE() << "mprotect failed";
  }
  GuardedPages(const GuardedPages&) = delete;
  GuardedPages& operator=(const GuardedPages&) = delete;
  ~GuardedPages() {
    if (base_ != nullptr) munmap(base_, 2 * size_);
  }

  // Places text so that its last byte is the last readable one.
  [[nodiscard]] const char* atEnd(const char* text, std::size_t length) {
    char* at = base_ + size_ - length;
    std::memcpy(at, text, length);
    return at;
  }
  [[nodiscard]] const char* gap() const { return base_ + size_; }
  [[nodiscard]] bool ready() const { return base_ != nullptr; }

 private:
  std::size_t size_;
  char* base_ = nullptr;
};

TEST(AfxIsValidString, NullIsNotAText) {
  EXPECT_FALSE(AfxIsValidString(nullptr));
  EXPECT_FALSE(AfxIsValidString(nullptr, 0));
}

TEST(AfxIsValidString, ReadableTextsAreValid) {
  EXPECT_TRUE(AfxIsValidString("version"));
  EXPECT_TRUE(AfxIsValidString("version", 8));
  EXPECT_TRUE(AfxIsValidString("", 1));
}

TEST(AfxIsValidString, StopsAtTheEndOfReadableMemory) {
  GuardedPages pages;
  ASSERT_TRUE(pages.ready());
  const char* text = pages.atEnd("abc", 4);  // the NUL is the last readable byte
  EXPECT_TRUE(AfxIsValidString(text));
  EXPECT_TRUE(AfxIsValidString(text, 4));
  EXPECT_FALSE(AfxIsValidString(text, 5));
  EXPECT_FALSE(AfxIsValidString(pages.gap(), 1));
  EXPECT_FALSE(AfxIsValidString(pages.gap()));

  const char* unterminated = pages.atEnd("abc", 3);  // runs into the gap
  EXPECT_FALSE(AfxIsValidString(unterminated));
  EXPECT_TRUE(AfxIsValidString(unterminated, 3));
}

}  // namespace
