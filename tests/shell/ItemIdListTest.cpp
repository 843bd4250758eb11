/*
 * Checks the item lists that stand for shell items: making them, reading them back and turning
 * them into paths, and also the allocator that their memory comes from. Lists built by
 * makeItemIdList are released through takePath, which reads the path and frees the list in one go,
 * so it has to be the last use of a list.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/shell/ItemIdList.h"
#include "platform/shell/Malloc.h"
#include "tests/shell/ShellTesting.h"
#include "tests/support/RowName.h"

using platform::ShellItem;

namespace {

using testsupport::PrintTo;

// An item to put into a list, and what must come out of it again. An item without a path expects
// an empty string, not an untouched buffer.
struct ListRow {
  const char* name;
  ShellItem item;
  bool hasPath;
  const char* path;  // what SHGetPathFromIDListA gives
};

class ItemLists : public ::testing::TestWithParam<ListRow> {};

TEST_P(ItemLists, AnItemComesBackFromItsList) {
  const ListRow& row = GetParam();
  LPITEMIDLIST list = platform::makeItemIdList(row.item);
  ASSERT_NE(list, nullptr);
  const auto read = platform::readItemIdList(list);
  ASSERT_TRUE(read.has_value());
  EXPECT_EQ(read->kind, row.item.kind);
  char path[MAX_PATH] = "untouched";
  EXPECT_EQ(SHGetPathFromIDListA(list, path) != FALSE, row.hasPath);
  EXPECT_STREQ(path, row.path);
  EXPECT_EQ(testsupport::takePath(list), row.path);
}

// The drive letter is raised to upper case and the rest is kept: "c:\Data" comes back as
// "C:\Data". Bytes above 127 must pass through unchanged.
INSTANTIATE_TEST_SUITE_P(
    Rows, ItemLists,
    ::testing::Values(ListRow{"DriveRoot", {ShellItem::Kind::Folder, "C:\\"}, true, "C:\\"},
                      ListRow{"Folder", {ShellItem::Kind::Folder, "D:\\pkg\\v2"}, true, "D:\\pkg\\v2"},
                      ListRow{"LowerCaseDrive", {ShellItem::Kind::Folder, "c:\\Data"}, true, "C:\\Data"},
                      ListRow{"DoubleByteName", {ShellItem::Kind::Folder, "C:\\\xC4\xBF"}, true, "C:\\\xC4\xBF"},
                      ListRow{"Network", {ShellItem::Kind::Network, {}}, false, ""},
                      ListRow{"Desktop", {ShellItem::Kind::Desktop, {}}, false, ""}),
    testsupport::RowName{});

TEST(ItemLists, APathLongerThanTheBufferIsRefusedNotCopied) {
  // 3 + 120 + 1 + 140 = 264 characters, more than the 260 that a path buffer holds.
  const std::string longPath = "C:\\" + std::string(120, 'a') + "\\" + std::string(140, 'b');
  LPITEMIDLIST list = platform::makeItemIdList({ShellItem::Kind::Folder, longPath});
  ASSERT_NE(list, nullptr);
  // Longer than MAX_PATH and filled with a marker, so a write past the first 260 bytes would show
  // at index 260.
  std::vector<char> path(MAX_PATH + 16, 'z');
  EXPECT_FALSE(SHGetPathFromIDListA(list, path.data()));
  EXPECT_EQ(path[0], '\0');
  EXPECT_EQ(path[MAX_PATH], 'z');
  EXPECT_EQ(testsupport::takePath(list), "");
}

// An item starts with a two-byte count, low byte first, that includes itself; a count of zero ends
// the list. The first list has an unknown kind byte, the second a folder whose text has no drive,
// and the third a count of 1, which is smaller than the count field.
TEST(ItemLists, ListsThatAreNotWellFormedNameNothing) {
  const BYTE unknownKind[] = {3, 0, 'X', 0, 0};
  const BYTE folderWithoutDrive[] = {4, 0, 'F', 'a', 0, 0};
  const BYTE countTooSmall[] = {1, 0, 0, 0};
  for (const BYTE* bytes : {unknownKind, folderWithoutDrive, countTooSmall}) {
    const auto* list = reinterpret_cast<LPCITEMIDLIST>(bytes);
    EXPECT_FALSE(platform::readItemIdList(list).has_value());
    char path[MAX_PATH] = "x";
    EXPECT_FALSE(SHGetPathFromIDListA(list, path));
    EXPECT_STREQ(path, "");
  }
  EXPECT_FALSE(SHGetPathFromIDListA(nullptr, nullptr));
}

TEST(ItemLists, AFolderPathWithoutADriveCannotBeNamed) {
  EXPECT_EQ(platform::makeItemIdList({ShellItem::Kind::Folder, "relative\\path"}), nullptr);
}

// Both calls hand out the same allocator, and each adds a reference that the test gives back at
// the end. AddRef returns the new count, so the matching Release must return one less.
TEST(ShellAllocator, SHGetMallocGivesAReferencedAllocator) {
  IMalloc* first = nullptr;
  IMalloc* second = nullptr;
  ASSERT_EQ(SHGetMalloc(&first), S_OK);
  ASSERT_EQ(SHGetMalloc(&second), S_OK);
  EXPECT_EQ(first, second);
  const ULONG held = first->AddRef();
  EXPECT_EQ(first->Release(), held - 1);
  void* block = first->Alloc(32);
  ASSERT_NE(block, nullptr);
  std::memset(block, 1, 32);
  block = first->Realloc(block, 64);
  ASSERT_NE(block, nullptr);
  first->Free(block);
  first->Free(nullptr);
  second->Release();
  first->Release();
  EXPECT_EQ(SHGetMalloc(nullptr), E_INVALIDARG);
}

TEST(ShellAllocator, WhenTheShellCannotGiveItNothingIsHandedOut) {
  platform::setShellAllocatorAvailable(false);
  // Starts as a non-null value, so the test can see that failure sets the pointer to null.
  IMalloc* allocator = reinterpret_cast<IMalloc*>(static_cast<std::uintptr_t>(1));
  EXPECT_EQ(SHGetMalloc(&allocator), E_FAIL);
  EXPECT_EQ(allocator, nullptr);
  EXPECT_EQ(platform::makeItemIdList({ShellItem::Kind::Network, {}}), nullptr);
  // Switched on again because later tests need the allocator to make lists.
  platform::setShellAllocatorAvailable(true);
}

}  // namespace
