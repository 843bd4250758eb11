// brisvane reg: the machine's registry for installers, setup scripts and operators,
// in the form of the Windows reg tool (reg query|add|delete KEY /v NAME ...).

#include <CLI/CLI.hpp>
#include <cctype>
#include <cstdio>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "hosts/Commands.h"
#include "platform/registry/Registry.h"

namespace hosts {
namespace {

// A key argument as parseKey splits it: the root handle goes to the API calls, the long name and
// the sub-key go to the output. An empty subKey means the root itself, which runDelete refuses.
struct KeyName {
  HKEY root;
  std::string rootName;  // the long form, as the tool prints it
  std::string subKey;    // without a trailing backslash
  [[nodiscard]] std::string display() const { return subKey.empty() ? rootName : rootName + "\\" + subKey; }
};

// The registry reports through RuntimeError so that main returns the code as it is.
[[noreturn]] void fail(const std::string& message, int code = kExitFailure) {
  // Standard error keeps the message out of a pipe that reads a query's output.
  std::cerr << message << '\n';
  throw CLI::RuntimeError(code);
}

// Both strings must end together, so a mere prefix such as "ye" does not match "yes".
bool sameIgnoringCase(const std::string& a, const char* b) {
  std::size_t i = 0;
  for (; i < a.size() && b[i] != '\0'; ++i) {
    // tolower is undefined for negative values, and a plain char above 127 may be negative, hence
    // the casts.
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  }
  return i == a.size() && b[i] == '\0';
}

KeyName parseKey(const std::string& text) {
  const std::size_t slash = text.find('\\');
  const std::string root = text.substr(0, slash);
  // Without a backslash, slash is npos and npos + 1 wraps to 0, so substr would return the root's
  // name as the sub-key.
  std::string sub = slash == std::string::npos ? std::string() : text.substr(slash + 1);
  while (!sub.empty() && sub.back() == '\\') sub.pop_back();
  if (sameIgnoringCase(root, "HKLM") || sameIgnoringCase(root, "HKEY_LOCAL_MACHINE")) {
    return {HKEY_LOCAL_MACHINE, "HKEY_LOCAL_MACHINE", sub};
  }
  if (sameIgnoringCase(root, "HKCU") || sameIgnoringCase(root, "HKEY_CURRENT_USER")) {
    return {HKEY_CURRENT_USER, "HKEY_CURRENT_USER", sub};
  }
  fail("ERROR: Invalid key name \"" + text +
           "\": it must begin with HKLM, HKCU, HKEY_LOCAL_MACHINE or HKEY_CURRENT_USER.",
       kExitUsage);
}

[[noreturn]] void failWithStatus(LSTATUS status) {
  // The cases need no break, because fail never returns.
  switch (static_cast<DWORD>(status)) {
    case ERROR_FILE_NOT_FOUND: fail("ERROR: The system was unable to find the specified registry key or value.");
    case ERROR_ACCESS_DENIED: fail("ERROR: Access is denied.");
    default: fail("ERROR: The registry failed with error " + std::to_string(status) + ".");
  }
}

// Wraps each registry call whose failure ends the command. It throws, so the code after it runs
// only on success, and an OpenedKey in scope is closed on the way out.
void check(LSTATUS status) {
  if (status != ERROR_SUCCESS) failWithStatus(status);
}

// An open key, closed when it goes.
class OpenedKey {
 public:
  OpenedKey() = default;
  // A copy would close the same handle a second time.
  OpenedKey(const OpenedKey&) = delete;
  OpenedKey& operator=(const OpenedKey&) = delete;
  ~OpenedKey() {
    if (key_ != nullptr) RegCloseKey(key_);
  }
  // For the open and create calls to fill in. Use it once per object: a second open would
  // overwrite the first handle without closing it.
  [[nodiscard]] HKEY* out() { return &key_; }
  [[nodiscard]] HKEY get() const { return key_; }

 private:
  HKEY key_ = nullptr;
};

std::string typeName(DWORD type) {
  switch (type) {
    case REG_NONE: return "REG_NONE";
    case REG_SZ: return "REG_SZ";
    case REG_EXPAND_SZ: return "REG_EXPAND_SZ";
    case REG_BINARY: return "REG_BINARY";
    case REG_DWORD: return "REG_DWORD";
    case REG_MULTI_SZ: return "REG_MULTI_SZ";
    case REG_QWORD: return "REG_QWORD";
    default:
      // A type without a name here is printed as its number in hexadecimal, so type 10 gives 0xa.
      return "0x" + [&] {
        char text[16];
        std::snprintf(text, sizeof text, "%x", type);
        return std::string(text);
      }();
  }
}

std::string hexBytes(const std::vector<BYTE>& data) {
  std::string out;
  // Two digits and the terminating NUL.
  char pair[3];
  for (const BYTE byte : data) {
    std::snprintf(pair, sizeof pair, "%02X", byte);
    out += pair;
  }
  return out;
}

std::string dataText(DWORD type, const std::vector<BYTE>& data) {
  const std::string bytes(data.begin(), data.end());
  switch (type) {
    case REG_SZ:
    // The text ends at the first NUL. If the data has none, find gives npos and substr keeps all
    // of it.
    case REG_EXPAND_SZ: return bytes.substr(0, bytes.find('\0'));
    case REG_MULTI_SZ: {
      std::string out;
      std::size_t start = 0;
      // An empty string ends the list, so the bytes a, NUL, b, NUL, NUL give a\0b.
      while (start < bytes.size() && bytes[start] != '\0') {
        // A last string without its NUL runs to the end of the data; start then passes the size
        // and the loop ends.
        const std::size_t end = std::min(bytes.find('\0', start), bytes.size());
        // The separator is the two visible characters backslash and zero, not a NUL byte.
        if (!out.empty()) out += "\\0";
        out += bytes.substr(start, end - start);
        start = end + 1;
      }
      return out;
    }
    case REG_DWORD:
    case REG_QWORD: {
      // Data whose length does not fit its type cannot be read as a number and is shown as raw
      // bytes.
      if (data.size() != (type == REG_DWORD ? 4u : 8u)) return hexBytes(data);
      unsigned long long value = 0;
      // The lowest byte is stored first, so the loop runs from the last byte down: 01 02 00 00
      // becomes 0x201.
      for (std::size_t i = data.size(); i-- > 0;) value = (value << 8) | data[i];
      char text[24];
      std::snprintf(text, sizeof text, "0x%llx", value);
      return text;
    }
    default: return hexBytes(data);
  }
}

// The name, type and data columns are what scripts split on: for a name without spaces, awk finds
// the data in its third field.
void printValue(const std::string& name, DWORD type, const std::vector<BYTE>& data) {
  std::cout << "    " << (name.empty() ? "(Default)" : name) << "    " << typeName(type) << "    "
            << dataText(type, data) << '\n';
}

// A value's type and bytes; the buffer grows if the value grows meanwhile.
std::pair<DWORD, std::vector<BYTE>> readValue(HKEY key, const char* name) {
  DWORD size = 0;
  DWORD type = 0;
  // Without a buffer the call only reports the size, and a missing value already ends the command
  // here.
  check(RegQueryValueExA(key, name, nullptr, &type, nullptr, &size));
  std::vector<BYTE> data(size);
  for (;;) {
    // The call overwrites size, so it must be set to the buffer's capacity again before each try.
    size = static_cast<DWORD>(data.size());
    const LSTATUS status = RegQueryValueExA(key, name, nullptr, &type, data.data(), &size);
    if (status == static_cast<LSTATUS>(ERROR_MORE_DATA)) {
      data.resize(size);
      continue;
    }
    check(status);
    // The value may have shrunk since its size was asked, so the buffer is cut to what was really
    // read.
    data.resize(size);
    return {type, data};
  }
}

// The value's name as stored: the caller may have written it in another case.
std::string storedName(HKEY key, const std::string& wanted) {
  std::vector<char> name(16384);
  for (DWORD index = 0;; ++index) {
    // Goes in as the buffer's capacity and comes back as the name's length, so it is reset on
    // every pass.
    DWORD length = static_cast<DWORD>(name.size());
    // Any status but success ends the search, the end of the list included. The name is only for
    // display, so falling back to the caller's spelling does no harm to the result.
    if (RegEnumValueA(key, index, name.data(), &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) {
      return wanted;
    }
    const std::string found(name.data(), length);
    if (sameIgnoringCase(found, wanted.c_str())) return found;
  }
}

void listValues(HKEY key) {
  std::vector<char> name(16384);
  std::vector<BYTE> data(1024);
  // The index moves on only after a value is printed, so a value too large for the buffer is read
  // again under the same index.
  for (DWORD index = 0;;) {
    DWORD nameLength = static_cast<DWORD>(name.size());
    DWORD size = static_cast<DWORD>(data.size());
    DWORD type = 0;
    const LSTATUS status = RegEnumValueA(key, index, name.data(), &nameLength, nullptr, &type, data.data(), &size);
    if (status == static_cast<LSTATUS>(ERROR_NO_MORE_ITEMS)) return;
    if (status == static_cast<LSTATUS>(ERROR_MORE_DATA)) {
      data.resize(size);
      continue;
    }
    check(status);
    // The buffer keeps the size of the largest value so far; only the first size bytes belong to
    // this one.
    printValue(std::string(name.data(), nameLength), type, std::vector<BYTE>(data.begin(), data.begin() + size));
    ++index;
  }
}

void listSubKeys(HKEY key, const KeyName& parent) {
  // A key name has at most 255 characters, which leaves room for the NUL.
  char name[256];
  bool first = true;
  for (DWORD index = 0;; ++index) {
    DWORD length = sizeof name;
    const LSTATUS status = RegEnumKeyExA(key, index, name, &length, nullptr, nullptr, nullptr, nullptr);
    if (status == static_cast<LSTATUS>(ERROR_NO_MORE_ITEMS)) return;
    check(status);
    // The blank line that parts sub-keys from values appears only if there is a sub-key.
    if (first) std::cout << '\n';
    first = false;
    std::cout << parent.display() << '\\' << std::string(name, length) << '\n';
  }
}

// Asks on the terminal the way the tool does; anything but yes cancels.
bool confirmed(const std::string& question) {
  std::cout << question << " (Yes/No)? " << std::flush;
  std::string answer;
  // At the end of input the answer is empty and counts as no, so a script without input must pass
  // /f to go ahead.
  if (!std::getline(std::cin, answer)) answer.clear();
  return sameIgnoringCase(answer, "yes") || sameIgnoringCase(answer, "y");
}

// Throws, so a caller never reaches the write or deletion that follows the question.
void cancelled() {
  std::cout << "The operation was cancelled.\n";
  throw CLI::RuntimeError(kExitFailure);
}

// Turns the text of /d into the bytes to store. The type must be the one given to typeCode, or the
// bytes and the stored type would disagree.
std::vector<BYTE> encodeData(const std::string& type, const std::string& text) {
  if (sameIgnoringCase(type, "REG_DWORD")) {
    std::size_t used = 0;
    unsigned long long value = 0;
    try {
      // Base 0 lets the prefix choose: 0x10 is 16, and 010 is octal, so 8.
      value = std::stoull(text, &used, 0);
    } catch (const std::exception&) {
      used = 0;
    }
    // used must cover the whole text, which refuses "12abc". The minus sign needs its own test
    // because stoull wraps negative numbers: -18446744073709551615 would come out as 1. Empty text
    // has used at 0, so front is not reached.
    if (used == 0 || used != text.size() || value > 0xFFFFFFFFull || text.front() == '-') {
      fail("ERROR: Invalid syntax: REG_DWORD data must be a number from 0 to 4294967295 (or 0x hexadecimal).",
           kExitUsage);
    }
    // Lowest byte first, as dataText reads it back: 258 is stored as 02 01 00 00.
    return {static_cast<BYTE>(value), static_cast<BYTE>(value >> 8), static_cast<BYTE>(value >> 16),
            static_cast<BYTE>(value >> 24)};
  }
  if (sameIgnoringCase(type, "REG_BINARY")) {
    // Empty text passes both tests and gives a value of no bytes.
    if (text.size() % 2 != 0 || text.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos) {
      fail("ERROR: Invalid syntax: REG_BINARY data must be pairs of hexadecimal digits.", kExitUsage);
    }
    std::vector<BYTE> bytes;
    for (std::size_t i = 0; i < text.size(); i += 2)
      bytes.push_back(static_cast<BYTE>(std::stoul(text.substr(i, 2), nullptr, 16)));
    return bytes;
  }
  std::vector<BYTE> bytes(text.begin(), text.end());
  // The terminator counts in the stored size, so "1.0" takes four bytes.
  bytes.push_back(0);  // stored with its terminator, as the tool stores text
  return bytes;
}

DWORD typeCode(const std::string& type) {
  if (sameIgnoringCase(type, "REG_DWORD")) return REG_DWORD;
  if (sameIgnoringCase(type, "REG_BINARY")) return REG_BINARY;
  if (sameIgnoringCase(type, "REG_EXPAND_SZ")) return REG_EXPAND_SZ;
  // The check on -t in addRegCommand admits four types, so only REG_SZ is left here.
  return REG_SZ;
}

// One object is filled by whichever sub-command is parsed. The optional members tell an option
// left out from one given as empty text; when both a name and /ve are given, the name wins.
struct RegArguments {
  std::string key;
  std::optional<std::string> value;
  bool defaultValue = false;
  std::optional<std::string> data;
  std::string type = "REG_SZ";
  bool force = false;
};

void runQuery(const RegArguments& args) {
  const KeyName name = parseKey(args.key);
  OpenedKey key;
  check(RegOpenKeyExA(name.root, name.subKey.c_str(), 0, KEY_READ, key.out()));
  if (args.value || args.defaultValue) {
    const std::string valueName = args.value.value_or("");
    // Read before anything is printed, so a missing value leaves standard output empty.
    const auto [type, data] = readValue(key.get(), valueName.c_str());
    std::cout << '\n' << name.display() << '\n';
    printValue(storedName(key.get(), valueName), type, data);
    std::cout << '\n';
    return;
  }
  std::cout << '\n' << name.display() << '\n';
  listValues(key.get());
  listSubKeys(key.get(), name);
  std::cout << '\n';
}

void runAdd(const RegArguments& args) {
  const KeyName name = parseKey(args.key);
  // Data without /v or /ve also counts, and sets the default value. With none of the three, only
  // the key is created.
  const bool setsValue = args.value || args.defaultValue || args.data;
  // Bad data is refused before anything is created.
  const std::vector<BYTE> bytes = setsValue ? encodeData(args.type, args.data.value_or("")) : std::vector<BYTE>();
  OpenedKey key;
  // Opens the key if it exists already and creates it otherwise. The query right serves the
  // existence test below, the set right the write.
  check(RegCreateKeyExA(name.root, name.subKey.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                        KEY_QUERY_VALUE | KEY_SET_VALUE, nullptr, key.out(), nullptr));
  if (setsValue) {
    const std::string valueName = args.value.value_or("");
    const bool exists =
        RegQueryValueExA(key.get(), valueName.c_str(), nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS;
    if (exists && !args.force &&
        !confirmed("Value " + (valueName.empty() ? std::string("(Default)") : valueName) + " exists, overwrite")) {
      cancelled();
    }
    check(RegSetValueExA(key.get(), valueName.c_str(), 0, typeCode(args.type), bytes.data(),
                         static_cast<DWORD>(bytes.size())));
  }
  std::cout << "The operation completed successfully.\n";
}

void runDelete(const RegArguments& args) {
  const KeyName name = parseKey(args.key);
  if (args.value || args.defaultValue) {
    const std::string valueName = args.value.value_or("");
    OpenedKey key;
    check(RegOpenKeyExA(name.root, name.subKey.c_str(), 0, KEY_QUERY_VALUE | KEY_SET_VALUE, key.out()));
    // Reports a missing value before the user is asked about it.
    check(RegQueryValueExA(key.get(), valueName.c_str(), nullptr, nullptr, nullptr, nullptr));
    if (!args.force &&
        !confirmed("Delete the registry value " + (valueName.empty() ? std::string("(Default)") : valueName))) {
      cancelled();
    }
    check(RegDeleteValueA(key.get(), valueName.c_str()));
  } else {
    // Without this test a bare HKLM would go on to RegDeleteTreeA with no sub-key named.
    if (name.subKey.empty()) fail("ERROR: A root key cannot be deleted.", kExitUsage);
    {
      // Opened only to prove that the key exists before the question; the block closes it again
      // before the deletion.
      OpenedKey key;
      check(RegOpenKeyExA(name.root, name.subKey.c_str(), 0, KEY_READ, key.out()));
    }
    if (!args.force && !confirmed("Permanently delete the registry key " + name.display())) cancelled();
    // Removes the key with all its values and sub-keys.
    check(RegDeleteTreeA(name.root, name.subKey.c_str()));
  }
  std::cout << "The operation completed successfully.\n";
}

// Adds what query, add and delete share: the key, /v and /ve. All three write into the same args,
// which works because a run takes only one of them.
CLI::App* addKeyCommand(CLI::App& reg, const char* name, const char* description,
                        const std::shared_ptr<RegArguments>& args) {
  CLI::App* command = reg.add_subcommand(name, description);
  command
      ->add_option("KEY", args->key,
                   "the key, as HKLM\\software\\vrenko (HKLM, HKCU, HKEY_LOCAL_MACHINE or HKEY_CURRENT_USER)")
      ->required();
  command->add_option("-v", args->value, "the value's name (written /v NAME)")->ignore_case();
  command->add_flag("--ve", args->defaultValue, "the key's default value, the one without a name (written /ve)")
      ->ignore_case();
  return command;
}

}  // namespace

void addRegCommand(CLI::App& app) {
  CLI::App* reg = app.add_subcommand("reg", "read and write this machine's registry, as the Windows reg tool does");
  // Set before the sub-commands are made: they take it from their parent.
  reg->allow_windows_style_options();
  reg->require_subcommand(1);
  reg->footer(
      "Options are written the tool's way, /v NAME, or as -v NAME. Examples:\n"
      "  brisvane reg add HKLM\\software\\vrenko /v version /d 1.0 /f\n"
      "  brisvane reg query HKLM\\software\\vrenko /v version | awk '/version/ {print $3}'\n"
      "  brisvane reg delete HKLM\\software\\vrenko /v version /f\n"
      "A missing key or value ends with status 1 and a message on standard error.\n" +
      exitStatusHelp(kUsedByOther));
  auto args = std::make_shared<RegArguments>();

  CLI::App* query = addKeyCommand(*reg, "query", "print a key's values and sub-keys, or one value (/v NAME)", args);
  query->callback([args] { runQuery(*args); });

  CLI::App* add = addKeyCommand(*reg, "add", "create a key, and set a value of it (/v NAME /d DATA)", args);
  add->add_option("-d", args->data, "the value's data: text, a number for REG_DWORD, hexadecimal for REG_BINARY")
      ->ignore_case();
  add->add_option("-t", args->type, "the value's type (REG_SZ when not given)")
      ->ignore_case()
      ->check(CLI::IsMember({"REG_SZ", "REG_EXPAND_SZ", "REG_DWORD", "REG_BINARY"}, CLI::ignore_case));
  add->add_flag("-f", args->force, "overwrite an existing value without asking")->ignore_case();
  add->callback([args] { runAdd(*args); });

  CLI::App* remove = addKeyCommand(*reg, "delete", "delete a key with all below it, or one value (/v NAME)", args);
  remove->add_flag("-f", args->force, "delete without asking")->ignore_case();
  remove->callback([args] { runDelete(*args); });
}

}  // namespace hosts
