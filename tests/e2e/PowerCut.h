#pragma once

// Power cuts simulated from a trace of the site's file calls. The site is killed
// right after one of its syncs; what is then on the files is all it wrote, but a
// power cut there keeps only what the syncs so far put on the disk: a folder's
// entries as they were at its last sync, a file's bytes as they were at its last
// sync. What else may survive is any part of the rest; three cuts stand for it:
// every entry and byte not synced lost, the entries kept but the bytes lost, and
// the entries kept with the bytes torn (the first half written, the rest gone).

#include <map>
#include <set>
#include <string>
#include <vector>

#include "tests/e2e/FileTrace.h"

namespace testsupport {

// A folder tree: its files with their bytes and its folders, by relative path.
struct TreeState {
  std::map<std::string, std::string> files;
  std::set<std::string> folders;

  bool operator==(const TreeState&) const = default;
};

[[nodiscard]] TreeState readState(const std::string& folder);
// Makes the folder hold exactly the state.
void writeState(const std::string& folder, const TreeState& state);

enum class PowerCut { EntriesAndBytesLost, BytesLost, BytesTorn };

// What a power cut could leave of the tree at `folder` (a host path) after the
// calls of the trace: `before` is the tree when they began, `live` when they
// ended. Files that changed without a call of the trace (written by programs the
// site started) count as written after `othersFrom`, the index of the call after
// which those programs ran; none when they never did.
[[nodiscard]] TreeState powerCutState(const std::string& folder, const TreeState& before, const TreeState& live,
                                      const std::vector<TracedCall>& calls, std::size_t othersFrom, PowerCut cut);

}  // namespace testsupport
