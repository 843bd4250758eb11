// brisvane ras: the machine's dial-up service as its administrator sets it up: the
// devices it has, how each number answers, and what its phonebook and connections
// hold.

#include <CLI/CLI.hpp>

#include <string.h>

#include <cctype>
#include <cstdio>
#include <iostream>
#include <memory>
#include <string>

#include "hosts/Commands.h"
#include "hosts/PasswordInput.h"
#include "platform/ras/Ras.h"
#include "platform/ras/RasAdmin.h"

namespace hosts {
namespace {

// Ends a command by throwing: the status travels in CLI::RuntimeError to whoever runs the parser.
// It does not return, so the code after a failed test can count on the test having passed.
[[noreturn]] void fail(const std::string& message, int code = kExitFailure) {
  std::cerr << message << '\n';
  throw CLI::RuntimeError(code);
}

// RasGetErrorStringA gives 0 when it has filled the buffer. For a code without a text the number
// itself is shown, as in "error 999", so the operator has something to look up.
std::string serviceError(DWORD code) {
  char text[256] = "";
  if (RasGetErrorStringA(code, text, sizeof text) != 0) return "error " + std::to_string(code);
  return text;
}

// Shared by device add and device remove, which both fill name; type matters to add alone.
struct DeviceOptions {
  std::string name;
  std::string type = "modem";
};

// The defaults are what the command uses when an option is not given: an outcome after one second,
// and empty strings for no user, password or hook.
struct LineOptions {
  std::string number;
  std::string answers;
  DWORD afterMs = 1000;
  std::string user;
  std::string passwordFile;
  std::string hook;
  bool remove = false;
};

void addDeviceCommands(CLI::App& ras) {
  auto* device = ras.add_subcommand("device", "the dial-up devices of this machine");
  // One of add, remove and list must follow, so "device" alone is an error of the command line.
  device->require_subcommand(1);

  // The parser writes into these fields, and the callbacks read them, after this function has
  // returned. The callbacks' copies of the pointer keep the options alive until then; a local
  // struct would be gone.
  auto options = std::make_shared<DeviceOptions>();
  auto* add = device->add_subcommand("add", "install a device, after those there are");
  add->add_option("NAME", options->name, "The device's name, as the service lists it")->required();
  add->add_option("--type", options->type, "modem, isdn or vpn (default modem)")
      ->check(CLI::IsMember({"modem", "isdn", "vpn"}, CLI::ignore_case));
  add->callback([options] {
    // The check above ignores letter case but leaves the value as it was typed, so "VPN" is made
    // "vpn" here before it reaches the service and the printed line. The cast to unsigned char is
    // needed because tolower is undefined for negative values.
    for (auto& ch : options->type) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    const DWORD result = platform::ras::addDevice({options->name, options->type});
    // The codes with a plain cause are tested before the general one, which would otherwise take
    // them too, since it matches whatever is not 0.
    if (result == ERROR_ALREADY_EXISTS) fail("brisvane ras device add: a device named \"" + options->name + "\" exists");
    if (result == ERROR_INVALID_NAME) {
      fail("brisvane ras device add: a device name has 1 to 128 characters and no control characters", kExitUsage);
    }
    if (result != 0) fail("brisvane ras device add: " + serviceError(result));
    std::printf("ras: device \"%s\" (%s) installed\n", options->name.c_str(), options->type.c_str());
  });

  auto* remove = device->add_subcommand("remove", "take a device away");
  remove->add_option("NAME", options->name, "The device's name (letter case does not matter)")->required();
  remove->callback([options] {
    const DWORD result = platform::ras::removeDevice(options->name);
    if (result == ERROR_DEVICE_DOES_NOT_EXIST) fail("brisvane ras device remove: no device is named \"" + options->name + "\"");
    if (result != 0) fail("brisvane ras device remove: " + serviceError(result));
    std::printf("ras: device \"%s\" removed\n", options->name.c_str());
  });

  auto* list = device->add_subcommand("list", "list the devices in the order the service lists them");
  list->callback([] {
    platform::ras::ServiceStatus status;
    const DWORD result = platform::ras::readServiceStatus(status);
    if (result != 0) fail("brisvane ras device list: " + serviceError(result));
    // The type is padded to eight columns so that the names line up; the order is the one the
    // service gave.
    for (const auto& d : status.devices) std::printf("%-8s %s\n", d.type.c_str(), d.name.c_str());
  });
}

void addLineCommand(CLI::App& ras) {
  auto options = std::make_shared<LineOptions>();
  auto* line = ras.add_subcommand("line", "say how a number answers when it is dialled");
  line->add_option("NUMBER", options->number, "The phone number, as it is dialled")->required();
  auto* answers =
      line->add_option("--answers", options->answers,
                       "connected, busy, no-answer, no-dialtone, auth-refused or refused (at once)")
          ->check(CLI::IsMember({"connected", "busy", "no-answer", "no-dialtone", "auth-refused", "refused"}));
  // The range is in milliseconds: 0 gives the outcome without a wait, and 600000 is ten minutes.
  line->add_option("--after", options->afterMs, "Milliseconds from the dial to its outcome (default 1000)")
      ->check(CLI::Range(0, 600000));
  line->add_option("--user", options->user, "The only user a connecting line accepts (default: any)");
  line->add_option("--password-file", options->passwordFile,
                   "A file whose first line is the only password a connecting line accepts (default: any)");
  line->add_option("--hook", options->hook,
                   "A program run as PROGRAM up NUMBER when a call connects and PROGRAM down NUMBER when it is "
                   "hung up (an absolute path; owned by you or root, writable by nobody else)");
  auto* remove = line->add_flag("--remove", options->remove, "Take the number's line away");
  // The parser itself refuses --remove together with --answers. The other options may stand beside
  // --remove, but the removing branch does not read them.
  remove->excludes(answers);
  line->callback([options] {
    // Comes first because removing needs nothing but the number; the test for --answers below
    // would stop it.
    if (options->remove) {
      const DWORD result = platform::ras::removeLine(options->number);
      if (result != 0) fail("brisvane ras line: the number " + options->number + " has no line");
      std::printf("ras: line %s removed\n", options->number.c_str());
      return;
    }
    // The parser cannot mark --answers as required, because --remove has to work without it, so it
    // is asked for here with the same kind of status as a usage error.
    if (options->answers.empty()) fail("brisvane ras line: --answers is required", kExitUsage);
    platform::ras::LineSetting setting;
    setting.number = options->number;
    setting.answers = options->answers;
    setting.afterMs = options->afterMs;
    setting.user = options->user;
    setting.hook = options->hook;
    // Declared outside the branch because the last line printed tells by it whether the line has a
    // password.
    std::optional<Password> password;
    if (!options->passwordFile.empty()) {
      password = readPasswordFile("brisvane ras line", options->passwordFile);
      // A file that yields no password ends the command. Going on would set up a line that accepts
      // any password.
      if (!password) throw CLI::RuntimeError(kExitFailure);
      setting.password = password->text();
    }
    // The result is kept and judged only after the password's copy in setting has been wiped,
    // because the tests below can throw.
    const DWORD result = platform::ras::setLine(setting);
    ::explicit_bzero(setting.password.data(), setting.password.size());
    if (result == ERROR_INVALID_NAME) {
      fail("brisvane ras line: the number, the user or the hook holds a control character", kExitUsage);
    }
    // These two codes are put down to the hook only when one was given; without a hook they fall
    // through to the general message. Access denied is about the program's owner and rights, an
    // invalid parameter about its path.
    if (!options->hook.empty() && (result == ERROR_INVALID_PARAMETER || result == ERROR_ACCESS_DENIED)) {
      fail("brisvane ras line: --hook " + options->hook +
               (result == ERROR_ACCESS_DENIED
                    ? ": the program must be executable, owned by you or root and writable by nobody else"
                    : ": not an absolute path to a program"),
           kExitUsage);
    }
    if (result != 0) fail("brisvane ras line: " + serviceError(result));
    // Each option adds its part only when it was given: "--answers busy --after 500" alone ends at
    // "answers busy after 500 ms". That there is a user or a password is told, but not which.
    std::printf("ras: line %s answers %s after %u ms%s%s%s%s\n", options->number.c_str(), options->answers.c_str(),
                static_cast<unsigned>(options->afterMs), options->user.empty() ? "" : ", for one user",
                password ? ", with a password" : "", options->hook.empty() ? "" : ", hook ", options->hook.c_str());
  });
}

// Shows everything from one reading of the service, so a failed reading prints no part of the
// report. Each section keeps its heading when it is empty and says "(none)" below it.
void printStatus() {
  platform::ras::ServiceStatus status;
  const DWORD result = platform::ras::readServiceStatus(status);
  if (result != 0) fail("brisvane ras status: " + serviceError(result));
  std::printf("devices:\n");
  if (status.devices.empty()) std::printf("  (none)\n");
  for (const auto& d : status.devices) std::printf("  %-8s %s\n", d.type.c_str(), d.name.c_str());
  std::printf("entries:\n");
  if (status.entries.empty()) std::printf("  (none)\n");
  // An entry may lack a number or a device, and "(none)" stands in for it. The options are flags,
  // shown as at least four hex digits: 16 appears as 0x0010.
  for (const auto& e : status.entries) {
    std::printf("  %s: number %s, device %s (%s), options 0x%04X, protocols %u, framing %u\n", e.name.c_str(),
                e.phoneNumber.empty() ? "(none)" : e.phoneNumber.c_str(),
                e.deviceName.empty() ? "(none)" : e.deviceName.c_str(), e.deviceType.c_str(),
                static_cast<unsigned>(e.options), static_cast<unsigned>(e.netProtocols),
                static_cast<unsigned>(e.framingProtocol));
  }
  std::printf("lines:\n");
  if (status.lines.empty()) std::printf("  (none)\n");
  for (const auto& l : status.lines) {
    std::printf("  %s: %s after %u ms%s%s%s%s%s\n", l.number.c_str(), l.answers.c_str(), static_cast<unsigned>(l.afterMs),
                l.user.empty() ? "" : ", user ", l.user.c_str(), l.checksPassword ? ", password checked" : "",
                l.hook.empty() ? "" : ", hook ", l.hook.c_str());
  }
  std::printf("connections:\n");
  if (status.connections.empty()) std::printf("  (none)\n");
  for (const auto& c : status.connections) {
    // The error's text is a temporary string, which lives until the whole printf call has ended,
    // so its pointer can be passed here; kept in a variable for later, it would dangle.
    std::printf("  %u: %s on %s to %s, %s%s%s (process %ld)\n", static_cast<unsigned>(c.handle), c.entry.c_str(),
                c.deviceName.c_str(), c.phoneNumber.c_str(), platform::ras::stateName(c.state),
                c.error != 0 ? ", failed: " : "", c.error != 0 ? serviceError(c.error).c_str() : "", c.owner);
  }
}

}  // namespace

// Hangs the whole command tree on the application. Nothing is asked of the service here: the work
// is done in the callbacks, which run when the command line is parsed.
void addRasCommand(CLI::App& app) {
  auto* ras = app.add_subcommand("ras", "the machine's dial-up service: devices, lines, phonebook and connections");
  ras->require_subcommand(1);
  addDeviceCommands(*ras);
  addLineCommand(*ras);
  ras->add_subcommand("status", "show the devices, the phonebook's entries, the lines and the connections")
      ->callback(printStatus);
}

}  // namespace hosts
