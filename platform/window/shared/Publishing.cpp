/*
 * Hands the publishing service a callback that appends "/windows" to the current machine root.
 */
#include "platform/window/shared/Publishing.h"

#include "platform/fs/MachineRoot.h"
#include "platform/window/shared/PublishingService.h"

namespace platform {

void enablePublishing() {
  startPublishing([] { return machineRoot() + "/windows"; });
}

}  // namespace platform
