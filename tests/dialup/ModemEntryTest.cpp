// Finding the modem and the library's phonebook entry.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "dialup/RasConnection.h"
#include "dialup/RasWrapper.h"
#include "tests/dialup/DialupTesting.h"
#include "tests/support/HostFiles.h"
#include "tests/support/RowName.h"

namespace testsupport {
namespace {

using testsupport::PrintTo;

struct ModemRow {
  const char* name;
  std::vector<platform::ras::DeviceSetting> devices;
  int result;
  const char* modemName;
  const char* statusText;
};

class ModemDiscovery : public DialupTest, public ::testing::WithParamInterface<ModemRow> {};

TEST_P(ModemDiscovery, ChoosesTheFirstModemListed) {
  for (const auto& device : GetParam().devices) addDevice(device.name, device.type);
  CRasWrapper wrapper;
  wrapper.modemName = "earlier modem";
  EXPECT_EQ(wrapper.GetModemName(), GetParam().result);
  EXPECT_EQ(std::string(wrapper.modemName), GetParam().modemName);
  EXPECT_EQ(std::string(wrapper.statusText), GetParam().statusText);
}

constexpr const char* kNoModem = "There is no modem installed in your computer!";
constexpr const char* kFound = "Success to get Modem name!";

INSTANTIATE_TEST_SUITE_P(
    Devices, ModemDiscovery,
    ::testing::Values(
        ModemRow{"TwoModems", {{"First Modem", "modem"}, {"Second Modem", "modem"}}, 1, "First Modem", kFound},
        ModemRow{"IsdnAndVpnOnly", {{"ISDN Adapter", "isdn"}, {"WAN Miniport (PPTP)", "vpn"}}, 0, "earlier modem",
                 kNoModem},
        ModemRow{"NoDevice", {}, 0, "earlier modem", kNoModem},
        ModemRow{"ModemAfterOthers", {{"ISDN Adapter", "isdn"}, {"Late Modem", "modem"}}, 1, "Late Modem", kFound},
        ModemRow{"MixedCaseType", {{"VPN", "vpn"}, {"Shouting Modem", "MoDeM"}}, 1, "Shouting Modem", kFound}),
    RowName{});

RASENTRYA readEntry() {
  RASENTRYA entry{};
  entry.dwSize = sizeof entry;
  DWORD cb = sizeof entry;
  EXPECT_EQ(RasGetEntryPropertiesA(nullptr, kTarn, &entry, &cb, nullptr, nullptr), 0u);
  return entry;
}

TEST_F(ModemDiscovery, ANewEntryHoldsTheNumberTheModemIpOverPppAndItsOptions) {
  addDevice("Modem One", "modem");
  CRasWrapper wrapper;
  EXPECT_EQ(std::string(wrapper.GetCurrentModemName()), "");
  ASSERT_EQ(wrapper.GetModemName(), 1);
  wrapper.phoneNumber = "5550100";
  ASSERT_EQ(wrapper.CreateDialUpEntry(), 1);

  const RASENTRYA entry = readEntry();
  EXPECT_STREQ(entry.szLocalPhoneNumber, "5550100");
  EXPECT_STREQ(entry.szDeviceType, "modem");
  EXPECT_STREQ(entry.szDeviceName, "Modem One");
  EXPECT_EQ(entry.dwfNetProtocols, RASNP_Ip);
  EXPECT_EQ(entry.dwFramingProtocol, RASFP_Ppp);
  EXPECT_EQ(entry.dwfOptions, 0x4E18u);
  EXPECT_EQ(entry.szAreaCode[0], '\0');
  EXPECT_EQ(entry.dwCountryCode, 0u);
  EXPECT_EQ(std::string(wrapper.GetCurrentModemName()), "Modem One");
}

TEST_F(ModemDiscovery, AnExistingEntryIsUsedUnchanged) {
  addDevice("Old Modem", "modem");
  addDevice("New Modem", "modem");
  RASENTRYA old{};
  old.dwSize = sizeof old;
  std::strcpy(old.szLocalPhoneNumber, "5550999");
  std::strcpy(old.szDeviceType, "modem");
  std::strcpy(old.szDeviceName, "New Modem");
  old.dwfOptions = 0x1;
  ASSERT_EQ(RasSetEntryPropertiesA(nullptr, kTarn, &old, sizeof old, nullptr, 0), 0u);

  CRasWrapper wrapper;
  ASSERT_EQ(wrapper.GetModemName(), 1);
  wrapper.phoneNumber = "5550100";
  EXPECT_EQ(wrapper.CreateDialUpEntry(), 1);
  const RASENTRYA entry = readEntry();
  EXPECT_EQ(std::memcmp(&entry, &old, sizeof entry), 0) << "number, device and options are left as they were";
  EXPECT_EQ(std::string(wrapper.GetCurrentModemName()), "New Modem");
}

TEST_F(ModemDiscovery, AnEntryWithoutAModemIsStillWritten) {
  CRasWrapper wrapper;
  EXPECT_EQ(wrapper.GetModemName(), 0);
  EXPECT_EQ(wrapper.CreateDialUpEntry(), 1);
  EXPECT_EQ(std::string(wrapper.GetCurrentModemName()), "");
  EXPECT_EQ(readEntry().dwfOptions, 0x4E18u);
}

TEST_F(ModemDiscovery, AnEntryTheServiceCannotStoreFailsWithItsText) {
  // A machine whose service folder cannot be written keeps no phonebook.
  writeHostFile(root().path() + "/ras", "not a folder");
  CRasWrapper wrapper;
  EXPECT_EQ(wrapper.GetModemName(), 0);
  EXPECT_EQ(std::string(wrapper.statusText), kNoModem) << "a service that cannot count counts none";
  EXPECT_EQ(wrapper.CreateDialUpEntry(), 0);
  EXPECT_EQ(std::string(wrapper.statusText), "Fail to Set Tarn Network Entry!");
  EXPECT_EQ(std::string(wrapper.GetCurrentModemName()), "");
}

TEST_F(ModemDiscovery, EntryOptionsAreSetAndCleared) {
  addDevice("Modem One", "modem");
  CRasConnection record;
  ASSERT_EQ(record.CreateEntry(kTarn, "modem", "Modem One", RASNP_Ip, RASFP_Ppp, "1", ""), 0u);
  EXPECT_EQ(record.CreateEntry(kTarn, "modem", "Modem One", RASNP_Ip, RASFP_Ppp, "2", ""), ERROR_ALREADY_EXISTS);
  ASSERT_EQ(record.SetEntryOptions(kTarn, 0x4E18, 1, ""), 0u);
  ASSERT_EQ(record.SetEntryOptions(kTarn, 0x0018, 0, ""), 0u);
  EXPECT_EQ(readEntry().dwfOptions, 0x4E00u);
  EXPECT_EQ(record.SetEntryOptions("Missing Network", 0x1, 1, ""), kEntryNotFound);
  RASENTRYA entry{};
  EXPECT_EQ(record.GetEntryProperties("Missing Network", &entry, ""), kEntryNotFound);
}

TEST_F(ModemDiscovery, ModemNamesFillNoMoreSlotsThanThereAre) {
  addDevice("A", "modem");
  addDevice("B", "isdn");
  addDevice("C", "modem");
  addDevice("D", "modem");
  CRasConnection record;
  EXPECT_EQ(record.CountModems(), 3);
  std::vector<CString> names(2);
  EXPECT_EQ(record.GetModemNames(names), 1);
  ASSERT_EQ(names.size(), 2u);
  EXPECT_EQ(std::string(names[0]), "A");
  EXPECT_EQ(std::string(names[1]), "C");
}

}  // namespace
}  // namespace testsupport
