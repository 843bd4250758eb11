#include "tests/e2e/SiteMachine.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "tests/support/HostFiles.h"
#include "tests/support/PlainSocket.h"
#include "tests/support/TempRoot.h"

namespace testsupport {

namespace fs = std::filesystem;

std::string binaryFolder() { return std::string(BRISVANE_BINARY_DIR) + "/bin"; }

void startSuiteSite(std::unique_ptr<SiteMachine>& machine, std::unique_ptr<SiteProcess>& site) {
  machine = std::make_unique<SiteMachine>();
  site = machine->startSite();
}

void stopSuiteSite(std::unique_ptr<SiteMachine>& machine, std::unique_ptr<SiteProcess>& site) {
  if (site) {
    EXPECT_EQ(site->stop(), 0) << site->output();
  }
  site.reset();
  machine.reset();
}

std::string brisvaneCommand() { return binaryFolder() + "/brisvane"; }

std::string sourcePath(const std::string& below) { return std::string(BRISVANE_SOURCE_DIR) + "/" + below; }

FileTree readTree(const std::string& folder) {
  FileTree tree;
  std::error_code error;
  for (fs::recursive_directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
    if (it->is_regular_file()) {
      tree[fs::relative(it->path(), folder).string()] = readHostFile(it->path()).value_or("");
    }
  }
  return tree;
}

SiteMachine::SiteMachine() : root_(makeTempFolder("brisvane-site")), work_(root_ + "/work") {
  fs::create_directories(work_);
}

SiteMachine::~SiteMachine() { removeTree(root_); }

bool SiteMachine::hasDownloadFolder() const {
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(driveC(), error)) {
    std::string name = entry.path().filename().string();
    for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (name == "tmpdown") return true;
  }
  return false;
}

std::vector<std::pair<std::string, std::string>> SiteMachine::environment() const {
  const char* path = std::getenv("PATH");
  return {{"BRISVANE_ROOT", root_}, {"PATH", binaryFolder() + (path != nullptr ? std::string(":") + path : "")}};
}

ProgramResult SiteMachine::brisvane(const std::vector<std::string>& arguments) const {
  ProgramRun run;
  run.argv.push_back(brisvaneCommand());
  run.argv.insert(run.argv.end(), arguments.begin(), arguments.end());
  run.environment = environment();
  run.timeoutMs = static_cast<int>(kPatience.count());
  return runProgram(run);
}

bool SiteMachine::installProduct() const {
  ProgramRun run;
  run.argv = {"/bin/sh", sourcePath("examples/product-v1/install.sh"), brisvaneCommand()};
  run.environment = environment();
  run.timeoutMs = static_cast<int>(kPatience.count());
  const auto result = runProgram(run);
  EXPECT_EQ(result.exitCode, 0) << result.out << result.err;
  return result.exitCode == 0;
}

bool SiteMachine::reinstallProduct() const {
  for (const std::string& folder : {installedFolder(), backupFolder(), downloadFolder(), backupFolder() + ".new",
                                    backupFolder() + ".ready", backupFolder() + ".old", driveC() + "/SITE_UPDATE"}) {
    if (hostExists(folder)) removeTree(folder);
  }
  return installProduct();
}

void SiteMachine::setInstalledVersion(const std::optional<std::string>& version) const {
  const auto result = version ? brisvane({"reg", "add", kVersionKey, "/v", "version", "/d", *version, "/f"})
                              : brisvane({"reg", "delete", kVersionKey, "/v", "version", "/f"});
  // Deleting a value that is not there is no failure here.
  if (version) {
    EXPECT_EQ(result.exitCode, 0) << result.err;
  }
}

std::optional<std::string> SiteMachine::installedVersion() const {
  const auto result = brisvane({"reg", "query", kVersionKey, "/v", "version"});
  if (result.exitCode != 0) return std::nullopt;
  const std::string marker = "REG_SZ    ";
  const auto at = result.out.find(marker);
  if (at == std::string::npos) return std::nullopt;
  const auto begin = at + marker.size();
  return result.out.substr(begin, result.out.find('\n', begin) - begin);
}

std::unique_ptr<SiteProcess> SiteMachine::startSite(const std::vector<std::string>& options,
                                                    const std::vector<std::pair<std::string, std::string>>& extra,
                                                    const std::vector<std::string>& launcher) const {
  // The port is free when chosen, but another process may take it before the site
  // binds it: then the site fails to start and another port is tried.
  std::string earlier;
  for (int attempt = 0; attempt < 5; ++attempt) {
    const unsigned port = PlainSocket::listenOnLoopback().port();  // freed again at once
    std::optional<std::string> line;
    auto program = startSiteOn(port, options, extra, line, launcher);
    if (program == nullptr) break;
    if (line && line->find("site: listening on port " + std::to_string(port) + ",") != std::string::npos) {
      return std::make_unique<SiteProcess>(std::move(program), port, earlier);
    }
    earlier += program->output();
    if (!line || line->find("cannot listen") == std::string::npos) {
      ADD_FAILURE() << "the site did not start: " << program->output();
      return nullptr;
    }
  }
  ADD_FAILURE() << "the site found no port to listen on";
  return nullptr;
}

std::unique_ptr<ChildProgram> SiteMachine::startSiteOn(unsigned port, const std::vector<std::string>& options,
                                                       const std::vector<std::pair<std::string, std::string>>& extra,
                                                       std::optional<std::string>& line,
                                                       const std::vector<std::string>& launcher) const {
  auto env = environment();
  env.insert(env.end(), extra.begin(), extra.end());
  ChildStart start;
  start.argv = launcher;
  start.argv.insert(start.argv.end(), {brisvaneCommand(), "site", "--port", std::to_string(port)});
  start.argv.insert(start.argv.end(), options.begin(), options.end());
  start.environment = env;
  start.directory = work_;
  auto program = std::make_unique<ChildProgram>(start);
  if (!program->started()) return nullptr;
  // What the site settled of an earlier update comes before it listens.
  line = program->waitForLine("site: ");
  while (line && line->find("listening") == std::string::npos && line->find("cannot listen") == std::string::npos) {
    line = program->waitForLine("site: ");
  }
  return program;
}

std::unique_ptr<ChildProgram> SiteMachine::startApplication(const std::vector<std::string>& options) const {
  ChildStart start;
  start.argv = {brisvaneCommand(), "app", "--title", kProductTitle};
  start.argv.insert(start.argv.end(), options.begin(), options.end());
  start.environment = environment();
  start.directory = work_;
  // Started apart, as a site's application is: a test that stops it keeps it stopped.
  start.ownProcessGroup = true;
  auto program = std::make_unique<ChildProgram>(start);
  if (!program->started() || !program->waitForLine("app: running")) {
    ADD_FAILURE() << "the application did not start: " << program->output();
    return nullptr;
  }
  return program;
}

}  // namespace testsupport
