#pragma once

#include "platform/text/String.h"
#include "transport/NetworkPacket.h"

namespace brisvane {

// The text of a packet's info block: a property list's text form, up to its
// terminating zero byte (never past the block's length).
[[nodiscard]] CString packetInfoText(const Network_Packet& packet);

}  // namespace brisvane
