/*
 * Checks the texts that the module's string tables yield for each language, and their conversion
 * to the active code page. The language comes from an environment variable or, without it, from
 * the locale. Both the environment and the code page belong to the whole process, so each test
 * that changes them puts them back.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "common/Resource.h"
#include "module/Module.h"
#include "platform/text/CodePage.h"
#include "platform/text/String.h"
#include "tests/support/RowName.h"

namespace {

using testsupport::PrintTo;

struct Row {
  const char* name;
  const char* language;
  UINT id;
  const char* utf8;
};

class StringResources : public ::testing::TestWithParam<Row> {
 protected:
  // The tables are there only while the module is attached.
  void SetUp() override { ASSERT_TRUE(BrisvaneModuleAttached()); }
  void TearDown() override {
    unsetenv("BRISVANE_LANG");
    // Code page 65001 is UTF-8, the form in which the rows give the expected text.
    platform::setActiveCodePage(65001);
  }
};

TEST_P(StringResources, EachStringInEachLanguage) {
  const Row& row = GetParam();
  setenv("BRISVANE_LANG", row.language, 1);
  CString text;
  ASSERT_TRUE(text.LoadString(row.id));
  EXPECT_EQ(std::string(text), row.utf8);
}

INSTANTIATE_TEST_SUITE_P(
    Tables, StringResources,
    ::testing::Values(Row{"en_ApplicationTitle", "en", IDS_APPLICATION_TITLE, "Brisvane"},
                      Row{"en_SelectPackageDir", "en", IDS_SELECT_PACKAGE_DIR, "Select Package directory"},
                      Row{"en_SocketInitFailed", "en", IDS_SOCKET_INIT_FAILED, "Windows socket init failed!"},
                      Row{"ko_ApplicationTitle", "ko", IDS_APPLICATION_TITLE, "Brisvane"},
                      Row{"ko_SelectPackageDir", "ko", IDS_SELECT_PACKAGE_DIR, "Select Package directory"},
                      Row{"ko_SocketInitFailed", "ko", IDS_SOCKET_INIT_FAILED, "Windows 소켓 초기화에 실패하였습니다."},
                      Row{"zh_ApplicationTitle", "zh", IDS_APPLICATION_TITLE, "Brisvane"},
                      Row{"zh_SelectPackageDir", "zh", IDS_SELECT_PACKAGE_DIR, "选择目标目录"},
                      Row{"zh_SocketInitFailed", "zh", IDS_SOCKET_INIT_FAILED, "Windows socket init failed!"}),
    testsupport::RowName());

TEST(StringResourceLoading, LanguageComesFromTheLocaleWithoutTheSetting) {
  // The variable must be gone for the locale to decide.
  unsetenv("BRISVANE_LANG");
  setenv("LC_ALL", "zh_CN.UTF-8", 1);
  CString text;
  ASSERT_TRUE(text.LoadString(IDS_SELECT_PACKAGE_DIR));
  EXPECT_EQ(std::string(text), "选择目标目录");
  unsetenv("LC_ALL");
}

TEST(StringResourceLoading, TextIsConvertedToTheAnsiCodePage) {
  setenv("BRISVANE_LANG", "zh", 1);
  platform::setActiveCodePage(936);
  CString text;
  ASSERT_TRUE(text.LoadString(IDS_SELECT_PACKAGE_DIR));
  // GBK: two bytes a character.
  EXPECT_EQ(text.GetLength(), 12);
  EXPECT_EQ(static_cast<unsigned char>(text[0]), 0xD1u);
  platform::setActiveCodePage(65001);
  unsetenv("BRISVANE_LANG");
}

TEST(StringResourceLoading, UnknownIdFailsAndUnloadingRemovesTheTables) {
  // A failed load must leave the earlier text as it was.
  CString text("kept");
  EXPECT_FALSE(text.LoadString(9999));
  EXPECT_EQ(std::string(text), "kept");
  BrisvaneDllMain(nullptr, DLL_PROCESS_DETACH, nullptr);
  EXPECT_FALSE(text.LoadString(IDS_APPLICATION_TITLE));
  // Attached again because the tables serve the whole process, and the fixture above requires an
  // attached module.
  BrisvaneDllMain(nullptr, DLL_PROCESS_ATTACH, nullptr);
  EXPECT_TRUE(text.LoadString(IDS_APPLICATION_TITLE));
}

}  // namespace
