#include "hosts/PushOutput.h"

namespace hosts {

PushOutput::PushOutput(std::FILE* text, std::FILE* errors, bool terminal)
    : text_(text), errors_(errors), progress_(text, terminal) {}

void PushOutput::fail(const std::string& line) {
  progress_.clear();
  std::fprintf(errors_, "%s\n", line.c_str());
}

SiteOutput::SiteOutput(const std::string& prefix)
    : text_(stdout, prefix), errors_(stderr, prefix), output_(text_.get(), errors_.get(), false) {}

}  // namespace hosts
