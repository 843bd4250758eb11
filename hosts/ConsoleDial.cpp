#include "hosts/ConsoleDial.h"

#include <CLI/CLI.hpp>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "hosts/Commands.h"
#include "hosts/HostSupport.h"
#include "hosts/PasswordInput.h"
#include "module/Brisvane.h"
#include "platform/controls/DefaultOperator.h"
#include "platform/controls/Operator.h"
#include "platform/controls/TerminalOperator.h"
#include "platform/ras/RasAdmin.h"
#include "platform/text/CodePage.h"
#include "platform/window/Window.h"

namespace hosts {

namespace {

constexpr const char* kEntry = "Tarn Network";
constexpr UINT kStatePollMs = 20;

bool entryIsConnected() {
  platform::ras::ServiceStatus status;
  if (platform::ras::readServiceStatus(status) != 0) return false;
  return std::any_of(status.connections.begin(), status.connections.end(),
                     [](const auto& c) {
                       return _mbsicmp(reinterpret_cast<const unsigned char*>(c.entry.c_str()),
                                       reinterpret_cast<const unsigned char*>(kEntry)) == 0;
                     });
}

// Prints the wrapper's status text whenever it has changed, from a thread timer that
// the dial's loop dispatches.
class StatePrinter {
 public:
  explicit StatePrinter(const CRasWrapper& wrapper) : wrapper_(wrapper) {
    current_ = this;
    timer_ = SetTimer(nullptr, 0, kStatePollMs, &StatePrinter::tick);
  }
  StatePrinter(const StatePrinter&) = delete;
  StatePrinter& operator=(const StatePrinter&) = delete;
  ~StatePrinter() {
    KillTimer(nullptr, timer_);
    current_ = nullptr;
  }
  void print() {
    std::string text = static_cast<const char*>(wrapper_.statusText);
    if (text == last_ || text.empty()) return;
    last_ = text;
    for (auto& ch : text) {
      if (ch == '\n') ch = ' ';
    }
    std::printf("console: %s\n", text.c_str());
    std::fflush(stdout);
  }

 private:
  static void tick(HWND, UINT, UINT_PTR, DWORD) {
    if (current_ != nullptr) current_->print();
  }
  static inline StatePrinter* current_ = nullptr;
  const CRasWrapper& wrapper_;
  UINT_PTR timer_ = 0;
  std::string last_;
};

void useOperatorForDialling() {
  if (::isatty(STDIN_FILENO)) {
    platform::setOperator(std::make_shared<platform::TerminalOperator>(STDIN_FILENO, STDOUT_FILENO));
  } else {
    platform::setOperator(std::make_shared<platform::DefaultOperator>(STDOUT_FILENO));
  }
}

// The dial parameters hold so much of a number or a user name; a longer one would be
// cut and dial someone else.
CLI::Validator fitsIn(std::size_t longest) {
  return CLI::Validator(
      [longest](std::string& text) {
        return text.size() <= longest ? std::string() : "longer than " + std::to_string(longest) + " characters";
      },
      "", "at most " + std::to_string(longest) + " characters");
}

}  // namespace

DialedLine::DialedLine() : wrapper_(std::make_unique<CRasWrapper>()) {}

DialedLine::~DialedLine() {
  // A failed dial has been hung up by the wrapper already.
  if (!dialled_ || !entryIsConnected()) return;
  wrapper_->DisConnect();
  std::printf("console: hung up %s\n", kEntry);
  std::fflush(stdout);
}

bool DialedLine::dial(const std::string& command, const DialOptions& options) {
  auto password = readPassword(command, options.passwordFile, "Password for " + options.user + ": ");
  if (!password) return false;
  const bool wasUp = entryIsConnected();
  std::printf("console: dialling %s through %s\n", options.number.c_str(), kEntry);
  std::fflush(stdout);
  dialled_ = true;
  int up = 0;
  {
    StatePrinter printer(*wrapper_);
    up = wrapper_->Connect(options.number.c_str(), options.user.c_str(), password->text().c_str());
    printer.print();
  }
  password.reset();
  if (up) return true;
  if (wasUp) {
    std::printf("console: %s was already connected: that connection has been hung up; dial again\n", kEntry);
  } else {
    std::printf("console: the dial to %s did not connect: %s\n", options.number.c_str(),
                static_cast<const char*>(wrapper_->statusText));
  }
  std::fflush(stdout);
  return false;
}

void addPushDialOptions(CLI::App& push, DialOptions& options) {
  auto* dial = push.add_option("--dial", options.number,
                               "Dial the site through \"Tarn Network\" first, and hang up after the push")
                   ->check(fitsIn(RAS_MaxPhoneNumber));
  auto* user = push.add_option("--user", options.user, "The user name for the site's dial-up server")
                   ->needs(dial)
                   ->check(fitsIn(UNLEN));
  dial->needs(user);
  push.add_option("--password-file", options.passwordFile,
                  "A file whose first line is the dial-up password (default: asked on the terminal)")
      ->needs(dial);
}

void addConsoleDialCommands(CLI::App& console) {
  auto options = std::make_shared<DialOptions>();
  auto* dial = console.add_subcommand("dial", "dial a site through the \"Tarn Network\" entry and leave the line up");
  dial->add_option("NUMBER", options->number, "The phone number to dial")
      ->required()
      ->check(fitsIn(RAS_MaxPhoneNumber));
  dial->add_option("--user", options->user, "The user name for the site's dial-up server")
      ->required()
      ->check(fitsIn(UNLEN));
  dial->add_option("--password-file", options->passwordFile,
                   "A file whose first line is the password (default: asked on the terminal, without echo)");
  dial->footer("Exit status: 0 when the line is up, 1 when it is not.");
  dial->callback([options] {
    prepareHostProcess();
    useOperatorForDialling();
    DialedLine line;
    const bool up = line.dial("brisvane console dial", *options);
    if (!up) throw CLI::RuntimeError(kExitFailure);
    // The line stays up for what follows; `console hangup` ends it.
    line.keepUp();
    std::printf("console: the line is up; `brisvane console hangup` ends it\n");
  });

  auto* hangup = console.add_subcommand("hangup", "hang up the \"Tarn Network\" connection of this machine");
  hangup->footer("Exit status: 0 when a connection was hung up, 1 when none was up.");
  hangup->callback([] {
    if (!entryIsConnected()) {
      std::printf("console: no connection of %s is up\n", kEntry);
      throw CLI::RuntimeError(kExitFailure);
    }
    CRasWrapper wrapper;
    wrapper.DisConnect();
    if (entryIsConnected()) {
      std::fprintf(stderr, "brisvane console hangup: the connection of %s could not be hung up\n", kEntry);
      throw CLI::RuntimeError(kExitFailure);
    }
    std::printf("console: hung up %s\n", kEntry);
  });
}

}  // namespace hosts
