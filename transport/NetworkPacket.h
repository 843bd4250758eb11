#pragma once

// Network_Packet: the one record that console and site exchange, a type code and
// two byte blocks. On the stream it is a 12-byte header (type, info length, data
// length: signed 32-bit little-endian) followed by the info block and then the
// data block, with nothing between packets.
//
// A plain record: it owns both blocks once filled (SetPacket, a fetch) and frees
// them only through FreePacketMem, which trusts the fields, so a record that was
// never filled is zeroed first (InitPacket / PacketInit). The static helpers of
// CBlockingSocket and CNetworkController are the interface; the functions below are
// what they share.

#include <cstdint>

#include "platform/Api.h"

struct BRISVANE_API Network_Packet {
  std::int32_t type;        // codes below 100 are refused by SetPacket
  std::int32_t infoLength;  // 0: no info block
  std::int32_t dataLength;  // 0: no data block
  char* data;
  char* info;
};

namespace brisvane {

// A block of `length` bytes from the ordinary allocator, or null when it cannot be
// had (or the length is not positive).
[[nodiscard]] char* allocateBlock(std::int32_t length) noexcept;
void freeBlock(char* block) noexcept;
// As allocateBlock, but an allocation failure raises the class library's memory
// exception.
[[nodiscard]] char* allocateBlockOrThrow(std::int32_t length);

// SetPacket: fills the record with copies of the sources; 0, 163 (type below 100,
// record untouched) or 152 (no buffer). What the record held is not released.
[[nodiscard]] long setPacket(Network_Packet* packet, int type, const char* info, int infoLength, const char* data,
                             int dataLength) noexcept;
// InitPacket: every field zero.
void zeroPacket(Network_Packet* packet) noexcept;
// FreePacketMem: releases what the record owns (a block only when its length is not
// zero) and zeroes every field.
void freePacketMem(Network_Packet* packet) noexcept;

}  // namespace brisvane
