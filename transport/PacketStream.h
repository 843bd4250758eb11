#pragma once

// Moving packet parts over a blocking socket, shared by CBlockingSocket and
// CNetworkController. Every call blocks in the socket's own blocking calls, so it
// runs on the thread making the call and dispatches that thread's messages while it
// waits (see platform/net/Socket.h).

#include <cstdint>
#include <functional>

#include "platform/fs/File.h"
#include "platform/net/Socket.h"
#include "platform/text/String.h"
#include "transport/NetworkPacket.h"
#include "transport/PacketHeader.h"

namespace brisvane {

// The size of one read of a file being sent.
inline constexpr int kFileChunkBytes = 4096;

enum class ReceiveEnd { Complete, Closed, Failed };

// Receives exactly `count` bytes, each receive asking for the bytes still missing.
// Closed: the peer closed first; Failed: a receive reported SOCKET_ERROR.
[[nodiscard]] ReceiveEnd receiveExactly(CSocket& socket, char* into, std::int32_t count);

// Sends `count` bytes, a partial send resumed at the first unsent byte; onSent
// hears each send's count. False when a send reports SOCKET_ERROR.
[[nodiscard]] bool sendAll(CSocket& socket, const char* bytes, std::int32_t count,
                           const std::function<void(int)>& onSent = {});

// Header, info block and data block of a packet in memory. 0 or 155.
[[nodiscard]] long sendPacket(CSocket& socket, const Network_Packet& packet);

// Opens a file to be sent as a data block and takes its length: 0, 141 (cannot be
// opened, or its length cannot be read), 144 (empty), 155 (too long for a block's
// 32-bit length). The file is closed again unless 0 is returned.
[[nodiscard]] long openForSending(const CString& path, CFile& file, std::int32_t& length);

// Reads up to `count` bytes of a file into `into`: the count read, 0 at its end,
// or -1 when the read fails.
using ChunkReader = std::function<long(char* into, UINT count)>;
[[nodiscard]] ChunkReader readerOf(CFile& file);

// Reads are gathered into sends of up to this many bytes, so that a large file does
// not cost one system call per read on the socket.
inline constexpr int kSendBatchBytes = 16 * kFileChunkBytes;

// Streams `length` bytes of a file in reads of up to kFileChunkBytes, never asking
// for more than is still to go, gathered into sends of up to kSendBatchBytes. 0;
// 143 when a read gives nothing (the file is empty after all, or shrank during the
// transfer: what was read goes out and the transfer ends instead of waiting) or
// fails; 155 when a send fails.
[[nodiscard]] long streamFile(CSocket& socket, const ChunkReader& read, std::int32_t length,
                              const std::function<void(int)>& onSent = {});

}  // namespace brisvane
