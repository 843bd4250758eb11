#pragma once

// The negotiated extension of the update conversation: files travel as pieces at
// offsets, each checked against a digest as it arrives, and a bad piece is asked
// for again. Nothing of it reaches a peer that did not agree to it:
//   101 (S to C)  the site offers it: kInfoExtension = kExtensionRevision beside VERSION
//                 (a console that knows nothing of it reads VERSION and nothing else),
//                 with kInfoMaxFile, the largest file it takes in pieces, so that a
//                 console refuses a larger one before anything is sent;
//   200 (C to S)  a console that was offered it takes it up: the same property;
//   201 (S to C)  the site confirms: the same property.
// Only after a confirmed take-up does the console send 120 and 121 instead of 102,
// and the site 122. Every other packet keeps its original form and meaning.
//
// Resume. A console that took the extension up names its package in the 200 by
// kInfoManifest, the digest of all its piece lists (PieceList.h); a site that keeps
// pieces for resuming says so by the same property in its 201. Only then does the
// console send every piece list first and ask 123, and the site answer 124 with the
// pieces it already holds of that very package, durable and checked; the console
// sends only the rest. A console of the same package that reconnects while the site
// still holds the old session takes the session over.

#include <cstddef>
#include <cstdint>

#include "protocol/InfoKeys.h"
#include "protocol/WireLimits.h"

namespace brisvane {

// The revision this build speaks; a peer offering a later one is spoken to in this one.
inline constexpr int kExtensionRevision = 1;

// C to S: a file's piece list. FILENAME, SIZE (bytes), PIECE (piece length),
// PIECES (the SHA-256 of each piece in order, 64 hex digits a piece).
inline constexpr int kPacketPieceList = 120;
// C to S: one piece. FILENAME, OFFSET; data: the piece's bytes.
inline constexpr int kPacketPiece = 121;
// S to C: a piece is asked for again (it was bad, or missing at the package's end).
// FILENAME, OFFSET.
inline constexpr int kPacketPieceRequest = 122;

// C to S: every piece list is sent; which pieces does the site hold? MANIFEST.
inline constexpr int kPacketHeldQuestion = 123;
// S to C: the pieces held, which the console does not send. MANIFEST, HELD: for each
// file holding some, "<index of its list>:<first>-<last>,..." (piece indexes),
// files separated by ';'. A file held whole is acknowledged (103) too.
inline constexpr int kPacketHeld = 124;
// Beside HELD, PARTIAL: the pieces of which the site holds a start, left by a transfer
// that broke inside them, "<index of its list>:<piece>+<bytes held>", separated by
// ';' (at most kMostHeldParts). A console that knows it sends only the rest of such a
// piece, a 121 whose OFFSET is the piece's plus the bytes held; the site checks the
// whole piece against its digest, and asks for all of it (122) when it does not
// match. A console that does not know PARTIAL sends the whole piece, as before; a
// site sends it only to a console that named its package (the console then asks
// 123), so no other peer sees either.
inline constexpr const char* kInfoPartial = "PARTIAL";
inline constexpr std::size_t kMostHeldParts = 64;

inline constexpr const char* kInfoManifest = "MANIFEST";
// In a 101 to a console the site holds while it serves another (to learn whether it
// takes that session over): "1". An original console reads VERSION alone; a probe
// that only asks the version learns the site is busy.
inline constexpr const char* kInfoBusy = "BUSY";
inline constexpr const char* kInfoHeld = "HELD";
inline constexpr const char* kInfoSize = "SIZE";
inline constexpr const char* kInfoPieceSize = "PIECE";
inline constexpr const char* kInfoPieces = "PIECES";
inline constexpr const char* kInfoOffset = "OFFSET";
inline constexpr const char* kInfoMaxFile = "MAXFILE";

// The pieces a console cuts files into: a bad piece costs this much again.
inline constexpr std::uint64_t kExtensionPieceSize = 1ull << 20;
// The piece lengths a site accepts from a piece list.
inline constexpr std::uint64_t kExtensionPieceSizeMin = 4ull << 10;
inline constexpr std::uint64_t kExtensionPieceSizeMax = 64ull << 20;
// A piece list's digests (64 hex digits each) fit in one info block, its other
// properties in the 16 KiB left: files with more pieces than this get longer pieces.
inline constexpr std::uint64_t kExtensionMostPieces = (static_cast<std::uint64_t>(kMaxInfoBytes) - (16u << 10)) / 64;
// The largest file the extension carries: the most pieces of the longest length.
inline constexpr std::uint64_t kExtensionLargestFile = kExtensionMostPieces * kExtensionPieceSizeMax;

// The piece length a console cuts a file of `size` bytes into: kExtensionPieceSize,
// doubled until the digests fit one piece list; 0 for a file over
// kExtensionLargestFile.
[[nodiscard]] constexpr std::uint64_t extensionPieceSize(std::uint64_t size) {
  if (size > kExtensionLargestFile) return 0;
  std::uint64_t piece = kExtensionPieceSize;
  while ((size + piece - 1) / piece > kExtensionMostPieces) piece *= 2;
  return piece;
}

// How often a site asks for one piece before it gives its file up.
inline constexpr int kMaxPieceRequests = 8;
// Files that a site holds open for their pieces at once; a console sends them one
// after the other, so only files waiting for a piece asked again stay open.
inline constexpr std::size_t kMaxPieceFiles = 256;
// Piece lists a site follows in one package session.
inline constexpr std::size_t kMaxPieceLists = 1u << 16;
// The longest a site waits for a piece it asked for before it asks again (a 122
// the console never answered); each time counts toward kMaxPieceRequests.
inline constexpr unsigned kPieceRequestPatienceMs = 10 * 1000;

}  // namespace brisvane
