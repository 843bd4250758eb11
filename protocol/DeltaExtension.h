#pragma once

// Sending only what changed, inside the negotiated extension (protocol/Extension.h):
// a site that offers the extension may also offer kInfoDelta beside it in its 101; a
// console that takes the extension up may take this up too in its 200, and the site
// confirms it in its 201. Only then, between the 201 and the first piece list (from
// revision 2 on, a site that offered that revision also takes the console's 130s
// straight after its 200, before its 201 has come: a site reads them in order, once
// it has taken the 200 up; one that did not take it up never offered it):
//   130 (C to S)  the package's files, kMaxQueriedFilesAPacket a packet: data = one
//                 line a file, "<SHA-256 in 64 hex digits> <length> <name>\n";
//                 kInfoSignatures = 1 when the console wants signatures of bases;
//   131 (S to C)  the answer for one file: FILENAME, kInfoAnswer; data = the rsync
//                 signature of the site's base when kAnswerSignature;
//   132 (C to S)  a part of a file's delta: FILENAME, OFFSET (in the delta), LAST = 1
//                 with the final part, COMPRESSED = 1 when the whole delta is one
//                 zstd frame; data = at most kMaxDeltaPartBytes;
//   133 (S to C)  the delta's outcome: FILENAME, RESULT = kResultSucceeded when the
//                 rebuilt file matched its digest, kResultSendWhole when it did not
//                 (or the delta was refused): the file then comes in pieces.
//   134 (C to S)  a piece in zstd, instead of a 121 where compressing it pays:
//                 FILENAME, OFFSET; data = one frame that records its length. The
//                 site takes what it decompresses to as the 121's data, checked
//                 against the piece's digest, and asks for a piece that is not again.
// A file answered kAnswerHeld or rebuilt counts as received; the console sends the
// others as pieces, as without this. A site that resumes answers the question what
// it holds (123) after every 133 of the deltas before it, so a console may send its
// piece lists and that question straight after its deltas.

#include <cstddef>
#include <cstdint>

namespace brisvane {

inline constexpr const char* kInfoDelta = "DELTA";
// The revision offered and taken up here; a peer of kDeltaFirstRevision or later
// speaks the exchange, one of kDeltaLeadingQueries or later takes queries at once.
inline constexpr int kDeltaRevision = 2;
inline constexpr int kDeltaFirstRevision = 1;
inline constexpr int kDeltaLeadingQueries = 2;

inline constexpr int kPacketFileQuery = 130;
inline constexpr int kPacketFileAnswer = 131;
inline constexpr int kPacketDeltaPart = 132;
inline constexpr int kPacketDeltaOutcome = 133;
inline constexpr int kPacketCompressedPiece = 134;

inline constexpr const char* kInfoSignatures = "SIGNATURES";
inline constexpr const char* kInfoAnswer = "ANSWER";
inline constexpr const char* kInfoLast = "LAST";
inline constexpr const char* kInfoCompressed = "COMPRESSED";

// 131: the site copied the very file from what it holds, read to the digest asked.
inline constexpr const char* kAnswerHeld = "HELD";
// 131: here is the signature of a base of that name.
inline constexpr const char* kAnswerSignature = "SIGNATURE";
inline constexpr const char* kAnswerNone = "NONE";
// 133: the file is to come whole.
inline constexpr const char* kResultSendWhole = "WHOLE";

inline constexpr std::size_t kMaxQueriedFilesAPacket = 256;
// The files one transaction may ask about: a site holds their digests meanwhile.
inline constexpr std::size_t kMaxQueriedFiles = 65536;
// Bases a site keeps open for the deltas to come; the files beyond get no signature.
inline constexpr std::size_t kMaxOpenBases = 128;
inline constexpr std::size_t kMaxDeltaPartBytes = std::size_t{1} << 20;
// The longest compressed delta a site gathers before decompressing it.
inline constexpr std::uint64_t kMaxCompressedDeltaBytes = std::uint64_t{64} << 20;

}  // namespace brisvane
