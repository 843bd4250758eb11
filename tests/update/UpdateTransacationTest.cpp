// The session in this process against a peer that plays the other end by hand.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <ostream>
#include <string>
#include <thread>

#include "common/ResultCodes.h"
#include "package/PackageManager.h"
#include "platform/registry/Registry.h"
#include "platform/sync/Event.h"
#include "platform/sync/Wait.h"
#include "platform/window/Window.h"
#include "protocol/UpdateMessages.h"
#include "protocol/UpdatePackets.h"
#include "tests/support/PacketWire.h"
#include "tests/support/PlainSocket.h"
#include "tests/support/RecordingWindow.h"
#include "tests/support/RowName.h"
#include "tests/support/TempRoot.h"
#include "update/UpdateTransacation.h"

namespace {

using testsupport::headerBytes;
using testsupport::headerOf;
using testsupport::PlainSocket;
using testsupport::PrintTo;

constexpr const char* kPortKey = "SOFTWARE\\VRENKO\\PORT\\";
constexpr const char* kPortValue = "Faltrane";

// host is declared before session, so the session is destroyed first, while the window it reports
// to still exists.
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

// Reads packets off the site's end until a packet of type `last` has come; calls
// `onPacket` with each type.
void readPackets(const PlainSocket& site, std::int32_t last, const std::function<void(std::int32_t)>& onPacket) {
  for (;;) {
    const std::string header = site.receiveExactly(12);
    if (header.size() != 12) return;
    const auto fields = headerOf(header);
    (void)site.receiveExactly(static_cast<std::size_t>(fields.infoLength) + static_cast<std::size_t>(fields.dataLength));
    onPacket(fields.type);
    if (fields.type == last) return;
  }
}

TEST_F(ConsoleAgainstHandPlayedSite, ReadsTheSitesAnswersBetweenFilesThatNeverWaited) {
  const std::string folder = root().drive() + "/package";
  std::filesystem::create_directories(folder);
  for (const char* name : {"a.dat", "b.dat", "c.dat"}) std::ofstream(folder + "/" + name) << name;
  CPackageManager package;
  (void)package.SetPackage(folder.c_str(), 0);  // no version file: the files are listed all the same

  // The site answers the first file at once, out of turn (a state before setup was
  // asked for); the console's host holds the first file's end until that answer is
  // in the console's queue. Read between the files, it ends the push there.
  CEvent answered(FALSE, TRUE);
  std::thread far([&] {
    bool first = true;
    readPackets(site, brisvane::kPacketSessionEnd, [&](std::int32_t type) {
      if (type == brisvane::kPacketFile && first) {
        first = false;
        site.sendAll(headerBytes(brisvane::kStateClosingApplication));
        answered.SetEvent();
      }
    });
  });
  host.onMessage = [&](UINT message, WPARAM wParam) {
    if (message == brisvane::kMsgFileTransfer && wParam == 1 && host.count(message) == 2) {
      ASSERT_TRUE(answered.Lock(10'000));
      ASSERT_EQ(MsgWaitForMultipleObjects(0, nullptr, FALSE, 10'000, QS_ALLINPUT), WAIT_OBJECT_0);
    }
  };
  EXPECT_NE(session.SendPackage(&package), brisvane::kOk);
  far.join();
  const auto messages = host.messages();
  const std::vector<testsupport::RecordedMessage> firstFile = {
      {brisvane::kMsgFileTransfer, 0},
      {brisvane::kMsgFileTransfer, 1},
      {brisvane::kMsgProtocolError, static_cast<WPARAM>(brisvane::kStateClosingApplication)}};
  ASSERT_GE(messages.size(), firstFile.size());
  EXPECT_EQ(std::vector(messages.begin(), messages.begin() + 3), firstFile)
      << "the site's answer to the first file was read before the second file began";
  EXPECT_EQ(host.count(brisvane::kMsgFileTransfer), 2u) << "no file is sent after the push was broken off";
}

TEST_F(Session, AFailedConnectIsReportedOnceAndSendsNothing) {
  session.SetCommWnd(&host);
  // The port is bound but nobody listens on it, so the connect is refused, and holding it keeps
  // others from listening there.
  const PlainSocket refusing = PlainSocket::boundOnly();
  EXPECT_NE(session.ConnectTo("127.0.0.1", static_cast<int>(refusing.port())), brisvane::kOk);
  const std::vector<testsupport::RecordedMessage> expected = {{brisvane::kMsgConnect, 0}};
  EXPECT_EQ(host.messages(), expected);
  EXPECT_EQ(session.IsConnected(), 0);
}

TEST_F(Session, APackageThatDidNotPassItsCheckIsRefused) {
  // No check has been run on this object, so the session must refuse it and go on reporting that
  // it has no package.
  CPackageManager unchecked;
  EXPECT_EQ(session.SetPackageManager(&unchecked), brisvane::kPackageNotChecked);
  EXPECT_EQ(session.IsSetPackageManager(), 0);
}

TEST(SessionPackets, TheBusyAnswerIsAType108PacketWithoutBlocks) {
  Network_Packet packet;
  // Values other than the expected ones go in first, so the results below must have been written
  // by the call.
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

class ListenPort : public Session, public ::testing::WithParamInterface<PortRow> {};

TEST_P(ListenPort, AMissingOrUnusableValueBecomes8083) {
  if (GetParam().stored != nullptr) {
    session.SetRegValueString(HKEY_LOCAL_MACHINE, kPortKey, kPortValue, GetParam().stored);
  }
  const long code = session.BeginListen(0);
  EXPECT_TRUE(code == brisvane::kOk || code == brisvane::kSocketNotCreated || code == brisvane::kListenFailed) << code;
  // The stored value must be replaced even when the listen itself failed, which is why this check
  // does not depend on the code above.
  EXPECT_STREQ(session.GetRegValueString(HKEY_LOCAL_MACHINE, kPortKey, kPortValue), "8083");
  session.NetShutDown();
}

INSTANTIATE_TEST_SUITE_P(Values, ListenPort,
                         ::testing::Values(PortRow{"missing", nullptr}, PortRow{"zero", "0"},
                                           PortRow{"notANumber", "abc"}, PortRow{"negative", "-4"}),
                         testsupport::RowName());

TEST_F(Session, AStoredPortIsTheOneListenedOn) {
  // The temporary listener is destroyed at the end of this statement, before BeginListen needs the
  // port.
  const unsigned port = PlainSocket::listenOnLoopback().port();  // freed again at once
  session.SetRegValueString(HKEY_LOCAL_MACHINE, kPortKey, kPortValue, std::to_string(port).c_str());
  ASSERT_EQ(session.BeginListen(0), brisvane::kOk);
  EXPECT_STREQ(session.GetRegValueString(HKEY_LOCAL_MACHINE, kPortKey, kPortValue), std::to_string(port).c_str());
  // A real connection shows that the stored port is in use, not merely left unchanged in the
  // registry.
  const PlainSocket console = PlainSocket::connectTo(port);
  EXPECT_TRUE(console.valid());
}

}  // namespace
