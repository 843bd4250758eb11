#pragma once

// A site of its own machine with version 1 installed, serving; one given a key
// installs only packages that key signed.

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "tests/e2e/SiteMachine.h"

namespace testsupport {

struct ServingSite {
  explicit ServingSite(const std::string& trustedKey = "") {
    EXPECT_TRUE(machine.installProduct());
    if (!trustedKey.empty()) {
      const auto stored = machine.brisvane(
          {"reg", "add", "HKLM\\SOFTWARE\\VRENKO\\PORT", "/v", "TrustedPackageKeys", "/d", trustedKey, "/f"});
      EXPECT_EQ(stored.exitCode, 0) << stored.err;
    }
    process = machine.startSite();
  }
  [[nodiscard]] std::string address() const { return "127.0.0.1:" + std::to_string(process->port()); }
  // Makes its next setup fail: the product holds a folder where setup copies a file.
  [[nodiscard]] std::string breakSetup() const {
    const std::string conf = machine.installedFolder() + "/talven.conf";
    std::filesystem::remove(conf);
    std::filesystem::create_directories(conf + "/talven.conf");
    return conf;
  }

  SiteMachine machine;
  std::unique_ptr<SiteProcess> process;
};

}  // namespace testsupport
