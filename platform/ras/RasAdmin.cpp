#include "platform/ras/RasAdmin.h"

#include <algorithm>
#include <cstring>

#include "platform/ras/LineHook.h"
#include "platform/ras/LineSecret.h"
#include "platform/ras/RasMachine.h"

namespace platform::ras {

namespace {

bool plainText(const std::string& text, std::size_t longest) {
  return !text.empty() && text.size() <= longest &&
         std::none_of(text.begin(), text.end(), [](char ch) { return static_cast<unsigned char>(ch) < 0x20; });
}

}  // namespace

DWORD addDevice(const DeviceSetting& device) {
  if (!plainText(device.name, RAS_MaxDeviceName) || !plainText(device.type, RAS_MaxDeviceType)) {
    return ERROR_INVALID_NAME;
  }
  DWORD result = 0;
  const DWORD changed = changeMachine([&](MachineState& state) {
    if (state.findDevice(device.name.c_str()) != nullptr) {
      result = ERROR_ALREADY_EXISTS;
      return false;
    }
    state.devices.push_back({device.name, device.type});
    return true;
  });
  return changed != 0 ? changed : result;
}

DWORD removeDevice(const std::string& name) {
  bool found = false;
  const DWORD changed = changeMachine([&](MachineState& state) {
    found = std::erase_if(state.devices,
                          [&](const Device& d) { return sameName(d.name, name.c_str()); }) != 0;
    return found;
  });
  if (changed != 0) return changed;
  return found ? 0 : ERROR_DEVICE_DOES_NOT_EXIST;
}

DWORD setLine(const LineSetting& setting) {
  Line line;
  if (setting.number.empty()) return ERROR_INVALID_PARAMETER;
  if (!plainText(setting.number, RAS_MaxPhoneNumber) || (!setting.user.empty() && !plainText(setting.user, UNLEN))) {
    return ERROR_INVALID_NAME;
  }
  if (!answerFromName(setting.answers, line.answer) || setting.password.size() > PWLEN) return ERROR_INVALID_PARAMETER;
  if (!setting.hook.empty()) {
    if (setting.hook.find_first_of("\r\n") != std::string::npos) return ERROR_INVALID_NAME;
    if (const DWORD refused = checkHookProgram(setting.hook); refused != 0) return refused;
  }
  line.hook = setting.hook;
  line.number = setting.number;
  line.afterMs = setting.afterMs;
  line.user = setting.user;
  if (!setting.password.empty()) {
    auto check = makePasswordCheck(setting.password);
    if (!check) return ERROR_NOT_ENOUGH_MEMORY;
    line.passwordCheck = std::move(*check);
  }
  return changeMachine([&](MachineState& state) {
    std::erase_if(state.lines, [&](const Line& l) { return l.number == line.number; });
    state.lines.push_back(std::move(line));
    return true;
  });
}

DWORD removeLine(const std::string& number) {
  bool found = false;
  const DWORD changed = changeMachine([&](MachineState& state) {
    found = std::erase_if(state.lines, [&](const Line& l) { return l.number == number; }) != 0;
    return found;
  });
  if (changed != 0) return changed;
  return found ? 0 : ERROR_INVALID_PARAMETER;
}

DWORD readServiceStatus(ServiceStatus& status) {
  status = {};
  return readMachine([&](const MachineState& state) {
    for (const auto& device : state.devices) status.devices.push_back({device.name, device.type});
    for (const auto& entry : state.entries) {
      const RASENTRYA& p = entry.properties;
      status.entries.push_back({entry.name, p.szLocalPhoneNumber, p.szDeviceType, p.szDeviceName, p.dwfOptions,
                                p.dwfNetProtocols, p.dwFramingProtocol});
    }
    for (const auto& line : state.lines) {
      status.lines.push_back(
          {line.number, answerName(line.answer), line.afterMs, line.user, !line.passwordCheck.empty(), line.hook});
    }
    for (const auto& c : state.connections) {
      status.connections.push_back({c.handle, c.entry, c.deviceName, c.phoneNumber, c.state, c.error, c.owner});
    }
  });
}

const char* stateName(RASCONNSTATE state) {
  switch (state) {
    case RASCS_OpenPort: return "OpenPort";
    case RASCS_PortOpened: return "PortOpened";
    case RASCS_ConnectDevice: return "ConnectDevice";
    case RASCS_DeviceConnected: return "DeviceConnected";
    case RASCS_AllDevicesConnected: return "AllDevicesConnected";
    case RASCS_Authenticate: return "Authenticate";
    case RASCS_AuthNotify: return "AuthNotify";
    case RASCS_AuthProject: return "AuthProject";
    case RASCS_Authenticated: return "Authenticated";
    case RASCS_Projected: return "Projected";
    case RASCS_Connected: return "Connected";
    case RASCS_Disconnected: return "Disconnected";
    default: return "other";
  }
}

}  // namespace platform::ras
