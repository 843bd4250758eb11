#include "tests/e2e/WirePeer.h"

#include <gtest/gtest.h>

#include "parse/Parse.h"
#include "tests/support/PacketWire.h"

namespace testsupport {

std::optional<std::string> WirePacket::property(const std::string& key) const {
  CParse list;
  list.Decode(CString(info.c_str()));
  CString value;
  if (!list.GetProperty(key.c_str(), value)) return std::nullopt;
  return std::string(static_cast<const char*>(value));
}

std::string WirePeer::infoWith(const std::string& key, const std::string& value) { return infoWith({{key, value}}); }

std::string WirePeer::infoWith(const std::vector<std::pair<std::string, std::string>>& properties) {
  CParse list;
  for (const auto& [key, value] : properties) list.SetProperty(key.c_str(), value.c_str());
  CString text;
  list.Encode(text);
  return std::string(static_cast<const char*>(text)) + '\0';
}

void WirePeer::sendHeader(std::int32_t type, std::int32_t infoLength, std::int32_t dataLength) const {
  socket_.sendAll(headerBytes(type, infoLength, dataLength));
}

void WirePeer::sendBytes(const std::string& bytes) const { socket_.sendAll(bytes); }

void WirePeer::send(std::int32_t type, const std::string& info, const std::string& data) const {
  sendHeader(type, static_cast<std::int32_t>(info.size()), static_cast<std::int32_t>(data.size()));
  socket_.sendAll(info + data);
}

void WirePeer::sendFile(const std::string& name, const std::string& content) const {
  send(102, infoWith("FILENAME", name), content);
}

std::optional<WirePacket> WirePeer::receive() const {
  constexpr auto kHeaderSize = static_cast<std::size_t>(brisvane::kPacketHeaderBytes);
  const std::string header = socket_.receiveExactly(kHeaderSize);
  if (header.size() != kHeaderSize) return std::nullopt;
  const auto [type, infoLength, dataLength] = headerOf(header);
  WirePacket packet;
  packet.type = type;
  // The site's own packets are small: a long one is a fault, not something to read.
  if (infoLength < 0 || dataLength < 0 || infoLength > 65536 || dataLength > 65536) {
    ADD_FAILURE() << "the site sent a header with lengths " << infoLength << " and " << dataLength;
    return std::nullopt;
  }
  packet.info = socket_.receiveExactly(static_cast<std::size_t>(infoLength));
  packet.data = socket_.receiveExactly(static_cast<std::size_t>(dataLength));
  if (packet.info.size() != static_cast<std::size_t>(infoLength) ||
      packet.data.size() != static_cast<std::size_t>(dataLength)) {
    return std::nullopt;
  }
  return packet;
}

bool WirePeer::closedBySite() const { return socket_.waitReadable() && socket_.receiveUntilClosed().empty(); }

}  // namespace testsupport
