#pragma once

// Windows shared between the processes of one machine.

#include "platform/Api.h"

namespace platform {

// Publishes this process's titled top-level windows under <machine root>/windows/
// and lets FindWindowA (null class) find those of the machine's other processes,
// SendMessageA reach them and GetWindowThreadProcessId name their process (see
// platform/window/shared/PublishingService.h). The machine root is read whenever an
// endpoint starts or a search runs. Hosts call it once at start, before they create
// windows or look for other processes' ones; later calls do nothing. Any thread.
BRISVANE_API void enablePublishing();

}  // namespace platform
