#include "endpoint/PacketDescription.h"

#include <algorithm>
#include <cstdio>

#include "protocol/UpdatePackets.h"

namespace brisvane {

namespace {

struct TypeName {
  std::int32_t type;
  const char* name;
};

constexpr TypeName kTypeNames[] = {
    {kPacketVersionRequest, "version request"},
    {kPacketVersionReply, "version reply"},
    {kPacketFile, "file"},
    {kPacketFileAck, "file written"},
    {kPacketSetupRequest, "setup request"},
    {kPacketUnused, "unused"},
    {kPacketBusy, "busy"},
    {kPacketTransactionBegin, "transaction begin"},
    {kPacketTransactionAck, "transaction begun"},
    {kPacketSessionEnd, "files sent"},
    {kPacketSessionEndAck, "files received"},
    {kPacketUpdateDone, "update done"},
    {kStateNoIdentity, "state: no identity file"},
    {kStateClosingApplication, "state: closing the application"},
    {kStateApplicationWaitFailed, "state: the application did not end"},
    {kStateApplicationEnded, "state: the application has ended"},
    {kStateBackupBegins, "state: backup begins"},
    {kStateBackupFailed, "state: backup failed"},
    {kStateBackupMade, "state: backup made"},
    {kStateSetupBegins, "state: setup begins"},
    {kStateSetupFailed, "state: setup failed"},
    {kStateSetupSucceeded, "state: setup succeeded"},
    {kStateRestoreFailed, "state: restore failed"},
};

std::string hexByte(unsigned char byte) {
  char text[3];
  std::snprintf(text, sizeof text, "%02x", byte);
  return text;
}

}  // namespace

const char* packetTypeName(std::int32_t type) noexcept {
  for (const auto& entry : kTypeNames) {
    if (entry.type == type) {
      return entry.name;
    }
  }
  return nullptr;
}

std::string escapedText(std::string_view bytes) {
  std::string text = "\"";
  for (const char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      text += '\\';
      text += c;
    } else if (byte >= 0x20 && byte < 0x7f) {
      text += c;
    } else {
      text += "\\x" + hexByte(byte);
    }
  }
  return text + "\"";
}

std::string describeHeader(const Network_Packet& packet) {
  std::string line = std::to_string(packet.type);
  if (const char* name = packetTypeName(packet.type); name != nullptr) {
    line += std::string(" (") + name + ")";
  }
  return line + " info " + std::to_string(packet.infoLength) + " data " + std::to_string(packet.dataLength);
}

std::string describePacket(const Network_Packet& packet) {
  std::string line = describeHeader(packet);
  if (packet.info != nullptr && packet.infoLength > 0) {
    std::int32_t length = packet.infoLength;
    if (packet.info[length - 1] == '\0') {
      --length;  // the terminator that the block counts
    }
    const std::int32_t shown = std::min(length, kDescribedInfoBytes);
    line += " " + escapedText(std::string_view(packet.info, static_cast<std::size_t>(shown)));
    if (shown < length) {
      line += " ...";
    }
  }
  if (packet.data != nullptr && packet.dataLength > 0) {
    const std::int32_t shown = std::min(packet.dataLength, kDescribedDataBytes);
    for (std::int32_t i = 0; i < shown; ++i) {
      line += " " + hexByte(static_cast<unsigned char>(packet.data[i]));
    }
    if (shown < packet.dataLength) {
      line += " ...";
    }
  }
  return line;
}

}  // namespace brisvane
