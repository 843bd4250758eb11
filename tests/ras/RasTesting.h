/*
 * Sets up the phone-book entry, answering line and dial parameters that a dial needs, and records
 * the events the dial reports. The entry and the parameters use the same entry name, so parameters
 * built here refer to the entry set up here. The event record is one object for the whole process,
 * filled by the notifier and read under its mutex, so events stay in it until it is cleared.
 */
#pragma once

// The machine set-up and the notifier record of the service's tests.

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "platform/ras/Ras.h"
#include "platform/ras/RasAdmin.h"

namespace testsupport {

inline constexpr const char* kModem = "Modem One";
inline constexpr const char* kEntry = "Tarn Network";

struct DialEvent {
  DWORD handle;
  RASCONNSTATE state;
  DWORD error;
  bool operator==(const DialEvent&) const = default;
};

// What the service's notifier calls reported, from whichever thread.
class DialEvents {
 public:
  static DialEvents& instance() {
    static DialEvents events;
    return events;
  }
  // The callback carries no pointer of the caller's, so it reaches the record through the single
  // instance.
  static void notify(HRASCONN handle, UINT message, RASCONNSTATE state, DWORD error, DWORD) {
    EXPECT_EQ(message, WM_RASDIALEVENT);
    auto& self = instance();
    {
      std::lock_guard lock(self.mutex_);
      self.events_.push_back({handle.value, state, error});
    }
    // Signalled after the lock is released, so a woken waiter does not block on the mutex at once.
    self.changed_.notify_all();
  }
  void clear() {
    std::lock_guard lock(mutex_);
    events_.clear();
  }
  [[nodiscard]] std::vector<DialEvent> events() const {
    std::lock_guard lock(mutex_);
    return events_;
  }
  // Waits until an event ends a dial (an error, Connected or Disconnected).
  bool waitForEnd(std::chrono::milliseconds limit = std::chrono::seconds(20)) {
    std::unique_lock lock(mutex_);
    // The condition is tested before the first wait, so an end that arrived earlier counts at
    // once. An old end left from a previous dial does too, which is why a second dial needs
    // clear() first. Running out of time gives false.
    return changed_.wait_for(lock, limit, [&] {
      for (const auto& e : events_) {
        if (e.error != 0 || e.state == RASCS_Connected || e.state == RASCS_Disconnected) return true;
      }
      return false;
    });
  }
  bool waitForCount(std::size_t count, std::chrono::milliseconds limit = std::chrono::seconds(20)) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, limit, [&] { return events_.size() >= count; });
  }

 private:
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<DialEvent> events_;
};

inline void addEntry(const char* device, const char* number = "100") {
  RASENTRYA entry{};
  entry.dwSize = sizeof entry;
  std::strcpy(entry.szDeviceType, "modem");
  std::strcpy(entry.szDeviceName, device);
  std::strcpy(entry.szLocalPhoneNumber, number);
  entry.dwfNetProtocols = RASNP_Ip;
  entry.dwFramingProtocol = RASFP_Ppp;
  // A failed ASSERT leaves only this helper; the calling test runs on.
  ASSERT_EQ(RasSetEntryPropertiesA(nullptr, kEntry, &entry, sizeof entry, nullptr, 0), 0u);
}

inline void addLine(const std::string& number, const std::string& answers, DWORD afterMs = 0,
                    const std::string& user = "", const std::string& password = "") {
  platform::ras::LineSetting line;
  line.number = number;
  line.answers = answers;
  line.afterMs = afterMs;
  line.user = user;
  line.password = password;
  ASSERT_EQ(platform::ras::setLine(line), 0u);
}

inline RASDIALPARAMSA dialParams(const char* number, const char* user = "operator", const char* password = "") {
  RASDIALPARAMSA params{};
  params.dwSize = sizeof params;
  std::strcpy(params.szEntryName, kEntry);
  std::strcpy(params.szPhoneNumber, number);
  std::strcpy(params.szUserName, user);
  std::strcpy(params.szPassword, password);
  return params;
}

[[nodiscard]] inline std::vector<platform::ras::ConnectionSummary> activeConnections() {
  platform::ras::ServiceStatus status;
  // EXPECT, because ASSERT cannot be used in a function that returns a value.
  EXPECT_EQ(platform::ras::readServiceStatus(status), 0u);
  return status.connections;
}

}  // namespace testsupport
