// The packet monitor, `brisvane listen`, watching real consoles and sites: each
// program runs on a machine root of its own.

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "tests/e2e/ChildProgram.h"
#include "tests/e2e/SiteMachine.h"
#include "tests/support/PacketWire.h"
#include "tests/support/PlainSocket.h"
#include "tests/support/RunProgram.h"
#include "tests/support/TempRoot.h"

namespace testsupport {
namespace {

// A machine root for one program, removed with it.
class Machine {
 public:
  // The folder exists for as long as this object does, so a Machine has to be declared before the
  // programs it starts: locals go in reverse order, and the program is gone before its root is
  // removed.
  Machine() : root_(makeTempFolder("brisvane-listen")) {}
  // A copy would name the same folder, and the first of the two to go would remove it under the
  // other.
  Machine(const Machine&) = delete;
  Machine& operator=(const Machine&) = delete;
  ~Machine() { removeTree(root_); }

  // Runs the brisvane binary with the root both as BRISVANE_ROOT and as working directory. A
  // failed start is recorded but does not end the test, and the pointer returned is never null.
  [[nodiscard]] std::unique_ptr<ChildProgram> start(const std::vector<std::string>& arguments) const {
    ChildStart start;
    start.argv = {brisvaneBinary()};
    start.argv.insert(start.argv.end(), arguments.begin(), arguments.end());
    start.environment = {{"BRISVANE_ROOT", root_}};
    start.directory = root_;
    auto program = std::make_unique<ChildProgram>(start);
    EXPECT_TRUE(program->started());
    return program;
  }

 private:
  std::string root_;
};

// The port of a "listen: listening on port N" line.
unsigned portOf(const std::string& line) {
  // The digits after the last space: "listen: listening on port 4711" gives 4711. Text that does
  // not begin with a number there makes stoul throw.
  return static_cast<unsigned>(std::stoul(line.substr(line.rfind(' ') + 1)));
}

// Counts occurrences of the text, which equals the number of lines as long as a line holds it once
// at most. The search resumes one character after each match.
std::size_t linesHolding(const std::string& output, const std::string& text) {
  std::size_t count = 0;
  for (std::size_t at = output.find(text); at != std::string::npos; at = output.find(text, at + 1)) ++count;
  return count;
}

// The monitor is the server here and a real console its client, pushing the example package at it.
TEST(ListenCommand, ShowsAConsolesVersionRequestAndItsCloseAndStopsOnSigterm) {
  const Machine monitorMachine;
  // Port 0 lets the system pick a free port, so the tests can run beside other programs; the
  // number has to be read back from the monitor's line.
  const auto monitor = monitorMachine.start({"listen", "--port", "0"});
  const auto listening = monitor->waitForLine("listen: listening on port ");
  ASSERT_TRUE(listening) << monitor->output();
  const unsigned port = portOf(*listening);

  const Machine consoleMachine;
  const auto console = consoleMachine.start({"console", "push", "--site", "127.0.0.1:" + std::to_string(port),
                                             "--package", sourcePath("examples/package"), "--timeout", "2", "--yes",
                                             "--retry-for", "0"});
  EXPECT_TRUE(monitor->waitForLine("listen: accepted 127.0.0.1:"));
  EXPECT_TRUE(monitor->waitForLine("listen: packet 100 (version request) info 0 data 0"));
  // The monitor answers nothing: the console gives up after its time-out and closes.
  EXPECT_TRUE(monitor->waitForLine("listen: connection closed")) << monitor->output();
  // Without a site's reply the push cannot succeed. Only the failure is checked, not which exit
  // code it gives.
  EXPECT_NE(console->waitForExit(), 0);
  EXPECT_TRUE(monitor->waitForLine("listen: listening on port " + std::to_string(port))) << "ready for the next";

  // Stopped before the counts below, so they are taken over the output of the whole run.
  EXPECT_EQ(monitor->stop(), 0);
  EXPECT_EQ(linesHolding(monitor->output(), "version request"), 1U) << monitor->output();
  EXPECT_EQ(monitor->output().find("refused"), std::string::npos) << "the request is whole\n" << monitor->output();
  EXPECT_NE(monitor->output().find("listen: stopped"), std::string::npos);
}

// With --connect the monitor is the client, and it takes the place of a second console at a site
// that is already serving one.
TEST(ListenCommand, ConnectedToABusySiteShowsItsBusyAnswerAndEndsWithTheConnection) {
  const SiteMachine site;
  const auto running = site.startSite();
  ASSERT_NE(running, nullptr);
  // A first console, by hand: the site serves it until it goes.
  const PlainSocket first = PlainSocket::connectTo(running->port());
  // The order matters: until the site has accepted the first console, the monitor could be the one
  // it serves, and no busy packet would come.
  ASSERT_TRUE(running->waitForLine("site: console 127.0.0.1 accepted"));

  const Machine monitorMachine;
  const auto monitor = monitorMachine.start({"listen", "--connect", "127.0.0.1:" + std::to_string(running->port())});
  EXPECT_TRUE(monitor->waitForLine("listen: connected to 127.0.0.1:" + std::to_string(running->port())));
  // The site's own words say whether it took the newcomer at all.
  EXPECT_TRUE(monitor->waitForLine("listen: packet 108 (busy) info 0 data 0")) << running->output();
  EXPECT_TRUE(monitor->waitForLine("listen: connection closed"));
  // A connecting monitor ends by itself with its one connection, so the test waits for the exit
  // instead of calling stop().
  EXPECT_EQ(monitor->waitForExit(), 0) << monitor->output();
  EXPECT_TRUE(running->waitForLine("refused: busy with another console")) << running->output();
}

TEST(ListenCommand, APortInUseEndsTheMonitorWithAFailure) {
  // This socket holds the port until the end of the test, so the monitor's attempt to listen on it
  // is bound to fail.
  const PlainSocket taken = PlainSocket::listenOnLoopback();
  const Machine monitorMachine;
  const auto monitor = monitorMachine.start({"listen", "--port", std::to_string(taken.port())});
  EXPECT_EQ(monitor->waitForExit(), 1);
  EXPECT_NE(monitor->output().find("cannot listen on port " + std::to_string(taken.port()) +
                                   " (code 158): another program listens on it"),
            std::string::npos)
      << monitor->output();
}

TEST(ListenCommand, ConnectingWhereNobodyListensEndsTheMonitorWithAFailure) {
  // Bound but not listening: the port stays reserved, so no other program can start answering on
  // it, and a connection to it is refused.
  const PlainSocket refusing = PlainSocket::boundOnly();
  const Machine monitorMachine;
  const auto monitor = monitorMachine.start({"listen", "--connect", "127.0.0.1:" + std::to_string(refusing.port())});
  EXPECT_EQ(monitor->waitForExit(), 1);
  EXPECT_NE(monitor->output().find("cannot connect to 127.0.0.1:" + std::to_string(refusing.port())),
            std::string::npos)
      << monitor->output();
}

// Two packets go over one connection: a valid one full of awkward bytes, whose printing is
// checked, then one with an impossible length, which has to end the connection.
TEST(ListenCommand, HostilePacketsArePrintedSafelyAndRefusedOnesNamedWithTheirCode) {
  const Machine monitorMachine;
  const auto monitor = monitorMachine.start({"listen", "--port", "0"});
  const auto listening = monitor->waitForLine("listen: listening on port ");
  ASSERT_TRUE(listening) << monitor->output();
  PlainSocket peer = PlainSocket::connectTo(portOf(*listening));
  ASSERT_TRUE(monitor->waitForLine("listen: accepted"));

  // The length is given because the text holds a zero byte, where a plain C string would end. The
  // 14 bytes are "NAME ", the four of the escape sequence, the line feed, the three of "x" in
  // quotes, and the final zero, which the monitor leaves out of the text it shows.
  const std::string info("NAME \x1b[2J\n\"x\"\0", 14);
  // The header announces 14 bytes of info and 3 of data, and exactly these follow, so the next
  // header starts where the monitor expects it.
  peer.sendAll(headerBytes(101, static_cast<std::int32_t>(info.size()), 3) + info + std::string("\x00\x7f\xff", 3));
  EXPECT_TRUE(monitor->waitForLine(
      R"(listen: packet 101 (version reply) info 14 data 3 "NAME \x1b[2J\x0a\"x\"" 00 7f ff)"))
      << monitor->output();
  // 0x80000005 read as a signed 32-bit number is -2147483648 + 5 = -2147483643, the data length
  // the monitor prints with its refusal.
  peer.sendAll(headerBytes(102, 0, static_cast<std::int32_t>(0x80000005U)));
  EXPECT_TRUE(monitor->waitForLine("listen: packet 102 (file) info 0 data -2147483643 refused (code 161:"))
      << monitor->output();
  EXPECT_TRUE(monitor->waitForLine("listen: connection closed"));
  EXPECT_EQ(peer.receiveUntilClosed(), "") << "the monitor closed its end";
  EXPECT_EQ(monitor->stop(), 0);
  // This looks for the raw escape byte. The monitor's own rendering, a backslash followed by x1b,
  // is four printable characters and does not match.
  EXPECT_EQ(monitor->output().find('\x1b'), std::string::npos) << "no terminal control byte gets through";
}

// Whatever ends a connection, the monitor's end is closed when it says so, and the
// next peer is served on the same port.
TEST(ListenCommand, AClosedConnectionIsClosedAndTheNextPeerServed) {
  // Where peerCloses is false, the peer keeps its side open, and the connection ends only if the
  // monitor closes it on its own.
  struct Case {
    const char* name;
    std::string sent;
    bool peerCloses;
  };
  // The short header is given with its length, since its zeros would end a C string. The cut block
  // announces 10 bytes of info and delivers 3, so the monitor is still waiting for 7 when the
  // stream ends.
  const std::vector<Case> cases = {
      {"the peer closes", "", true},
      {"a negative info length", headerBytes(102, -5, 0), false},
      {"a short header, then the peer's close", std::string("\x66\0\0", 3), true},
      {"a block cut short by the peer's close", headerBytes(101, 10, 0) + "abc", true},
  };
  // One monitor serves all the cases in turn, so anything left over from one connection would show
  // in the next.
  const Machine monitorMachine;
  const auto monitor = monitorMachine.start({"listen", "--port", "0"});
  const auto listening = monitor->waitForLine("listen: listening on port ");
  ASSERT_TRUE(listening) << monitor->output();
  const unsigned port = portOf(*listening);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PlainSocket peer = PlainSocket::connectTo(port);
    if (!c.sent.empty()) peer.sendAll(c.sent);
    if (c.peerCloses) {
      // Only the sending direction is shut: the peer can still read, and so see the monitor close
      // its own end.
      peer.shutdownWrite();
    }
    // The monitor sends nothing: all the peer reads is the end of the stream.
    EXPECT_EQ(peer.receiveUntilClosed(), "");
    EXPECT_TRUE(monitor->waitForLine("listen: connection closed")) << monitor->output();
    // Serving again before the next peer comes.
    ASSERT_TRUE(monitor->waitForLine("listen: listening on port " + std::to_string(port))) << monitor->output();
  }
  EXPECT_EQ(monitor->stop(), 0);
  // One line at the start and one after each connection: with four cases, 5 in all.
  EXPECT_EQ(linesHolding(monitor->output(), "listen: listening on port " + std::to_string(port)), cases.size() + 1)
      << monitor->output();
}

}  // namespace
}  // namespace testsupport
