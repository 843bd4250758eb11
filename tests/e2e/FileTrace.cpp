/*
 * Builds the strace command lines that record a program's file calls, and turns the recorded file
 * back into TracedCall values. readFileTrace joins calls that strace split over two lines and
 * hands the whole text to parseCall, which checks its shape and result and lets readArguments pull
 * out the names and descriptor paths. The strace options and the parser depend on each other: -y
 * prints a descriptor's path in angle brackets and -x the \xNN bytes, both of which are decoded
 * here. Lines that do not parse, and calls that failed, are dropped without a report.
 */
#include "tests/e2e/FileTrace.h"

#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>

namespace testsupport {

namespace {

// Un-escapes strace's quoted text (-x: \xNN, and \" \\ \n \t).
std::string unquoted(const std::string& text, std::size_t& at) {
  // Expects `at` on the opening quote and leaves it on the closing one, or at the text's size when
  // there is none, so that the caller's own ++at goes on behind the string.
  std::string value;
  for (++at; at < text.size() && text[at] != '"'; ++at) {
    if (text[at] != '\\' || at + 1 >= text.size()) {
      value += text[at];
      continue;
    }
    const char next = text[++at];
    if (next == 'x' && at + 2 < text.size()) {
      value += static_cast<char>(std::stoi(text.substr(at + 1, 2), nullptr, 16));
      at += 2;
    } else if (next == 'n') {
      value += '\n';
    } else if (next == 't') {
      value += '\t';
    } else {
      value += next;
    }
  }
  return value;
}

// Names are relative to a folder descriptor only in the *at calls.
void readArguments(const std::string& arguments, TracedCall& call) {
  // renameat2(3</srv>, "a", 4</tmp>, "b") gives the names /srv/a and /tmp/b. creat matches the
  // suffix too, but no descriptor stands before its name, which therefore stays as it is.
  const bool relativeToFolders = call.name.ends_with("at") || call.name == "renameat2";
  std::string folder;  // the descriptor just before, for a relative name after it
  for (std::size_t at = 0; at < arguments.size(); ++at) {
    if (arguments[at] == '"') {
      std::string name = unquoted(arguments, at);
      if (relativeToFolders && !name.empty() && name.front() != '/' && !folder.empty()) name = folder + "/" + name;
      call.names.push_back(std::move(name));
      folder.clear();
    } else if (arguments[at] == '<') {
      const std::size_t end = arguments.find('>', at);
      if (end == std::string::npos) break;
      folder = arguments.substr(at + 1, end - at - 1);
      call.descriptors.push_back(folder);
      at = end;
    } else if (arguments[at] == ',') {
      // A descriptor is the folder of the name right after it only.
      const std::size_t next = arguments.find_first_not_of(' ', at + 1);
      if (next == std::string::npos || arguments[next] != '"') folder.clear();
    }
  }
}

std::optional<TracedCall> parseCall(pid_t pid, const std::string& call) {
  // "name(arguments) = result", the result padded to a column: ")      = 0".
  const std::size_t open = call.find('(');
  // Searched from the end, since written data in the quoted arguments may hold " = " itself.
  const std::size_t equals = call.rfind(" = ");
  if (open == std::string::npos || equals == std::string::npos || equals < open) return std::nullopt;
  std::size_t close = equals;
  while (close > open && call[close - 1] == ' ') --close;
  if (close == open || call[close - 1] != ')') return std::nullopt;
  TracedCall traced;
  traced.pid = pid;
  traced.name = call.substr(0, open);
  traced.flags = call.substr(open + 1, close - 1 - open - 1);
  readArguments(traced.flags, traced);
  std::istringstream result(call.substr(equals + 3));
  result >> traced.result;
  // Failed calls ("= -1 ENOENT ...") and those without a number ("= ?") end here, so callers see
  // successful calls only.
  if (!result || traced.result < 0) return std::nullopt;
  const std::size_t decoded = call.find('<', equals);
  if (decoded != std::string::npos) {
    const std::size_t end = call.find('>', decoded);
    if (end != std::string::npos) traced.returned = call.substr(decoded + 1, end - decoded - 1);
  }
  traced.text = call;
  return traced;
}

}  // namespace

std::string straceProgram() {
  const char* path = std::getenv("PATH");
  std::istringstream folders(path != nullptr ? path : "/usr/bin");
  for (std::string folder; std::getline(folders, folder, ':');) {
    const std::string program = folder + "/strace";
    if (::access(program.c_str(), X_OK) == 0) return program;
  }
  return "/usr/bin/strace";
}

constexpr const char* kFileCalls =
    "trace=openat,creat,rename,renameat,renameat2,mkdir,mkdirat,unlink,unlinkat,rmdir,fsync,fdatasync,"
    "execve,write,pwrite64,writev,sendto,sendmsg,copy_file_range,sendfile,ftruncate,link,linkat";

std::vector<std::string> fileTracer(const std::string& file) {
  // -s 24 cuts written data to 24 bytes; strace still prints file names whole.
  return {straceProgram(), "-f", "-qq", "-y", "-x", "-s", "24", "-o", file, "-e", kFileCalls};
}

std::vector<std::string> fileTracerKillingAtSync(const std::string& file, int syncs) {
  return {straceProgram(), "-qq", "-y", "-x", "-s", "24", "-o", file, "-e", kFileCalls,
          "-e", "inject=fsync,fdatasync:signal=KILL:when=" + std::to_string(syncs)};
}

std::optional<std::vector<TracedCall>> readFileTrace(const std::string& file) {
  std::ifstream in(file);
  if (!in) return std::nullopt;
  std::vector<TracedCall> calls;
  std::map<pid_t, std::string> unfinished;
  for (std::string line; std::getline(in, line);) {
    // Lines carry the process's id only when several are traced.
    pid_t pid = 0;
    std::string rest = line;
    if (!line.empty() && std::isdigit(static_cast<unsigned char>(line.front())) != 0) {
      std::istringstream fields(line);
      fields >> pid;
      std::getline(fields, rest);
    }
    rest.erase(0, rest.find_first_not_of(' '));
    if (const std::size_t cut = rest.find(" <unfinished ...>"); cut != std::string::npos) {
      // Kept by process, as lines of others can come between the two halves. "fsync(3</a>" and
      // "<... fsync resumed>) = 0" are joined to "fsync(3</a>) = 0", which takes its place among
      // the calls where it ended, not where it began.
      unfinished[pid] = rest.substr(0, cut);
      continue;
    }
    if (rest.starts_with("<... ")) {
      const std::size_t resumed = rest.find(" resumed>");
      if (resumed == std::string::npos || !unfinished.contains(pid)) continue;
      rest = unfinished[pid] + rest.substr(resumed + 9);
      unfinished.erase(pid);
    }
    if (auto call = parseCall(pid, rest)) calls.push_back(std::move(*call));
  }
  return calls;
}

std::vector<std::pair<std::string, std::string>> tracedEnvironment() {
  const char* options = std::getenv("ASAN_OPTIONS");
  std::string value = options != nullptr ? options : "";
  // Appended, so that options already set stay in force and this one, being the last, wins over an
  // earlier detect_leaks.
  value += value.empty() ? "detect_leaks=0" : ":detect_leaks=0";
  return {{"ASAN_OPTIONS", value}};
}

pid_t tracedChild(pid_t tracer) {
  // The kernel lists the children of the tracer's main thread here. While the file is missing or
  // empty nothing is read, and child stays 0.
  std::ifstream children("/proc/" + std::to_string(tracer) + "/task/" + std::to_string(tracer) + "/children");
  pid_t child = 0;
  children >> child;
  return child;
}

}  // namespace testsupport
