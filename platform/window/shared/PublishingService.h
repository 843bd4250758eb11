#pragma once

// Publishing of top-level windows between the processes of one machine.
//
// Once started, every titled top-level window of this process is published in the
// windows folder, FindWindowA with a null class finds the published windows of the
// other processes there, SendMessageA and PostMessageA to them travel over their
// owner's endpoint, and GetWindowThreadProcessId answers their owner's real ids.
// Only plain values cross between processes: messages whose parameters are
// pointers (the system's messages below WM_USER, except WM_NULL and WM_CLOSE) are
// not carried and a send of one returns 0.
//
// The window core knows nothing of this: the service installs itself through the
// window table's observer and finder hooks. It lasts until static destruction,
// when it withdraws the process's publications and stops its endpoint threads
// (a sender still waiting for an answer then gets 0).

#include <functional>
#include <string>

namespace platform {

// Starts the service with `folder` naming the windows folder (asked whenever an
// endpoint starts or a search runs). Windows that exist already are published at
// once. Any thread; only the first call counts.
void startPublishing(std::function<std::string()> folder);

}  // namespace platform
