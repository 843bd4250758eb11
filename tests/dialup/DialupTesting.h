#pragma once

// The fixture of the dial-up wrapper's tests: a fresh machine with the devices and
// lines a case asks for, and a scripted operator that is shown the failed dials.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/controls/MessageBox.h"
#include "platform/ras/RasAdmin.h"
#include "tests/support/ScriptedOperatorScope.h"
#include "tests/support/TempRoot.h"

namespace testsupport {

inline constexpr const char* kTarn = "Tarn Network";
inline constexpr const char* kConnectedText = "Connect to remote server successfully!\nPlease wait...";

class DialupTest : public MachineRootTest {
 protected:
  static void addDevice(const std::string& name, const std::string& type) {
    ASSERT_EQ(platform::ras::addDevice({name, type}), 0u);
  }
  static void addLine(const std::string& number, const std::string& answers, DWORD afterMs = 0,
                      const std::string& user = "", const std::string& password = "") {
    ASSERT_EQ(platform::ras::setLine({number, answers, afterMs, user, password}), 0u);
  }
  [[nodiscard]] static platform::ras::ServiceStatus service() {
    platform::ras::ServiceStatus status;
    EXPECT_EQ(platform::ras::readServiceStatus(status), 0u);
    return status;
  }
  [[nodiscard]] std::vector<std::string> boxTexts() const {
    std::vector<std::string> texts;
    for (const auto& box : person_->boxes()) texts.push_back(box.text);
    return texts;
  }
  void TearDown() override {
    EXPECT_TRUE(person_->failures().empty()) << person_->failures().front();
    platform::ras::ServiceStatus left;
    (void)platform::ras::readServiceStatus(left);
    for (const auto& c : left.connections) RasHangUpA(HRASCONN(c.handle));
  }

  ScriptedOperatorScope person_;
};

}  // namespace testsupport
