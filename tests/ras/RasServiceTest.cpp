// The service's structures, counting calls, devices and phonebook.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "platform/ras/Ras.h"
#include "platform/ras/RasAdmin.h"
#include "platform/ras/SectionFile.h"
#include "tests/ras/RasTesting.h"
#include "tests/support/HostFiles.h"
#include "tests/support/RowName.h"
#include "tests/support/TempRoot.h"

namespace testsupport {
namespace {

using RasService = MachineRootTest;
using testsupport::PrintTo;

// Each call that takes a structure refuses another version's size.
struct SizeRow {
  const char* name;
  // Puts size into dwSize of an otherwise well-formed call, so that the structure's stated size is
  // the thing being judged.
  DWORD (*call)(DWORD size);
};

// The buffers' byte counts are the true ones in these calls. Where an array is passed, dwSize is
// set in its first element alone, as that is the one the caller must fill in.
const SizeRow kSizeRows[] = {
    {"EnumDevices",
     [](DWORD size) {
       RASDEVINFOA info[2]{};
       info[0].dwSize = size;
       DWORD cb = sizeof info, count = 0;
       return RasEnumDevicesA(info, &cb, &count);
     }},
    {"SetEntryProperties",
     [](DWORD size) {
       RASENTRYA entry{};
       entry.dwSize = size;
       // The real size goes in as a separate argument, so a wrong dwSize has to be noticed in the
       // structure itself.
       return RasSetEntryPropertiesA(nullptr, kEntry, &entry, sizeof entry, nullptr, 0);
     }},
    {"GetEntryProperties",
     [](DWORD size) {
       RASENTRYA entry{};
       entry.dwSize = size;
       DWORD cb = sizeof entry;
       return RasGetEntryPropertiesA(nullptr, kEntry, &entry, &cb, nullptr, nullptr);
     }},
    {"Dial",
     [](DWORD size) {
       RASDIALPARAMSA params = dialParams("100");
       params.dwSize = size;
       HRASCONN handle;
       return RasDialA(nullptr, nullptr, &params, 1, nullptr, &handle);
     }},
    {"GetConnectStatus",
     [](DWORD size) {
       RASCONNSTATUSA status{};
       status.dwSize = size;
       // No connection has been made here, yet the expected error is about the size, not the
       // handle.
       return RasGetConnectStatusA(HRASCONN(1), &status);
     }},
    {"EnumConnections",
     [](DWORD size) {
       RASCONNA connections[2]{};
       connections[0].dwSize = size;
       DWORD cb = sizeof connections, count = 0;
       return RasEnumConnectionsA(connections, &cb, &count);
     }},
};

class StructureSize : public RasService, public ::testing::WithParamInterface<SizeRow> {};

TEST_P(StructureSize, AnotherVersionsSizeIsRefused) {
  // 0 is what a caller who forgets dwSize would send. None of these is a size the other tests show
  // to be right, such as 152 for a device or 2884 for an entry.
  for (const DWORD size : {0u, 4u, 148u, 2088u, 1052u, 160u, 412u, 1000000u}) {
    EXPECT_EQ(GetParam().call(size), ERROR_INVALID_SIZE) << "dwSize " << size;
  }
}

INSTANTIATE_TEST_SUITE_P(Calls, StructureSize, ::testing::ValuesIn(kSizeRows), RowName{});

TEST_F(RasService, DevicesAreListedInTheOrderInstalledAndCountedBeforehand) {
  DWORD cb = 0, count = 0;
  // With no devices even a null buffer is enough, so the call succeeds where it would otherwise
  // ask for more room.
  EXPECT_EQ(RasEnumDevicesA(nullptr, &cb, &count), 0u);
  EXPECT_EQ(count, 0u);
  EXPECT_EQ(cb, 0u);

  ASSERT_EQ(platform::ras::addDevice({"Fast Modem", "modem"}), 0u);
  ASSERT_EQ(platform::ras::addDevice({"ISDN Adapter", "isdn"}), 0u);
  ASSERT_EQ(platform::ras::addDevice({"VPN Miniport", "vpn"}), 0u);
  // Device names are compared without regard to case, so this is the first modem again. The count
  // of three below confirms that it was not added.
  EXPECT_EQ(platform::ras::addDevice({"fast modem", "modem"}), ERROR_ALREADY_EXISTS);

  RASDEVINFOA info[3]{};
  info[0].dwSize = sizeof(RASDEVINFOA);
  // One device takes 152 bytes, so the call is offered 152 and asks for 3 * 152 = 456. That answer
  // stays in cb and makes the next call succeed.
  cb = sizeof(RASDEVINFOA);  // room for one of three
  EXPECT_EQ(RasEnumDevicesA(info, &cb, &count), ERROR_BUFFER_TOO_SMALL);
  EXPECT_EQ(cb, 3 * 152u);
  EXPECT_EQ(count, 3u);
  EXPECT_EQ(info[0].szDeviceName[0], '\0') << "nothing is written into a buffer too small";

  EXPECT_EQ(RasEnumDevicesA(info, &cb, &count), 0u);
  EXPECT_STREQ(info[0].szDeviceName, "Fast Modem");
  EXPECT_STREQ(info[0].szDeviceType, "modem");
  EXPECT_STREQ(info[1].szDeviceName, "ISDN Adapter");
  EXPECT_STREQ(info[2].szDeviceType, "vpn");

  EXPECT_EQ(platform::ras::removeDevice("isdn adapter"), 0u);
  EXPECT_EQ(platform::ras::removeDevice("isdn adapter"), ERROR_DEVICE_DOES_NOT_EXIST);
  // Offers the whole array again, since cb is both input and output. The devices after a removed
  // one move up, so the VPN goes from index 2 to index 1.
  cb = sizeof info;
  EXPECT_EQ(RasEnumDevicesA(info, &cb, &count), 0u);
  EXPECT_EQ(count, 2u);
  EXPECT_STREQ(info[1].szDeviceName, "VPN Miniport");
}

TEST_F(RasService, DeviceNamesThatDoNotFitAreRefused) {
  // One character over the limit: the last check below accepts a name of 128.
  EXPECT_EQ(platform::ras::addDevice({std::string(129, 'm'), "modem"}), ERROR_INVALID_NAME);
  EXPECT_EQ(platform::ras::addDevice({"Modem", std::string(17, 't')}), ERROR_INVALID_NAME);
  EXPECT_EQ(platform::ras::addDevice({"Line\nbreak", "modem"}), ERROR_INVALID_NAME);
  EXPECT_EQ(platform::ras::addDevice({"", "modem"}), ERROR_INVALID_NAME);
  EXPECT_EQ(platform::ras::addDevice({std::string(128, 'm'), "modem"}), 0u);
}

struct NameRow {
  const char* name;
  // A bare pointer, so that a row can pass null. It does not own its text, which therefore has to
  // outlive the row.
  const char* entry;
  DWORD expected;
};

class EntryName : public RasService, public ::testing::WithParamInterface<NameRow> {};

TEST_P(EntryName, IsValidatedAgainstThePhonebook) {
  addEntry(kModem);
  EXPECT_EQ(RasValidateEntryNameA(nullptr, GetParam().entry), GetParam().expected);
  // An empty phonebook path must mean the same as a null one, the default phonebook.
  EXPECT_EQ(RasValidateEntryNameA("", GetParam().entry), GetParam().expected);
}

// 256 characters are accepted and 257 refused. Both strings are kept at namespace scope because
// the rows hold just their c_str() pointers, which would dangle if taken from temporaries.
const std::string kLongest(256, 'e');
const std::string kTooLong(257, 'e');

INSTANTIATE_TEST_SUITE_P(Names, EntryName,
                         ::testing::Values(NameRow{"Existing", "Tarn Network", ERROR_ALREADY_EXISTS},
                                           NameRow{"ExistingInOtherCase", "TARN network", ERROR_ALREADY_EXISTS},
                                           NameRow{"Free", "Another Network", 0},
                                           NameRow{"Longest", kLongest.c_str(), 0},
                                           NameRow{"TooLong", kTooLong.c_str(), ERROR_INVALID_NAME},
                                           NameRow{"Empty", "", ERROR_INVALID_NAME},
                                           NameRow{"Null", nullptr, ERROR_INVALID_NAME},
                                           NameRow{"LeadingDot", ".hidden", ERROR_INVALID_NAME},
                                           NameRow{"ControlCharacter", "Tarn\nNetwork", ERROR_INVALID_NAME}),
                         RowName{});

TEST_F(RasService, OnlyTheDefaultPhonebookOpens) {
  RASENTRYA entry{};
  entry.dwSize = sizeof entry;
  DWORD cb = sizeof entry;
  EXPECT_EQ(RasValidateEntryNameA("C:\\other.pbk", kEntry), ERROR_CANNOT_OPEN_PHONEBOOK);
  EXPECT_EQ(RasSetEntryPropertiesA("C:\\other.pbk", kEntry, &entry, sizeof entry, nullptr, 0),
            ERROR_CANNOT_OPEN_PHONEBOOK);
  // No entry has been stored here, so the expected error also shows that the phonebook's path is
  // judged before the entry is looked up.
  EXPECT_EQ(RasGetEntryPropertiesA("C:\\other.pbk", kEntry, &entry, &cb, nullptr, nullptr),
            ERROR_CANNOT_OPEN_PHONEBOOK);
}

TEST_F(RasService, AnEntryKeepsEveryPropertyItWasGiven) {
  // Starts from zeros, as does the structure read back, because the comparison at the end covers
  // the whole structure, including the unused tail of each text.
  RASENTRYA written{};
  written.dwSize = sizeof written;
  written.dwfOptions = 0x4E18;
  written.dwCountryID = 44;
  written.dwCountryCode = 44;
  std::strcpy(written.szAreaCode, "0131");
  std::strcpy(written.szLocalPhoneNumber, "555 0100");
  written.ipaddr = {10, 1, 2, 3};
  written.ipaddrDnsAlt = {255, 255, 0, 1};
  written.dwfNetProtocols = RASNP_Ip;
  written.dwFramingProtocol = RASFP_Ppp;
  // Holds characters that mean something in the service's files. The literal %25 must come back as
  // three characters, not decoded to a single percent sign.
  std::strcpy(written.szScript, "C:\\scripts\\login%25=].scp");
  std::strcpy(written.szDeviceType, "modem");
  std::strcpy(written.szDeviceName, "Modem [v.90] = fast");
  written.guidId = {0x01234567, 0x89AB, 0xCDEF, {1, 2, 3, 4, 5, 6, 7, 0xFF}};
  std::strcpy(written.szDnsSuffix, "sites.example");
  written.dwRedialCount = 3;
  // The largest DWORD, which would be lost if the number passed through a signed 32-bit value on
  // its way to the file or back.
  written.dwRedialPause = 0xFFFFFFFF;
  // Fills the name to its full length. The terminator after it is the zero left from the
  // structure's initialisation.
  std::memset(written.szPrerequisiteEntry, 'p', RAS_MaxEntryName);
  ASSERT_EQ(RasSetEntryPropertiesA(nullptr, kEntry, &written, sizeof written, nullptr, 0), 0u);

  RASENTRYA read{};
  read.dwSize = sizeof read;
  DWORD cb = sizeof read;
  // The 99 shows that the call sets this size to 0 itself, even though no buffer for device
  // information is passed.
  DWORD deviceInfoSize = 99;
  ASSERT_EQ(RasGetEntryPropertiesA(nullptr, "tarn NETWORK", &read, &cb, nullptr, &deviceInfoSize), 0u);
  EXPECT_EQ(deviceInfoSize, 0u);
  EXPECT_EQ(std::memcmp(&read, &written, sizeof read), 0);
}

TEST_F(RasService, EntryPropertiesAreReadInTwoSteps) {
  addEntry(kModem, "5550100");
  DWORD cb = 0;
  // A null buffer asks for the size. A buffer that is there but too small, as with cb = 100 below,
  // gets the same answer, and the call after that reuses the 2884 left in cb.
  EXPECT_EQ(RasGetEntryPropertiesA(nullptr, kEntry, nullptr, &cb, nullptr, nullptr), ERROR_BUFFER_TOO_SMALL);
  EXPECT_EQ(cb, 2884u);
  RASENTRYA entry{};
  entry.dwSize = sizeof entry;
  cb = 100;
  EXPECT_EQ(RasGetEntryPropertiesA(nullptr, kEntry, &entry, &cb, nullptr, nullptr), ERROR_BUFFER_TOO_SMALL);
  EXPECT_EQ(cb, 2884u);
  EXPECT_EQ(RasGetEntryPropertiesA(nullptr, kEntry, &entry, &cb, nullptr, nullptr), 0u);
  EXPECT_STREQ(entry.szLocalPhoneNumber, "5550100");
  EXPECT_EQ(RasGetEntryPropertiesA(nullptr, "Missing", &entry, &cb, nullptr, nullptr),
            ERROR_CANNOT_FIND_PHONEBOOK_ENTRY);
}

TEST_F(RasService, AnEntryWithAnUnterminatedTextIsRefused) {
  RASENTRYA entry{};
  entry.dwSize = sizeof entry;
  // Fills the array to its last byte, leaving no terminator within its bounds.
  std::memset(entry.szDeviceName, 'x', sizeof entry.szDeviceName);
  EXPECT_EQ(RasSetEntryPropertiesA(nullptr, kEntry, &entry, sizeof entry, nullptr, 0), ERROR_INVALID_PARAMETER);
  // The name is still unterminated here, so the different error shows that the buffer's size is
  // checked before the texts.
  EXPECT_EQ(RasSetEntryPropertiesA(nullptr, kEntry, &entry, 100, nullptr, 0), ERROR_BUFFER_INVALID);
  // The name is still free, so neither refused call left an entry behind.
  EXPECT_EQ(RasValidateEntryNameA(nullptr, kEntry), 0u);
}

TEST_F(RasService, ErrorTextsAreTheServicesOwn) {
  for (const DWORD code : {ERROR_LINE_BUSY, ERROR_NO_ANSWER, ERROR_NO_DIALTONE, ERROR_AUTHENTICATION_FAILURE,
                           ERROR_PORT_NOT_AVAILABLE, ERROR_DEVICE_DOES_NOT_EXIST, ERROR_CANNOT_FIND_PHONEBOOK_ENTRY,
                           ERROR_INVALID_SIZE, ERROR_BUFFER_TOO_SMALL}) {
    char text[256] = "unchanged";
    EXPECT_EQ(RasGetErrorStringA(code, text, sizeof text), 0u) << code;
    // More than ten characters rules out an empty text or a bare error number.
    EXPECT_GT(std::strlen(text), 10u) << code;
    EXPECT_STRNE(text, "unchanged");
  }
  char text[256] = "unchanged";
  // A code the service does not know must leave the caller's buffer as it was.
  EXPECT_EQ(RasGetErrorStringA(9999, text, sizeof text), ERROR_INVALID_PARAMETER);
  EXPECT_STREQ(text, "unchanged");
  char tiny[4] = "abc";
  // A text that does not fit is refused outright, not cut short, and the four bytes stay as they
  // were.
  EXPECT_EQ(RasGetErrorStringA(ERROR_LINE_BUSY, tiny, sizeof tiny), ERROR_INSUFFICIENT_BUFFER);
  EXPECT_STREQ(tiny, "abc");
}

TEST(SectionFile, NamesAndValuesThatWouldBreakTheFormSurviveIt) {
  using platform::ras::Section;
  // Names and values carry the form's own marks: brackets, equals signs, line ends and percent
  // signs, besides control bytes. "100%25 %" already looks escaped and must not come back as "100%
  // %", and an empty value must keep its key.
  const std::vector<Section> sections = {
      {"plain", {{"key", "value"}}},
      {"with ] and [brackets]", {{"newline", "one\ntwo\r\n"}, {"percent", "100%25 %"}}},
      {"tab\tand=equals", {{"empty", ""}, {"control", std::string("\x01\x7f", 2)}}},
  };
  const std::string text = platform::ras::formatSections(sections);
  const auto parsed = platform::ras::parseSections(text);
  ASSERT_EQ(parsed.size(), sections.size()) << text;
  for (std::size_t i = 0; i < sections.size(); ++i) {
    EXPECT_EQ(parsed[i].name, sections[i].name);
    EXPECT_EQ(parsed[i].values, sections[i].values);
  }
}

TEST(SectionFile, AMangledLineLosesThatLineOnly) {
  // The stray line has no section yet and is dropped, as are "garbage" and "=novalue". The
  // unclosed "[b" is lost as a header, so y=2 falls to section a, which is still open. That leaves
  // two sections, a and c, and the last line counts even without a line end.
  const auto parsed = platform::ras::parseSections("stray=before\n[a]\nx=1\ngarbage\n=novalue\n[b\ny=2\n[c]\nz=3");
  ASSERT_EQ(parsed.size(), 2u);
  EXPECT_EQ(parsed[0].get("x"), "1");
  EXPECT_EQ(parsed[0].get("y"), "2");
  EXPECT_EQ(parsed[1].name, "c");
  EXPECT_EQ(parsed[1].get("z"), "3");
}

}  // namespace
}  // namespace testsupport

namespace testsupport {
namespace {

TEST_F(RasService, AFolderOrFileLinkedInPlaceOfTheServicesIsNotFollowed) {
  const std::string elsewhere = makeTempFolder("ras-elsewhere");
  // The link stands where the service would make its folder. Adding a device must fail and leave
  // the folder it points to empty.
  ASSERT_EQ(::symlink(elsewhere.c_str(), (root().path() + "/ras").c_str()), 0);
  EXPECT_EQ(platform::ras::addDevice({"Modem", "modem"}), ERROR_CANNOT_LOAD_PHONEBOOK);
  EXPECT_TRUE(std::filesystem::is_empty(elsewhere));
  ASSERT_EQ(::unlink((root().path() + "/ras").c_str()), 0);

  // With the link gone the service makes its own folder and devices file. The file is then swapped
  // for a link, to try the same thing one level down.
  ASSERT_EQ(platform::ras::addDevice({"Modem", "modem"}), 0u);
  const std::string target = elsewhere + "/target";
  writeHostFile(target, "keep");
  ASSERT_EQ(::unlink((root().path() + "/ras/devices").c_str()), 0);
  ASSERT_EQ(::symlink(target.c_str(), (root().path() + "/ras/devices").c_str()), 0);
  EXPECT_EQ(platform::ras::addDevice({"Other", "isdn"}), ERROR_CANNOT_LOAD_PHONEBOOK);
  // The refusal alone would not prove that the linked file was left alone, so its content is
  // checked too.
  EXPECT_EQ(readHostFile(target), "keep");
  removeTree(elsewhere);
}

TEST_F(RasService, TheServicesFilesAreThisUsersAlone) {
  ASSERT_EQ(platform::ras::addDevice({"Modem", "modem"}), 0u);
  struct stat info {};
  ASSERT_EQ(::stat((root().path() + "/ras").c_str(), &info), 0);
  // The mask drops the file type and keeps the permission bits: the owner alone may enter the
  // folder, and below, read and write the file.
  EXPECT_EQ(info.st_mode & 0777, 0700u);
  ASSERT_EQ(::stat((root().path() + "/ras/devices").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
}

}  // namespace
}  // namespace testsupport
