#pragma once

// What every long-running sub-command does first.

namespace hosts {

// Makes the process a full member of its machine: its titled windows are published
// to the machine's other processes (and theirs found), and the folder of this
// command goes first on PATH, so that setup programs started from here find
// `brisvane` (they call `brisvane reg` and `brisvane path`).
void prepareHostProcess();

}  // namespace hosts
