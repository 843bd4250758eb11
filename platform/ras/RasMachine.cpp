#include "platform/ras/RasMachine.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <utility>

#include "platform/fs/MachineRoot.h"
#include "platform/ras/LineHook.h"
#include "platform/ras/PhonebookFields.h"
#include "platform/ras/SectionFile.h"
#include "platform/sync/UniqueFd.h"
#include "platform/text/CodePage.h"

namespace platform::ras {

namespace {

// Files of the service larger than this are not the service's own.
constexpr std::size_t kLongestFile = 4 << 20;

constexpr const char* kDevicesFile = "devices";
constexpr const char* kPhonebookFile = "rasphone.pbk";
constexpr const char* kLinesFile = "lines";
constexpr const char* kConnectionsFile = "connections";
constexpr const char* kServiceSection = "service";
constexpr const char* kConnectionPrefix = "connection ";

struct Names {
  Answer answer;
  const char* name;
};
constexpr Names kAnswers[] = {
    {Answer::Connected, "connected"},     {Answer::Busy, "busy"},
    {Answer::NoAnswer, "no-answer"},      {Answer::NoDialTone, "no-dialtone"},
    {Answer::AuthRefused, "auth-refused"}, {Answer::Refused, "refused"},
};

DWORD number(const Section& section, const char* key, DWORD fallback) {
  const auto value = section.get(key);
  if (!value || value->empty()) return fallback;
  char* end = nullptr;
  const unsigned long long parsed = std::strtoull(value->c_str(), &end, 10);
  if (*end != '\0' || parsed > 0xFFFFFFFFull) return fallback;
  return static_cast<DWORD>(parsed);
}

std::string text(const Section& section, const char* key) { return section.get(key).value_or(std::string()); }

bool processAlive(pid_t pid) { return pid > 0 && (::kill(pid, 0) == 0 || errno == EPERM); }

class Store {
 public:
  Store() : folder_(machineRoot() + "/ras") {}

  // Takes the machine's lock; false when the folder or the lock cannot be had.
  bool lock(bool exclusive) {
    if (!preparePrivateFolder()) return false;
    lock_.reset(::open((folder_ + "/lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (!lock_) return false;
    while (::flock(lock_.get(), exclusive ? LOCK_EX : LOCK_SH) != 0) {
      if (errno != EINTR) return false;
    }
    return true;
  }

  // The file's text; nullopt when it exists and cannot be read.
  // trusted: whether it may name hooks (a missing file names none).
  std::optional<std::string> read(const char* name, bool& trusted) const {
    trusted = true;
    // Non-blocking, so that a FIFO put in a file's place is refused, not waited on.
    UniqueFd fd(::open((folder_ + "/" + name).c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
    if (!fd) {
      if (errno == ENOENT) return std::string();
      return std::nullopt;
    }
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0) return std::nullopt;
    trusted = hookFileTrusted(info);
    if (!S_ISREG(info.st_mode) ||
        static_cast<std::size_t>(info.st_size) > kLongestFile) {
      return std::nullopt;
    }
    std::string content;
    char buffer[8192];
    for (;;) {
      const ssize_t got = ::read(fd.get(), buffer, sizeof buffer);
      if (got < 0 && errno == EINTR) continue;
      if (got < 0) return std::nullopt;
      if (got == 0) break;
      content.append(buffer, static_cast<std::size_t>(got));
      if (content.size() > kLongestFile) return std::nullopt;
    }
    return content;
  }

  bool write(const char* name, const std::string& content) const {
    const std::string path = folder_ + "/" + name;
    const std::string temporary = path + ".new";
    ::unlink(temporary.c_str());
    UniqueFd fd(::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (!fd) return false;
    std::size_t done = 0;
    while (done < content.size()) {
      const ssize_t put = ::write(fd.get(), content.data() + done, content.size() - done);
      if (put < 0 && errno == EINTR) continue;
      if (put <= 0) {
        ::unlink(temporary.c_str());
        return false;
      }
      done += static_cast<std::size_t>(put);
    }
    if (::fsync(fd.get()) != 0 || ::close(fd.release()) != 0 || ::rename(temporary.c_str(), path.c_str()) != 0) {
      ::unlink(temporary.c_str());
      return false;
    }
    return true;
  }

 private:
  // The service's folder is this user's alone, and no link planted in its place.
  bool preparePrivateFolder() const {
    if (::mkdir(folder_.c_str(), 0700) == 0) return true;
    if (errno != EEXIST) return false;
    struct stat info {};
    if (::lstat(folder_.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != ::geteuid()) return false;
    return (info.st_mode & 0077) == 0 || ::chmod(folder_.c_str(), 0700) == 0;
  }

  std::string folder_;
  UniqueFd lock_;
};

void loadDevices(const std::string& content, MachineState& state) {
  for (const auto& section : parseSections(content)) {
    if (section.name.empty()) continue;
    state.devices.push_back({section.name, text(section, "type")});
  }
}

std::string saveDevices(const MachineState& state) {
  std::vector<Section> sections;
  for (const auto& device : state.devices) {
    sections.push_back({device.name, {{"type", device.type}}});
  }
  return formatSections(sections);
}

void loadPhonebook(const std::string& content, MachineState& state) {
  for (const auto& section : parseSections(content)) {
    if (section.name.empty()) continue;
    PhonebookEntry entry;
    entry.name = section.name;
    entry.properties.dwSize = sizeof(RASENTRYA);
    readEntryFields(section, entry.properties);
    state.entries.push_back(std::move(entry));
  }
}

std::string savePhonebook(const MachineState& state) {
  std::vector<Section> sections;
  for (const auto& entry : state.entries) {
    Section section{entry.name, {}};
    writeEntryFields(entry.properties, section);
    sections.push_back(std::move(section));
  }
  return formatSections(sections);
}

void loadLines(const std::string& content, MachineState& state) {
  for (const auto& section : parseSections(content)) {
    Line line;
    line.number = section.name;
    if (line.number.empty() || !answerFromName(text(section, "answers"), line.answer)) continue;
    line.afterMs = number(section, "after", line.afterMs);
    line.user = text(section, "user");
    line.passwordCheck = text(section, "password-check");
    line.hook = text(section, "hook");
    state.lines.push_back(std::move(line));
  }
}

std::string saveLines(const MachineState& state) {
  std::vector<Section> sections;
  for (const auto& line : state.lines) {
    Section section{line.number, {{"answers", answerName(line.answer)}, {"after", std::to_string(line.afterMs)}}};
    if (!line.user.empty()) section.set("user", line.user);
    if (!line.passwordCheck.empty()) section.set("password-check", line.passwordCheck);
    if (!line.hook.empty()) section.set("hook", line.hook);
    sections.push_back(std::move(section));
  }
  return formatSections(sections);
}

void loadConnections(const std::string& content, MachineState& state) {
  const std::string prefix = kConnectionPrefix;
  for (const auto& section : parseSections(content)) {
    if (section.name == kServiceSection) {
      state.nextHandle = number(section, "next-handle", 1);
      continue;
    }
    if (section.name.compare(0, prefix.size(), prefix) != 0) continue;
    Connection connection;
    char* end = nullptr;
    const unsigned long handle = std::strtoul(section.name.c_str() + prefix.size(), &end, 10);
    if (*end != '\0' || handle == 0 || handle > 0xFFFFFFFFul) continue;
    connection.handle = static_cast<DWORD>(handle);
    connection.entry = text(section, "entry");
    connection.deviceType = text(section, "device-type");
    connection.deviceName = text(section, "device");
    connection.phoneNumber = text(section, "number");
    connection.state = static_cast<RASCONNSTATE>(number(section, "state", RASCS_OpenPort));
    connection.error = number(section, "error", 0);
    connection.owner = static_cast<pid_t>(number(section, "owner", 0));
    connection.hook = text(section, "hook");
    // A dial whose process has gone has lost its service thread: nobody walks it on.
    // A connection that is up stays up until it is hung up.
    if (connection.state != RASCS_Connected && !processAlive(connection.owner)) continue;
    state.connections.push_back(std::move(connection));
  }
  if (state.nextHandle == 0) state.nextHandle = 1;
}

std::string saveConnections(const MachineState& state) {
  std::vector<Section> sections;
  sections.push_back({kServiceSection, {{"next-handle", std::to_string(state.nextHandle)}}});
  for (const auto& connection : state.connections) {
    Section section{kConnectionPrefix + std::to_string(connection.handle),
                    {{"entry", connection.entry},
                     {"device-type", connection.deviceType},
                     {"device", connection.deviceName},
                     {"number", connection.phoneNumber},
                     {"state", std::to_string(static_cast<DWORD>(connection.state))},
                     {"error", std::to_string(connection.error)},
                     {"owner", std::to_string(connection.owner)}}};
    if (!connection.hook.empty()) section.set("hook", connection.hook);
    sections.push_back(std::move(section));
  }
  return formatSections(sections);
}

struct FileKind {
  const char* name;
  void (*load)(const std::string&, MachineState&);
  std::string (*save)(const MachineState&);
};
constexpr FileKind kFiles[] = {
    {kDevicesFile, loadDevices, saveDevices},
    {kPhonebookFile, loadPhonebook, savePhonebook},
    {kLinesFile, loadLines, saveLines},
    {kConnectionsFile, loadConnections, saveConnections},
};

DWORD transact(bool exclusive, const std::function<bool(MachineState&)>& body) {
  Store store;
  if (!store.lock(exclusive)) return ERROR_CANNOT_LOAD_PHONEBOOK;
  MachineState state;
  std::string loaded[std::size(kFiles)];
  for (std::size_t i = 0; i < std::size(kFiles); ++i) {
    bool trusted = true;
    auto content = store.read(kFiles[i].name, trusted);
    if (!content) return ERROR_CANNOT_LOAD_PHONEBOOK;
    state.hooksTrusted = state.hooksTrusted && trusted;
    kFiles[i].load(*content, state);
    // What was read as it would be written again, so a file is rewritten only when
    // the change touched it (or loading dropped something from it).
    loaded[i] = std::move(*content);
  }
  if (!body(state) || !exclusive) return 0;
  for (std::size_t i = 0; i < std::size(kFiles); ++i) {
    const std::string content = kFiles[i].save(state);
    if (content != loaded[i] && !store.write(kFiles[i].name, content)) return ERROR_CANNOT_WRITE_PHONEBOOK;
  }
  return 0;
}

}  // namespace

bool sameName(const std::string& a, const char* b) {
  return _mbsicmp(reinterpret_cast<const unsigned char*>(a.c_str()), reinterpret_cast<const unsigned char*>(b)) == 0;
}

PhonebookEntry* MachineState::findEntry(const char* name) {
  return const_cast<PhonebookEntry*>(std::as_const(*this).findEntry(name));
}

const PhonebookEntry* MachineState::findEntry(const char* name) const {
  for (const auto& entry : entries) {
    if (sameName(entry.name, name)) return &entry;
  }
  return nullptr;
}

const Device* MachineState::findDevice(const char* name) const {
  for (const auto& device : devices) {
    if (sameName(device.name, name)) return &device;
  }
  return nullptr;
}

const Line* MachineState::findLine(const std::string& number) const {
  for (const auto& line : lines) {
    if (line.number == number) return &line;
  }
  return nullptr;
}

Connection* MachineState::findConnection(DWORD handle) {
  return const_cast<Connection*>(std::as_const(*this).findConnection(handle));
}

const Connection* MachineState::findConnection(DWORD handle) const {
  for (const auto& connection : connections) {
    if (connection.handle == handle) return &connection;
  }
  return nullptr;
}

DWORD readMachine(const std::function<void(const MachineState&)>& look) {
  return transact(false, [&](MachineState& state) {
    look(state);
    return false;
  });
}

DWORD changeMachine(const std::function<bool(MachineState&)>& change) { return transact(true, change); }

const char* answerName(Answer answer) {
  for (const auto& names : kAnswers) {
    if (names.answer == answer) return names.name;
  }
  return "connected";
}

bool answerFromName(const std::string& name, Answer& answer) {
  for (const auto& names : kAnswers) {
    if (name == names.name) {
      answer = names.answer;
      return true;
    }
  }
  return false;
}

}  // namespace platform::ras
