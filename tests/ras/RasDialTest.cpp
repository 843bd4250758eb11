// Dialling on the service's thread: the states a line walks, its refusals, the
// credentials it accepts, hang-ups and the connection table shared by a machine.

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "platform/ras/Ras.h"
#include "platform/ras/RasAdmin.h"
#include "tests/ras/RasTesting.h"
#include "tests/support/HostFiles.h"
#include "tests/support/RowName.h"
#include "tests/support/TempRoot.h"

namespace testsupport {
namespace {

using testsupport::PrintTo;

// Dials report through the one shared DialEvents, so a test starts a dial, waits for its end and
// then reads the recorded events.
class RasDial : public MachineRootTest {
 protected:
  void SetUp() override {
    // The recorder outlives a single test. Events left by an earlier one would satisfy waitForEnd
    // before the new dial has finished.
    DialEvents::instance().clear();
    ASSERT_EQ(platform::ras::addDevice({kModem, "modem"}), 0u);
    addEntry(kModem);
  }
  void TearDown() override {
    // Ends dials that a test left connected or gave up on halfway, so that their notifier calls do
    // not reach the next test's recorder.
    for (const auto& c : activeConnections()) RasHangUpA(HRASCONN(c.handle));
  }

  // Returns 0 once the dial has begun, not once it has connected; the outcome arrives later
  // through DialEvents. The copy is there because the call wants a pointer it could write through,
  // and it is gone when this returns, while the dial may still be running.
  static DWORD dial(const RASDIALPARAMSA& params, HRASCONN& handle) {
    RASDIALPARAMSA copy = params;
    return RasDialA(nullptr, nullptr, &copy, 1, reinterpret_cast<LPVOID>(&DialEvents::notify), &handle);
  }

  static std::vector<RASCONNSTATE> states() {
    std::vector<RASCONNSTATE> out;
    for (const auto& e : DialEvents::instance().events()) out.push_back(e.state);
    return out;
  }

  // The call's return value goes to result and the structure is returned either way, so a test can
  // check both. dwSize has to be set beforehand, or the call refuses the structure.
  static RASCONNSTATUSA status(HRASCONN handle, DWORD& result) {
    RASCONNSTATUSA s{};
    s.dwSize = sizeof s;
    result = RasGetConnectStatusA(handle, &s);
    return s;
  }
};

// The last of states is where the line stops, and error belongs to that state alone. Busy, for
// example, ends at RASCS_ConnectDevice with ERROR_LINE_BUSY.
struct WalkRow {
  const char* name;
  const char* answers;
  std::vector<RASCONNSTATE> states;
  DWORD error;
};

class LineAnswer : public RasDial, public ::testing::WithParamInterface<WalkRow> {};

TEST_P(LineAnswer, WalksItsStatesOnTheServicesThread) {
  addLine("5550100", GetParam().answers, 20);
  HRASCONN handle;
  ASSERT_EQ(dial(dialParams("5550100"), handle), 0u);
  ASSERT_TRUE(handle);
  ASSERT_TRUE(DialEvents::instance().waitForEnd());

  EXPECT_EQ(states(), GetParam().states);
  const auto events = DialEvents::instance().events();
  // Events before the last must carry no error. Writing the bound as i + 1 keeps an empty list
  // from wrapping size() - 1 round to a huge number.
  for (std::size_t i = 0; i + 1 < events.size(); ++i) EXPECT_EQ(events[i].error, 0u);
  EXPECT_EQ(events.back().error, GetParam().error);
  EXPECT_EQ(events.back().handle, handle.value);

  DWORD result = 0;
  const RASCONNSTATUSA now = status(handle, result);
  EXPECT_EQ(result, 0u);
  // The status remembers where the dial stopped, so after a failure it gives the same state and
  // error as the last event.
  EXPECT_EQ(now.rasconnstate, GetParam().states.back());
  EXPECT_EQ(now.dwError, GetParam().error);
  EXPECT_STREQ(now.szDeviceName, kModem);
  EXPECT_STREQ(now.szPhoneNumber, "5550100");
  // Connected or failed, the connection is listed until it is hung up.
  ASSERT_EQ(activeConnections().size(), 1u);
  EXPECT_EQ(RasHangUpA(handle), 0u);
  EXPECT_TRUE(activeConnections().empty());
  // A handle that was hung up can still be asked for its status, which is Disconnected without an
  // error, but hanging it up a second time is refused.
  EXPECT_EQ(status(handle, result).rasconnstate, RASCS_Disconnected);
  EXPECT_EQ(result, 0u);
  EXPECT_EQ(RasHangUpA(handle), ERROR_INVALID_HANDLE);
}

// The walk of a line that fails before its device connects: three states, the error arriving with
// the third.
const std::vector<RASCONNSTATE> kToTheDevice = {RASCS_OpenPort, RASCS_PortOpened, RASCS_ConnectDevice};
// A refused login gets through the device states and Authenticate, then stops at the seventh
// state, AuthNotify, which carries the error.
const std::vector<RASCONNSTATE> kToAuthentication = {RASCS_OpenPort,        RASCS_PortOpened,          RASCS_ConnectDevice,
                                                     RASCS_DeviceConnected, RASCS_AllDevicesConnected, RASCS_Authenticate,
                                                     RASCS_AuthNotify};

// A connected line walks eleven states. The first seven are the same as for a refused login, so
// AuthNotify alone does not mean failure; its error tells the two apart.
INSTANTIATE_TEST_SUITE_P(
    Answers, LineAnswer,
    ::testing::Values(WalkRow{"Connected", "connected",
                              {RASCS_OpenPort, RASCS_PortOpened, RASCS_ConnectDevice, RASCS_DeviceConnected,
                               RASCS_AllDevicesConnected, RASCS_Authenticate, RASCS_AuthNotify, RASCS_Authenticated,
                               RASCS_AuthProject, RASCS_Projected, RASCS_Connected},
                              0},
                      WalkRow{"Busy", "busy", kToTheDevice, ERROR_LINE_BUSY},
                      WalkRow{"NoAnswer", "no-answer", kToTheDevice, ERROR_NO_ANSWER},
                      WalkRow{"NoDialTone", "no-dialtone", kToTheDevice, ERROR_NO_DIALTONE},
                      WalkRow{"AuthRefused", "auth-refused", kToAuthentication, ERROR_AUTHENTICATION_FAILURE}),
    RowName{});

TEST_F(RasDial, TheNotifierIsCalledFromAThreadOfTheService) {
  addLine("5550100", "connected", 0);
  // Static, because the notifier below must be a plain function and so cannot capture locals.
  static std::thread::id notifierThread;
  static std::mutex mutex;
  HRASCONN handle;
  RASDIALPARAMSA params = dialParams("5550100");
  // The unary plus turns the lambda into a function pointer, which can then be cast to the LPVOID
  // that the call takes.
  const auto notifier = +[](HRASCONN h, UINT m, RASCONNSTATE s, DWORD e, DWORD x) {
    {
      // The inner block stores the thread's id and lets go of the lock before the event is passed
      // on. When waitForEnd wakes the test, the id is therefore already there and the mutex is not
      // held across the recorder's call.
      std::lock_guard lock(mutex);
      notifierThread = std::this_thread::get_id();
    }
    DialEvents::notify(h, m, s, e, x);
  };
  ASSERT_EQ(RasDialA(nullptr, nullptr, &params, 1, reinterpret_cast<LPVOID>(notifier), &handle), 0u);
  ASSERT_TRUE(DialEvents::instance().waitForEnd());
  std::lock_guard lock(mutex);
  EXPECT_NE(notifierThread, std::this_thread::get_id());
}

// These errors come back from the dial call itself, unlike those in WalkRow, which arrive with the
// last event.
struct RefusalRow {
  const char* name;
  void (*arrange)();
  DWORD error;
};

class Refusal : public RasDial, public ::testing::WithParamInterface<RefusalRow> {};

TEST_P(Refusal, ComesAtOnceWithNoConnection) {
  GetParam().arrange();
  // A recognisable value, so that a refused dial which wrote anything to the handle, even an empty
  // one, would show.
  HRASCONN handle(77);
  EXPECT_EQ(dial(dialParams("5550100"), handle), GetParam().error);
  EXPECT_EQ(handle, HRASCONN(77)) << "a refused dial hands out no handle";
  EXPECT_TRUE(activeConnections().empty());
  EXPECT_TRUE(DialEvents::instance().events().empty());
}

INSTANTIATE_TEST_SUITE_P(
    Refusals, Refusal,
    ::testing::Values(
        RefusalRow{"LineRefuses", [] { addLine("5550100", "refused", 0); }, ERROR_PORT_NOT_AVAILABLE},
        RefusalRow{"DeviceGone", [] { ASSERT_EQ(platform::ras::removeDevice(kModem), 0u); },
                   ERROR_DEVICE_DOES_NOT_EXIST}),
    RowName{});

TEST_F(RasDial, ADialOfAnEntryNobodyHasIsRefused) {
  RASDIALPARAMSA params = dialParams("5550100");
  // The rest of the parameters stay valid, so the entry's name is the one reason for refusal.
  std::strcpy(params.szEntryName, "Nobody's Network");
  HRASCONN handle;
  EXPECT_EQ(RasDialA(nullptr, nullptr, &params, 1, reinterpret_cast<LPVOID>(&DialEvents::notify), &handle),
            ERROR_CANNOT_FIND_PHONEBOOK_ENTRY);
  EXPECT_FALSE(handle);
}

TEST_F(RasDial, ADeviceInUseRefusesASecondDial) {
  addLine("5550100", "connected", 0);
  HRASCONN first;
  ASSERT_EQ(dial(dialParams("5550100"), first), 0u);
  HRASCONN second;
  // The first dial may be under way or already connected at this point; the device counts as taken
  // in both cases.
  EXPECT_EQ(dial(dialParams("5550100"), second), ERROR_PORT_NOT_AVAILABLE);
  EXPECT_EQ(activeConnections().size(), 1u);
  ASSERT_TRUE(DialEvents::instance().waitForEnd());
  EXPECT_EQ(RasHangUpA(first), 0u);
  // Without this the last wait would find the first dial's end and return before the second dial
  // has finished.
  DialEvents::instance().clear();
  EXPECT_EQ(dial(dialParams("5550100"), second), 0u) << "the device is free again once hung up";
  EXPECT_NE(second, first);
  ASSERT_TRUE(DialEvents::instance().waitForEnd());
}

TEST_F(RasDial, TheEntrysNumberIsDialledWhenTheParametersHaveNone) {
  // The entry's own number is 100. The busy error shows that this line was reached, since a number
  // with no line would give ERROR_NO_ANSWER instead.
  addLine("100", "busy", 0);
  HRASCONN handle;
  ASSERT_EQ(dial(dialParams(""), handle), 0u);
  ASSERT_TRUE(DialEvents::instance().waitForEnd());
  EXPECT_EQ(DialEvents::instance().events().back().error, ERROR_LINE_BUSY);
}

TEST_F(RasDial, ANumberWithNoLineIsNotAnswered) {
  // Sets up a different number, so the service has a line on file but none for 5559999. The dial
  // still begins normally and the failure comes as an event.
  ASSERT_EQ(platform::ras::setLine({"1", "connected", 0}), 0u);
  HRASCONN handle;
  // The service's own delay for a number nobody set up.
  ASSERT_EQ(dial(dialParams("5559999"), handle), 0u);
  ASSERT_TRUE(DialEvents::instance().waitForEnd());
  EXPECT_EQ(DialEvents::instance().events().back().error, ERROR_NO_ANSWER);
}

struct CredentialRow {
  const char* name;
  const char* user;
  const char* password;
  DWORD error;
};

class Credentials : public RasDial, public ::testing::WithParamInterface<CredentialRow> {};

TEST_P(Credentials, AreCheckedByALineThatNamesThem) {
  // The rows below show the rule: the user name matches in any case, while the password must match
  // exactly, and an empty one fails.
  addLine("5550100", "connected", 0, "SiteUser", "correct horse");
  HRASCONN handle;
  // Wrong credentials do not refuse the dial. It returns 0 and fails later, at AuthNotify.
  ASSERT_EQ(dial(dialParams("5550100", GetParam().user, GetParam().password), handle), 0u);
  ASSERT_TRUE(DialEvents::instance().waitForEnd());
  const auto last = DialEvents::instance().events().back();
  EXPECT_EQ(last.error, GetParam().error);
  EXPECT_EQ(last.state, GetParam().error == 0 ? RASCS_Connected : RASCS_AuthNotify);
}

INSTANTIATE_TEST_SUITE_P(Users, Credentials,
                         ::testing::Values(CredentialRow{"Right", "SiteUser", "correct horse", 0},
                                           CredentialRow{"UserInOtherCase", "siteuser", "correct horse", 0},
                                           CredentialRow{"WrongPassword", "SiteUser", "correct horsf",
                                                         ERROR_AUTHENTICATION_FAILURE},
                                           CredentialRow{"PasswordInOtherCase", "SiteUser", "Correct Horse",
                                                         ERROR_AUTHENTICATION_FAILURE},
                                           CredentialRow{"NoPassword", "SiteUser", "", ERROR_AUTHENTICATION_FAILURE},
                                           CredentialRow{"WrongUser", "intruder", "correct horse",
                                                         ERROR_AUTHENTICATION_FAILURE}),
                         RowName{});

TEST_F(RasDial, ALinesPasswordIsNotKeptUnderTheMachineRoot) {
  addLine("5550100", "connected", 0, "SiteUser", "correct horse");
  HRASCONN handle;
  // Dialling with the password as well means that a copy kept from the caller's parameters would
  // be found, not just one kept from the line's setting.
  ASSERT_EQ(dial(dialParams("5550100", "SiteUser", "correct horse"), handle), 0u);
  ASSERT_TRUE(DialEvents::instance().waitForEnd());
  for (const auto& file : std::filesystem::recursive_directory_iterator(root().path())) {
    if (!file.is_regular_file()) continue;
    const auto content = readHostFile(file.path().string());
    // A file that cannot be read fails the test instead of passing unexamined.
    ASSERT_TRUE(content);
    EXPECT_EQ(content->find("correct horse"), std::string::npos) << file.path();
  }
}

TEST_F(RasDial, AHangUpDuringTheDialEndsItsStatesAtDisconnected) {
  // The long delay holds the dial after its first state, so the hang-up is sure to land in the
  // middle.
  addLine("5550100", "connected", 60000);
  HRASCONN handle;
  ASSERT_EQ(dial(dialParams("5550100"), handle), 0u);
  // Waits for OpenPort to be reported first. Hanging up sooner could leave a different number of
  // events than the two expected below.
  ASSERT_TRUE(DialEvents::instance().waitForCount(1));
  EXPECT_EQ(RasHangUpA(handle), 0u);
  // The last call of the notifier has been made when the hang-up returns.
  const auto events = DialEvents::instance().events();
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].state, RASCS_OpenPort);
  EXPECT_EQ(events[1], (DialEvent{handle.value, RASCS_Disconnected, 0}));
  DWORD result = 1;
  EXPECT_EQ(status(handle, result).rasconnstate, RASCS_Disconnected);
  EXPECT_EQ(result, 0u);
  EXPECT_TRUE(activeConnections().empty());
}

TEST_F(RasDial, ConnectionsAreCountedBeforeTheyAreListed) {
  addLine("5550100", "connected", 0);
  RASCONNA probe{};
  probe.dwSize = sizeof probe;
  // The 7 shows that the call really writes the count. An empty table needs no room, so a cb of 0
  // is enough here.
  DWORD cb = 0, count = 7;
  EXPECT_EQ(RasEnumConnectionsA(&probe, &cb, &count), 0u);
  EXPECT_EQ(count, 0u);

  HRASCONN handle;
  ASSERT_EQ(dial(dialParams("5550100"), handle), 0u);
  cb = 0;
  // The same cb of 0 is now too small for one connection. The call answers with the 704 bytes it
  // needs, and the next call passes that value back.
  EXPECT_EQ(RasEnumConnectionsA(&probe, &cb, &count), ERROR_BUFFER_TOO_SMALL);
  EXPECT_EQ(count, 1u);
  EXPECT_EQ(cb, 704u);
  EXPECT_EQ(RasEnumConnectionsA(&probe, &cb, &count), 0u);
  EXPECT_EQ(probe.hrasconn, handle);
  EXPECT_STREQ(probe.szEntryName, kEntry);
  EXPECT_STREQ(probe.szDeviceName, kModem);
  // The connection was listed as soon as the dial returned, whatever state it had reached. Its end
  // is awaited only now.
  ASSERT_TRUE(DialEvents::instance().waitForEnd());
}

TEST_F(RasDial, ADialLeftByAProcessThatDiedIsDroppedAndAConnectionKept) {
  const std::string connections = root().path() + "/ras/connections";
  // A pid that is no process's: the child has been reaped.
  const pid_t gone = ::fork();
  // Uses _exit so that the child leaves without running the test program's exit handlers or
  // flushing output buffers copied from the parent.
  if (gone == 0) _exit(0);
  ASSERT_EQ(::waitpid(gone, nullptr, 0), gone);
  // Writes the table by hand with two connections of the same dead owner. Number 5 stopped in
  // state 2, short of connected, and is dropped; number 6 is at 8192, which is RASCS_Connected,
  // and is kept though its owner is gone.
  std::ostringstream text;
  text << "[service]\nnext-handle=10\n"
       << "[connection 5]\nentry=Tarn Network\ndevice=Modem One\nstate=2\nowner=" << gone << "\n"
       << "[connection 6]\nentry=Tarn Network\ndevice=Modem Two\nstate=8192\nowner=" << gone << "\n";
  writeHostFile(connections, text.str());
  const auto listed = activeConnections();
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0].handle, 6u);
  EXPECT_EQ(listed[0].state, RASCS_Connected);
  addLine("5550100", "busy", 0);
  HRASCONN handle;
  ASSERT_EQ(dial(dialParams("5550100"), handle), 0u) << "the dead dial's device is free";
  // The new handle comes from next-handle in the file, not from the highest number listed, which
  // would have given 7.
  EXPECT_EQ(handle, HRASCONN(10));
  ASSERT_TRUE(DialEvents::instance().waitForEnd());
}

TEST_F(RasDial, ADialWithoutANotifierReturnsItsOutcome) {
  addLine("5550100", "busy", 0);
  RASDIALPARAMSA params = dialParams("5550100");
  HRASCONN handle;
  // Without a notifier the call waits and returns the failure itself. It fills in the handle all
  // the same, and the caller still has to hang it up.
  EXPECT_EQ(RasDialA(nullptr, nullptr, &params, 1, nullptr, &handle), ERROR_LINE_BUSY);
  DWORD result = 0;
  EXPECT_EQ(status(handle, result).dwError, ERROR_LINE_BUSY);
  EXPECT_EQ(RasHangUpA(handle), 0u);
}

// Each of the three calls is wrong in one argument: a notifier of kind 2, no parameters, and
// nowhere to put the handle.
TEST_F(RasDial, OnlyTheFirstKindOfNotifierIsServed) {
  RASDIALPARAMSA params = dialParams("5550100");
  HRASCONN handle;
  EXPECT_EQ(RasDialA(nullptr, nullptr, &params, 2, reinterpret_cast<LPVOID>(&DialEvents::notify), &handle),
            ERROR_INVALID_PARAMETER);
  EXPECT_EQ(RasDialA(nullptr, nullptr, nullptr, 1, reinterpret_cast<LPVOID>(&DialEvents::notify), &handle),
            ERROR_INVALID_PARAMETER);
  EXPECT_EQ(RasDialA(nullptr, nullptr, &params, 1, reinterpret_cast<LPVOID>(&DialEvents::notify), nullptr),
            ERROR_INVALID_PARAMETER);
}

}  // namespace
}  // namespace testsupport
