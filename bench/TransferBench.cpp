// The packet transfer against plain TCP: a 1 GiB file sent as one packet with
// CBlockingSocket::SendFile to a CBlockingSocket::FetchToData peer over loopback,
// and the same bytes read from the same file and sent with plain send(2) to a plain
// recv(2) loop into a buffer of the same size, in the same run. Prints each round,
// the medians and their ratio (the goal is at least 0.8).
//
// BRISVANE_BENCH_ROUNDS sets the number of rounds (default 5); BRISVANE_BENCH_MIB
// the size (default 1024).

#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "common/ResultCodes.h"
#include "platform/sync/UniqueFd.h"
#include "protocol/WireLimits.h"
#include "transport/BlockingSocket.h"

namespace {

using Clock = std::chrono::steady_clock;
using platform::UniqueFd;

constexpr std::size_t kPlainChunk = 64 * 1024;

std::size_t setting(const char* name, std::size_t fallback) {
  const char* text = std::getenv(name);
  if (text == nullptr || *text == '\0') return fallback;
  const long long value = std::atoll(text);
  return value > 0 ? static_cast<std::size_t>(value) : fallback;
}

[[noreturn]] void die(const char* what) {
  std::perror(what);
  std::exit(1);
}

// A file of `size` bytes in a fresh folder; removed with the object.
class BenchFile {
 public:
  explicit BenchFile(std::size_t size) {
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/brisvane-bench-XXXXXX";
    std::vector<char> folder(pattern.begin(), pattern.end());
    folder.push_back('\0');
    if (::mkdtemp(folder.data()) == nullptr) die("mkdtemp");
    folder_ = folder.data();
    path_ = folder_ + "/payload.bin";
    const UniqueFd fd(::open(path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
    if (!fd) die("open");
    std::vector<char> block(1 << 20);
    for (std::size_t i = 0; i < block.size(); ++i) block[i] = static_cast<char>(i * 7 + 3);
    for (std::size_t written = 0; written < size;) {
      const std::size_t count = std::min(block.size(), size - written);
      if (::write(fd.get(), block.data(), count) != static_cast<ssize_t>(count)) die("write");
      written += count;
    }
  }
  BenchFile(const BenchFile&) = delete;
  BenchFile& operator=(const BenchFile&) = delete;
  ~BenchFile() {
    ::unlink(path_.c_str());
    ::rmdir(folder_.c_str());
  }
  [[nodiscard]] const std::string& path() const { return path_; }

 private:
  std::string folder_;
  std::string path_;
};

// Seconds for the library: from SendFile's start until the peer's FetchToData holds
// the whole packet.
double libraryRound(const std::string& path, std::size_t size) {
  std::promise<UINT> listening;
  auto port = listening.get_future();
  Clock::time_point received;
  std::thread receiver([&] {
    CBlockingSocket listener;
    if (listener.BeginListen(0) != brisvane::kOk) die("BeginListen");
    CString address;
    UINT bound = 0;
    listener.GetSockName(address, bound);
    listening.set_value(bound);
    CBlockingSocket connection;
    if (!listener.Accept(connection)) die("Accept");
    Network_Packet packet{};
    const long result = connection.FetchToData(&packet);
    received = Clock::now();
    if (result != brisvane::kOk || static_cast<std::size_t>(packet.dataLength) != size) {
      std::fprintf(stderr, "FetchToData gave %ld with %d bytes\n", result, packet.dataLength);
      std::exit(1);
    }
    CBlockingSocket::FreePacketMem(&packet);
  });
  CBlockingSocket sender;
  if (sender.ConnectTo("127.0.0.1", static_cast<int>(port.get())) != brisvane::kOk) die("ConnectTo");
  Network_Packet packet{};
  packet.type = 102;
  const auto start = Clock::now();
  const long sent = sender.SendFile(&packet, path.c_str());
  receiver.join();
  if (sent != brisvane::kOk) {
    std::fprintf(stderr, "SendFile gave %ld\n", sent);
    std::exit(1);
  }
  return std::chrono::duration<double>(received - start).count();
}

// Seconds for plain TCP doing the same work: read the file and send it; receive it
// into one buffer of its size.
double plainRound(const std::string& path, std::size_t size) {
  const UniqueFd listener(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (::bind(listener.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(listener.get(), 1) != 0 ||
      ::getsockname(listener.get(), reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    die("plain listen");
  }
  Clock::time_point received;
  std::thread receiver([&] {
    const UniqueFd connection(::accept4(listener.get(), nullptr, nullptr, SOCK_CLOEXEC));
    if (!connection) die("accept");
    const std::unique_ptr<char[]> buffer(new char[size]);
    for (std::size_t got = 0; got < size;) {
      const ssize_t count = ::recv(connection.get(), buffer.get() + got, size - got, 0);
      if (count <= 0) die("recv");
      got += static_cast<std::size_t>(count);
    }
    received = Clock::now();
  });
  const UniqueFd sender(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (::connect(sender.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) die("connect");
  const UniqueFd file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!file) die("open payload");
  std::vector<char> chunk(kPlainChunk);
  const auto start = Clock::now();
  for (;;) {
    const ssize_t count = ::read(file.get(), chunk.data(), chunk.size());
    if (count < 0) die("read");
    if (count == 0) break;
    for (ssize_t sent = 0; sent < count;) {
      const ssize_t done =
          ::send(sender.get(), chunk.data() + sent, static_cast<std::size_t>(count - sent), MSG_NOSIGNAL);
      if (done < 0) die("send");
      sent += done;
    }
  }
  receiver.join();
  return std::chrono::duration<double>(received - start).count();
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t middle = values.size() / 2;
  return values.size() % 2 == 1 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

}  // namespace

int main() {
  const std::size_t rounds = setting("BRISVANE_BENCH_ROUNDS", 5);
  const std::size_t size = setting("BRISVANE_BENCH_MIB", 1024) << 20;
  if (size > static_cast<std::size_t>(brisvane::maxDataBytes())) {
    std::fprintf(stderr, "a packet's data block is limited to %d bytes\n", brisvane::maxDataBytes());
    return 1;
  }
  const BenchFile file(size);
  const double mib = static_cast<double>(size) / (1 << 20);
  std::printf("transfer: %.0f MiB as one packet over loopback, %zu rounds\n", mib, rounds);
  std::vector<double> library;
  std::vector<double> plain;
  for (std::size_t round = 0; round < rounds; ++round) {
    // Alternate the order so that neither always runs on a warmer machine.
    if (round % 2 == 0) {
      library.push_back(libraryRound(file.path(), size));
      plain.push_back(plainRound(file.path(), size));
    } else {
      plain.push_back(plainRound(file.path(), size));
      library.push_back(libraryRound(file.path(), size));
    }
    std::printf("  round %zu: SendFile/FetchToData %7.1f MiB/s   plain TCP %7.1f MiB/s\n", round + 1,
                mib / library.back(), mib / plain.back());
  }
  const double libraryRate = mib / median(library);
  const double plainRate = mib / median(plain);
  std::printf("transfer median: SendFile/FetchToData %.1f MiB/s, plain TCP %.1f MiB/s, ratio %.2f (goal >= 0.80)\n",
              libraryRate, plainRate, libraryRate / plainRate);
  return 0;
}
