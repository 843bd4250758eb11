/*
 * Runs the command-line registry tool as a separate process and checks its exit code, output and
 * error text. Its effect is then confirmed by reading the registry through the API in the test's
 * own process. That works because both processes use the same machine root. The tests tell three
 * outcomes apart: 0 for success, 1 for something missing or not confirmed, and 2 for a malformed
 * command.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/registry/Registry.h"
#include "tests/support/RowName.h"
#include "tests/support/RunProgram.h"
#include "tests/support/TempRoot.h"

namespace {

using testsupport::ProgramResult;
using testsupport::PrintTo;

// Runs "brisvane reg ..." on this test's machine root (inherited through BRISVANE_ROOT).
ProgramResult reg(std::vector<std::string> arguments, std::string input = {}) {
  // Puts the program and its "reg" word in front, so callers pass just the sub-command and its
  // options.
  arguments.insert(arguments.begin(), {testsupport::brisvaneBinary(), "reg"});
  return testsupport::runProgram({arguments, {}, {}, std::move(input)});
}

// Folds the outcome into one string, so a single comparison tells a missing key from a key that
// lacks the value.
std::string readText(HKEY root, const char* key, const char* value) {
  HKEY opened = nullptr;
  if (RegOpenKeyExA(root, key, 0, KEY_READ, &opened) != ERROR_SUCCESS) return "<no key>";
  char text[64] = {};
  // One byte less than the zero-filled buffer, so the text ends in a NUL even if it was stored
  // without one. A value of more than 63 bytes does not fit and comes back as "<no value>".
  DWORD size = sizeof text - 1;
  const LSTATUS status = RegQueryValueExA(opened, value, nullptr, nullptr, reinterpret_cast<BYTE*>(text), &size);
  RegCloseKey(opened);
  return status == ERROR_SUCCESS ? std::string(text) : "<no value>";
}

using RegCommandTest = testsupport::MachineRootTest;

TEST_F(RegCommandTest, WhatAddStoresQueryShowsAndDeleteRemoves) {
  ProgramResult added = reg({"add", "HKLM\\software\\vrenko", "/v", "version", "/d", "2.0 beta", "/f"});
  ASSERT_EQ(added.exitCode, 0) << added.err;
  EXPECT_EQ(added.out, "The operation completed successfully.\n");
  EXPECT_EQ(readText(HKEY_LOCAL_MACHINE, "SOFTWARE\\VRENKO", "Version"), "2.0 beta");

  // The long root name and the trailing backslash must reach the same key as the short spelling
  // above.
  ASSERT_EQ(reg({"add", "HKEY_LOCAL_MACHINE\\SOFTWARE\\VRENKO\\PORT\\", "/v", "Faltrane", "/t", "REG_DWORD", "/d",
                 "0x1F93", "/f"})
                .exitCode,
            0);
  ProgramResult one = reg({"query", "hklm\\software\\vrenko", "/v", "VERSION"});
  ASSERT_EQ(one.exitCode, 0) << one.err;
  // The heading repeats the key as typed, with the root's name written out, while the value's name
  // appears as stored: "version", although VERSION was asked for.
  EXPECT_EQ(one.out, "\nHKEY_LOCAL_MACHINE\\software\\vrenko\n    version    REG_SZ    2.0 beta\n\n");

  ProgramResult all = reg({"query", "HKLM\\software\\vrenko"});
  ASSERT_EQ(all.exitCode, 0) << all.err;
  // A query without /v lists the key's own values and then names the sub-keys, without showing
  // their values.
  EXPECT_EQ(all.out,
            "\nHKEY_LOCAL_MACHINE\\software\\vrenko\n    version    REG_SZ    2.0 beta\n\n"
            "HKEY_LOCAL_MACHINE\\software\\vrenko\\PORT\n\n");
  // Options may start with a dash as well. The number 0x1F93 comes back in lower-case digits.
  ProgramResult port = reg({"query", "HKLM\\software\\vrenko\\port", "-v", "faltrane"});
  EXPECT_EQ(port.out, "\nHKEY_LOCAL_MACHINE\\software\\vrenko\\port\n    Faltrane    REG_DWORD    0x1f93\n\n");

  ProgramResult removed = reg({"delete", "HKLM\\software\\vrenko", "/v", "version", "/f"});
  ASSERT_EQ(removed.exitCode, 0) << removed.err;
  // Deleting the last value leaves the key in place, hence "<no value>" and not "<no key>".
  EXPECT_EQ(readText(HKEY_LOCAL_MACHINE, "software\\vrenko", "version"), "<no value>");
  // Without /v the key itself goes, together with the PORT key below it.
  ASSERT_EQ(reg({"delete", "HKLM\\software\\vrenko", "/f"}).exitCode, 0);
  EXPECT_EQ(readText(HKEY_LOCAL_MACHINE, "software\\vrenko\\port", "Faltrane"), "<no key>");
}

struct MissingCase {
  const char* name;
  std::vector<std::string> arguments;
};

class RegCommandMissing : public RegCommandTest, public ::testing::WithParamInterface<MissingCase> {};

TEST_P(RegCommandMissing, ExitsOneWithAMessage) {
  // Gives HKLM one key with one value, so the rows asking for "nothing" fail on the value and not
  // on the key. The HKCU row names the same path under the other root, where it does not exist.
  ASSERT_EQ(reg({"add", "HKLM\\software\\vrenko", "/v", "version", "/d", "1.0", "/f"}).exitCode, 0);
  const ProgramResult result = reg(GetParam().arguments);
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_EQ(result.err, "ERROR: The system was unable to find the specified registry key or value.\n");
  EXPECT_EQ(result.out, "");
}

INSTANTIATE_TEST_SUITE_P(
    Commands, RegCommandMissing,
    ::testing::Values(MissingCase{"QueryKey", {"query", "HKLM\\software\\nothing"}},
                      MissingCase{"QueryValue", {"query", "HKLM\\software\\vrenko", "/v", "nothing"}},
                      MissingCase{"DeleteKey", {"delete", "HKCU\\software\\vrenko", "/f"}},
                      MissingCase{"DeleteValue", {"delete", "HKLM\\software\\vrenko", "/v", "nothing", "/f"}}),
    testsupport::RowName());

TEST_F(RegCommandTest, AnExistingValueIsReplacedOnlyWhenConfirmed) {
  // No /f and no input: a new value is stored without a question.
  ASSERT_EQ(reg({"add", "HKCU\\k", "/v", "v", "/d", "old"}).exitCode, 0);
  // Standard input answers the overwrite question. A refusal ends with 1 and keeps the old data.
  const ProgramResult refused = reg({"add", "HKCU\\k", "/v", "v", "/d", "new"}, "no\n");
  EXPECT_EQ(refused.exitCode, 1);
  EXPECT_NE(refused.out.find("overwrite"), std::string::npos);
  EXPECT_EQ(readText(HKEY_CURRENT_USER, "k", "v"), "old");
  EXPECT_EQ(reg({"add", "HKCU\\k", "/v", "v", "/d", "new"}, "yes\n").exitCode, 0);
  EXPECT_EQ(readText(HKEY_CURRENT_USER, "k", "v"), "new");
  // With nobody to ask, nothing is deleted.
  EXPECT_EQ(reg({"delete", "HKCU\\k"}).exitCode, 1);
  EXPECT_EQ(readText(HKEY_CURRENT_USER, "k", "v"), "new");
}

TEST_F(RegCommandTest, DataStartingWithASlashIsData) {
  // The word after /d is taken as it stands, even though a leading slash otherwise marks an
  // option.
  ASSERT_EQ(reg({"add", "HKLM\\p", "/v", "InstalledPath", "/d", "/opt/talvenhost", "/f"}).exitCode, 0);
  EXPECT_EQ(readText(HKEY_LOCAL_MACHINE, "p", "InstalledPath"), "/opt/talvenhost");
}

TEST_F(RegCommandTest, BadInputIsAUsageError) {
  EXPECT_EQ(reg({"query", "HKXX\\software"}).exitCode, 2);
  EXPECT_EQ(reg({"add", "HKLM\\x", "/v", "n", "/t", "REG_DWORD", "/d", "12ab", "/f"}).exitCode, 2);
  // 4294967296 is 2 to the power of 32, one more than a REG_DWORD can hold, so it must be refused
  // and not wrapped to 0.
  EXPECT_EQ(reg({"add", "HKLM\\x", "/v", "n", "/t", "REG_DWORD", "/d", "4294967296", "/f"}).exitCode, 2);
  // A root cannot be deleted, not even with /f.
  EXPECT_EQ(reg({"delete", "HKLM", "/f"}).exitCode, 2);
  EXPECT_NE(reg({"add", "HKLM\\x", "/v", "n", "/t", "REG_WHAT", "/d", "1", "/f"}).exitCode, 0);
  // Refused data creates nothing, not even the key.
  EXPECT_EQ(readText(HKEY_LOCAL_MACHINE, "x", "n"), "<no key>");
}

TEST_F(RegCommandTest, HelpExplainsTheForm) {
  const ProgramResult help = reg({"--help"});
  EXPECT_EQ(help.exitCode, 0);
  EXPECT_NE(help.out.find("/v NAME"), std::string::npos);
  const ProgramResult addHelp = reg({"add", "--help"});
  EXPECT_EQ(addHelp.exitCode, 0);
  EXPECT_NE(addHelp.out.find("REG_DWORD"), std::string::npos);
}

}  // namespace
