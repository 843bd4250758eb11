#pragma once

// The console's dial-up: `console dial` and `console hangup`, and the dial around a
// push (`console push --dial NUMBER --user USER`), through the library's
// "Tarn Network" entry.

#include <memory>
#include <string>

namespace CLI {
class App;
}
class CRasWrapper;

namespace hosts {

struct DialOptions {
  std::string number;
  std::string user;
  std::string passwordFile;
};

void addConsoleDialCommands(CLI::App& console);
// --dial, --user and --password-file of a push.
void addPushDialOptions(CLI::App& push, DialOptions& options);

// A dial that is hung up when it goes, whatever happened while it was up. On the
// thread that runs the console's messages.
class DialedLine {
 public:
  DialedLine();
  DialedLine(const DialedLine&) = delete;
  DialedLine& operator=(const DialedLine&) = delete;
  ~DialedLine();

  // Reads the password, dials and prints each state as it changes; true when the
  // line is up. `command` names the command in messages.
  bool dial(const std::string& command, const DialOptions& options);
  // Leaves a line that is up for another process to hang up.
  void keepUp() { dialled_ = false; }

 private:
  std::unique_ptr<CRasWrapper> wrapper_;
  bool dialled_ = false;
};

}  // namespace hosts
