/*
 * Runs SelectDir with a terminal in place of dialogs: prompts are written to a pseudo terminal and
 * answers are read from it. In the first test a second thread plays the person, because SelectDir
 * blocks while it waits for a line. The second test types its line ahead and needs no thread.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <thread>

#include "dir/DirManager.h"
#include "module/Module.h"
#include "platform/controls/TerminalOperator.h"
#include "tests/shell/ShellTesting.h"
#include "tests/support/PseudoTerminal.h"

namespace {

class TerminalSelectDir : public testsupport::MachineRootTest {
 protected:
  void SetUp() override {
    ASSERT_TRUE(BrisvaneModuleAttached());
    ASSERT_TRUE(terminal.ready());
    setenv("BRISVANE_LANG", "en", 1);
    std::filesystem::create_directories(root().drive('c') + "/pkg");
    // The same descriptor serves for input and output. The operator is set for the whole process,
    // so TearDown takes it away before the terminal member is destroyed.
    platform::setOperator(std::make_shared<platform::TerminalOperator>(terminal.terminalFd(), terminal.terminalFd()));
  }
  void TearDown() override {
    platform::setOperator(nullptr);
    unsetenv("BRISVANE_LANG");
  }

  testsupport::PseudoTerminal terminal;
};

TEST_F(TerminalSelectDir, APersonTypesAPathAtTheTerminalAndItIsAccepted) {
  // The person answers each prompt as it appears: a refused path first, then one
  // whose last level is missing.
  std::thread person([this] {
    const char* prompt = "Brisvane\nSelect Package directory\n> ";
    // Types only after the expected text has been shown, which keeps each answer with its own
    // prompt.
    const auto answer = [this](const char* shown, const char* typed) {
      if (!terminal.waitFor(shown)) return false;
      terminal.type(typed);
      return true;
    };
    // The chain stops at the first prompt that fails to appear, and the later answers are then not
    // typed.
    const bool answered = answer(prompt, "C:\\pkg\\bad.\n") &&
                          answer("The folder:\n\nC:\\pkg\\bad.\n\nis invalid. Please reenter.\n[Enter] ", "\n") &&
                          answer(prompt, "C:\\pkg\\v3\n") &&
                          answer("does not exist. Do you want the folder to be created?\n(y/n) ", "y\n");
    if (!answered) {
      terminal.hangUp();  // the end of input cancels, so the test cannot hang
    }
  });
  CDirManager manager;
  const long result = manager.SelectDir();
  // The thread uses the terminal and must have ended before the output is examined and the fixture
  // goes.
  person.join();
  EXPECT_EQ(result, 0) << terminal.output();
  EXPECT_EQ(std::string(manager.GetSelectedDirPath()), "C:\\pkg\\v3");
  EXPECT_TRUE(std::filesystem::is_directory(root().drive('c') + "/pkg/v3"));
}

TEST_F(TerminalSelectDir, AnEmptyLineCancels) {
  terminal.type("\n");
  CDirManager manager;
  EXPECT_EQ(manager.SelectDir(), 132);
  EXPECT_FALSE(manager.IsSelectedDir());
}

}  // namespace
