/*
 * Turns packets into bytes on a blocking socket and reads exact byte counts back, looping because
 * one socket call may move only part of what was asked. Small packets are gathered into one buffer
 * and leave through sendAll; larger ones send header and info first and the data block after them.
 * For a file, openForSending supplies the length that goes into the header, and sendFilePacket
 * then either reads the file into that first buffer or hands the rest to streamFile. The header is
 * committed before the body, so a body that falls short ends in an error code.
 */
#include "transport/PacketStream.h"

#include <algorithm>
#include <array>
#include <limits>
#include <vector>

#include "common/ResultCodes.h"
#include "platform/fs/FileException.h"

namespace brisvane {

ReceiveEnd receiveExactly(CSocket& socket, char* into, std::int32_t count, std::int32_t* received) {
  std::int32_t done = 0;
  if (received != nullptr) *received = 0;
  while (done < count) {
    const int got = socket.Receive(into + done, count - done, 0);
    if (got == SOCKET_ERROR) {
      return ReceiveEnd::Failed;
    }
    // Zero bytes means an orderly close by the peer. Without this exit the loop would never end,
    // since done would stop growing.
    if (got == 0) {
      return ReceiveEnd::Closed;
    }
    done += got;
    if (received != nullptr) *received = done;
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

namespace {

// The header followed by the info block, and room for `extra` bytes after them.
std::vector<char> headOf(const PacketHeader& header, const char* info, std::size_t extra) {
  const auto headerBytes = encodeHeader(header);
  // A negative length becomes 0 here; cast directly to size_t it would turn into an enormous
  // reservation.
  const auto infoLength = static_cast<std::size_t>(std::max(header.infoLength, 0));
  std::vector<char> head;
  head.reserve(headerBytes.size() + infoLength + extra);
  head.insert(head.end(), headerBytes.begin(), headerBytes.end());
  if (info != nullptr) {
    head.insert(head.end(), info, info + infoLength);
  }
  return head;
}

bool sendBytes(CSocket& socket, const std::vector<char>& bytes, const std::function<void(int)>& onSent) {
  return sendAll(socket, bytes.data(), static_cast<std::int32_t>(bytes.size()), onSent);
}

}  // namespace

long sendPacket(CSocket& socket, const Network_Packet& packet) {
  const PacketHeader header{packet.type, packet.infoLength, packet.dataLength};
  // The sum is taken in 64 bits because two 32-bit lengths can overflow. With 1000 info bytes, a
  // data block of 64536 still joins (65536 in total), while one of 64537 is sent separately.
  const bool dataJoins = packet.dataLength > 0 && packet.data != nullptr &&
                         static_cast<std::int64_t>(packet.infoLength) + packet.dataLength <= kOneSendBytes;
  std::vector<char> head = headOf(header, packet.info, dataJoins ? static_cast<std::size_t>(packet.dataLength) : 0);
  if (dataJoins) {
    head.insert(head.end(), packet.data, packet.data + packet.dataLength);
  }
  // When there is no data block, sendAll gets a count of 0 and returns true without touching the
  // socket.
  if (!sendBytes(socket, head, {}) || (!dataJoins && !sendAll(socket, packet.data, packet.dataLength))) {
    return kSendFailed;
  }
  return kOk;
}

void appendPacket(std::vector<char>& bytes, const Network_Packet& packet) {
  const auto headerBytes = encodeHeader({packet.type, packet.infoLength, packet.dataLength});
  bytes.insert(bytes.end(), headerBytes.begin(), headerBytes.end());
  if (packet.info != nullptr && packet.infoLength > 0) {
    bytes.insert(bytes.end(), packet.info, packet.info + packet.infoLength);
  }
  if (packet.data != nullptr && packet.dataLength > 0) {
    bytes.insert(bytes.end(), packet.data, packet.data + packet.dataLength);
  }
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
  // The header carries the length as a signed 32-bit number, so 2147483647 bytes is the largest
  // file that can be announced.
  if (fileLength > static_cast<ULONGLONG>(std::numeric_limits<std::int32_t>::max())) {
    file.Abort();
    return kSendFailed;
  }
  length = static_cast<std::int32_t>(fileLength);
  return kOk;
}

long sendFilePacket(CSocket& socket, const PacketHeader& header, const char* info, CFile& file,
                    const std::function<void(int)>& onSent, bool* headFailed) {
  if (headFailed != nullptr) {
    *headFailed = false;
  }
  const std::int32_t length = header.dataLength;
  const bool bodyJoins = static_cast<std::int64_t>(header.infoLength) + length <= kOneSendBytes;
  std::vector<char> head = headOf(header, info, bodyJoins ? static_cast<std::size_t>(length) : 0);
  std::size_t read = 0;
  if (bodyJoins) {
    const std::size_t headLength = head.size();
    head.resize(headLength + static_cast<std::size_t>(length));
    try {
      read = file.Read(head.data() + headLength, static_cast<UINT>(length));
    } catch (const CFileException&) {
      read = 0;
    }
    // Cuts the buffer back to what was really read, so no filler bytes go out. If 3000 of 5000
    // announced bytes were read, the header, info and those 3000 are sent and the result is
    // kNothingRead; the receiver is still owed 2000, so another packet cannot simply follow on
    // this stream.
    head.resize(headLength + read);
  }
  // onSent counts header and info bytes here as well as file bytes: with 100 info bytes and a
  // 200000-byte file its counts add up to 200112.
  if (!sendBytes(socket, head, onSent)) {
    if (headFailed != nullptr) {
      *headFailed = true;
    }
    return kSendFailed;
  }
  if (bodyJoins) {
    return read == static_cast<std::size_t>(length) ? kOk : kNothingRead;
  }
  return streamFile(socket, file, length, onSent);
}

long streamFile(CSocket& socket, CFile& file, std::int32_t length, const std::function<void(int)>& onSent) {
  const int fd = static_cast<int>(file.m_hFile);
  for (std::int32_t sent = 0; sent < length;) {
    const int count = socket.SendFromFile(fd, length - sent);
    if (count == SOCKET_ERROR) {
      return kSendFailed;
    }
    // Nothing more can be read although bytes are still owed. Leaving here keeps the loop from
    // spinning with sent unchanged.
    if (count == 0) {
      return kNothingRead;
    }
    sent += count;
    if (onSent) {
      onSent(count);
    }
  }
  return kOk;
}

}  // namespace brisvane
