#pragma once

// Where a push's words go: its lines and its files' progress to one stream, its
// errors to another. A push to one site writes to standard output and error; each
// site of a fleet push to lines of its own, every one under the site's name.

#include <cstdio>
#include <string>
#include <string_view>
#include <utility>

#include "hosts/ConsoleProgress.h"
#include "hosts/JsonLines.h"
#include "hosts/PrefixedOutput.h"

namespace hosts {

class PushOutput {
 public:
  // terminal: the progress is drawn as bars on the text stream.
  PushOutput(std::FILE* text, std::FILE* errors, bool terminal);

  // A line of its own ("console: ..."), above the progress lines.
  void say(const std::string& line) { progress_.say(line); }
  // An error line, with the progress lines taken off first.
  void fail(const std::string& line);

  [[nodiscard]] ConsoleProgress& progress() { return progress_; }
  [[nodiscard]] std::FILE* text() const { return text_; }

  // With --json: each event also goes to `json` as an object of its own, naming
  // the site.
  void reportTo(const JsonLines* json, std::string site) {
    json_ = json;
    site_ = std::move(site);
  }
  // One event of the push: its state and what else is known ("bytes", "file"...).
  void event(std::string_view state, JsonObject details = {});

 private:
  const JsonLines* json_ = nullptr;
  std::string site_;
  std::FILE* text_;
  std::FILE* errors_;
  ConsoleProgress progress_;
};

// The output of one site of a fleet push: standard output and error, each line
// under the prefix.
class SiteOutput {
 public:
  // Its lines go to `text` (standard output, or standard error when standard output
  // carries JSON) and standard error.
  SiteOutput(const std::string& prefix, std::FILE* text = stdout);
  [[nodiscard]] PushOutput& output() { return output_; }

 private:
  PrefixedOutput text_;
  PrefixedOutput errors_;
  PushOutput output_;
};

}  // namespace hosts
