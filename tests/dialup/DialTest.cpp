// Dialling "Tarn Network": the outcomes of Connect and DialUpNetwork, the texts of
// the connection's states and errors, cancelling and hanging up.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "dialup/DialError.h"
#include "dialup/RasConnection.h"
#include "dialup/RasWrapper.h"
#include "platform/window/Pump.h"
#include "tests/dialup/DialupTesting.h"
#include "tests/support/HostFiles.h"
#include "tests/support/RecordingWindow.h"
#include "tests/support/RowName.h"

namespace testsupport {
namespace {

using testsupport::PrintTo;

// Expected texts are asked from the service itself, so the tests follow its wording. The check is
// an EXPECT because GoogleTest's ASSERT macros can't be used in a function that returns a value.
std::string errorText(DWORD code) {
  char text[256] = "";
  EXPECT_EQ(RasGetErrorStringA(code, text, sizeof text), 0u);
  return text;
}

// Gives every test a modem but no line. Each test adds the numbers it dials and how they answer.
class Dial : public DialupTest {
 protected:
  void SetUp() override { addDevice("Modem One", "modem"); }
};

struct OutcomeRow {
  const char* name;
  const char* answers;
  int result;
  DWORD error;  // 0: no box
};

// Dial already is a GoogleTest fixture, so the parameter comes through WithParamInterface.
// TestWithParam would bring in a second Test base.
class DialOutcome : public Dial, public ::testing::WithParamInterface<OutcomeRow> {};

TEST_P(DialOutcome, IsReportedAndAFailedLineHungUp) {
  addLine("5550100", GetParam().answers, 30);
  // The answer has to be queued before the dial, because the error box opens inside Connect. Rows
  // without an error queue none and check that no box appeared.
  if (GetParam().error != 0) person_->answer(IDOK);
  CRasWrapper wrapper;
  EXPECT_EQ(wrapper.Connect("5550100", "operator", "pa55word"), GetParam().result);
  if (GetParam().error == 0) {
    EXPECT_EQ(std::string(wrapper.statusText), kConnectedText);
    EXPECT_TRUE(boxTexts().empty());
    ASSERT_EQ(service().connections.size(), 1u);
    EXPECT_EQ(service().connections[0].state, RASCS_Connected);
  } else {
    // The status text holds the service's text alone, while the box puts "Error: " in front of it.
    EXPECT_EQ(std::string(wrapper.statusText), errorText(GetParam().error));
    EXPECT_EQ(boxTexts(), std::vector<std::string>{"Error: " + errorText(GetParam().error)});
    EXPECT_TRUE(service().connections.empty()) << "the failed line is hung up";
  }
}

INSTANTIATE_TEST_SUITE_P(Lines, DialOutcome,
                         ::testing::Values(OutcomeRow{"Connects", "connected", 1, 0},
                                           OutcomeRow{"Busy", "busy", 0, ERROR_LINE_BUSY},
                                           OutcomeRow{"NoAnswer", "no-answer", 0, ERROR_NO_ANSWER},
                                           OutcomeRow{"NoDialTone", "no-dialtone", 0, ERROR_NO_DIALTONE},
                                           OutcomeRow{"AuthRefused", "auth-refused", 0, ERROR_AUTHENTICATION_FAILURE},
                                           OutcomeRow{"RefusedAtOnce", "refused", 0, ERROR_PORT_NOT_AVAILABLE}),
                         RowName{});

// Connect on an entry that is already up works as a hang-up: it returns 0, ends the first
// wrapper's line and dials nothing. A caller who wants a new line has to call Connect again.
TEST_F(Dial, AConnectionAlreadyUpIsHungUpAndNothingDialled) {
  addLine("5550100", "connected", 0);
  CRasWrapper first;
  ASSERT_EQ(first.Connect("5550100", "operator", ""), 1);

  CRasWrapper second;
  EXPECT_EQ(second.Connect("5550100", "operator", ""), 0);
  EXPECT_FALSE(second.connection->handle) << "nothing was dialled";
  EXPECT_TRUE(service().connections.empty());
  EXPECT_TRUE(boxTexts().empty());
}

// The first error of a dial is kept until it is reset, so without a reset between the two calls
// the second would still report the busy line. Just one box is answered, and one is counted.
TEST_F(Dial, TwoDialsInARowReportOnlyTheirOwnErrors) {
  addLine("5550100", "busy", 0);
  addLine("5550200", "connected", 0);
  person_->answer(IDOK);
  CRasWrapper wrapper;
  EXPECT_EQ(wrapper.Connect("5550100", "operator", ""), 0);
  EXPECT_EQ(wrapper.Connect("5550200", "operator", ""), 1);
  EXPECT_EQ(std::string(wrapper.statusText), kConnectedText);
  EXPECT_EQ(boxTexts().size(), 1u);
}

TEST_F(Dial, ARefusalAtOnceNeverReportsAnEarlierSuccess) {
  addLine("5550100", "connected", 0);
  addLine("5550300", "refused", 0);
  CRasWrapper wrapper;
  ASSERT_EQ(wrapper.Connect("5550100", "operator", ""), 1);
  // Makes sure that the record still says Connected from the first dial. That is the stale state
  // the refused dial below must not report.
  ASSERT_EQ(wrapper.connection->status.rasconnstate, RASCS_Connected);
  // The device is now in use: a second dial of this object is refused at once.
  person_->answer(IDOK);
  // The number is set and DialUpNetwork called directly, because Connect would hang up the
  // existing line and not dial.
  wrapper.phoneNumber = "5550300";
  EXPECT_EQ(wrapper.DialUpNetwork(), 0);
  EXPECT_EQ(std::string(wrapper.statusText), errorText(ERROR_PORT_NOT_AVAILABLE));
  EXPECT_EQ(boxTexts(), std::vector<std::string>{"Error: " + errorText(ERROR_PORT_NOT_AVAILABLE)});
}

// Posts the message before Connect is called, so it is handled only once Connect's own loop pumps
// messages. The handler thus runs in the middle of the dial.
TEST_F(Dial, DisConnectFromAMessageHandledInTheLoopEndsItAtOnce) {
  // The line takes 60000 ms to come up, so a return within 30 seconds can only come from the
  // cancel.
  addLine("5550100", "connected", 60000);
  CRasWrapper wrapper;
  RecordingWindow window;
  window.onMessage = [&](UINT, WPARAM) { wrapper.DisConnect(); };
  ASSERT_TRUE(PostMessageA(window.m_hWnd, WM_USER + 7, 0, 0));
  const auto started = std::chrono::steady_clock::now();
  EXPECT_EQ(wrapper.Connect("5550100", "operator", ""), 0);
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(30)) << "not the line's minute";
  EXPECT_EQ(window.count(WM_USER + 7), 1u);
  EXPECT_TRUE(boxTexts().empty());
  // The request stays set after Connect has returned. The next test shows what that means for a
  // later DialUpNetwork.
  EXPECT_TRUE(wrapper.cancelRequested);
  EXPECT_TRUE(service().connections.empty());
}

// The cancel is requested before any dial. DialUpNetwork still starts one, as the handle shows,
// then sees the request at its first pass and returns 0. That result therefore doesn't mean that
// no line is coming up.
TEST_F(Dial, DialUpNetworkAfterADisConnectReturnsAtItsFirstPassWhileTheDialGoesOn) {
  addLine("5550100", "connected", 0);
  CRasWrapper wrapper;
  wrapper.DisConnect();
  // The modem and the entry are prepared step by step here, since the test calls DialUpNetwork
  // itself and not Connect.
  ASSERT_EQ(wrapper.GetModemName(), 1);
  ASSERT_EQ(wrapper.CreateDialUpEntry(), 1);
  wrapper.phoneNumber = "5550100";
  EXPECT_EQ(wrapper.DialUpNetwork(), 0);
  EXPECT_TRUE(wrapper.connection->handle);
  // The dial it started is not stopped: it comes up.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  // Each pass takes a fresh snapshot of the connections and then pumps messages for up to 10 ms.
  // If 20 seconds go by, the loop just ends and the checks after it fail.
  while (std::chrono::steady_clock::now() < deadline) {
    const auto connections = service().connections;
    if (!connections.empty() && connections[0].state == RASCS_Connected) break;
    platform::pumpMessages(platform::deadlineAfter(10));
  }
  ASSERT_EQ(service().connections.size(), 1u);
  EXPECT_EQ(service().connections[0].state, RASCS_Connected);
  EXPECT_TRUE(boxTexts().empty());
}

// Unlike DisConnect, this hang-up doesn't go through the dialling wrapper, which learns of it from
// the connection's state. Disconnected is final but not an error, so Connect returns 0 and shows
// no box.
TEST_F(Dial, AConnectionHungUpElsewhereEndsAtDisconnectedWithoutABox) {
  addLine("5550100", "connected", 60000);
  CRasWrapper wrapper;
  RecordingWindow window;
  // Another wrapper of the process hangs the entry up from a handler in the loop.
  window.onMessage = [&](UINT, WPARAM) {
    // The second record has no handle, so HangUp must find the entry by name while the first is
    // still dialling.
    CRasConnection other;
    EXPECT_EQ(other.HangUp(kTarn), 1);
  };
  ASSERT_TRUE(PostMessageA(window.m_hWnd, WM_USER + 8, 0, 0));
  EXPECT_EQ(wrapper.Connect("5550100", "operator", ""), 0);
  EXPECT_EQ(std::string(wrapper.statusText), "Disconnected");
  EXPECT_TRUE(boxTexts().empty());
}

TEST_F(Dial, HangUpUsesTheLastHandleAndElseFindsTheEntry) {
  addLine("5550100", "connected", 0);
  CRasWrapper wrapper;
  ASSERT_EQ(wrapper.Connect("5550100", "operator", ""), 1);
  CRasConnection stranger;
  HRASCONN found;
  // The name is in capitals to show that entries are matched without regard to case. The handle
  // found is the dialling wrapper's own.
  ASSERT_EQ(stranger.FindConnection("TARN NETWORK", &found), 1);
  EXPECT_EQ(found, wrapper.connection->handle);
  EXPECT_EQ(stranger.FindConnection("Other Network", &found), 0);
  EXPECT_EQ(stranger.HangUp(kTarn), 1);
  EXPECT_EQ(stranger.HangUp(kTarn), 0) << "nothing left to hang up";
  // This record still has a handle, but the connection behind it is gone, so HangUp returns 0. A
  // handle that is set doesn't tell whether the line is up; the status has to be read for that.
  EXPECT_EQ(wrapper.connection->HangUp(kTarn), 0) << "its handle is gone";
  EXPECT_TRUE(wrapper.connection->handle) << "the handle stays until the next dial";
}

// An event without an error leaves the error at 0. The busy event then stores its code with 5, and
// the later no-answer event with 7 changes neither. The reset clears just the error, so the
// extended code means something only beside an error other than 0.
TEST(DialError, TheFirstErrorOfADialIsKeptWithItsExtendedCode) {
  ResetDialError();
  DialNotifier(HRASCONN(1), WM_RASDIALEVENT, RASCS_OpenPort, 0, 9);
  EXPECT_EQ(CurrentDialError().error, 0u);
  DialNotifier(HRASCONN(1), WM_RASDIALEVENT, RASCS_ConnectDevice, ERROR_LINE_BUSY, 5);
  DialNotifier(HRASCONN(1), WM_RASDIALEVENT, RASCS_ConnectDevice, ERROR_NO_ANSWER, 7);
  EXPECT_EQ(CurrentDialError().error, ERROR_LINE_BUSY);
  EXPECT_EQ(CurrentDialError().extended, 5u);
  ResetDialError();
  EXPECT_EQ(CurrentDialError().error, 0u);
  EXPECT_EQ(CurrentDialError().extended, 5u) << "the extended code is never reset";
}

// Any of the eight threads may come first, so no particular code is expected. Thread i reports 600
// + i and 100 + i, for example 603 with 103, so a difference other than 500 would mean that the
// pair was mixed from two threads.
TEST(DialError, NotifiersRacingOnServiceThreadsLeaveOneWholePair) {
  ResetDialError();
  std::vector<std::thread> threads;
  for (DWORD i = 1; i <= 8; ++i) {
    // The counter is captured by value, because the loop changes it while earlier threads may
    // still be running.
    threads.emplace_back([i] { DialNotifier(HRASCONN(i), WM_RASDIALEVENT, RASCS_ConnectDevice, 600 + i, 100 + i); });
  }
  // All threads must be done before the pair is read, and a std::thread destroyed while joinable
  // would end the program.
  for (auto& thread : threads) thread.join();
  const DialErrorPair pair = CurrentDialError();
  EXPECT_GE(pair.error, 601u);
  EXPECT_EQ(pair.extended, pair.error - 500) << "the extended code came with that error";
}

struct ErrorTextRow {
  const char* name;
  DWORD error;
  DWORD extended;
  // What GetErrorText returns: 0 on success, else the code that says why there is no text.
  DWORD result;
  std::string text;
};

class ErrorText : public ::testing::TestWithParam<ErrorTextRow> {};

TEST_P(ErrorText, IsTheServicesTextWithTheExtendedCode) {
  CRasConnection record;
  // Starts with other content to show that the text is replaced even when the call fails.
  CString text = "previous";
  EXPECT_EQ(record.GetErrorText(GetParam().error, GetParam().extended, text), GetParam().result);
  EXPECT_EQ(std::string(text), GetParam().text);
}

// The extended code is printed as a signed number, so 0xFFFFFFFF becomes -1, and it is left out
// when it is 0. It also follows the failure text for an unknown code, but not when the error
// itself is 0: that row passes 3 and gets the bare text.
INSTANTIATE_TEST_SUITE_P(
    Codes, ErrorText,
    ::testing::Values(ErrorTextRow{"NoExtendedCode", ERROR_LINE_BUSY, 0, 0, "The line is busy."},
                      ErrorTextRow{"ExtendedCode", ERROR_LINE_BUSY, 42, 0, "The line is busy. Extended Error Code: 42"},
                      ErrorTextRow{"ExtendedCodeIsSigned", ERROR_NO_ANSWER, 0xFFFFFFFF, 0,
                                   "The remote computer did not answer. Extended Error Code: -1"},
                      ErrorTextRow{"NoTextForTheCode", 12345, 3, ERROR_INVALID_PARAMETER,
                                   "Fail to get error string Extended Error Code: 3"},
                      ErrorTextRow{"NoError", 0, 3, kNoErrorToDescribe, "Fail to get error string"}),
    RowName{});

struct StateRow {
  const char* name;
  DWORD state;
  const char* text;  // null: the text stays
  // The value GetStatusText returns: 1 when the state is an end of the dial, be it connected or
  // disconnected.
  int final;
  int connected;
};

class StateText : public ::testing::TestWithParam<StateRow> {};

TEST_P(StateText, FollowsTheConnectionsState) {
  CRasConnection record;
  record.status.rasconnstate = static_cast<RASCONNSTATE>(GetParam().state);
  CString text = "previous";
  // A value the call never gives, so the check shows that connected is written for every state in
  // the table, those without a text included.
  int connected = 7;
  // No handle: the read fails and the state set above stays.
  EXPECT_EQ(record.GetStatusText(text, &connected), GetParam().final);
  EXPECT_EQ(connected, GetParam().connected);
  EXPECT_EQ(std::string(text), GetParam().text ? GetParam().text : "previous");
}

// Of these states just Connected and Disconnected are final, and connected tells them apart.
// 0x1004 and 24 have no text: the previous text stays and the dial counts as still going on, so an
// unknown state doesn't end it.
INSTANTIATE_TEST_SUITE_P(
    States, StateText,
    ::testing::Values(StateRow{"OpenPort", RASCS_OpenPort, "Opening the port...", 0, 0},
                      StateRow{"ReAuthenticate", RASCS_ReAuthenticate,
                               "Reauthentication (after callback) is starting. ", 0, 0},
                      StateRow{"SubEntryDisconnected", RASCS_SubEntryDisconnected, "Subentry has been disconnected", 0, 0},
                      StateRow{"PasswordExpired", RASCS_PasswordExpired,
                               "Change password state supported by RASPHONE.EXE.", 0, 0},
                      StateRow{"Connected", RASCS_Connected, kConnectedText, 1, 1},
                      StateRow{"Disconnected", RASCS_Disconnected, "Disconnected", 1, 0},
                      StateRow{"NewerServicesState", 0x1004, nullptr, 0, 0},
                      StateRow{"PastTheFirstBlock", 24, nullptr, 0, 0}),
    RowName{});

TEST_F(Dial, ACopyHasARecordOfItsOwn) {
  addLine("5550100", "connected", 0);
  // Held by pointer so that the original can be destroyed in the middle of the test while its
  // copies live on.
  auto original = std::make_unique<CRasWrapper>();
  ASSERT_EQ(original->Connect("5550100", "operator", "pa55word"), 1);
  CRasWrapper copy(*original);
  // The copy has a record of its own with the same handle. The service has just the one
  // connection, so a hang-up through any of the wrappers ends it for all.
  EXPECT_NE(copy.connection.get(), original->connection.get());
  EXPECT_EQ(copy.connection->handle, original->connection->handle);
  EXPECT_EQ(std::string(copy.password), "pa55word");
  CRasWrapper assigned;
  assigned = copy;
  // With the original gone the copy must still read its own status. Destroying a wrapper doesn't
  // hang up either, as the HangUp below still finds the line.
  original.reset();
  EXPECT_EQ(copy.connection->status.rasconnstate, RASCS_Connected);
  EXPECT_EQ(assigned.connection->HangUp(kTarn), 1);
  EXPECT_TRUE(service().connections.empty());
}

TEST_F(Dial, ThePasswordIsNotStoredOnTheMachine) {
  // This line is set up with a user and a password of its own, and the dial uses the same pair.
  addLine("5550100", "connected", 0, "operator", "s3cret-Wharf");
  CRasWrapper wrapper;
  ASSERT_EQ(wrapper.Connect("5550100", "operator", "s3cret-Wharf"), 1);
  // Looks through every regular file below root() after a successful dial. A file that can't be
  // read counts as empty and so doesn't fail the test.
  for (const auto& file : std::filesystem::recursive_directory_iterator(root().path())) {
    if (!file.is_regular_file()) continue;
    EXPECT_EQ(readHostFile(file.path().string()).value_or("").find("s3cret-Wharf"), std::string::npos)
        << file.path();
  }
  EXPECT_EQ(std::string(wrapper.statusText).find("s3cret"), std::string::npos);
}

}  // namespace
}  // namespace testsupport
