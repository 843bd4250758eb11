/*
 * Pushes files through a loopback connection within one process and times it. plainPush listens,
 * starts a thread running receiveFiles, and sends from the calling thread with sendFiles. No
 * message marks the last file: closing the connection does, and receiveAll tells that close,
 * falling between files, from one that cuts a header or name short. The push counts only if both
 * sides report success.
 */
#include "bench/PlainPush.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <thread>

#include "platform/sync/UniqueFd.h"

namespace bench {
namespace {

using platform::UniqueFd;

// The buffer of cp and of most copying tools.
constexpr std::size_t kChunk = std::size_t{128} << 10;

// send may take only part of the bytes, so the loop goes on from where it stopped. MSG_NOSIGNAL
// turns a closed peer into a false result instead of a SIGPIPE that would end the process.
bool sendAll(int fd, const char* bytes, std::size_t count) {
  while (count > 0) {
    const ssize_t sent = ::send(fd, bytes, count, MSG_NOSIGNAL);
    if (sent < 0 && errno == EINTR) continue;
    if (sent <= 0) return false;
    bytes += sent;
    count -= static_cast<std::size_t>(sent);
  }
  return true;
}

// 0 at the end of the stream, -1 on a fault, else count.
ssize_t receiveAll(int fd, char* bytes, std::size_t count) {
  std::size_t got = 0;
  while (got < count) {
    const ssize_t part = ::recv(fd, bytes + got, count - got, 0);
    if (part < 0 && errno == EINTR) continue;
    if (part < 0) return -1;
    // A close before the first byte is a proper end; one after 5 bytes of a header is a fault.
    if (part == 0) return got == 0 ? 0 : -1;
    got += static_cast<std::size_t>(part);
  }
  return static_cast<ssize_t>(got);
}

// Sent as raw memory, padding included, which works because both ends are the same build in the
// same process. The name's bytes follow it, then size bytes of content.
struct FileHeader {
  std::uint32_t nameLength;
  std::uint64_t size;
};

bool receiveFiles(int listener, const std::string& folder) {
  const UniqueFd connection(::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC));
  if (!connection) return false;
  std::vector<char> buffer(kChunk);
  for (;;) {
    FileHeader header{};
    const ssize_t got = receiveAll(connection.get(), reinterpret_cast<char*>(&header), sizeof header);
    if (got == 0) return true;
    // The length is checked before it sizes the string, and zero is refused.
    if (got < 0 || header.nameLength == 0 || header.nameLength > 255) return false;
    std::string name(header.nameLength, '\0');
    // Here an end of stream is a fault too, since a header promised a name. Refusing a slash keeps
    // the file directly inside folder.
    if (receiveAll(connection.get(), name.data(), name.size()) <= 0 || name.find('/') != std::string::npos) return false;
    const UniqueFd file(::open((folder + "/" + name).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
    if (!file) return false;
    for (std::uint64_t left = header.size; left > 0;) {
      // Never asks for more than the file has left, or the read would swallow the next file's
      // header. For 300,000 bytes and full reads the parts are 131,072, 131,072 and 37,856.
      const std::size_t wanted = left < kChunk ? static_cast<std::size_t>(left) : kChunk;
      const ssize_t part = ::recv(connection.get(), buffer.data(), wanted, 0);
      if (part < 0 && errno == EINTR) continue;
      if (part <= 0) return false;
      if (::write(file.get(), buffer.data(), static_cast<std::size_t>(part)) != part) return false;
      left -= static_cast<std::uint64_t>(part);
    }
  }
}

bool sendFiles(int connection, const std::vector<std::string>& files) {
  std::vector<char> buffer(kChunk);
  for (const std::string& path : files) {
    const UniqueFd file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!file) return false;
    // Only the last path component is sent, so two paths ending in the same name would land on one
    // file, the later replacing the earlier.
    const std::string name = std::filesystem::path(path).filename().string();
    // The receiver counts content by this size while the loop below sends until the end of the
    // file, so the file must not change in between.
    const FileHeader header{static_cast<std::uint32_t>(name.size()), std::filesystem::file_size(path)};
    if (!sendAll(connection, reinterpret_cast<const char*>(&header), sizeof header) ||
        !sendAll(connection, name.data(), name.size())) {
      return false;
    }
    for (;;) {
      const ssize_t got = ::read(file.get(), buffer.data(), buffer.size());
      if (got < 0 && errno == EINTR) continue;
      if (got < 0) return false;
      if (got == 0) break;
      if (!sendAll(connection, buffer.data(), static_cast<std::size_t>(got))) return false;
    }
  }
  return true;
}

}  // namespace

double plainPush(const std::vector<std::string>& files, const std::string& folder) {
  const UniqueFd listener(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  // The port stays 0, so the system picks a free one; getsockname then writes it into address,
  // which the connect below uses.
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (!listener || ::bind(listener.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(listener.get(), 1) != 0 || ::getsockname(listener.get(), reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    std::perror("plain push: listen");
    return -1;
  }
  std::atomic<bool> received{false};
  const auto start = std::chrono::steady_clock::now();
  std::thread receiver([&] { received = receiveFiles(listener.get(), folder); });
  bool sent = false;
  {
    // The inner block closes the connection before the join. The receiver needs that end of stream
    // to return, and would otherwise wait for another header.
    const UniqueFd connection(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sent = connection && ::connect(connection.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
           sendFiles(connection.get(), files);
  }
  // A failed connect would leave the receiver waiting in accept; shutting the
  // listener down ends that wait.
  if (!sent) ::shutdown(listener.get(), SHUT_RDWR);
  // Joining makes the time cover the receiver's last write, and keeps listener and received alive
  // while the thread uses them.
  receiver.join();
  const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
  // A successful send only means the system accepted the bytes, so the receiver's own result is
  // needed as well.
  return sent && received ? took.count() : -1;
}

}  // namespace bench
