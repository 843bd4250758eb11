// The Ansible collection (ansible/): a playbook rolls a package out over six sites,
// two at a time, halting at the first batch with a failed site. Skipped where
// ansible-playbook (Debian's ansible-core) is not installed.

#include <gtest/gtest.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "tests/e2e/ConsoleCommand.h"
#include "tests/e2e/ServingSite.h"
#include "tests/support/HostFiles.h"
#include "tests/support/TempRoot.h"

namespace testsupport {
namespace {

constexpr const char* kPlaybookProgram = "/usr/bin/ansible-playbook";

// The recap's line of a host: "NAME : ok=1 changed=1 ...", "" when the play never reached it.
std::string recapOf(const std::string& out, const std::string& host) {
  const auto recap = out.find("PLAY RECAP");
  if (recap == std::string::npos) return {};
  for (const std::string& line : linesOf(out.substr(recap))) {
    if (line.starts_with(host + " ") && line.find(" : ok=") != std::string::npos) return line;
  }
  return {};
}

TEST(AnsibleRollout, ABatchWithAFailedSiteEndsThePlayBeforeTheNext) {
  if (::access(kPlaybookProgram, X_OK) != 0) {
    GTEST_SKIP() << "ansible-playbook is not installed (apt-get install ansible-core): the playbook is not run";
  }
  std::vector<std::unique_ptr<ServingSite>> sites;
  for (int i = 0; i < 6; ++i) {
    sites.push_back(std::make_unique<ServingSite>());
    ASSERT_NE(sites.back()->process, nullptr);
  }
  sites[0]->machine.setInstalledVersion("2.0.0.0002");  // has the package's version: unchanged
  (void)sites[3]->breakSetup();                          // the second batch's bad site
  const TempRoot work;
  std::string inventory = "[brisvane_sites]\n";
  for (std::size_t i = 0; i < sites.size(); ++i) {
    inventory += "s" + std::to_string(i) + " brisvane_site=" + sites[i]->address() + "\n";
  }
  inventory += "[brisvane_sites:vars]\nansible_connection=local\nansible_python_interpreter=/usr/bin/python3\n";
  writeHostFile(work.path() + "/inventory.ini", inventory);
  ConsoleMachine console;

  ProgramRun run;
  run.argv = {kPlaybookProgram, "-i", work.path() + "/inventory.ini", sourcePath("ansible/playbooks/rollout.yml"),
              "-e", "brisvane_package=" + sourcePath("examples/package")};
  run.environment = console.environment();
  for (const auto& setting : std::vector<std::pair<std::string, std::string>>{
           {"ANSIBLE_CONFIG", sourcePath("ansible/ansible.cfg")},
           {"ANSIBLE_LOCAL_TEMP", work.path() + "/ansible-local"},
           {"ANSIBLE_REMOTE_TEMP", work.path() + "/ansible-remote"},
           {"HOME", work.path()},
           {"ANSIBLE_NOCOLOR", "1"},
           {"ANSIBLE_STDOUT_CALLBACK", "default"}}) {
    run.environment.push_back(setting);
  }
  run.timeoutMs = 120000;
  const ProgramResult result = runProgram(run);

  EXPECT_EQ(result.exitCode, 2) << "a failed host ends ansible-playbook with 2\n" << result.out << result.err;
  const auto expectRecap = [&](const std::string& host, const std::string& counts) {
    EXPECT_NE(recapOf(result.out, host).find(counts), std::string::npos) << host << "\n" << result.out;
  };
  expectRecap("s0", "changed=0    unreachable=0    failed=0");
  expectRecap("s1", "changed=1    unreachable=0    failed=0");
  expectRecap("s2", "changed=1    unreachable=0    failed=0");
  expectRecap("s3", "changed=0    unreachable=0    failed=1");
  EXPECT_EQ(recapOf(result.out, "s4"), "") << "the third batch was never touched\n" << result.out;
  EXPECT_EQ(recapOf(result.out, "s5"), "") << "the third batch was never touched\n" << result.out;
  EXPECT_NE(result.out.find("setup did not complete on the site; its backup was restored"), std::string::npos) << result.out;
  for (std::size_t i : {0u, 1u, 2u}) EXPECT_EQ(sites[i]->machine.installedVersion(), "2.0.0.0002") << i;
  for (std::size_t i : {3u, 4u, 5u}) EXPECT_EQ(sites[i]->machine.installedVersion(), kProductV1Version) << i;
}

}  // namespace
}  // namespace testsupport
