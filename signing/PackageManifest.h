#pragma once

// The signed manifest of a package: its version, every file with its size and
// SHA-256, and the signer's public key, followed by the Ed25519 signature over all
// of that. It travels as one more file of the package (kManifestFileName, at the
// package's top), so consoles and sites that know nothing of it send and receive it
// like any other file.
//
// Text form, one property list (parse/Parse.h) a line, each line ended by "\n":
//   BRISVANE_MANIFEST "3" VERSION "2.0.0.0002" KEY "ed25519:<hex>" PIECE "4194304" SEQUENCE "1767430000"
//   [ALLOW_DOWNGRADE "1"]
//   FILE "data\colors.dat" SIZE "48" SHA256 "<hex>" PIECES "<hex>"   (one line a file)
//   SIGNATURE "<hex>"
// PIECE is the length in bytes of the pieces the files are cut into, and PIECES the
// SHA-256 of each piece of the file in order, 64 hex digits a piece, the last piece
// shorter, none for an empty file: a site digests the pieces of a file on several
// threads as they arrive, where the whole file's SHA-256 is one sequential stream.
// SHA256 stays the whole file's digest, for readers that know only form "1": that
// form has neither PIECE nor PIECES, and is still read.
// SEQUENCE (form "3") is the signer's signing sequence, one that only grows from one
// package to the next: a site refuses a package of a key with a lower sequence than
// it has accepted of that key, so an older signed package cannot be pushed again to
// roll it back. ALLOW_DOWNGRADE says that the package may replace a newer installed
// version. Forms "1" and "2" have neither and are still read.
// The signature covers the bytes of every line before its own, exactly as written.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/Configuration.h"
#include "platform/text/String.h"
#include "signing/PackageKey.h"
#include "signing/Sha256.h"

namespace brisvane {

// Far above any real package's manifest; a larger file is not read.
inline constexpr std::size_t kManifestSizeLimit = 8u << 20;

// The pieces this signer cuts files into: those a console sends a file in over the
// negotiated extension (protocol/Extension.h), so that the digests each piece is sent
// with and checked by on arrival are the signed ones, and neither end reads a file
// again for its signature. Small enough that a site's digest threads share even a
// file of a few MiB; large enough that a piece costs its thread one wake-up and the
// manifest 64 hex digits per MiB (kManifestSizeLimit then covers some 120 GiB).
// Readers take the length from the manifest, not from here.
inline constexpr unsigned long long kManifestPieceSize = 1ull << 20;
// The piece sizes a manifest may name. Its first line is read before the manifest is
// verified, and its piece size cuts the files that follow into digest jobs: a tiny
// one from a hostile console would turn a large file into millions of them.
inline constexpr unsigned long long kManifestPieceSizeMin = 64ull << 10;
inline constexpr unsigned long long kManifestPieceSizeMax = 1ull << 30;

// CString::CompareNoCase's answer in its sign, found without walking the code page's
// characters while both names are ASCII up to where they differ (as file names of
// packages mostly are): there every byte is a character of its own in any code page.
[[nodiscard]] int compareNames(const CString& left, const CString& right) noexcept;

// Orders names as the site's folder tells them apart: without regard to case.
struct NameLess {
  bool operator()(const CString& left, const CString& right) const { return compareNames(left, right) < 0; }
};

struct ManifestEntry {
  CString path;  // relative to the package folder, "\" between folders
  unsigned long long size = 0;
  Sha256Digest sha256{};
  // One a piece of the manifest's pieceSize; none in the old form.
  std::vector<Sha256Digest> pieces;

  // The name the file is sent under: the path's last part.
  [[nodiscard]] CString name() const;
};

struct PackageManifest {
  CString version;  // the package's version text, as its version file gives it
  PackagePublicKey key;
  // The length of the pieces the files' digests are taken over; 0 in the old form,
  // which has the whole files' digests only.
  unsigned long long pieceSize = 0;
  // The signing sequence; none in the older forms.
  std::optional<unsigned long long> sequence;
  bool allowDowngrade = false;
  std::vector<ManifestEntry> files;
  PackageSignature signature{};

  // Every line before the signature's: what is signed.
  [[nodiscard]] std::string signedText() const;
  // The whole file.
  [[nodiscard]] std::string text() const;
  // The entry sent under this name (compared without regard to case, as the site's
  // folder compares names); null when none.
  [[nodiscard]] const ManifestEntry* findByName(const CString& name) const;

  // Reads a manifest file's text; none, and why, when it is not one. The signature
  // is not checked here (see signatureVerifies).
  [[nodiscard]] static std::optional<PackageManifest> parse(std::string_view text, std::string& why);
  // The piece size a manifest's first line names (0 for the old form), read from
  // that line alone and not checked further; none when it is not a manifest's.
  [[nodiscard]] static std::optional<unsigned long long> pieceSizeOf(std::string_view text);
  // True when the signature over the manifest's signed text verifies with its key.
  [[nodiscard]] bool signatureVerifies() const;

  // The signed lines as parse read them (and found them to be signedText(), which
  // need not then be written again to be checked); empty for a manifest made here.
  // A manifest that parse gave is not changed afterwards.
  std::string signedAsRead;
};

}  // namespace brisvane
