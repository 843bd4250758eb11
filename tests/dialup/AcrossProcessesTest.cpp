// One machine, two processes: a connection dialled by one is found and hung up by
// the other, through the `brisvane console` commands.

#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <termios.h>

#include <string>

#include "dialup/RasConnection.h"
#include "dialup/RasWrapper.h"
#include "tests/dialup/DialupTesting.h"
#include "tests/support/HostFiles.h"
#include "tests/support/PseudoTerminal.h"
#include "tests/support/RunProgram.h"

namespace testsupport {
namespace {

// The test and the programs it starts work on the same service state, which is what lets service()
// show here what another process dialled.
class AcrossProcesses : public DialupTest {
 protected:
  void SetUp() override {
    addDevice("Modem One", "modem");
    addLine("5550100", "connected", 0);
    // The process id keeps test processes that run at once from sharing a file. The path steps out
    // of root(), so the file lies beside that directory and not in it.
    passwordFile_ = root().path() + "/../" + std::to_string(::getpid()) + "-dial-password";
    writeHostFile(passwordFile_, "line-secret\n");
  }
  void TearDown() override {
    // The file is outside root(), so it has to be removed by name here. The override must also
    // call the base's TearDown itself.
    std::remove(passwordFile_.c_str());
    DialupTest::TearDown();
  }
  // Runs the program to its end, so when this returns the dialling process is gone and only the
  // service's state remains. The limit is 30 seconds.
  static ProgramResult brisvane(const std::vector<std::string>& arguments) {
    ProgramRun run;
    run.argv = {brisvaneBinary()};
    run.argv.insert(run.argv.end(), arguments.begin(), arguments.end());
    run.timeoutMs = 30000;
    return runProgram(run);
  }
  std::string passwordFile_;
};

TEST_F(AcrossProcesses, AConnectionDialledByAnotherProcessIsFoundAndHungUpHere) {
  const ProgramResult dialled = brisvane({"console", "dial", "5550100", "--user", "op", "--password-file", passwordFile_});
  ASSERT_EQ(dialled.exitCode, 0) << dialled.out << dialled.err;
  EXPECT_NE(dialled.out.find("console: Connect to remote server successfully! Please wait..."), std::string::npos)
      << dialled.out;
  // The password came from a file and must not turn up in the command's output.
  EXPECT_EQ(dialled.out.find("line-secret"), std::string::npos);

  // A fresh record has no handle from a dial, so the connection has to be found by its entry's
  // name.
  CRasConnection here;
  HRASCONN found;
  ASSERT_EQ(here.FindConnection(kTarn, &found), 1) << "the dialling process has ended; its connection stays up";
  EXPECT_EQ(here.HangUp(kTarn), 1);
  EXPECT_TRUE(service().connections.empty());
}

TEST_F(AcrossProcesses, AConnectionDialledHereIsHungUpByAnotherProcess) {
  CRasWrapper wrapper;
  ASSERT_EQ(wrapper.Connect("5550100", "op", "line-secret"), 1);
  const ProgramResult hungUp = brisvane({"console", "hangup"});
  EXPECT_EQ(hungUp.exitCode, 0) << hungUp.out << hungUp.err;
  // Starts as 1, so that the 0 below proves the call wrote it. The 1 returned by GetStatusText
  // means that the state is final, not that the line is up.
  int connected = 1;
  EXPECT_EQ(wrapper.connection->GetStatusText(wrapper.statusText, &connected), 1);
  EXPECT_EQ(connected, 0);
  EXPECT_EQ(std::string(wrapper.statusText), "Disconnected");
  EXPECT_EQ(brisvane({"console", "hangup"}).exitCode, 1) << "nothing is left to hang up";
}

// With neither a file nor a terminal the command must stop before it dials, which the empty list
// of connections shows. An unreadable file ends with the same exit code but its own message.
TEST_F(AcrossProcesses, TheDialCommandWantsAPasswordFromAFileOrTheTerminal) {
  const ProgramResult dialled = brisvane({"console", "dial", "5550100", "--user", "op"});
  EXPECT_EQ(dialled.exitCode, 1);
  EXPECT_NE(dialled.err.find("give --password-file FILE, or run it on a terminal"), std::string::npos) << dialled.err;
  EXPECT_TRUE(service().connections.empty());
  const ProgramResult missing =
      brisvane({"console", "dial", "5550100", "--user", "op", "--password-file", passwordFile_ + ".missing"});
  EXPECT_EQ(missing.exitCode, 1);
  EXPECT_NE(missing.err.find("cannot be read"), std::string::npos) << missing.err;
}

TEST_F(AcrossProcesses, APasswordTypedOnTheTerminalIsNotEchoed) {
  PseudoTerminal terminal;
  ASSERT_TRUE(terminal.ready());
  termios mode{};
  ASSERT_EQ(::tcgetattr(terminal.terminalFd(), &mode), 0);
  // Echo is switched on first. Otherwise the password could be missing from the output without the
  // command doing anything, and the check that echo is restored would prove nothing.
  mode.c_lflag |= ECHO;
  ASSERT_EQ(::tcsetattr(terminal.terminalFd(), TCSANOW, &mode), 0);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Standard input, output and error all become the terminal, so the command can prompt there and
  // its errors land in the same output.
  for (const int fd : {0, 1, 2}) posix_spawn_file_actions_adddup2(&actions, terminal.terminalFd(), fd);
  const std::string program = brisvaneBinary();
  std::vector<std::string> words = {program, "console", "dial", "5550100", "--user", "op"};
  std::vector<char*> argv;
  // The pointers refer to the strings in words, which must not change or go away before the spawn.
  // posix_spawn needs the null pointer at the end.
  for (auto& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  pid_t child = -1;
  ASSERT_EQ(posix_spawn(&child, program.c_str(), &actions, nullptr, argv.data(), environ), 0);
  posix_spawn_file_actions_destroy(&actions);

  // Waiting for the prompt matters: a password typed earlier could arrive while the terminal still
  // echoes.
  EXPECT_TRUE(terminal.waitFor("Password for op: "));
  terminal.type("line-secret\n");
  // If the line doesn't come up the child is killed, as waitpid below would otherwise block for as
  // long as it runs. WIFEXITED is then false, so the test fails there as well.
  if (!terminal.waitFor("the line is up")) {
    ADD_FAILURE() << "the dial did not come up: " << terminal.output();
    ::kill(child, SIGKILL);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(terminal.output().find("line-secret"), std::string::npos) << terminal.output();
  // The echo mode belongs to the terminal and not to the process, so it can still be read after
  // the child has ended.
  ASSERT_EQ(::tcgetattr(terminal.terminalFd(), &mode), 0);
  EXPECT_NE(mode.c_lflag & ECHO, 0u) << "the terminal echoes again after the prompt";
  EXPECT_EQ(service().connections.size(), 1u);
}

}  // namespace
}  // namespace testsupport
