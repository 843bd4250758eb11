// CBlockingSocket's held sends: answers to packets that have already come go out
// together, before the socket waits for more.

#include "common/ResultCodes.h"
#include "transport/BlockingSocket.h"
#include "transport/PacketHeader.h"
#include "transport/PacketStream.h"

using namespace brisvane;

bool CBlockingSocket::joinsHeld(const Network_Packet& packet) const {
  const std::int64_t size = static_cast<std::int64_t>(kPacketHeaderBytes) + packet.infoLength + packet.dataLength;
  return static_cast<std::int64_t>(held_.size()) + size <= kOneSendBytes;
}

long CBlockingSocket::HoldData(Network_Packet* packet) {
  if (packet == nullptr || !blocksValid(*packet)) {
    return kBadBlock;
  }
  if (!joinsHeld(*packet)) {
    if (const long held = SendHeld(); held != kOk) {
      return held;
    }
    if (!joinsHeld(*packet)) {
      return sendPacket(*this, *packet);  // too large to wait for company
    }
  }
  appendPacket(held_, *packet);
  return kOk;
}

long CBlockingSocket::SendDataBeforeWaiting(Network_Packet* packet) {
  if (packet == nullptr || !blocksValid(*packet)) {
    return kBadBlock;
  }
  const std::int64_t size = static_cast<std::int64_t>(kPacketHeaderBytes) + packet->infoLength + packet->dataLength;
  if (!held_.empty() && !joinsHeld(*packet)) {
    if (const long held = SendHeld(); held != kOk) {
      return held;
    }
  }
  const bool nextHere = size <= kOneSendBytes && NextPacketHere();
  if (!nextHere && (held_.empty() || size > kOneSendBytes)) {
    if (const long held = SendHeld(); held != kOk) {
      return held;
    }
    return sendPacket(*this, *packet);
  }
  appendPacket(held_, *packet);
  return nextHere ? kOk : SendHeld();
}

long CBlockingSocket::SendHeld() {
  if (held_.empty()) {
    return kOk;
  }
  std::vector<char> bytes;
  bytes.swap(held_);
  return sendAll(*this, bytes.data(), static_cast<std::int32_t>(bytes.size())) ? kOk : kSendFailed;
}

void CBlockingSocket::Close() {
  held_.clear();
  aheadBegin_ = 0;
  aheadEnd_ = 0;
  aheadNoted_ = 0;
  CSocket::Close();
}
