// The session in this process against a peer that plays the other end by hand.

#include <gtest/gtest.h>

#include <ostream>

#include <string>

#include "common/ResultCodes.h"
#include "platform/registry/Registry.h"
#include "tests/support/PacketWire.h"
#include "tests/support/PlainSocket.h"
#include "tests/support/RecordingWindow.h"
#include "tests/support/RowName.h"
#include "tests/support/TempRoot.h"
#include "update/UpdateMessages.h"
#include "update/UpdatePackets.h"
#include "update/UpdateTransacation.h"

namespace {

using testsupport::headerBytes;
using testsupport::headerOf;
using testsupport::PlainSocket;

constexpr const char* kPortKey = "SOFTWARE\\VRENKO\\PORT\\";
constexpr const char* kPortValue = "Faltrane";

class Session : public testsupport::MachineRootTest {
 protected:
  testsupport::RecordingWindow host;
  CUpdateTransacation session;
};

// A console connected to a site played by hand: the site's end has read the
// console's version request.
class ConsoleAgainstHandPlayedSite : public Session {
 protected:
  void SetUp() override {
    session.SetCommWnd(&host);
    listener_ = PlainSocket::listenOnLoopback();
    ASSERT_EQ(session.ConnectTo("127.0.0.1", static_cast<int>(listener_.port())), brisvane::kOk);
    site = listener_.accept();
    ASSERT_TRUE(site.valid());
    ASSERT_EQ(headerOf(site.receiveExactly(12)).type, brisvane::kPacketVersionRequest);
    host.clear();
  }

  PlainSocket site;

 private:
  PlainSocket listener_;
};

// A console believes a site's state only after it asked for setup: a site that
// reports one before (here: "setup succeeded" without any file sent) ends the push
// as a protocol error, and nothing of it reaches the host as a state.
TEST_F(ConsoleAgainstHandPlayedSite, AStateBeforeTheSetupRequestIsAProtocolError) {
  site.sendAll(headerBytes(brisvane::kStateSetupSucceeded) + headerBytes(brisvane::kStateSetupFailed));

  ASSERT_TRUE(testsupport::pumpUntil([&] { return !host.messages().empty(); }));
  const std::vector<testsupport::RecordedMessage> expected = {
      {brisvane::kMsgProtocolError, brisvane::kStateSetupSucceeded}};
  EXPECT_EQ(host.messages(), expected);
  EXPECT_EQ(session.IsConnected(), 0);
  EXPECT_EQ(site.receiveUntilClosed(), "");  // the console closed its end
}

TEST_F(ConsoleAgainstHandPlayedSite, ABusySiteBecomes1232AndItsCloseThen1140) {
  site.sendAll(headerBytes(brisvane::kPacketBusy));
  site.close();

  ASSERT_TRUE(testsupport::pumpUntil([&] { return host.count(brisvane::kMsgPeerClosed) > 0; }));
  const std::vector<testsupport::RecordedMessage> expected = {{brisvane::kMsgSiteBusy, 0},
                                                              {brisvane::kMsgPeerClosed, 0}};
  EXPECT_EQ(host.messages(), expected);
  EXPECT_EQ(session.IsConnected(), 0);
}

TEST_F(ConsoleAgainstHandPlayedSite, AnUnknownPacketIsDroppedAndTheNextOneStillCounts) {
  site.sendAll(headerBytes(150, 4, 3) + "abc" + std::string(1, '\0') + "xyz" + headerBytes(brisvane::kPacketBusy));

  ASSERT_TRUE(testsupport::pumpUntil([&] { return !host.messages().empty(); }));
  const std::vector<testsupport::RecordedMessage> expected = {{brisvane::kMsgSiteBusy, 0}};
  EXPECT_EQ(host.messages(), expected);
}

TEST_F(Session, AFailedConnectIsReportedOnceAndSendsNothing) {
  session.SetCommWnd(&host);
  const PlainSocket refusing = PlainSocket::boundOnly();
  EXPECT_NE(session.ConnectTo("127.0.0.1", static_cast<int>(refusing.port())), brisvane::kOk);
  const std::vector<testsupport::RecordedMessage> expected = {{brisvane::kMsgConnect, 0}};
  EXPECT_EQ(host.messages(), expected);
  EXPECT_EQ(session.IsConnected(), 0);
}

TEST_F(Session, APackageThatDidNotPassItsCheckIsRefused) {
  CPackageManager unchecked;
  EXPECT_EQ(session.SetPackageManager(&unchecked), brisvane::kPackageNotChecked);
  EXPECT_EQ(session.IsSetPackageManager(), 0);
}

TEST(SessionPackets, TheBusyAnswerIsAType108PacketWithoutBlocks) {
  Network_Packet packet;
  packet.type = 7;
  packet.infoLength = 99;
  packet.dataLength = 99;
  ASSERT_EQ(CUpdateTransacation::GenerateNotAcceptableResPacket(&packet), brisvane::kOk);
  EXPECT_EQ(packet.type, brisvane::kPacketBusy);
  EXPECT_EQ(packet.infoLength, 0);
  EXPECT_EQ(packet.dataLength, 0);
  EXPECT_EQ(packet.info, nullptr);
  EXPECT_EQ(packet.data, nullptr);
}

// The site's port comes from the registry; anything that is not a port is replaced
// by the default. The default port itself is shared by the whole machine (and by
// these cases, which run at once), so only what is stored is checked there: the
// listen may find the port taken, at the bind (158) or at the listen (159).
struct PortRow {
  const char* name;
  const char* stored;  // null: no value
};

// Rows are shown by their names in test output.
void PrintTo(const PortRow& row, std::ostream* out) { *out << row.name; }

class ListenPort : public Session, public ::testing::WithParamInterface<PortRow> {};

TEST_P(ListenPort, AMissingOrUnusableValueBecomes8083) {
  if (GetParam().stored != nullptr) {
    session.SetRegValueString(HKEY_LOCAL_MACHINE, kPortKey, kPortValue, GetParam().stored);
  }
  const long code = session.BeginListen(0);
  EXPECT_TRUE(code == brisvane::kOk || code == brisvane::kSocketNotCreated || code == brisvane::kListenFailed) << code;
  EXPECT_STREQ(session.GetRegValueString(HKEY_LOCAL_MACHINE, kPortKey, kPortValue), "8083");
  session.NetShutDown();
}

INSTANTIATE_TEST_SUITE_P(Values, ListenPort,
                         ::testing::Values(PortRow{"missing", nullptr}, PortRow{"zero", "0"},
                                           PortRow{"notANumber", "abc"}, PortRow{"negative", "-4"}),
                         testsupport::RowName());

TEST_F(Session, AStoredPortIsTheOneListenedOn) {
  const unsigned port = PlainSocket::listenOnLoopback().port();  // freed again at once
  session.SetRegValueString(HKEY_LOCAL_MACHINE, kPortKey, kPortValue, std::to_string(port).c_str());
  ASSERT_EQ(session.BeginListen(0), brisvane::kOk);
  EXPECT_STREQ(session.GetRegValueString(HKEY_LOCAL_MACHINE, kPortKey, kPortValue), std::to_string(port).c_str());
  const PlainSocket console = PlainSocket::connectTo(port);
  EXPECT_TRUE(console.valid());
}

}  // namespace
