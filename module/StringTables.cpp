/*
 * Holds the library's user-visible texts as one constant array per language, each listing the same
 * resource ids, and hands them out together as one set.
 */
#include "module/StringTables.h"

#include "common/Resource.h"

namespace brisvane {

namespace {

constexpr platform::StringResource kEnglish[] = {
    {IDS_APPLICATION_TITLE, "Brisvane"},
    {IDS_SELECT_PACKAGE_DIR, "Select Package directory"},
    {IDS_SOCKET_INIT_FAILED, "Windows socket init failed!"},
};

constexpr platform::StringResource kKorean[] = {
    {IDS_APPLICATION_TITLE, "Brisvane"},
    {IDS_SELECT_PACKAGE_DIR, "Select Package directory"},
    {IDS_SOCKET_INIT_FAILED, "Windows 소켓 초기화에 실패하였습니다."},
};

constexpr platform::StringResource kChinese[] = {
    {IDS_APPLICATION_TITLE, "Brisvane"},
    {IDS_SELECT_PACKAGE_DIR, "选择目标目录"},
    {IDS_SOCKET_INIT_FAILED, "Windows socket init failed!"},
};

}  // namespace

const platform::StringTableSet& libraryStringTables() {
  // Initialised once, even when threads race here, and kept until program exit, so callers may
  // hold the reference.
  static const platform::StringTableSet tables{kEnglish, kKorean, kChinese};
  return tables;
}

}  // namespace brisvane
