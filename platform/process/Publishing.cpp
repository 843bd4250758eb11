#include "platform/process/Publishing.h"

#include "platform/fs/MachineRoot.h"
#include "platform/window/PublishingService.h"

namespace platform {

// The root is passed as a callable, so it is evaluated when called, not here.
void enablePublishing() {
  startPublishing([] { return machineRoot() + "/windows"; });
}

}  // namespace platform
