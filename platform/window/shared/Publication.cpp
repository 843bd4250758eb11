/*
 * Converts a window record to file bytes and back, and handles the file and folder that hold it.
 * Writing runs from serialize through a temporary file to a rename; reading checks the opened
 * file, then passes its bytes to parse. The text is a magic line, a line of space-separated fields
 * ending in the endpoint, then the title up to the end of the file. No state is shared between
 * calls, but the folder has to exist before a record is written.
 */
#include "platform/window/shared/Publication.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <vector>

#include "platform/sync/UniqueFd.h"

namespace platform {
namespace {

constexpr std::string_view kMagic = "brisvane-window 1\n";

// The number must fill the whole token: "12" passes, "12x" stops early and fails, as do an empty
// token and a value too large for `Number`.
template <typename Number>
bool parseNumber(std::string_view token, Number& out, int base = 10) {
  const auto [ptr, error] = std::from_chars(token.data(), token.data() + token.size(), out, base);
  return error == std::errc() && ptr == token.data() + token.size() && !token.empty();
}

// Cuts the text up to the first space off `line`, and the space with it: "7 99 a" gives "7" and
// leaves "99 a". With no space left the rest is the token, and later calls give empty tokens,
// which parseNumber refuses.
std::string_view nextToken(std::string_view& line) {
  const std::size_t end = std::min(line.find(' '), line.size());
  const std::string_view token = line.substr(0, end);
  line.remove_prefix(end < line.size() ? end + 1 : end);
  return token;
}

bool writeAll(int fd, std::string_view data) {
  while (!data.empty()) {
    const ssize_t put = ::write(fd, data.data(), data.size());
    if (put < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data.remove_prefix(static_cast<std::size_t>(put));
  }
  return true;
}

}  // namespace

std::string Publication::fileName() const {
  char text[64];
  // Process 12 with window 0x1f gives "12-1f.window". The finder compares this name with the
  // file's real one, so both must come from here.
  std::snprintf(text, sizeof text, "%d-%llx", static_cast<int>(owner.pid), static_cast<unsigned long long>(window));
  return std::string(text) + std::string(kSuffix);
}

// Field order and number bases must match parse: the window is hexadecimal, the rest decimal.
std::string Publication::serialize() const {
  char numbers[128];
  std::snprintf(numbers, sizeof numbers, "%d %llu %u %llx ", static_cast<int>(owner.pid),
                static_cast<unsigned long long>(owner.startTime), static_cast<unsigned>(threadId),
                static_cast<unsigned long long>(window));
  std::string text(kMagic);
  text += numbers;
  text += endpoint;
  text += '\n';
  text += title;  // the rest of the file, whatever bytes it holds
  return text;
}

std::optional<Publication> Publication::parse(std::string_view text) {
  if (text.size() > kMaxSize || text.substr(0, kMagic.size()) != kMagic) return std::nullopt;
  text.remove_prefix(kMagic.size());
  const std::size_t newline = text.find('\n');
  if (newline == std::string_view::npos) return std::nullopt;
  std::string_view line = text.substr(0, newline);
  Publication publication;
  int pid = 0;
  if (!parseNumber(nextToken(line), pid) || pid <= 0) return std::nullopt;
  publication.owner.pid = pid;
  if (!parseNumber(nextToken(line), publication.owner.startTime)) return std::nullopt;
  if (!parseNumber(nextToken(line), publication.threadId)) return std::nullopt;
  if (!parseNumber(nextToken(line), publication.window, 16)) return std::nullopt;
  // What is left after four tokens is the endpoint. It must be a bare name because the finder and
  // the proxy append it to the folder path, and the finder may unlink the result.
  if (!isBareFileName(line)) return std::nullopt;
  publication.endpoint = std::string(line);
  publication.title = std::string(text.substr(newline + 1));
  return publication;
}

bool isBareFileName(std::string_view name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos &&
         name.find('\0') == std::string_view::npos && name.size() < 200;
}

bool writePublication(const std::string& folder, const Publication& publication) {
  const std::string path = folder + "/" + publication.fileName();
  const std::string temporary = path + ".tmp";
  {
    // The inner scope closes the descriptor before the rename. O_NOFOLLOW makes the open fail if
    // the temporary name is a symbolic link.
    UniqueFd fd(::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (!fd || !writeAll(fd.get(), publication.serialize())) {
      ::unlink(temporary.c_str());
      return false;
    }
  }
  if (::rename(temporary.c_str(), path.c_str()) != 0) {
    ::unlink(temporary.c_str());
    return false;
  }
  return true;
}

std::optional<Publication> readPublication(const std::string& path) {
  // O_NONBLOCK keeps the open from waiting on a FIFO; the fstat below then refuses whatever is not
  // a regular file.
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
  if (!fd) return std::nullopt;
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode) ||
      static_cast<std::size_t>(info.st_size) > Publication::kMaxSize) {
    return std::nullopt;
  }
  // One byte above the limit, 65537, so a file that grew after the fstat is seen as too large by
  // parse instead of being cut to a valid size.
  std::vector<char> buffer(Publication::kMaxSize + 1);
  std::size_t size = 0;
  while (size < buffer.size()) {
    const ssize_t got = ::read(fd.get(), buffer.data() + size, buffer.size() - size);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    size += static_cast<std::size_t>(got);
  }
  return Publication::parse(std::string_view(buffer.data(), size));
}

bool preparePrivateFolder(const std::string& folder) {
  if (::mkdir(folder.c_str(), 0700) == 0) return true;
  if (errno != EEXIST) return false;
  struct stat info {};
  // lstat does not follow links, so a symbolic link to a folder is refused too.
  if (::lstat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != ::geteuid()) return false;
  // Mode 0755 leaves 055 under the mask and is tightened; 0700 leaves 0 and is kept.
  if ((info.st_mode & 0077) != 0 && ::chmod(folder.c_str(), 0700) != 0) return false;
  return true;
}

}  // namespace platform
