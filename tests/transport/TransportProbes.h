#pragma once

// Test doubles for the transport classes: each records the counts of its socket
// sends and receives (from whatever thread makes them) and can run a hook after
// each, and exposes the protected state the tests look at. Plus files made to
// measure to send; packet headers come from tests/support/PacketWire.h.

#include <fstream>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "tests/support/PacketWire.h"
#include "tests/support/TempRoot.h"
#include "transport/BlockingSocket.h"
#include "transport/NetworkController.h"

namespace testsupport {

// Records the sizes asked of Send and given by Receive, and the counts that went
// from a file (SendFromFile) or into one (ReceiveToFile) without passing through
// either.
class IoLog {
 public:
  void sent(int count) {
    std::lock_guard lock(mutex_);
    sends_.push_back(count);
  }
  void received(int count) {
    std::lock_guard lock(mutex_);
    receives_.push_back(count);
  }
  void sentFromFile(int count) {
    std::lock_guard lock(mutex_);
    fileSends_.push_back(count);
  }
  void receivedToFile(int count) {
    std::lock_guard lock(mutex_);
    fileReceives_.push_back(count);
  }
  [[nodiscard]] std::vector<int> fileSends() const {
    std::lock_guard lock(mutex_);
    return fileSends_;
  }
  [[nodiscard]] std::vector<int> fileReceives() const {
    std::lock_guard lock(mutex_);
    return fileReceives_;
  }
  [[nodiscard]] std::vector<int> sends() const {
    std::lock_guard lock(mutex_);
    return sends_;
  }
  [[nodiscard]] std::vector<int> receives() const {
    std::lock_guard lock(mutex_);
    return receives_;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<int> sends_;
  std::vector<int> receives_;
  std::vector<int> fileSends_;
  std::vector<int> fileReceives_;
};

template <typename Base>
class Probed : public Base {
 public:
  IoLog io;
  std::function<void(int asked)> afterSend;             // on the sending thread
  std::function<void(int asked, int got)> afterReceive;  // on the receiving thread

  int Send(const void* bytes, int count, int flags = 0) override {
    io.sent(count);
    const int result = Base::Send(bytes, count, flags);
    if (afterSend) afterSend(count);
    return result;
  }
  int Receive(void* bytes, int count, int flags = 0) override {
    const int result = Base::Receive(bytes, count, flags);
    io.received(result);
    if (afterReceive) afterReceive(count, result);
    return result;
  }

  int SendFromFile(int file, int count) override {
    const int result = Base::SendFromFile(file, count);
    io.sentFromFile(result);
    return result;
  }
  int ReceiveToFile(int file, int count, int* fileError = nullptr) override {
    const int result = Base::ReceiveToFile(file, count, fileError);
    io.receivedToFile(result);
    return result;
  }

  void fireClose() { this->OnClose(0); }
  [[nodiscard]] CString storedAddress() const { return this->address; }
  [[nodiscard]] int storedPort() const { return this->port; }
};

class ProbedBlockingSocket : public Probed<CBlockingSocket> {
 public:
  [[nodiscard]] BOOL isListening() const { return listening; }
};

class ProbedController : public Probed<CNetworkController> {
 public:
  // The probes run on the worker: it ends before they go.
  ~ProbedController() override { StopWorker(); }

  std::function<void()> onReceiveNotification;  // on the thread that owns the socket

 protected:
  void OnReceive(int error) override {
    CNetworkController::OnReceive(error);
    if (onReceiveNotification) onReceiveNotification();
  }
};

// A temporary folder with files made to measure.
class Files {
 public:
  Files() : folder_(makeTempFolder("brisvane-transport")) {}
  Files(const Files&) = delete;
  Files& operator=(const Files&) = delete;
  ~Files() { removeTree(folder_); }

  // A file of `size` bytes, byte i being i % 251.
  std::string make(const std::string& name, std::size_t size) const {
    const std::string path = folder_ + "/" + name;
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(i % 251);
    std::ofstream(path, std::ios::binary | std::ios::trunc).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return path;
  }
  static std::string contentOf(std::size_t size) {
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(i % 251);
    return bytes;
  }
  [[nodiscard]] std::string path(const std::string& name) const { return folder_ + "/" + name; }

 private:
  std::string folder_;
};

}  // namespace testsupport
