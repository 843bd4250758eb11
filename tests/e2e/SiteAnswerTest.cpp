// What the console says when a site answers wrongly or not at all: each ending is
// told as what happened, with its own exit status, by `console status` and by a
// push alike. The sites are played by hand.

#include <gtest/gtest.h>
#include <sys/socket.h>

#include <string>
#include <thread>
#include <vector>

#include "tests/e2e/ConsoleCommand.h"
#include "tests/e2e/SiteMachine.h"
#include "tests/e2e/WirePeer.h"
#include "tests/support/PacketWire.h"
#include "tests/support/PlainSocket.h"
#include "tests/support/RowName.h"

namespace testsupport {
namespace {

// Ends the connection with a reset, as the system does for a killed process that
// had bytes left unread.
void reset(PlainSocket& console) {
  const linger now{1, 0};
  (void)::setsockopt(console.fd(), SOL_SOCKET, SO_LINGER, &now, sizeof now);
  console.close();
}

struct AnswerCase {
  std::string name;
  HandPlayedSite::Script script;
  int status;  // of both commands
  std::string statusWords;
  std::string pushWords;
};

const std::vector<AnswerCase>& answerCases() {
  static const std::vector<AnswerCase> cases = {
      {"ClosedAtOnce", [](PlainSocket& console) { console.close(); }, 15, "not on its allow list",
       "not on its allow list"},
      {"Garbage",
       [](PlainSocket& console) {
         (void)HandPlayedSite::readVersionRequest(console);
         console.sendAll("HTTP/1.1 400 Bad Request\r\n\r\n");
         (void)console.receiveUntilClosed();
       },
       16, "the site answered with what is no answer of the protocol (a header of type 1347703880",
       "the connection ended before the site answered; asked again, the site answered with what is no answer"},
      {"OversizePacket",
       [](PlainSocket& console) {
         (void)HandPlayedSite::readVersionRequest(console);
         console.sendAll(headerBytes(101, 1 << 30, 0));
         (void)console.receiveUntilClosed();
       },
       16, "(a header of type 101, info length 1073741824, data length 0)", "info length 1073741824"},
      {"KilledInsideItsAnswer",
       [](PlainSocket& console) {
         (void)HandPlayedSite::readVersionRequest(console);
         console.sendAll(headerBytes(101, 30, 0).substr(0, 6));
         reset(console);
       },
       13, "the site reset the connection (error 10054) inside its answer, after 6 bytes",
       "asked again, the site reset the connection (error 10054) inside its answer"},
      {"TrickleThatOutlastsTheTimeOut",
       [](PlainSocket& console) {
         (void)HandPlayedSite::readVersionRequest(console);
         console.sendAll(headerBytes(101, 30, 0).substr(0, 6));
         (void)console.receiveUntilClosed();  // the rest never comes
       },
       14, "did not answer the version request in time", "the time-out (2 s) passed"},
  };
  return cases;
}

class SiteAnswer : public ::testing::TestWithParam<AnswerCase> {};

TEST_P(SiteAnswer, IsToldAsWhatHappenedByStatusAndByPush) {
  const AnswerCase& c = GetParam();
  const HandPlayedSite site(c.script);
  const ConsoleMachine console;

  const auto status = console.brisvane({"console", "status", "--site", site.address(), "--timeout", "2"});
  EXPECT_EQ(status.exitCode, c.status) << status.out << status.err;
  EXPECT_NE(status.err.find(c.statusWords), std::string::npos) << status.err;

  const auto push = console.brisvane({"console", "push", "--site", site.address(), "--package",
                                      sourcePath("examples/package"), "--yes", "--timeout", "2", "--retry-for", "0"});
  EXPECT_EQ(push.exitCode, c.status) << push.out << push.err;
  EXPECT_NE(push.err.find(c.pushWords), std::string::npos) << push.err;
  if (c.status != 15) {
    EXPECT_EQ((status.err + push.err).find("allow list"), std::string::npos) << status.err << push.err;
  }
}

INSTANTIATE_TEST_SUITE_P(Console, SiteAnswer, ::testing::ValuesIn(answerCases()), RowName());

// A site that stops (its listening socket gone first) while the console waits for
// its answer is not taken for one that refuses the console.
TEST(SiteAnswerToStatus, ASiteThatStoppedBeforeAnsweringIsToldAsStopped) {
  PlainSocket listener = PlainSocket::listenOnLoopback();
  const unsigned port = listener.port();
  std::thread site([&listener] {
    PlainSocket console = listener.accept();
    (void)HandPlayedSite::readVersionRequest(console);
    listener.close();
    console.close();
  });
  const ConsoleMachine console;
  const auto status =
      console.brisvane({"console", "status", "--site", "127.0.0.1:" + std::to_string(port), "--timeout", "5"});
  site.join();
  EXPECT_EQ(status.exitCode, 13) << status.out << status.err;
  EXPECT_NE(status.err.find("no longer listens on its port: it stopped"), std::string::npos) << status.err;
}

// A site that began the transaction and then says nothing: the time-out passed,
// whatever the connection's end looks like afterwards. One try: the site was never
// asked to install, so with retries the silence would be tried again.
TEST(SiteAnswerDuringThePush, SilenceAfterTheTransactionBeganIsATimeOut) {
  const HandPlayedSite site([](PlainSocket& console) {
    if (!HandPlayedSite::readVersionRequest(console)) return;
    HandPlayedSite::sendVersion(console, "1.0.0.0001");
    if (headerOf(console.receiveExactly(12)).type != 200) return;
    console.sendAll(headerBytes(201));
    (void)console.receiveUntilClosed();
  });
  const ConsoleMachine console;
  const auto push = console.brisvane({"console", "push", "--site", site.address(), "--package",
                                      sourcePath("examples/package"), "--yes", "--timeout", "2", "--retry-for", "0"});
  EXPECT_EQ(push.exitCode, 14) << push.out << push.err;
  EXPECT_NE(push.err.find("the time-out (2 s) passed"), std::string::npos) << push.err;
}

}  // namespace
}  // namespace testsupport
