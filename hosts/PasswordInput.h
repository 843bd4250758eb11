#pragma once

// The dial-up password, as an operator gives it: typed on the terminal without echo,
// or the first line of a file. Never from the command line, where every process of
// the machine could read it.

#include <optional>
#include <string>

namespace hosts {

// A password that is wiped when it goes.
class Password {
 public:
  Password() = default;
  explicit Password(std::string text) : text_(std::move(text)) {}
  Password(const Password&) = delete;
  Password& operator=(const Password&) = delete;
  Password(Password&& other) noexcept : text_(std::move(other.text_)) { other.wipe(); }
  Password& operator=(Password&& other) noexcept;
  ~Password() { wipe(); }

  [[nodiscard]] const std::string& text() const { return text_; }

 private:
  void wipe();
  std::string text_;
};

// The longest password the dial-up service takes.
inline constexpr std::size_t kLongestPassword = 256;

// The file's first line (its line end taken off); nullopt with a message on
// standard error when it cannot be read, or is too long.
[[nodiscard]] std::optional<Password> readPasswordFile(const std::string& command, const std::string& path);
// Prompts on the terminal and reads a line with echo off; nullopt with a message
// when standard input is not a terminal or the input ends.
[[nodiscard]] std::optional<Password> readPasswordFromTerminal(const std::string& command, const std::string& prompt);
// From the file when one is named, else from the terminal.
[[nodiscard]] std::optional<Password> readPassword(const std::string& command, const std::string& file,
                                                   const std::string& prompt);

}  // namespace hosts
