#include "fuzz/checks/FuzzChecks.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <map>
#include <string>
#include <vector>

#include "protocol/UpdatePackets.h"
#include "update/PushProgress.h"

namespace fuzzchecks {

namespace {

// Every run of states a site sends after a setup request, to its end: refused at
// once; refused for its signature; no identity; the application would not close;
// the backup failed; setup failed, succeeded, or failed with a restore that failed.
const std::vector<std::vector<int>> kSiteRuns = {
    {213},
    {215, 205},
    {205},
    {206, 207},
    {206, 208, 209, 210},
    {206, 208, 209, 211, 212, 213},
    {206, 208, 209, 211, 212, 214},
    {206, 208, 209, 211, 212, 218, 213},
};

bool isPrefixOfARun(const std::vector<int>& states) {
  return std::any_of(kSiteRuns.begin(), kSiteRuns.end(), [&](const std::vector<int>& run) {
    return states.size() <= run.size() && std::equal(states.begin(), states.end(), run.begin());
  });
}

constexpr std::array<const char*, 4> kNames = {"setup.exe", "a.dat", "A.dat", "b.dat"};

// What the console's file bookkeeping must say: the first file, in the order sent,
// with more sends than acknowledgements (an acknowledgement of nothing waiting counts
// for nothing).
struct FileModel {
  std::vector<std::string> order;
  std::map<std::string, int> waiting;

  void sent(const std::string& name) {
    if (!waiting.contains(name)) order.push_back(name);
    ++waiting[name];
  }
  void acknowledged(const std::string& name) {
    const auto found = waiting.find(name);
    if (found != waiting.end() && found->second > 0) --found->second;
  }
  [[nodiscard]] std::string firstUnacknowledged() const {
    for (const auto& name : order) {
      if (waiting.at(name) > 0) return name;
    }
    return {};
  }
};

}  // namespace

std::string checkConsoleStates(std::string_view bytes) {
  brisvane::PushProgress progress;
  FileModel files;
  bool setupAsked = false;
  bool broken = false;
  std::vector<int> believed;
  for (const char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    const unsigned operand = byte & 0x3f;
    const char* name = kNames[operand % kNames.size()];
    switch (byte >> 6) {
      case 0: {
        const int state = brisvane::kStateFirst + static_cast<int>(operand % 14);
        std::vector<int> next = believed;
        next.push_back(state);
        const bool expected = setupAsked && !broken && isPrefixOfARun(next);
        if (progress.acceptState(state) != expected) {
          return "state " + std::to_string(state) + " after " + std::to_string(believed.size()) + " believed ones was " +
                 (expected ? "refused" : "believed") + (setupAsked ? "" : " before setup was asked for");
        }
        if (expected) {
          believed = next;
        } else {
          broken = true;
        }
        break;
      }
      case 1:
        progress.fileSent(name);
        files.sent(name);
        break;
      case 2:
        progress.fileAcknowledged(name);
        files.acknowledged(name);
        break;
      default:
        if ((operand & 1) != 0) {
          progress.setupAsked();
          setupAsked = true;
        } else {
          progress.beginTransaction();
          files = FileModel();
        }
        break;
    }
    const std::string unacknowledged(progress.unacknowledgedFile().View());
    if (unacknowledged != files.firstUnacknowledged()) {
      return "the first unacknowledged file is said to be [" + unacknowledged + "], it is [" +
             files.firstUnacknowledged() + "]";
    }
  }
  return {};
}

}  // namespace fuzzchecks
