/*
 * Sets up a working folder for each test, makes the console on demand and keeps one site running
 * across a suite. A case's teardown drops its console while the site lives on.
 */
#include "tests/e2e/ConsoleTest.h"

#include <filesystem>
#include <sstream>
#include <string>

#include "platform/fs/FileApi.h"
#include "protocol/UpdateMessages.h"

namespace testsupport {

void ConsoleTest::SetUp() {
  std::filesystem::create_directories(root_.drive('c') + "/work");
  ASSERT_TRUE(SetCurrentDirectoryA("C:\\work"));
}

TestConsole& ConsoleTest::console() {
  // Built on first use, so a case that never asks has none to end; after dropConsole() the next
  // call builds a new one.
  if (!console_) console_ = std::make_unique<TestConsole>();
  return *console_;
}

void SharedSiteTest::SetUpTestSuite() { startSuiteSite(machine_, site_); }

void SharedSiteTest::TearDownTestSuite() { stopSuiteSite(machine_, site_); }

void SharedSiteTest::SetUp() {
  ConsoleTest::SetUp();
  ASSERT_NE(site_, nullptr) << "the shared site did not start";
  ASSERT_TRUE(machine_->reinstallProduct());
}

void SharedSiteTest::TearDown() {
  // endConsole() may dereference site_, which is null if the site did not start.
  if (hasConsole() && site_) endConsole();
}

void SharedSiteTest::endConsole() {
  // Only a console that got in has a connection for the site to see closed.
  const bool connected = hasConsole() && console().received(HostMessage{brisvane::kMsgConnect, 1, 0});
  // Destroys the console, so its messages had to be checked first.
  dropConsole();
  if (connected) {
    EXPECT_TRUE(site_->waitForLine("site: connection closed")) << site_->output();
  }
}

FileTree productV1Files() { return readTree(sourcePath("examples/product-v1/files")); }

FileTree productV2Files() {
  // What the package's files.lst names, at those places below the product's folder.
  const FileTree package = readTree(sourcePath("examples/package"));
  std::istringstream list(package.at("files.lst"));
  FileTree installed;
  // Blank lines and those starting with '#' name no file; files.lst itself stays out unless
  // listed.
  for (std::string entry; std::getline(list, entry);) {
    if (!entry.empty() && entry[0] != '#') installed[entry] = package.at(entry);
  }
  return installed;
}

}  // namespace testsupport
