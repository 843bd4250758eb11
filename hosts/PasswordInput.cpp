/*
 * Reads one line as a password, from a file or from the terminal, and keeps it in a Password that
 * clears its text. readPassword chooses the source. For the terminal, EchoOff switches echo off
 * for the length of a block and puts the settings back at its end, while restoreAndDie does so if
 * a signal ends the process first. The two share savedTerminal and echoIsOff, which are global
 * because a signal handler gets no object; so one EchoOff may exist at a time.
 */
#include "hosts/PasswordInput.h"

#include <fcntl.h>
#include <signal.h>
#include <string.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

namespace hosts {

namespace {

// The terminal's settings while echo is off, put back by a signal that ends the
// process in the middle of the prompt.
struct termios savedTerminal;
// Of this type because the handler reads it while the main code may be at any point.
volatile sig_atomic_t echoIsOff = 0;

// After restoring the terminal it puts the default action back and raises the signal again, so the
// process ends by that signal and its parent sees so. The signal is blocked while its handler runs
// and takes effect on return.
void restoreAndDie(int signal) {
  if (echoIsOff) ::tcsetattr(STDIN_FILENO, TCSANOW, &savedTerminal);
  ::signal(signal, SIG_DFL);
  ::raise(signal);
}

class EchoOff {
 public:
  // The order matters: the settings are saved first, since the handler restores from them, and the
  // handlers are in place before echo goes off.
  EchoOff() {
    if (::tcgetattr(STDIN_FILENO, &savedTerminal) != 0) return;
    struct sigaction action {};
    action.sa_handler = restoreAndDie;
    ::sigaction(SIGINT, &action, &oldInt_);
    ::sigaction(SIGTERM, &action, &oldTerm_);
    ::sigaction(SIGHUP, &action, &oldHup_);
    struct termios quiet = savedTerminal;
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    // ECHONL still echoes the line break, so the next output starts on a new line after Enter.
    quiet.c_lflag |= ECHONL;
    echoIsOff = ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet) == 0 ? 1 : 0;
    active_ = true;
  }
  EchoOff(const EchoOff&) = delete;
  EchoOff& operator=(const EchoOff&) = delete;
  ~EchoOff() {
    if (!active_) return;
    // The terminal goes back before the old handlers do, so a signal in between still meets
    // restoreAndDie.
    if (echoIsOff) ::tcsetattr(STDIN_FILENO, TCSANOW, &savedTerminal);
    echoIsOff = 0;
    ::sigaction(SIGINT, &oldInt_, nullptr);
    ::sigaction(SIGTERM, &oldTerm_, nullptr);
    ::sigaction(SIGHUP, &oldHup_, nullptr);
  }

 private:
  bool active_ = false;
  struct sigaction oldInt_ {};
  struct sigaction oldTerm_ {};
  struct sigaction oldHup_ {};
};

}  // namespace

Password& Password::operator=(Password&& other) noexcept {
  // Without this test, assigning a password to itself would wipe it.
  if (this != &other) {
    wipe();
    text_ = std::move(other.text_);
    other.wipe();
  }
  return *this;
}

// explicit_bzero is a write the compiler may not drop, unlike a memset of memory about to be
// freed. It must come before clear, which sets the size to 0.
void Password::wipe() {
  ::explicit_bzero(text_.data(), text_.size());
  text_.clear();
}

std::optional<Password> readPasswordFile(const std::string& command, const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    std::fprintf(stderr, "%s: the password file %s cannot be read: %s\n", command.c_str(), path.c_str(),
                 ::strerror(errno));
    return std::nullopt;
  }
  std::string text;
  char buffer[512];
  bool failed = false;
  for (;;) {
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) failed = true;
    if (got <= 0) break;
    text.append(buffer, static_cast<std::size_t>(got));
    // The 2 leaves room for "\r\n" after the longest password: 256 + 2 = 258 bytes. Beyond that
    // without a line break, the line is too long whatever follows.
    if (text.find('\n') != std::string::npos || text.size() > kLongestPassword + 2) break;
  }
  ::close(fd);
  ::explicit_bzero(buffer, sizeof buffer);
  // Held in a Password so that whatever was read after the first line is wiped too, on each return
  // below.
  Password held(std::move(text));
  if (failed) {
    std::fprintf(stderr, "%s: the password file %s cannot be read\n", command.c_str(), path.c_str());
    return std::nullopt;
  }
  // Without a line break find gives npos, and substr then takes the whole text. "abc\r\n" leaves
  // "abc\r" here, and the next step removes the "\r".
  Password password(held.text().substr(0, held.text().find('\n')));
  if (!password.text().empty() && password.text().back() == '\r') {
    password = Password(password.text().substr(0, password.text().size() - 1));
  }
  if (password.text().size() > kLongestPassword) {
    std::fprintf(stderr, "%s: the password in %s is longer than %zu bytes\n", command.c_str(), path.c_str(),
                 kLongestPassword);
    return std::nullopt;
  }
  return password;
}

std::optional<Password> readPasswordFromTerminal(const std::string& command, const std::string& prompt) {
  if (!::isatty(STDIN_FILENO)) {
    std::fprintf(stderr, "%s: no password: give --password-file FILE, or run it on a terminal\n", command.c_str());
    return std::nullopt;
  }
  // The block below ends EchoOff before the length is checked, so an error message is written with
  // the terminal restored.
  std::string text;
  {
    // Echo goes off before the prompt shows, so nothing typed after it is lost or shown.
    const EchoOff quiet;
    // The prompt goes to standard error, which keeps it out of redirected standard output.
    std::fprintf(stderr, "%s", prompt.c_str());
    std::fflush(stderr);
    char ch = 0;
    for (;;) {
      const ssize_t got = ::read(STDIN_FILENO, &ch, 1);
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0 || ch == '\n') break;
      text += ch;
      if (text.size() > kLongestPassword) break;
    }
    ch = 0;
  }
  Password password(std::move(text));
  if (password.text().size() > kLongestPassword) {
    std::fprintf(stderr, "%s: the password is longer than %zu bytes\n", command.c_str(), kLongestPassword);
    return std::nullopt;
  }
  if (!password.text().empty() && password.text().back() == '\r') {
    std::string trimmed = password.text().substr(0, password.text().size() - 1);
    return Password(std::move(trimmed));
  }
  return password;
}

std::optional<Password> readPassword(const std::string& command, const std::string& file, const std::string& prompt) {
  return file.empty() ? readPasswordFromTerminal(command, prompt) : readPasswordFile(command, file);
}

}  // namespace hosts
