#pragma once

// Sets (or, for null, unsets) an environment value for the scope, then puts back
// what was there.

#include <cstdlib>
#include <optional>
#include <string>

namespace testsupport {

// Sets an environment value, or unsets it for null.
inline void setSetting(const char* name, const char* value) {
#if defined(_WIN32)
  ::_putenv_s(name, value != nullptr ? value : "");  // an empty value unsets it there
#else
  value != nullptr ? ::setenv(name, value, 1) : ::unsetenv(name);
#endif
}

class ScopedSetting {
 public:
  ScopedSetting(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) {
      old_ = old;
    }
    setSetting(name, value);
  }
  ScopedSetting(const ScopedSetting&) = delete;
  ScopedSetting& operator=(const ScopedSetting&) = delete;
  ~ScopedSetting() { setSetting(name_.c_str(), old_ ? old_->c_str() : nullptr); }

 private:
  std::string name_;
  std::optional<std::string> old_;
};

}  // namespace testsupport
