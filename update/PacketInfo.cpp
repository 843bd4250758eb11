/*
 * Scans the info block for a zero byte within its length, so an unterminated block is taken whole.
 */
#include "update/PacketInfo.h"

namespace brisvane {

CString packetInfoText(const Network_Packet& packet) {
  if (packet.info == nullptr || packet.infoLength <= 0) {
    return CString();
  }
  int length = 0;
  while (length < packet.infoLength && packet.info[length] != '\0') {
    ++length;
  }
  return CString(packet.info, length);
}

}  // namespace brisvane
