#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "common/ResultCodes.h"
#include "platform/controls/ListCtrl.h"
#include "sitelist/SiteConnectInfoManager.h"
#include "tests/support/RowName.h"
#include "tests/support/TempRoot.h"

namespace {

using Rows = std::vector<std::vector<std::string>>;
using testsupport::PrintTo;

// One record's bytes; a text of exactly its field's size is written without its
// zero byte.
std::string record(const std::string& name, const std::string& address, const std::string& description,
                   DWORD reserved = 0) {
  CSiteInfo info{};
  info.reserved = reserved;
  std::memcpy(info.column1Text, address.data(), std::min(address.size(), sizeof info.column1Text));
  std::memcpy(info.itemText, name.data(), std::min(name.size(), sizeof info.itemText));
  std::memcpy(info.column2Text, description.data(), std::min(description.size(), sizeof info.column2Text));
  return std::string(reinterpret_cast<const char*>(&info), sizeof info);
}

const std::string kA = record("A", "10.0.0.1", "site A");
const std::string kB = record("B", "10.0.0.2:9000", "site B");

// The list a host makes: three columns in report view, with a row already in it
// when `seeded`.
class SiteList {
 public:
  explicit SiteList(int columns = 3, bool seeded = false) {
    EXPECT_TRUE(list.Create(LVS_REPORT, RECT{0, 0, 400, 200}, nullptr, 1));
    const char* headings[] = {"name", "address", "description"};
    for (int i = 0; i < columns; ++i) list.InsertColumn(i, headings[i]);
    if (seeded) list.InsertItem(0, "held");
  }
  [[nodiscard]] Rows rows() const {
    Rows all;
    for (int i = 0; i < list.GetItemCount(); ++i) {
      std::vector<std::string> row;
      for (int c = 0; c < 3; ++c) row.emplace_back(static_cast<const char*>(list.GetItemText(i, c)));
      all.push_back(row);
    }
    return all;
  }
  CListCtrl list;
};

struct LoadCase {
  const char* name;
  bool fileExists;
  std::string content;
  int columns;
  long result;
  int siteCount;
  Rows rows;
};

class LoadLanConnectInfo : public testsupport::MachineRootTest, public ::testing::WithParamInterface<LoadCase> {
 protected:
  void SetUp() override {
    ASSERT_EQ(::chdir(root().path().c_str()), 0);  // the root puts the directory back
  }
  static void writeList(const std::string& content) {
    std::filesystem::create_directories("Data");
    std::ofstream("Data/SiteInfo.dat", std::ios::binary) << content;
  }
};

TEST_P(LoadLanConnectInfo, ShowsTheRecordsAsTheFileHoldsThem) {
  const LoadCase& c = GetParam();
  if (c.fileExists) writeList(c.content);
  SiteList list(c.columns, /*seeded=*/true);
  CSiteConnectInfoManager manager;

  EXPECT_EQ(manager.LoadLanConnectInfo(&list.list), c.result);
  EXPECT_EQ(manager.siteCount, c.siteCount);
  EXPECT_EQ(manager.sites == nullptr, c.siteCount == 0);
  Rows expected = c.rows;
  expected.push_back({"held", "", ""});  // the list is added to, never emptied
  EXPECT_EQ(list.rows(), expected);
}

INSTANTIATE_TEST_SUITE_P(
    Files, LoadLanConnectInfo,
    ::testing::Values(
        LoadCase{"TwoRecordsShowLastFirst", true, kA + kB, 3, brisvane::kOk, 2,
                 {{"B", "10.0.0.2:9000", "site B"}, {"A", "10.0.0.1", "site A"}}},
        LoadCase{"TrailingBytesAreIgnored", true, kA + kB + std::string(16, 'x'), 3, brisvane::kOk, 2,
                 {{"B", "10.0.0.2:9000", "site B"}, {"A", "10.0.0.1", "site A"}}},
        LoadCase{"AnEmptyFileAddsNothing", true, "", 3, brisvane::kOk, 0, {}},
        LoadCase{"AShortFileAddsNothing", true, kA.substr(0, 91), 3, brisvane::kOk, 0, {}},
        LoadCase{"AMissingFileIs141", false, "", 3, brisvane::kFileNotOpened, 0, {}},
        // Texts that fill their fields stop at the field's end, not in the next one.
        LoadCase{"FieldsWithoutTheirZeroByte", true,
                 record("EIGHTCHR", "0123456789abcdef", std::string(64, 'd'), 0x41414141), 3, brisvane::kOk, 1,
                 {{"EIGHTCHR", "0123456789abcdef", std::string(64, 'd')}}},
        LoadCase{"AOneColumnListDropsTheSubItems", true, kA, 1, brisvane::kOk, 1, {{"A", "", ""}}}),
    testsupport::RowName());

class SiteManagerLifetime : public testsupport::MachineRootTest {
 protected:
  void SetUp() override {
    ASSERT_EQ(::chdir(root().path().c_str()), 0);
    std::filesystem::create_directories("Data");
    std::ofstream("Data/SiteInfo.dat", std::ios::binary) << kA + kB;
  }
};

TEST_F(SiteManagerLifetime, UnloadBeforeLoadAndDestroyAfterUnloadReleaseNothingTwice) {
  {
    CSiteConnectInfoManager never;
    EXPECT_EQ(never.UnLoadSiteInfo(), brisvane::kOk);
    EXPECT_EQ(never.LoadModemSiteInfo(), brisvane::kOk);
  }
  CSiteConnectInfoManager manager;
  SiteList list;
  ASSERT_EQ(manager.LoadLanConnectInfo(&list.list), brisvane::kOk);
  EXPECT_EQ(manager.UnLoadSiteInfo(), brisvane::kOk);
  EXPECT_EQ(manager.sites, nullptr);
  EXPECT_EQ(manager.siteCount, 0);
  EXPECT_EQ(list.list.GetItemCount(), 2);  // the list keeps copies of the texts
  EXPECT_EQ(std::string(list.list.GetItemText(0, 2)), "site B");
}

TEST_F(SiteManagerLifetime, ACopyKeepsItsRecordsAfterTheOriginalIsGone) {
  SiteList list;
  auto original = std::make_unique<CSiteConnectInfoManager>();
  ASSERT_EQ(original->LoadLanConnectInfo(&list.list), brisvane::kOk);
  const CSiteConnectInfoManager copy(*original);
  CSiteConnectInfoManager assigned;
  assigned = *original;
  EXPECT_NE(copy.sites, original->sites);
  original.reset();

  for (const CSiteConnectInfoManager* m : std::vector<const CSiteConnectInfoManager*>{&copy, &assigned}) {
    ASSERT_EQ(m->siteCount, 2);
    EXPECT_EQ(brisvane::siteField(m->sites[0].itemText), "A");
    EXPECT_EQ(brisvane::siteField(m->sites[1].column1Text), "10.0.0.2:9000");
  }
}

TEST(SiteInfo, AssignmentCopiesAllNinetyTwoBytes) {
  CSiteInfo from{};
  std::memset(static_cast<void*>(&from), 0x5A, sizeof from);
  CSiteInfo to{};
  to = from;
  EXPECT_EQ(std::memcmp(&to, &from, sizeof from), 0);
}

}  // namespace
