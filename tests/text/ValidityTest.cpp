#include "platform/text/Validity.h"

#include <gtest/gtest.h>

#include "tests/support/GuardedPages.h"

namespace {

using testsupport::GuardedPages;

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
