// CAsyncSocket's file calls: a file's bytes sent with sendfile(2), and received bytes
// spliced from the socket through the socket's pipe into a file.

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/sendfile.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/net/AsyncSocket.h"
#include "platform/net/FileReceiveWay.h"
#include "platform/posix/net/SocketErrors.h"
#include "platform/posix/net/SplicePipe.h"

namespace {

// The piece of a file that is copied where it cannot be moved inside the kernel.
constexpr int kCopyBytes = 64 << 10;
// The buffer of a socket that copies received bytes into files (as cp's, doubled:
// fewer rounds for the same caches).
constexpr std::size_t kReceiveCopyBytes = std::size_t{256} << 10;

// A file that the kernel cannot move into a socket (or a socket into): sendfile and
// splice refuse it with these, before anything has moved.
bool cannotMove(int error) { return error == EINVAL || error == ENOSYS || error == EOPNOTSUPP; }

bool socketCallRefused(SOCKET socket, int fileDescriptor, int count) {
  if (socket == INVALID_SOCKET) {
    WSASetLastError(WSAENOTSOCK);
    return true;
  }
  if (fileDescriptor < 0 || count < 0) {
    WSASetLastError(WSAEINVAL);
    return true;
  }
  return false;
}

// sendfile(2) has no MSG_NOSIGNAL: sending to a peer that has gone raises SIGPIPE,
// which ends a process by default. The signal is held back for the call, and one
// that the call raised is taken again before the thread's mask is put back.
class PipeSignalHeld {
 public:
  PipeSignalHeld() {
    sigemptyset(&pipe_);
    sigaddset(&pipe_, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe_, &saved_);
  }
  PipeSignalHeld(const PipeSignalHeld&) = delete;
  PipeSignalHeld& operator=(const PipeSignalHeld&) = delete;
  ~PipeSignalHeld() { pthread_sigmask(SIG_SETMASK, &saved_, nullptr); }

  void takeRaised() {
    const timespec none{};
    (void)sigtimedwait(&pipe_, nullptr, &none);
  }

 private:
  sigset_t pipe_{};
  sigset_t saved_{};
};

}  // namespace

int CAsyncSocket::SendFromFile(int fileDescriptor, int nCount) {
  if (socketCallRefused(m_hSocket, fileDescriptor, nCount)) {
    return SOCKET_ERROR;
  }
  if (nCount == 0) {
    return 0;
  }
  ssize_t sent = 0;
  int error = 0;
  {
    PipeSignalHeld held;
    sent = ::sendfile(static_cast<int>(m_hSocket), fileDescriptor, nullptr, static_cast<std::size_t>(nCount));
    error = errno;
    // Also a call that sent part of the count raises it when the rest found the
    // connection gone.
    held.takeRaised();
  }
  if (sent >= 0) {
    return static_cast<int>(sent);
  }
  if (cannotMove(error)) {
    return copyFromFile(fileDescriptor, nCount);
  }
  if (error == EIO) {
    return 0;  // the file cannot be read: it gives no more bytes
  }
  if (error == EAGAIN || error == EWOULDBLOCK) {
    rearm(FD_WRITE);
  }
  WSASetLastError(error == EPIPE ? brokenPipeError() : platform::wsaErrorFromErrno(error));
  return SOCKET_ERROR;
}

int CAsyncSocket::copyFromFile(int fileDescriptor, int nCount) {
  std::vector<char> buffer(static_cast<std::size_t>(std::min(nCount, kCopyBytes)));
  const ssize_t got = ::read(fileDescriptor, buffer.data(), buffer.size());
  if (got <= 0) {
    return 0;
  }
  const int sent = Send(buffer.data(), static_cast<int>(got));
  // The file's position goes back to the first byte that did not go.
  const ssize_t unsent = sent == SOCKET_ERROR ? got : got - sent;
  if (unsent > 0) {
    const int error = WSAGetLastError();
    (void)::lseek(fileDescriptor, -static_cast<off_t>(unsent), SEEK_CUR);
    WSASetLastError(error);
  }
  return sent;
}

int CAsyncSocket::ReceiveToFile(int fileDescriptor, int nCount, int* fileError) {
  if (fileError != nullptr) {
    *fileError = 0;
  }
  if (socketCallRefused(m_hSocket, fileDescriptor, nCount)) {
    return SOCKET_ERROR;
  }
  const platform::FileReceivePlan plan = platform::planFileReceive(static_cast<std::size_t>(nCount));
  const std::int64_t start = plan.timed ? platform::threadProcessorNanoseconds() : 0;
  const int result = plan.way == platform::FileReceiveWay::Move ? moveToFile(fileDescriptor, nCount, fileError)
                                                                 : copyToFile(fileDescriptor, nCount, fileError);
  if (plan.timed && result > 0) {
    platform::noteFileReceive(plan.way, static_cast<std::size_t>(result), platform::threadProcessorNanoseconds() - start);
  }
  return result;
}

int CAsyncSocket::moveToFile(int fileDescriptor, int nCount, int* fileError) {
  if (!splicePipe_) {
    if (auto made = platform::SplicePipe::make()) {
      splicePipe_ = std::make_unique<platform::SplicePipe>(std::move(*made));
    } else {
      return copyToFile(fileDescriptor, nCount, fileError);
    }
  }
  const ssize_t got = ::splice(static_cast<int>(m_hSocket), nullptr, splicePipe_->writeEnd(), nullptr,
                               static_cast<std::size_t>(nCount), SPLICE_F_MOVE | SPLICE_F_NONBLOCK);
  const int error = errno;
  if (got < 0 && cannotMove(error)) {
    return copyToFile(fileDescriptor, nCount, fileError);
  }
  const int result = finishReceive(got, error, nCount, FD_READ);
  if (result > 0) {
    const int failed = splicePipe_->drainInto(fileDescriptor, static_cast<std::size_t>(result));
    if (fileError != nullptr) {
      *fileError = failed;
    }
  }
  return result;
}

int CAsyncSocket::copyToFile(int fileDescriptor, int nCount, int* fileError) {
  // The socket's buffer, kept: a copying socket receives into it over and over.
  if (!copyBuffer_) {
    copyBuffer_ = std::make_unique_for_overwrite<char[]>(kReceiveCopyBytes);
  }
  char* const buffer = copyBuffer_.get();
  const ssize_t got = ::recv(static_cast<int>(m_hSocket), buffer, std::min<std::size_t>(static_cast<std::size_t>(nCount), kReceiveCopyBytes), 0);
  const int result = finishReceive(got, errno, nCount, FD_READ);
  for (int written = 0; written < result;) {
    const ssize_t put = ::write(fileDescriptor, buffer + written, static_cast<std::size_t>(result - written));
    if (put < 0 && errno == EINTR) {
      continue;
    }
    if (put <= 0) {
      if (fileError != nullptr) {
        *fileError = put == 0 ? ENOSPC : errno;
      }
      break;
    }
    written += static_cast<int>(put);
  }
  return result;
}
