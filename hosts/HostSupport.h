#pragma once

// What the sub-commands share: the set-up of a long-running one, and host paths.

#include <string>

namespace hosts {

// Makes the process a full member of its machine: its titled windows are published
// to the machine's other processes (and theirs found), and the folder of this
// command goes first on PATH, so that setup programs started from here find
// `brisvane` (they call `brisvane reg` and `brisvane path`).
void prepareHostProcess();

// A host path made absolute, links resolved; as given when it cannot be resolved.
std::string absoluteHostPath(const std::string& path);

}  // namespace hosts
