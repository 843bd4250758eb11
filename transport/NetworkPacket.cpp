/*
 * Copies caller buffers into heap blocks owned by a packet record and releases them again.
 * setPacket overwrites pointers without freeing them, so a filled record goes through
 * freePacketMem first and a new one through zeroPacket. Failures come back as result codes, except
 * from allocateBlockOrThrow, which raises instead.
 */
#include "transport/NetworkPacket.h"

#include <cstring>
#include <new>

#include "common/ResultCodes.h"
#include "platform/window/Exception.h"

namespace brisvane {

char* allocateBlock(std::int32_t length) noexcept {
  if (length <= 0) {
    return nullptr;
  }
  return new (std::nothrow) char[static_cast<std::size_t>(length)];
}

void freeBlock(char* block) noexcept { delete[] block; }

char* allocateBlockOrThrow(std::int32_t length) {
  char* block = allocateBlock(length);
  if (block == nullptr) {
    AfxThrowMemoryException();
  }
  return block;
}

long setPacket(Network_Packet* packet, int type, const char* info, int infoLength, const char* data,
               int dataLength) noexcept {
  if (type <= 99) {
    return kBadPacketType;
  }
  if (packet == nullptr) {
    return kBadBlock;
  }
  packet->type = type;
  packet->infoLength = infoLength;
  packet->dataLength = dataLength;
  if (infoLength != 0 && info != nullptr) {
    packet->info = allocateBlock(infoLength);
    if (packet->info == nullptr) {
      return kNoMemory;
    }
    std::memcpy(packet->info, info, static_cast<std::size_t>(infoLength));
  }
  if (dataLength != 0 && data != nullptr) {
    packet->data = allocateBlock(dataLength);
    if (packet->data == nullptr) {
      // The info copy already made stays in the record, so the caller still has to release it with
      // freePacketMem, which skips the null data pointer.
      return kNoMemory;
    }
    std::memcpy(packet->data, data, static_cast<std::size_t>(dataLength));
  }
  return kOk;
}

void zeroPacket(Network_Packet* packet) noexcept {
  if (packet == nullptr) {
    return;
  }
  packet->type = 0;
  packet->infoLength = 0;
  packet->dataLength = 0;
  packet->data = nullptr;
  packet->info = nullptr;
}

void freePacketMem(Network_Packet* packet) noexcept {
  if (packet == nullptr) {
    return;
  }
  if (packet->infoLength != 0 && packet->info != nullptr) {
    freeBlock(packet->info);
  }
  if (packet->dataLength != 0 && packet->data != nullptr) {
    freeBlock(packet->data);
  }
  // Nulling the pointers makes a second call on the same record harmless, as both tests above then
  // fail and nothing is freed twice.
  zeroPacket(packet);
}

}  // namespace brisvane
