/*
 * Starts real programs through CreateProcessA and checks what reached them, or which error came
 * back. The fixture installs a shell script as C:\tools\dump.exe; run() starts a command line,
 * waits for its end and reads the file the script wrote, which argumentsOf() and valueOf() then
 * take apart. Tests that expect a failed start call CreateProcessA themselves, because run()
 * reports such a failure as a test failure. Environment variables and the current directory belong
 * to the whole test process, so each change has to be undone when its test ends.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "platform/process/Process.h"
#include "platform/sync/LastError.h"
#include "platform/sync/Wait.h"
#include "tests/process/ProcessTesting.h"
#include "tests/support/HostFiles.h"
#include "tests/support/RowName.h"
#include "tests/support/TempRoot.h"

namespace {

using testsupport::StartedProcess;
using testsupport::writable;
using testsupport::readHostFile;
using Strings = std::vector<std::string>;
using testsupport::PrintTo;

// Writes what it was given into the file DUMP_TO names: one line per argument
// (argv[0] first), then its folder, machine root, a marker variable, and whether
// the descriptor DUMP_FD reached it.
constexpr const char* kDumpProgram = R"SH(out="$DUMP_TO"
: > "$out"
for a in "$0" "$@"; do printf '<%s>\n' "$a" >> "$out"; done
printf 'cwd=%s\n' "$(pwd -P)" >> "$out"
printf 'root=%s\n' "$BRISVANE_ROOT" >> "$out"
printf 'marker=%s\n' "$DUMP_MARKER" >> "$out"
if [ -n "$DUMP_FD" ] && [ -e "/proc/self/fd/$DUMP_FD" ]; then echo 'fd=open' >> "$out"; else echo 'fd=closed' >> "$out"; fi
)SH";

// Sets an environment variable for one test and puts back what was there.
class ScopedVariable {
 public:
  // The old value is copied before the change, because setenv may invalidate the pointer getenv
  // returned. A value of nullopt removes the variable for the scope.
  ScopedVariable(const char* name, const std::optional<std::string>& value) : name_(name) {
    if (const char* old = std::getenv(name)) saved_ = old;
    if (value) {
      ::setenv(name, value->c_str(), 1);
    } else {
      ::unsetenv(name);
    }
  }
  ScopedVariable(const ScopedVariable&) = delete;
  ScopedVariable& operator=(const ScopedVariable&) = delete;
  // A variable that was not set before is removed again rather than left empty, since programs can
  // tell the two apart.
  ~ScopedVariable() {
    if (saved_) {
      ::setenv(name_.c_str(), saved_->c_str(), 1);
    } else {
      ::unsetenv(name_.c_str());
    }
  }

 private:
  std::string name_;
  // Empty when the variable was not set at all, which differs from holding an empty string.
  std::optional<std::string> saved_;
};

class CreateProcessTest : public testsupport::MachineRootTest {
 protected:
  // Calls root() at once, so the machine root must already exist when this runs.
  void SetUp() override {
    dumpTo_ = root().path() + "/dump.txt";
    testsupport::writeProgram(driveC("tools/dump.exe"), kDumpProgram);
  }

  [[nodiscard]] std::string driveC(const std::string& relative) const { return root().drive() + "/" + relative; }

  // Starts the command line and waits for the program's end; its dump, one entry a line.
  std::optional<Strings> run(const std::string& commandLine, const char* application = nullptr,
                             LPVOID environment = nullptr, const char* directory = nullptr,
                             BOOL inheritHandles = FALSE) {
    // Set in the caller's environment, so it reaches the program only by inheritance. A test that
    // passes its own environment block must put DUMP_TO into that block, or the script has no file
    // to write.
    const ScopedVariable dumpTo("DUMP_TO", dumpTo_);
    auto line = writable(commandLine);
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION information{};
    if (!CreateProcessA(application, line.data(), nullptr, nullptr, inheritHandles, 0, environment, directory,
                        &startup, &information)) {
      ADD_FAILURE() << "CreateProcessA failed with " << GetLastError() << " for " << commandLine;
      return std::nullopt;
    }
    // The handles are owned from here on, so every return below closes them.
    StartedProcess started{testsupport::OwnedHandle(information.hProcess),
                           testsupport::OwnedHandle(information.hThread), information.dwProcessId};
    // The script appends to its dump line by line, so the file is complete only once the program
    // has ended. A timeout is recorded as a failure but does not stop the reading below.
    EXPECT_EQ(WaitForSingleObject(started.process.get(), 10000), WAIT_OBJECT_0);
    const auto text = readHostFile(dumpTo_);
    // No dump file means the script never got as far as creating it; callers assert on the result
    // before they dereference it.
    if (!text) return std::nullopt;
    Strings lines;
    std::istringstream in(*text);
    for (std::string entry; std::getline(in, entry);) lines.push_back(entry);
    return lines;
  }

  // The argument lines of a dump (argv[0] first).
  static Strings argumentsOf(const Strings& dump) {
    Strings arguments;
    for (const auto& entry : dump) {
      // The brackets keep an empty argument visible: it is dumped as <>, which has size 2 and
      // yields an empty string. The size check comes first because front() and back() need a
      // non-empty entry.
      if (entry.size() >= 2 && entry.front() == '<' && entry.back() == '>') {
        arguments.push_back(entry.substr(1, entry.size() - 2));
      }
    }
    return arguments;
  }

  // Matches the key together with its equals sign, and the first match wins. An empty variable
  // gives "", while a line that is absent gives "<missing>", so a failed comparison shows which of
  // the two happened.
  static std::string valueOf(const Strings& dump, const std::string& key) {
    for (const auto& entry : dump) {
      if (entry.starts_with(key + "=")) return entry.substr(key.size() + 1);
    }
    return "<missing>";
  }

 private:
  std::string dumpTo_;
};

// Each row names where its program lives (below drive C) and how the command line
// reaches it; the program must get its own host path first and then the arguments.
struct CommandCase {
  const char* name;
  const char* program;      // below drive C; written before the run (dump.exe is always there)
  const char* commandLine;  // "%C" stands for drive C's host folder, "%T" for C:\tools on PATH
  // Expected arguments without argv[0], which the test adds itself.
  Strings arguments;
};

class CommandLines : public CreateProcessTest, public ::testing::WithParamInterface<CommandCase> {};

TEST_P(CommandLines, ReachTheProgramSplitByThePlatformsRules) {
  const CommandCase& row = GetParam();
  // Written for every row, so rows that name tools/dump.exe merely overwrite the fixture's copy
  // with the same script.
  testsupport::writeProgram(driveC(row.program), kDumpProgram);
  std::string line = row.commandLine;
  if (const auto at = line.find("%C"); at != std::string::npos) line.replace(at, 2, root().drive());
  // Declared outside the block below so that the changed PATH lasts until run() has finished.
  std::optional<ScopedVariable> path;
  if (const auto at = line.find("%T"); at != std::string::npos) {
    line.erase(at, 2);
    // The tools folder goes in front and the old search path stays behind it. Erasing the marker
    // turns "%Tdump.exe z" into the bare "dump.exe z".
    path.emplace("PATH", driveC("tools") + ":" + (std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin"));
  }
  const auto dump = run(line);
  ASSERT_TRUE(dump);
  // argv[0] must be the real host path, not the text typed: c:\TOOLS\Dump.EXE has to arrive as the
  // path of tools/dump.exe.
  Strings expected{driveC(row.program)};
  expected.insert(expected.end(), row.arguments.begin(), row.arguments.end());
  EXPECT_EQ(argumentsOf(*dump), expected);
}

// In the unquoted row with spaces, C:\Program and C:\Program Files\dump name no program, so the
// third reading, C:\Program Files\dump tool.exe, is the one started, and "one" and "/x" remain as
// arguments.
INSTANTIATE_TEST_SUITE_P(
    Platform, CommandLines,
    ::testing::Values(
        CommandCase{"QuotedArguments", "tools/dump.exe", R"(C:\tools\dump.exe "a b" c\d "e\"f" g\\"h i" "")",
                    {"a b", R"(c\d)", "e\"f", R"(g\h i)", ""}},
        CommandCase{"SwitchesAsTheLibraryAppendsThem", "TmpDown/setup.exe", R"(C:\TmpDown\setup.exe /p /a /l /s)",
                    {"/p", "/a", "/l", "/s"}},
        CommandCase{"WindowsPathMatchedWithoutRegardToCase", "tools/dump.exe", R"(c:\TOOLS\Dump.EXE x)", {"x"}},
        CommandCase{"QuotedPathWithSpaces", "Program Files/dump tool.exe", R"("C:\Program Files\dump tool.exe" one)",
                    {"one"}},
        CommandCase{"UnquotedPathWithSpacesTriedWordByWord", "Program Files/dump tool.exe",
                    R"(C:\Program Files\dump tool.exe one /x)", {"one", "/x"}},
        CommandCase{"NameWithoutExtensionGetsExe", "tools/dump.exe", R"(C:\tools\dump x)", {"x"}},
        CommandCase{"HostPath", "tools/dump.exe", "%C/tools/dump.exe y", {"y"}},
        CommandCase{"BareNameOnPath", "tools/dump.exe", "%Tdump.exe z", {"z"}},
        CommandCase{"BareNameOnPathWithoutExtension", "tools/dump.exe", "%Tdump z", {"z"}}),
    testsupport::RowName{});

TEST_F(CreateProcessTest, ApplicationNameIsTheProgramAndTheCommandLineItsArguments) {
  // The first word of the command line is dropped, not looked up: no ignored.exe exists, and the
  // dump shows the application's host path in its place.
  const auto dump = run(R"(ignored.exe first "second arg")", R"(C:\tools\dump.exe)");
  ASSERT_TRUE(dump);
  EXPECT_EQ(argumentsOf(*dump), (Strings{driveC("tools/dump.exe"), "first", "second arg"}));
}

TEST_F(CreateProcessTest, ApplicationNameIsTakenExactlyAsNamed) {
  auto line = writable("dump x");
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION information{};
  // The same path without its extension does start when it comes from the command line, as a row
  // above shows. Given as the application name, it gets no .exe added and is not found.
  EXPECT_FALSE(CreateProcessA(R"(C:\tools\dump)", line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                              &startup, &information));
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
}

TEST_F(CreateProcessTest, BareNameFoundInTheCurrentDirectory) {
  ASSERT_EQ(::chdir(driveC("tools").c_str()), 0);  // TempRoot puts the directory back
  // With the search path pointing nowhere, only the current directory can supply dump.exe.
  const ScopedVariable path("PATH", std::string("/nonexistent"));
  const auto dump = run("dump.exe");
  ASSERT_TRUE(dump);
  EXPECT_EQ(argumentsOf(*dump), Strings{driveC("tools/dump.exe")});
}

TEST_F(CreateProcessTest, ProgramStartsInTheCallersCurrentDirectory) {
  std::filesystem::create_directories(driveC("work"));
  ASSERT_EQ(::chdir(driveC("work").c_str()), 0);
  const auto dump = run(R"(C:\tools\dump.exe)");
  ASSERT_TRUE(dump);
  // The script prints the physical path from pwd -P, so the expected one is made canonical too;
  // otherwise a symbolic link above the temporary folder would break the comparison.
  EXPECT_EQ(valueOf(*dump, "cwd"), std::filesystem::canonical(driveC("work")).string());
}

TEST_F(CreateProcessTest, ProgramStartsInTheDirectoryGiven) {
  std::filesystem::create_directories(driveC("Work Here"));
  // The folder is given in lower case while the real one is "Work Here", so this also checks that
  // the directory is matched without regard to case.
  const auto dump = run(R"(C:\tools\dump.exe)", nullptr, nullptr, R"(c:\work here)");
  ASSERT_TRUE(dump);
  EXPECT_EQ(valueOf(*dump, "cwd"), std::filesystem::canonical(driveC("Work Here")).string());
}

TEST_F(CreateProcessTest, ProgramGetsTheCallersEnvironmentAndTheMachineRoot) {
  const ScopedVariable marker("DUMP_MARKER", std::string("inherited value"));
  // The root travels even when this process's environment no longer names it.
  const ScopedVariable rootVariable("BRISVANE_ROOT", std::nullopt);
  const auto dump = run(R"(C:\tools\dump.exe)");
  ASSERT_TRUE(dump);
  EXPECT_EQ(valueOf(*dump, "marker"), "inherited value");
  EXPECT_EQ(valueOf(*dump, "root"), root().path());
}

TEST_F(CreateProcessTest, EnvironmentBlockReplacesTheCallersButNotTheRoot) {
  const ScopedVariable marker("DUMP_MARKER", std::string("inherited value"));
  // A block is a run of NAME=value strings, each ended by a NUL, with one more NUL to close it.
  // The NULs are added as characters because a string literal converted to std::string would stop
  // at the first one.
  const std::string block = "DUMP_TO=" + root().path() + "/dump.txt" + '\0' + "DUMP_MARKER=from block" + '\0' +
                            "BRISVANE_ROOT=/elsewhere" + '\0' + "PATH=/usr/bin:/bin" + '\0' + '\0';
  // Copied by iterator range, which keeps the NULs inside the block, into memory that can be
  // passed as a non-const pointer.
  std::vector<char> memory(block.begin(), block.end());
  const auto dump = run(R"(C:\tools\dump.exe)", nullptr, memory.data());
  ASSERT_TRUE(dump);
  EXPECT_EQ(valueOf(*dump, "marker"), "from block");
  // The block names /elsewhere, yet the program must still see the caller's machine root.
  EXPECT_EQ(valueOf(*dump, "root"), root().path());
}

struct InheritCase {
  const char* name;
  BOOL inherit;
  const char* expected;
};

class Descriptors : public CreateProcessTest, public ::testing::WithParamInterface<InheritCase> {};

TEST_P(Descriptors, ReachTheProgramOnlyWhenInherited) {
  const int fd = ::open("/dev/null", O_RDONLY);  // deliberately without close-on-exec
  // Descriptors 0 to 2 are the standard streams, which a program may have open for other reasons
  // and would spoil the "closed" row. The check also catches a failed open, which gives -1.
  ASSERT_GE(fd, 3);
  // Tells the script which entry of /proc/self/fd to look for.
  const ScopedVariable which("DUMP_FD", std::to_string(fd));
  const auto dump = run(R"(C:\tools\dump.exe)", nullptr, nullptr, nullptr, GetParam().inherit);
  ::close(fd);
  ASSERT_TRUE(dump);
  EXPECT_EQ(valueOf(*dump, "fd"), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Handles, Descriptors,
                         ::testing::Values(InheritCase{"NotInherited", FALSE, "closed"},
                                           InheritCase{"Inherited", TRUE, "open"}),
                         testsupport::RowName{});

struct FailureCase {
  const char* name;
  const char* commandLine;
  DWORD flags;
  // When false, a null pointer is passed in place of the startup record.
  bool withStartup;
  DWORD error;
};

class Failures : public CreateProcessTest, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(Failures, ReportThePlatformsError) {
  // Exists but has no execute bit under mode 0644, which makes it the access-denied case.
  testsupport::writeHostFile(driveC("tools/notes.txt"), "not a program\n");
  ::chmod(driveC("tools/notes.txt").c_str(), 0644);
  // Executable by mode and starting like an ELF file, but with no valid header, so the refusal
  // comes only when the system tries to run it. The literal is split because E is a hex digit and
  // would otherwise be taken into the \x7f escape; the length is 1 + 11 = 12.
  testsupport::writeHostFile(driveC("tools/garbage.exe"), std::string("\x7f" "ELF garbage", 12));
  ::chmod(driveC("tools/garbage.exe").c_str(), 0755);
  // Keeps the bare-name row from finding anything on the machine's real search path.
  const ScopedVariable path("PATH", std::string("/nonexistent"));
  auto line = writable(GetParam().commandLine);
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION information{};
  // Cleared so that an error left by an earlier call cannot pass for the expected one.
  SetLastError(0);
  EXPECT_FALSE(CreateProcessA(nullptr, line.data(), nullptr, nullptr, FALSE, GetParam().flags, nullptr, nullptr,
                              GetParam().withStartup ? &startup : nullptr, &information));
  EXPECT_EQ(GetLastError(), GetParam().error);
  // A failed start must leave no handle behind, and so the test has nothing to close.
  EXPECT_EQ(information.hProcess, nullptr);
}

// The first two rows differ in the folder: C:\tools exists, so only the file is missing, whereas
// C:\nowhere does not exist and gives the path error instead.
INSTANTIATE_TEST_SUITE_P(
    Platform, Failures,
    ::testing::Values(FailureCase{"MissingProgram", R"(C:\tools\none.exe /a)", 0, true, ERROR_FILE_NOT_FOUND},
                      FailureCase{"MissingFolder", R"(C:\nowhere\setup.exe /a)", 0, true, ERROR_PATH_NOT_FOUND},
                      FailureCase{"MissingBareName", "no-such-program-here", 0, true, ERROR_FILE_NOT_FOUND},
                      FailureCase{"NotExecutable", R"(C:\tools\notes.txt)", 0, true, ERROR_ACCESS_DENIED},
                      FailureCase{"AFolder", R"(C:\tools)", 0, true, ERROR_ACCESS_DENIED},
                      FailureCase{"NotAProgramTheSystemRuns", R"(C:\tools\garbage.exe)", 0, true,
                                  ERROR_BAD_EXE_FORMAT},
                      FailureCase{"BlankCommandLine", "   ", 0, true, ERROR_INVALID_PARAMETER},
                      FailureCase{"NoStartupRecord", R"(C:\tools\dump.exe)", 0, false, ERROR_INVALID_PARAMETER},
                      FailureCase{"CreationFlags", R"(C:\tools\dump.exe)", 0x00000010 /* CREATE_NEW_CONSOLE */, true,
                                  ERROR_NOT_SUPPORTED}),
    testsupport::RowName{});

TEST_F(CreateProcessTest, MissingCurrentDirectoryFails) {
  auto line = writable(R"(C:\tools\dump.exe)");
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION information{};
  // The program itself is valid, so only the directory can be at fault, and it has an error code
  // of its own rather than one of the not-found codes used for programs.
  EXPECT_FALSE(CreateProcessA(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, R"(C:\no such folder)",
                              &startup, &information));
  EXPECT_EQ(GetLastError(), ERROR_DIRECTORY);
}

}  // namespace
