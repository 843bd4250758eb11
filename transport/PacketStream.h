#pragma once

// Moving packet parts over a blocking socket, shared by CBlockingSocket and
// CNetworkController. Every call blocks in the socket's own blocking calls, so it
// runs on the thread making the call and dispatches that thread's messages while it
// waits (see platform/net/Socket.h).

#include <cstdint>
#include <functional>
#include <vector>

#include "platform/fs/File.h"
#include "platform/net/Socket.h"
#include "platform/text/String.h"
#include "transport/NetworkPacket.h"
#include "transport/PacketHeader.h"

namespace brisvane {

// A packet whose blocks come to at most this many bytes after its header leaves in
// one send with it: one segment on the wire rather than a small one for each part.
// A larger data block (or file) follows its header and info block, which still go
// together.
inline constexpr int kOneSendBytes = 64 * 1024;

enum class ReceiveEnd { Complete, Closed, Failed };

// Receives exactly `count` bytes, each receive asking for the bytes still missing.
// Closed: the peer closed first; Failed: a receive reported SOCKET_ERROR.
// `received`, when given, is kept at the count come so far, as each part comes: a
// handler run inside the receive (the connection's close) reads it there too.
[[nodiscard]] ReceiveEnd receiveExactly(CSocket& socket, char* into, std::int32_t count,
                                        std::int32_t* received = nullptr);

// Sends `count` bytes, a partial send resumed at the first unsent byte; onSent
// hears each send's count. False when a send reports SOCKET_ERROR.
[[nodiscard]] bool sendAll(CSocket& socket, const char* bytes, std::int32_t count,
                           const std::function<void(int)>& onSent = {});

// Header, info block and data block of a packet in memory. 0 or 155.
[[nodiscard]] long sendPacket(CSocket& socket, const Network_Packet& packet);

// Appends the packet as sendPacket sends it: header, info block, data block.
void appendPacket(std::vector<char>& bytes, const Network_Packet& packet);
// Opens a file to be sent as a data block and takes its length: 0, 141 (cannot be
// opened, or its length cannot be read), 144 (empty), 155 (too long for a block's
// 32-bit length). The file is closed again unless 0 is returned.
[[nodiscard]] long openForSending(const CString& path, CFile& file, std::int32_t& length);

// Sends a packet whose data block is `header.dataLength` bytes of an open file, read
// from its start: header and info block in one send, then the file's bytes straight
// from the file to the socket (CSocket::SendFromFile, no copy through this process),
// never more than the length announced; a file of at most kOneSendBytes is read into
// the header's send instead. onSent hears each send's count as it goes. 0; 143 when
// the file gives out first (it shrank during the transfer, or cannot be read): what
// it had went, and the transfer ends instead of waiting; 155 when a send fails, with
// *headFailed (when given) telling whether the header and info block had gone.
[[nodiscard]] long sendFilePacket(CSocket& socket, const PacketHeader& header, const char* info, CFile& file,
                                  const std::function<void(int)>& onSent = {}, bool* headFailed = nullptr);

// Streams `length` bytes of an open file from its position straight to the socket,
// never asking for more than is still to go; onSent hears each part as it goes. 0;
// 143 when the file gives out first (what it had went); 155 when a send fails.
[[nodiscard]] long streamFile(CSocket& socket, CFile& file, std::int32_t length,
                              const std::function<void(int)>& onSent = {});

}  // namespace brisvane
