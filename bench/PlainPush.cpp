/*
 * Sends files over a loopback connection from the calling thread to a receiver thread and measures
 * elapsed time and each thread's processor time. The stream is a run of header, name and body, one
 * after the other, and closing the connection between two files is its normal end. Both sides must
 * therefore agree on the exact body length, since nothing else separates a body from the next
 * header. The method picks the body's path on both sides; headers and names go through user space
 * either way. Faults travel up as false and come out of push as negative seconds.
 */
#include "bench/PlainPush.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/sendfile.h>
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
// The pipe between socket and file holds this much (the system's largest pipe for
// a user without privileges).
constexpr std::size_t kSpliceChunk = std::size_t{1} << 20;

// Sends the whole range, however the socket splits it. MSG_NOSIGNAL turns a connection the
// receiver has closed into an error return; otherwise SIGPIPE would end the process.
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
    // An end before the first byte is a clean end; one after, say, 5 bytes of a header is a fault.
    if (part == 0) return got == 0 ? 0 : -1;
    got += static_cast<std::size_t>(part);
  }
  return static_cast<ssize_t>(got);
}

// Goes over the wire as it lies in memory, padding and byte order included. That works because
// both ends are threads of one process.
struct FileHeader {
  std::uint32_t nameLength;
  std::uint64_t size;
};

// The processor time of the calling thread so far, user and system, in seconds.
double threadProcessorSeconds() {
  rusage usage{};
  ::getrusage(RUSAGE_THREAD, &usage);
  auto seconds = [](const timeval& time) { return static_cast<double>(time.tv_sec) + static_cast<double>(time.tv_usec) / 1e6; };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// Never asks for more than is left of the body, or it would swallow the next header. A 300 KiB
// body takes at least three reads: 128, 128 and 44 KiB. A size of 0 leaves an empty file, and a
// short write counts as a fault.
bool copyBody(int connection, int file, std::uint64_t size, std::vector<char>& buffer) {
  for (std::uint64_t left = size; left > 0;) {
    const std::size_t wanted = left < buffer.size() ? static_cast<std::size_t>(left) : buffer.size();
    const ssize_t part = ::recv(connection, buffer.data(), wanted, 0);
    if (part < 0 && errno == EINTR) continue;
    if (part <= 0) return false;
    if (::write(file, buffer.data(), static_cast<std::size_t>(part)) != part) return false;
    left -= static_cast<std::uint64_t>(part);
  }
  return true;
}

// From the socket into the pipe and from the pipe into the file: the bytes never
// reach user space.
bool spliceBody(int connection, int file, std::uint64_t size, const int pipe[2]) {
  for (std::uint64_t left = size; left > 0;) {
    const std::size_t wanted = left < kSpliceChunk ? static_cast<std::size_t>(left) : kSpliceChunk;
    const ssize_t moved = ::splice(connection, nullptr, pipe[1], nullptr, wanted, SPLICE_F_MOVE | SPLICE_F_MORE);
    if (moved < 0 && errno == EINTR) continue;
    if (moved <= 0) return false;
    // Empties the pipe before the next fill. This thread is both its writer and its reader, so
    // filling a full pipe would wait forever, and leftover bytes would end up in the next file.
    for (ssize_t drained = 0; drained < moved;) {
      const ssize_t out = ::splice(pipe[0], nullptr, file, nullptr, static_cast<std::size_t>(moved - drained),
                                   SPLICE_F_MOVE | SPLICE_F_MORE);
      if (out < 0 && errno == EINTR) continue;
      if (out <= 0) return false;
      drained += out;
    }
    left -= static_cast<std::uint64_t>(moved);
  }
  return true;
}

// Serves one connection until the sender closes it. True means it ended between two files, false
// that something failed, with a partly written file possibly left in the folder.
bool receiveFiles(int listener, const std::string& folder, PushMethod method) {
  const UniqueFd connection(::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC));
  if (!connection) return false;
  std::vector<char> buffer(kChunk);
  int pipe[2] = {-1, -1};
  // The pipe is made once and serves every file. If it cannot be enlarged the copy still works,
  // since spliceBody counts what each call really moved.
  if (method == PushMethod::ZeroCopy) {
    if (::pipe2(pipe, O_CLOEXEC) != 0) return false;
    ::fcntl(pipe[1], F_SETPIPE_SZ, static_cast<int>(kSpliceChunk));
  }
  const UniqueFd pipeRead(pipe[0]);
  const UniqueFd pipeWrite(pipe[1]);
  for (;;) {
    FileHeader header{};
    const ssize_t got = receiveAll(connection.get(), reinterpret_cast<char*>(&header), sizeof header);
    if (got == 0) return true;
    // Checked before the name is allocated. A length of 0 would also make receiveAll return 0,
    // which reads as an end of stream.
    if (got < 0 || header.nameLength == 0 || header.nameLength > 255) return false;
    std::string name(header.nameLength, '\0');
    if (receiveAll(connection.get(), name.data(), name.size()) <= 0 || name.find('/') != std::string::npos) return false;
    // An existing file of that name is emptied first, so of two sources with the same file name
    // only the later one remains.
    const UniqueFd file(::open((folder + "/" + name).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
    if (!file) return false;
    const bool copied = method == PushMethod::ZeroCopy ? spliceBody(connection.get(), file.get(), header.size, pipe)
                                                      : copyBody(connection.get(), file.get(), header.size, buffer);
    if (!copied) return false;
  }
}

// The file must not change during the push: the receiver takes exactly size bytes as the body,
// while the plain path sends up to the end of the file.
bool sendBody(int connection, int file, std::uint64_t size, PushMethod method, std::vector<char>& buffer) {
  if (method == PushMethod::ZeroCopy) {
    off_t offset = 0;
    // One sendfile call may move less than asked, so the loop goes on from offset, which the call
    // advances. A return of 0 means the file ended before size bytes.
    for (std::uint64_t left = size; left > 0;) {
      const ssize_t sent = ::sendfile(connection, file, &offset, static_cast<std::size_t>(left));
      if (sent < 0 && errno == EINTR) continue;
      if (sent <= 0) return false;
      left -= static_cast<std::uint64_t>(sent);
    }
    return true;
  }
  for (;;) {
    const ssize_t got = ::read(file, buffer.data(), buffer.size());
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return false;
    if (got == 0) return true;
    if (!sendAll(connection, buffer.data(), static_cast<std::size_t>(got))) return false;
  }
}

// Writes header, name and body in the order receiveFiles reads them. Only the last part of each
// path is sent, so the folders of the sources are not rebuilt.
bool sendFiles(int connection, const std::vector<std::string>& files, PushMethod method) {
  std::vector<char> buffer(kChunk);
  for (const std::string& path : files) {
    const UniqueFd file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!file) return false;
    const std::string name = std::filesystem::path(path).filename().string();
    const FileHeader header{static_cast<std::uint32_t>(name.size()), std::filesystem::file_size(path)};
    if (!sendAll(connection, reinterpret_cast<const char*>(&header), sizeof header) ||
        !sendAll(connection, name.data(), name.size()) || !sendBody(connection, file.get(), header.size, method, buffer)) {
      return false;
    }
  }
  return true;
}

}  // namespace

PushOutcome push(const std::vector<std::string>& files, const std::string& folder, PushMethod method) {
  const UniqueFd listener(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  // The port is 0 at the bind, so the system picks a free one, and getsockname writes it into
  // address for the connect below. Listening before the thread starts lets the connect succeed
  // even if accept comes later.
  if (!listener || ::bind(listener.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(listener.get(), 1) != 0 || ::getsockname(listener.get(), reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    std::perror("plain push: listen");
    return {};
  }
  PushOutcome outcome;
  std::atomic<bool> received{false};
  const auto start = std::chrono::steady_clock::now();
  // Uses this function's locals by reference, so the join must come before any return. The
  // processor time is taken inside the thread because the counter covers the calling thread alone.
  std::thread receiver([&] {
    const double before = threadProcessorSeconds();
    received = receiveFiles(listener.get(), folder, method);
    outcome.receiverProcessor = threadProcessorSeconds() - before;
  });
  const double before = threadProcessorSeconds();
  bool sent = false;
  {
    // The inner scope closes the connection before the join; the receiver waits for that end of
    // stream and would otherwise never finish.
    const UniqueFd connection(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sent = connection && ::connect(connection.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
           sendFiles(connection.get(), files, method);
  }
  outcome.senderProcessor = threadProcessorSeconds() - before;
  // A failed connect would leave the receiver waiting in accept; shutting the
  // listener down ends that wait.
  if (!sent) ::shutdown(listener.get(), SHUT_RDWR);
  receiver.join();
  // Read after the join, so the receiver's last write is included. Nothing is synced, so the data
  // may still be in the page cache.
  const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
  // Both results are needed: the sender can finish into the socket buffers while the receiver
  // fails to write.
  outcome.seconds = sent && received ? took.count() : -1;
  return outcome;
}

}  // namespace bench
