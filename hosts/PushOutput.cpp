/*
 * Puts errors on their own stream, and sends events as JSON once reportTo() has given a writer;
 * until then event() does nothing.
 */
#include "hosts/PushOutput.h"

namespace hosts {

PushOutput::PushOutput(std::FILE* text, std::FILE* errors, bool terminal)
    : text_(text), errors_(errors), progress_(text, terminal) {}

void PushOutput::fail(const std::string& line) {
  progress_.clear();
  std::fprintf(errors_, "%s\n", line.c_str());
}

void PushOutput::event(std::string_view state, JsonObject details) {
  if (json_ == nullptr) return;
  JsonObject line;
  line.add("type", "event").add("site", site_).add("state", state).add("time", jsonTimeNow());
  line.addAll(details);
  json_->write(line);
}

// The prefixed streams are declared before output_, so both exist when it takes their handles.
SiteOutput::SiteOutput(const std::string& prefix, std::FILE* text)
    : text_(text, prefix), errors_(stderr, prefix), output_(text_.get(), errors_.get(), false) {}

}  // namespace hosts
