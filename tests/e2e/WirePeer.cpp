#include "tests/e2e/WirePeer.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "parse/Parse.h"
#include "tests/support/PacketWire.h"

namespace testsupport {

// c_str() ends the text at its first zero, so the terminating zero stays out of the list.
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

// Data before the close makes this false, and so does a wait that ends with nothing readable.
bool WirePeer::closedBySite() const { return socket_.waitReadable() && socket_.receiveUntilClosed().empty(); }

HandPlayedSite::HandPlayedSite(Script script)
    : listener_(PlainSocket::listenOnLoopback()), port_(listener_.port()), script_(std::move(script)) {
  if (::pipe2(stop_, O_CLOEXEC) != 0) {
    ADD_FAILURE() << "no pipe for the hand-played site";
    return;
  }
  thread_ = std::thread([this] {
    for (;;) {
      pollfd waits[2] = {{listener_.fd(), POLLIN, 0}, {stop_[0], POLLIN, 0}};
      if (::poll(waits, 2, -1) < 0 || waits[1].revents != 0) return;
      PlainSocket console(::accept4(listener_.fd(), nullptr, nullptr, SOCK_CLOEXEC));
      if (console.valid()) script_(console);
    }
  });
}

HandPlayedSite::~HandPlayedSite() {
  if (thread_.joinable()) {
    (void)::write(stop_[1], "x", 1);
    thread_.join();
  }
  for (const int fd : stop_) {
    if (fd >= 0) ::close(fd);
  }
}

bool HandPlayedSite::readVersionRequest(PlainSocket& console) {
  const std::string header = console.receiveExactly(12);
  return header.size() == 12 && headerOf(header).type == 100;
}

void HandPlayedSite::sendVersion(const PlainSocket& console, const std::string& version) {
  const std::string info = WirePeer::infoWith("VERSION", version);
  console.sendAll(headerBytes(101, static_cast<std::int32_t>(info.size())) + info);
}

void StalledSite::answerUntilTheTransfer() {
  peer_ = listener_.accept();
  ASSERT_TRUE(peer_.valid());
  EXPECT_EQ(headerOf(peer_.receiveExactly(12)).type, 100);
  HandPlayedSite::sendVersion(peer_, "1.0.0.0001");
  EXPECT_EQ(headerOf(peer_.receiveExactly(12)).type, 200);
  peer_.sendAll(headerBytes(201));
}

}  // namespace testsupport
