#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/support/RowName.h"
#include "tests/support/RunProgram.h"
#include "tests/support/TempRoot.h"

namespace {

using testsupport::brisvaneBinary;
using testsupport::ProgramResult;
using testsupport::PrintTo;

// The console's commands, run in a folder of their own (the list lives in its Data folder).
class SitesCommand : public testsupport::MachineRootTest {
 protected:
  void SetUp() override { ASSERT_EQ(::chdir(root().path().c_str()), 0); }

  ProgramResult console(std::vector<std::string> arguments) const {
    arguments.insert(arguments.begin(), {brisvaneBinary(), "console"});
    return testsupport::runProgram({.argv = arguments, .environment = {{"BRISVANE_ROOT", root().path()}}});
  }
  [[nodiscard]] static std::uintmax_t listSize() {
    std::error_code error;
    const auto size = std::filesystem::file_size("Data/SiteInfo.dat", error);
    return error ? 0 : size;
  }
};

TEST_F(SitesCommand, AddsListsAndRemovesSitesNewestFirst) {
  const ProgramResult empty = console({"sites"});
  EXPECT_EQ(empty.exitCode, 0);
  EXPECT_NE(empty.out.find("no site list yet"), std::string::npos) << empty.out;

  ASSERT_EQ(console({"sites", "add", "north", "10.0.0.1", "--description", "north depot"}).exitCode, 0);
  ASSERT_EQ(console({"sites", "add", "south", "10.0.0.2:9000"}).exitCode, 0);
  EXPECT_EQ(listSize(), 2u * 92u);

  const ProgramResult listed = console({"sites"});
  EXPECT_EQ(listed.exitCode, 0);
  EXPECT_EQ(listed.out,
            "NAME   ADDRESS        DESCRIPTION\n"
            "south  10.0.0.2:9000  \n"
            "north  10.0.0.1       north depot\n"
            "2 sites\n");

  ASSERT_EQ(console({"sites", "remove", "north"}).exitCode, 0);
  EXPECT_EQ(listSize(), 92u);
  const ProgramResult missing = console({"sites", "remove", "north"});
  EXPECT_EQ(missing.exitCode, 2);
  EXPECT_NE(missing.err.find("no site named \"north\""), std::string::npos) << missing.err;
}

struct RefusedAdd {
  const char* name;
  std::vector<std::string> arguments;
  const char* says;
};

class RefusedSitesAdd : public SitesCommand, public ::testing::WithParamInterface<RefusedAdd> {};

// A field that does not fit is refused whole, never cut, and the list stays as it was.
TEST_P(RefusedSitesAdd, ChangesNothing) {
  ASSERT_EQ(console({"sites", "add", "north", "10.0.0.1"}).exitCode, 0);
  std::vector<std::string> arguments{"sites", "add"};
  arguments.insert(arguments.end(), GetParam().arguments.begin(), GetParam().arguments.end());
  const ProgramResult refused = console(arguments);
  EXPECT_EQ(refused.exitCode, 2);
  EXPECT_NE(refused.err.find(GetParam().says), std::string::npos) << refused.err;
  EXPECT_EQ(listSize(), 92u);
}

INSTANTIATE_TEST_SUITE_P(
    Fields, RefusedSitesAdd,
    ::testing::Values(RefusedAdd{"NameTooLong", {"eightchr", "10.0.0.9"}, "a name has 1 to 7 bytes"},
                      RefusedAdd{"AddressTooLong", {"west", "255.255.255.255:1"}, "at most 15 bytes"},
                      RefusedAdd{"PortOutOfRange", {"west", "10.0.0.9:70000"}, "is not HOST or HOST:PORT"},
                      RefusedAdd{"DescriptionTooLong", {"west", "10.0.0.9", "--description", std::string(64, 'd')},
                                 "at most 63 bytes"},
                      RefusedAdd{"NameTaken", {"north", "10.0.0.9"}, "already has a site named \"north\""}),
    testsupport::RowName());

TEST_F(SitesCommand, PushTakesANameFromTheListForItsAddress) {
  ASSERT_EQ(console({"sites", "add", "gone", "127.0.0.1:1"}).exitCode, 0);
  const ProgramResult push = console({"push", "--site", "gone", "--package",
                                      std::string(BRISVANE_SOURCE_DIR) + "/examples/package", "--timeout", "20"});
  EXPECT_NE(push.exitCode, 0);
  EXPECT_NE(push.out.find("connecting to 127.0.0.1:1\n"), std::string::npos) << push.out << push.err;
}

// A bare word is a name of the list or nothing: never a host name looked up in
// DNS. Addresses written as addresses need no list.
struct SiteRule {
  const char* name;
  std::string site;
  bool taken;
};

class SiteNamingRule : public SitesCommand, public ::testing::WithParamInterface<SiteRule> {};

TEST_P(SiteNamingRule, TakesListNamesAndWrittenAddressesOnly) {
  ASSERT_EQ(console({"sites", "add", "gone", "127.0.0.1:1"}).exitCode, 0);
  const ProgramResult push = console({"push", "--site", GetParam().site, "--package",
                                      std::string(BRISVANE_SOURCE_DIR) + "/examples/package", "--timeout", "20"});
  if (GetParam().taken) {
    EXPECT_NE(push.out.find("connecting to "), std::string::npos) << push.out << push.err;
    EXPECT_EQ(push.err.find("not a name of the site list"), std::string::npos) << push.err;
  } else {
    EXPECT_EQ(push.exitCode, 2) << push.err;
    EXPECT_EQ(push.out.find("connecting to"), std::string::npos) << push.out;
    EXPECT_NE(push.err.find("\"" + GetParam().site + "\" is not a name of the site list"), std::string::npos)
        << push.err;
    EXPECT_NE(push.err.find("Data/SiteInfo.dat"), std::string::npos) << push.err;
  }
}

INSTANTIATE_TEST_SUITE_P(Sites, SiteNamingRule,
                         ::testing::Values(SiteRule{"ListName", "gone", true},
                                           SiteRule{"Ipv4WithoutPort", "127.0.0.1", true},
                                           SiteRule{"HostWithPort", "localhost:1", true},
                                           SiteRule{"BareWordNotOnList", "gon", false},
                                           SiteRule{"BareHostName", "localhost", false},
                                           SiteRule{"PartialIpv4", "127.1", false}),
                         testsupport::RowName());

// Another console holding the list open to read it does not make it unreadable.
TEST_F(SitesCommand, ReadsTheListWhileAnotherProcessReadsIt) {
  ASSERT_EQ(console({"sites", "add", "gone", "127.0.0.1:1"}).exitCode, 0);
  std::ifstream reader("Data/SiteInfo.dat", std::ios::binary);
  ASSERT_TRUE(reader.is_open());
  const ProgramResult listed = console({"sites"});
  EXPECT_EQ(listed.exitCode, 0);
  EXPECT_NE(listed.out.find("gone  127.0.0.1:1"), std::string::npos) << listed.out;
  const ProgramResult push = console({"push", "--site", "gone", "--package",
                                      std::string(BRISVANE_SOURCE_DIR) + "/examples/package", "--timeout", "20"});
  EXPECT_NE(push.out.find("connecting to 127.0.0.1:1\n"), std::string::npos) << push.out << push.err;
}

// A FIFO in the list's place is refused at once; opening it would wait for a writer.
TEST_F(SitesCommand, RefusesAListThatIsNotARegularFile) {
  std::filesystem::create_directories("Data");
  ASSERT_EQ(::mkfifo("Data/SiteInfo.dat", 0644), 0);
  const ProgramResult push = console({"push", "--site", "gone", "--package",
                                      std::string(BRISVANE_SOURCE_DIR) + "/examples/package", "--timeout", "20"});
  EXPECT_EQ(push.exitCode, 2) << push.out << push.err;
  EXPECT_NE(push.err.find("is not a regular file"), std::string::npos) << push.err;
  const ProgramResult added = console({"sites", "add", "north", "10.0.0.1"});
  EXPECT_NE(added.exitCode, 0);
  EXPECT_NE(added.err.find("is not a regular file"), std::string::npos) << added.err;
}

}  // namespace
