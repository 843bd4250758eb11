/*
 * Gives a console a temporary machine root with a work folder in it, and runs the brisvane command
 * against that root. commandLine and environment describe the run once, and the three ways to
 * start it share them: brisvane waits for the end, start leaves the program running, and
 * startOnTerminal puts it on a terminal, with exitStatusOf to collect its status. The destructor
 * removes the root, so a program started here should have ended before its ConsoleMachine goes.
 */
#include "tests/e2e/ConsoleCommand.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <sstream>

#include "tests/e2e/ChildProgram.h"
#include "tests/e2e/SiteMachine.h"
#include "tests/support/TempRoot.h"

extern char** environ;

namespace testsupport {

// work_ is built from root_, so root_ has to stay declared before it in the class.
ConsoleMachine::ConsoleMachine() : root_(makeTempFolder("brisvane-console")), work_(root_ + "/work") {
  std::filesystem::create_directories(work_);
}

ConsoleMachine::~ConsoleMachine() { removeTree(root_); }

// The shell takes work_ as $0 and the rest as "$@", so arguments with blanks or quotes arrive
// unchanged. exec puts brisvane in the shell's place under the same process id, so a signal sent
// to that id reaches brisvane itself.
std::vector<std::string> ConsoleMachine::commandLine(const std::vector<std::string>& arguments) const {
  // Started in its own folder: the check run writes its result there.
  std::vector<std::string> argv = {"/bin/sh", "-c", "cd \"$0\" && exec \"$@\"", work_, brisvaneCommand()};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  return argv;
}

std::vector<std::pair<std::string, std::string>> ConsoleMachine::environment() const {
  // Without a PATH no colon is added either: an empty entry would mean the current directory.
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

// The console's command with its standard output and error on the terminal, and its
// standard input too when the person answers there.
pid_t startOnTerminal(const ConsoleMachine& console, const std::vector<std::string>& arguments, int terminal,
                      bool answering) {
  std::vector<std::string> environment;
  for (char** entry = environ; *entry != nullptr; ++entry) environment.emplace_back(*entry);
  for (const auto& [name, value] : console.environment()) environment.push_back(name + "=" + value);
  // argv and environment own the texts that args and envp point into, so both must last until
  // posix_spawn returns.
  const std::vector<std::string> argv = console.commandLine(arguments);
  std::vector<char*> args;
  for (const auto& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  std::vector<char*> envp;
  for (const auto& entry : environment) envp.push_back(const_cast<char*>(entry.c_str()));
  envp.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (answering) {
    posix_spawn_file_actions_adddup2(&actions, terminal, 0);
  } else {
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  }
  posix_spawn_file_actions_adddup2(&actions, terminal, 1);
  posix_spawn_file_actions_adddup2(&actions, terminal, 2);
  pid_t pid = -1;
  const int error = ::posix_spawn(&pid, args[0], &actions, nullptr, args.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  // An EXPECT, since ASSERT would need a function that returns void; the caller gets -1 and
  // decides whether to go on.
  EXPECT_EQ(error, 0);
  return error == 0 ? pid : -1;
}

int exitStatusOf(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::unique_ptr<ChildProgram> ConsoleMachine::start(const std::vector<std::string>& arguments) const {
  ChildStart start;
  start.argv = commandLine(arguments);
  start.environment = environment();
  start.directory = root_;
  return std::make_unique<ChildProgram>(start);
}

// "a\nb\n" gives two lines, and so does "a\nb"; a blank line counts as an empty one, and an empty
// text has none.
std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream stream(text);
  for (std::string line; std::getline(stream, line);) lines.push_back(line);
  return lines;
}

}  // namespace testsupport
