#include "tests/e2e/ConsoleCommand.h"

#include <cstdlib>
#include <filesystem>
#include <sstream>

#include "tests/e2e/ChildProgram.h"
#include "tests/e2e/SiteMachine.h"
#include "tests/support/TempRoot.h"

namespace testsupport {

ConsoleMachine::ConsoleMachine() : root_(makeTempFolder("brisvane-console")), work_(root_ + "/work") {
  std::filesystem::create_directories(work_);
}

ConsoleMachine::~ConsoleMachine() { removeTree(root_); }

std::vector<std::string> ConsoleMachine::commandLine(const std::vector<std::string>& arguments) const {
  // Started in its own folder: the check run writes its result there.
  std::vector<std::string> argv = {"/bin/sh", "-c", "cd \"$0\" && exec \"$@\"", work_, brisvaneCommand()};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  return argv;
}

std::vector<std::pair<std::string, std::string>> ConsoleMachine::environment() const {
  const char* path = std::getenv("PATH");
  return {{"BRISVANE_ROOT", root_}, {"PATH", binaryFolder() + (path != nullptr ? std::string(":") + path : "")}};
}

ProgramResult ConsoleMachine::brisvane(const std::vector<std::string>& arguments, const std::string& input) const {
  ProgramRun run;
  run.argv = commandLine(arguments);
  run.environment = environment();
  run.input = input;
  run.timeoutMs = static_cast<int>(kPatience.count());
  return runProgram(run);
}

std::unique_ptr<ChildProgram> ConsoleMachine::start(const std::vector<std::string>& arguments) const {
  ChildStart start;
  start.argv = commandLine(arguments);
  start.environment = environment();
  start.directory = root_;
  return std::make_unique<ChildProgram>(start);
}

std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream stream(text);
  for (std::string line; std::getline(stream, line);) lines.push_back(line);
  return lines;
}

}  // namespace testsupport
