#pragma once

// The site's machine: a machine root of its own (another machine than the test
// process's), the example product installed on it, its registry and files seen
// from the host side, and the site's processes (`brisvane site`, `brisvane app`)
// started on it. Its calls block until the command they run has done (or the
// suite's patience has passed) and dispatch nothing; one thread at a time.

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "tests/e2e/ChildProgram.h"
#include "tests/support/RunProgram.h"

namespace testsupport {

// The example product's window title, the content of its identity file.
inline constexpr const char* kProductTitle = "Talven Host";
inline constexpr const char* kProductV1Version = "1.0.0.0001";
inline constexpr const char* kVersionKey = "HKLM\\software\\vrenko";

// A running `brisvane site` and the port it listens on.
class SiteProcess {
 public:
  // `earlier`: what the starts that could not listen said first (the first of them
  // settled an earlier update, if any).
  SiteProcess(std::unique_ptr<ChildProgram> program, unsigned port, std::string earlier = {})
      : program_(std::move(program)), port_(port), earlier_(std::move(earlier)) {}
  [[nodiscard]] unsigned port() const { return port_; }
  // The next line of the site's output holding text (see ChildProgram::waitForLine).
  [[nodiscard]] std::optional<std::string> waitForLine(std::string_view text) { return program_->waitForLine(text); }
  [[nodiscard]] const std::string& output() const {
    output_ = earlier_ + program_->output();
    return output_;
  }
  [[nodiscard]] pid_t pid() const { return program_->pid(); }
  // Stops it as an operator would (SIGTERM): its exit code.
  int stop() { return program_->stop(); }
  // Until it has ended by itself (or been killed): its exit code, -1 when killed.
  int waitForExit() { return program_->waitForExit(); }

 private:
  std::unique_ptr<ChildProgram> program_;
  unsigned port_;
  std::string earlier_;
  mutable std::string output_;
};

// Files of a folder tree, by path relative to it, with their contents.
using FileTree = std::map<std::string, std::string>;
[[nodiscard]] FileTree readTree(const std::string& folder);

class SiteMachine {
 public:
  SiteMachine();
  SiteMachine(const SiteMachine&) = delete;
  SiteMachine& operator=(const SiteMachine&) = delete;
  ~SiteMachine();

  [[nodiscard]] const std::string& root() const { return root_; }
  // Host paths of the folders the update works with.
  [[nodiscard]] std::string driveC() const { return root_ + "/drives/c"; }
  [[nodiscard]] std::string installedFolder() const { return driveC() + "/Program Files/Talven"; }
  [[nodiscard]] std::string backupFolder() const { return driveC() + "/SITE_BACKUP"; }
  [[nodiscard]] std::string downloadFolder() const { return driveC() + "/TmpDown"; }
  // The current directory of the site's processes (a host folder).
  [[nodiscard]] const std::string& workFolder() const { return work_; }
  // Starts the site's processes from folder instead (several machines may share one).
  void startFrom(std::string folder) { work_ = std::move(folder); }
  // The folder a site works in, whatever folder it was started from: its setups run
  // there.
  [[nodiscard]] std::string siteFolder() const { return root_ + "/site"; }
  // Whether drive C holds the download folder under any case of its name.
  [[nodiscard]] bool hasDownloadFolder() const;

  // Runs the brisvane command on this machine.
  [[nodiscard]] ProgramResult brisvane(const std::vector<std::string>& arguments) const;
  // Installs version 1 of the example product with its own installer. Returns
  // false (and fails the test) when that did not work.
  bool installProduct() const;
  // Takes away everything an update or an earlier case left (product, backups,
  // download folder, the record of an update under way) and installs version 1 again.
  bool reinstallProduct() const;

  // HKLM\software\vrenko "version": set, or deleted for none.
  void setInstalledVersion(const std::optional<std::string>& version) const;
  [[nodiscard]] std::optional<std::string> installedVersion() const;

  // Starts the site on a free port (retrying when another process takes it first)
  // with the extra options and environment, and waits for its "listening" line.
  // Null (and a failed test) when it did not come up. With a launcher (a tracer's
  // command line), the site runs under it.
  [[nodiscard]] std::unique_ptr<SiteProcess> startSite(
      const std::vector<std::string>& options = {},
      const std::vector<std::pair<std::string, std::string>>& environment = {},
      const std::vector<std::string>& launcher = {}) const;
  // Starts the site on the port given and waits for its line that says whether it
  // listens ("site: listening on port N" or "brisvane site: cannot listen ..."),
  // none when neither came. Null when it could not be started. launcher: a program
  // and its options the site is started under (a tracer).
  [[nodiscard]] std::unique_ptr<ChildProgram> startSiteOn(
      unsigned port, const std::vector<std::string>& options,
      const std::vector<std::pair<std::string, std::string>>& environment, std::optional<std::string>& line,
      const std::vector<std::string>& launcher = {}) const;
  // Starts `brisvane app --title <product> <options>` and waits until it runs.
  [[nodiscard]] std::unique_ptr<ChildProgram> startApplication(const std::vector<std::string>& options = {}) const;

 private:
  [[nodiscard]] std::vector<std::pair<std::string, std::string>> environment() const;

  std::string root_;
  std::string work_;  // the current directory of the site's processes
};

// The host folder of the built brisvane command and the command itself.
[[nodiscard]] std::string binaryFolder();
// One site for a whole suite, on a machine of its own: made by the suite's set-up,
// and stopped (it must stop cleanly) and removed by its tear-down.
void startSuiteSite(std::unique_ptr<SiteMachine>& machine, std::unique_ptr<SiteProcess>& site);
void stopSuiteSite(std::unique_ptr<SiteMachine>& machine, std::unique_ptr<SiteProcess>& site);

[[nodiscard]] std::string brisvaneCommand();
// A source folder of the project (examples/package...).
[[nodiscard]] std::string sourcePath(const std::string& below);

}  // namespace testsupport
