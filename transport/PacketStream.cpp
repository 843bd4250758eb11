#include "transport/PacketStream.h"

#include <algorithm>
#include <array>
#include <limits>
#include <memory>

#include "common/ResultCodes.h"
#include "platform/fs/FileException.h"

namespace brisvane {

ReceiveEnd receiveExactly(CSocket& socket, char* into, std::int32_t count) {
  std::int32_t received = 0;
  while (received < count) {
    const int got = socket.Receive(into + received, count - received, 0);
    if (got == SOCKET_ERROR) {
      return ReceiveEnd::Failed;
    }
    if (got == 0) {
      return ReceiveEnd::Closed;
    }
    received += got;
  }
  return ReceiveEnd::Complete;
}

bool sendAll(CSocket& socket, const char* bytes, std::int32_t count, const std::function<void(int)>& onSent) {
  std::int32_t sent = 0;
  while (sent < count) {
    const int done = socket.Send(bytes + sent, count - sent, 0);
    if (done == SOCKET_ERROR) {
      return false;
    }
    sent += done;
    if (onSent) {
      onSent(done);
    }
  }
  return true;
}

long sendPacket(CSocket& socket, const Network_Packet& packet) {
  const auto header = encodeHeader({packet.type, packet.infoLength, packet.dataLength});
  if (!sendAll(socket, header.data(), kPacketHeaderBytes) || !sendAll(socket, packet.info, packet.infoLength) ||
      !sendAll(socket, packet.data, packet.dataLength)) {
    return kSendFailed;
  }
  return kOk;
}

long openForSending(const CString& path, CFile& file, std::int32_t& length) {
  if (!file.Open(path, CFile::modeRead | CFile::shareDenyNone)) {
    return kFileNotOpened;
  }
  ULONGLONG fileLength = 0;
  try {
    fileLength = file.GetLength();
  } catch (const CFileException&) {
    file.Abort();
    return kFileNotOpened;
  }
  if (fileLength == 0) {
    file.Abort();
    return kEmptyFile;
  }
  if (fileLength > static_cast<ULONGLONG>(std::numeric_limits<std::int32_t>::max())) {
    file.Abort();
    return kSendFailed;
  }
  length = static_cast<std::int32_t>(fileLength);
  return kOk;
}

ChunkReader readerOf(CFile& file) {
  return [&file](char* into, UINT count) -> long {
    try {
      return static_cast<long>(file.Read(into, count));
    } catch (const CFileException&) {
      return -1;
    }
  };
}

long streamFile(CSocket& socket, const ChunkReader& read, std::int32_t length, const std::function<void(int)>& onSent) {
  const auto batch = std::make_unique_for_overwrite<char[]>(kSendBatchBytes);
  std::int32_t sent = 0;
  while (sent < length) {
    int gathered = 0;
    long result = kOk;
    while (gathered < kSendBatchBytes && sent + gathered < length) {
      const auto wanted =
          static_cast<UINT>(std::min({kFileChunkBytes, kSendBatchBytes - gathered, length - sent - gathered}));
      const long got = read(batch.get() + gathered, wanted);
      if (got <= 0) {
        result = kNothingRead;
        break;
      }
      gathered += static_cast<int>(got);
    }
    if (gathered > 0 && !sendAll(socket, batch.get(), gathered, onSent)) {
      return kSendFailed;
    }
    if (result != kOk) {
      return result;
    }
    sent += gathered;
  }
  return kOk;
}

}  // namespace brisvane
