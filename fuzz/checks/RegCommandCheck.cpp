#include "fuzz/checks/FuzzChecks.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <array>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "hosts/Commands.h"

namespace fuzzchecks {

namespace {

struct Outcome {
  int code = 0;
  bool ran = false;  // the sub-command's work was done, not only its help shown
  std::string problem;
};

// The standard streams of the command, for one run: no terminal to ask, and what it
// prints kept here.
class QuietStreams {
 public:
  QuietStreams()
      : in_(std::cin.rdbuf(input_.rdbuf())), out_(std::cout.rdbuf(output_.rdbuf())), err_(std::cerr.rdbuf(errors_.rdbuf())) {}
  QuietStreams(const QuietStreams&) = delete;
  QuietStreams& operator=(const QuietStreams&) = delete;
  ~QuietStreams() {
    std::cin.rdbuf(in_);
    std::cout.rdbuf(out_);
    std::cerr.rdbuf(err_);
    std::cin.clear();
  }
  [[nodiscard]] std::string errors() const { return errors_.str(); }

 private:
  std::istringstream input_;
  std::ostringstream output_;
  std::ostringstream errors_;
  std::streambuf* in_;
  std::streambuf* out_;
  std::streambuf* err_;
};

// Runs `brisvane reg ARGS...` as the command's main does.
Outcome runReg(const std::vector<std::string>& arguments) {
  CLI::App app{"brisvane"};
  hosts::addRegCommand(app);
  // CLI11 takes a vector of arguments last first.
  std::vector<std::string> reversed(arguments.rbegin(), arguments.rend());
  reversed.push_back("reg");
  Outcome outcome;
  const QuietStreams quiet;
  try {
    app.parse(reversed);
    outcome.ran = true;
  } catch (const CLI::CallForHelp&) {
  } catch (const CLI::CallForAllHelp&) {
  } catch (const CLI::ParseError& error) {
    outcome.code = error.get_exit_code();
    if (outcome.code != hosts::kExitOk && std::string(error.what()).empty() && quiet.errors().empty()) {
      outcome.problem = "the command failed without saying why";
    }
  } catch (const std::exception& error) {
    outcome.code = -1;
    outcome.problem = std::string("an exception escaped the command: ") + error.what();
  }
  return outcome;
}

// The arguments as a line, bytes outside printable ASCII as \xNN.
std::string describe(const std::vector<std::string>& arguments) {
  std::string text = "reg";
  for (const auto& argument : arguments) {
    text += " [";
    for (const char c : argument) {
      const auto byte = static_cast<unsigned char>(c);
      if (byte >= 0x20 && byte < 0x7F) {
        text += c;
      } else {
        constexpr const char* kDigits = "0123456789abcdef";
        text += std::string("\\x") + kDigits[byte >> 4] + kDigits[byte & 0xF];
      }
    }
    text += "]";
  }
  return text;
}

// The line right after the sub-command is its KEY unless it reads as an option.
bool isKeyArgument(const std::string& line) { return !line.empty() && line[0] != '-' && line[0] != '/'; }

}  // namespace

std::string checkRegCommand(std::string_view bytes) {
  // Lines are the arguments; the first line's first byte chooses the sub-command.
  std::vector<std::string> lines;
  for (std::size_t start = 0; start <= bytes.size() && lines.size() < 16;) {
    const std::size_t end = std::min(bytes.find('\n', start), bytes.size());
    lines.emplace_back(bytes.substr(start, end - start));
    start = end + 1;
  }
  constexpr std::array<const char*, 3> kCommands = {"add", "query", "delete"};
  const char* command = kCommands[lines[0].empty() ? 0 : static_cast<unsigned char>(lines[0][0]) % kCommands.size()];
  std::vector<std::string> arguments = {command};
  arguments.insert(arguments.end(), lines.begin() + 1, lines.end());

  const Outcome outcome = runReg(arguments);
  if (!outcome.problem.empty()) return describe(arguments) + ": " + outcome.problem;
  // The command's own codes are 0, 1 and 2; the parser's refusals of a command line
  // keep CLI11's codes (103 and up).
  const bool known = outcome.code == hosts::kExitOk || outcome.code == hosts::kExitFailure ||
                     outcome.code == hosts::kExitUsage ||
                     (outcome.code >= static_cast<int>(CLI::ExitCodes::FileError) &&
                      outcome.code <= static_cast<int>(CLI::ExitCodes::BaseClass));
  if (!known) return describe(arguments) + ": exit code " + std::to_string(outcome.code);
  if (command == kCommands[0] && outcome.ran && lines.size() > 1 && isKeyArgument(lines[1])) {
    // A key the command could add is one it can find again.
    const std::vector<std::string> query = {"query", lines[1]};
    const Outcome found = runReg(query);
    if (found.code != hosts::kExitOk) {
      return describe(arguments) + " succeeded, but " + describe(query) + " gave " + std::to_string(found.code) +
             (found.problem.empty() ? "" : ": " + found.problem);
    }
  }
  return {};
}

}  // namespace fuzzchecks
