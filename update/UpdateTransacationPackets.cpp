// The packets the session sends: every packet of either role is filled and sent
// through these, so their blocks are made one way.

#include "update/UpdateTransacation.h"

#include "common/ResultCodes.h"
#include "protocol/InfoKeys.h"
#include "protocol/UpdatePackets.h"
#include "protocol/WireLimits.h"

using namespace brisvane;

long CUpdateTransacation::GenerateNotAcceptableResPacket(Network_Packet* packet) {
  CBlockingSocket::InitPacket(packet);
  return CBlockingSocket::SetPacket(packet, kPacketBusy, nullptr, 0, nullptr, 0);
}

long CUpdateTransacation::SendControlPacket(int type) {
  CBlockingSocket::FreePacketMem(&sendPacket);
  const long code = CBlockingSocket::SetPacket(&sendPacket, type, nullptr, 0, nullptr, 0);
  if (code != kOk) {
    return code;
  }
  return connSocket.SendData(&sendPacket);
}

long CUpdateTransacation::FillInfoPacket(int type, CParse& info) {
  CString text;
  info.Encode(text);
  CBlockingSocket::FreePacketMem(&sendPacket);
  return CBlockingSocket::SetPacket(&sendPacket, type, const_cast<char*>(static_cast<const char*>(text)),
                                    text.GetLength() + 1, nullptr, 0);
}

long CUpdateTransacation::SendInfoPacket(int type, CParse& info) {
  const long code = FillInfoPacket(type, info);
  if (code != kOk) {
    return code;
  }
  return connSocket.SendData(&sendPacket);
}

long CUpdateTransacation::HoldInfoPacket(int type, CParse& info) {
  const long code = FillInfoPacket(type, info);
  if (code != kOk) {
    return code;
  }
  return connSocket.HoldData(&sendPacket);
}

long CUpdateTransacation::AcknowledgeFile(const CString& name) {
  CParse ack;
  ack.SetProperty(kInfoWritten, name);
  // Held while the console's next packet is already here: the acknowledgements of a
  // run of small files leave in one send, each before the site waits for more.
  if (const long filled = FillInfoPacket(kPacketFileAck, ack); filled != kOk) {
    return filled;
  }
  return connSocket.SendDataBeforeWaiting(&sendPacket);
}

long CUpdateTransacation::SendInfoAndData(int type, CParse& info, const void* data, std::size_t length) {
  if (length > static_cast<std::size_t>(maxDataBytes())) {
    return kNoMemory;
  }
  CString text;
  info.Encode(text);
  // A packet of its own: it may go out while sendPacket holds another.
  Network_Packet packet{};
  long code = CBlockingSocket::SetPacket(&packet, type, const_cast<char*>(static_cast<const char*>(text)),
                                         text.GetLength() + 1, static_cast<char*>(const_cast<void*>(data)),
                                         static_cast<int>(length));
  if (code == kOk) {
    code = connSocket.SendData(&packet);
  }
  CBlockingSocket::FreePacketMem(&packet);
  return code;
}

void CUpdateTransacation::SendState(int type) {
  // A failed send is not examined: the steps go on.
  SendControlPacket(type);
}
