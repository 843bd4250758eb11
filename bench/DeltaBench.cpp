// The delta and compression primitives on a package-like mix, against sending the
// whole in the same run. The mix (200 MiB by default, BRISVANE_BENCH_MIB) is text,
// structured binaries and already-compressed data; its new version changes about
// 2 % of the bytes in a few files. For each file the site's signature, the
// console's delta and the site's checked patch are timed; the wire bytes (signature
// up, delta down) are set against the whole and against the changed bytes, and the
// work against SHA-256 of the whole, which every push does anyway. Then each kind
// of data is compressed whole (zstd level 3) and by the sampler, with the choice the
// policy makes for a modem, a rural link and loopback.

#include <sys/mman.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "delta/Compression.h"
#include "delta/CompressionSampler.h"
#include "delta/Delta.h"
#include "delta/Patch.h"
#include "delta/Signature.h"
#include "delta/TransferPolicy.h"
#include "platform/sync/UniqueFd.h"
#include "signing/Sha256.h"

namespace {

using Bytes = std::vector<unsigned char>;
using Clock = std::chrono::steady_clock;
using namespace brisvane::delta;

constexpr double kMiB = 1024.0 * 1024.0;

// Does not return, so callers go on to use the descriptor or result they have just tested without
// an else branch.
[[noreturn]] void die(const char* what) {
  std::perror(what);
  std::exit(1);
}

// The mix size in bytes. Text that is not a number parses as 0, and zero or a negative value falls
// back to 200, so the result is at least 1 MiB and the divisions by sizes further down never meet
// an empty mix. A setting of 50 gives 50 << 20 = 52428800.
std::size_t mixBytes() {
  const char* text = std::getenv("BRISVANE_BENCH_MIB");
  const long long mib = text != nullptr ? std::atoll(text) : 0;
  return static_cast<std::size_t>(mib > 0 ? mib : 200) << 20;
}

double since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

enum class Kind { Text, Binary, Compressed };
const char* kindName(Kind kind) {
  return kind == Kind::Text ? "text" : kind == Kind::Binary ? "binary" : "compressed";
}

// Test data that depends only on kind, size and seed, so that runs can be compared and a file's
// replacements can be drawn from other seeds. The loops append whole words or records and may pass
// the wanted size; the resize at the end cuts the excess.
Bytes make(Kind kind, std::size_t size, std::uint32_t seed) {
  std::mt19937 random(seed);
  Bytes bytes;
  bytes.reserve(size);
  if (kind == Kind::Text) {
    static const char* const kWords[] = {"site", "console", "package", "update", "install", "backup", "version",
                                         "setup", "recorder", "station", "channel", "archive", "schedule", "log"};
    while (bytes.size() < size) {
      // The 14 is the length of kWords and has to change with it.
      const std::string word = kWords[random() % 14];
      bytes.insert(bytes.end(), word.begin(), word.end());
      bytes.push_back(random() % 11 == 0 ? '\n' : ' ');
    }
  } else if (kind == Kind::Binary) {
    // Records of small fields, opcodes and addresses: what code and tables look like.
    while (bytes.size() < size) {
      // Each record is 8 bytes: one of four leading values, a constant, a 6-bit field, a
      // little-endian four-byte number below 256 (hence three zero bytes) and one random byte. The
      // constant and the zeros give a compressor something to find.
      const std::uint32_t record = random();
      bytes.push_back(static_cast<unsigned char>(0x48 + record % 4));
      bytes.push_back(static_cast<unsigned char>(0x8b));
      bytes.push_back(static_cast<unsigned char>(record >> 8 & 0x3f));
      for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<unsigned char>(i == 0 ? record >> 16 : 0));
      bytes.push_back(static_cast<unsigned char>(random() % 256));
    }
  } else {
    while (bytes.size() < size) bytes.push_back(static_cast<unsigned char>(random()));
  }
  bytes.resize(size);
  return bytes;
}

// Puts the bytes in an anonymous file in memory, so the timed steps read through a descriptor
// without a disk behind it. The file position is left at the end.
platform::UniqueFd memoryFile(const Bytes& bytes) {
  platform::UniqueFd fd(::memfd_create("delta-bench", MFD_CLOEXEC));
  if (!fd) die("memfd_create");
  for (std::size_t done = 0; done < bytes.size();) {
    const ssize_t put = ::write(fd.get(), bytes.data() + done, bytes.size() - done);
    if (put <= 0) die("write");
    done += static_cast<std::size_t>(put);
  }
  return fd;
}

// A source that reads the descriptor from its start: the rewind is needed because memoryFile
// leaves the position at the end. The source borrows the descriptor and moves its shared position,
// so the descriptor must outlive it and two sources on one descriptor would disturb each other.
ByteSource readFrom(int fd) {
  ::lseek(fd, 0, SEEK_SET);
  return [fd](std::span<unsigned char> buffer) { return static_cast<long>(::read(fd, buffer.data(), buffer.size())); };
}

struct MixFile {
  const char* name;
  Kind kind;
  // The shares in kMix add up to 1.
  double share;  // of the mix
  // The change: bytes replaced at a few places, and bytes inserted in the middle.
  double replacedShare;
  // Both change shares are also fractions of the whole mix, not of the file: 0.014 for engine.dll
  // is 2.8 MiB of a 200 MiB mix, inside a file of 50 MiB.
  double insertedShare;
};

// The changes add up to 0.003 + 0.014 + 0.003 = 0.02 of the mix. Files without a change stay in,
// since their signatures and deltas cost time and wire bytes too.
const MixFile kMix[] = {
    {"manual.txt", Kind::Text, 0.30, 0.000, 0.003},  {"config.xml", Kind::Text, 0.10, 0.0, 0.0},
    {"engine.dll", Kind::Binary, 0.25, 0.014, 0.0},  {"tools.exe", Kind::Binary, 0.15, 0.0, 0.0},
    {"assets.zip", Kind::Compressed, 0.20, 0.003, 0.0},
};

// Sums over the files of the mix, sizes in bytes; deltaOfFile adds to them and never resets them.
struct Figures {
  std::size_t whole = 0, changed = 0, signature = 0, delta = 0, deltaCompressed = 0;
  double signatureSeconds = 0, deltaSeconds = 0, patchSeconds = 0, digestSeconds = 0;
};

// Builds the old and new version of one file, takes it through signature, delta and patch, and
// adds the sizes and times to figures. Both versions exist as a vector and as a memory file, so
// manual.txt, 30 % of the mix, holds about 240 MiB at the default size.
void deltaOfFile(const MixFile& file, std::size_t mix, std::uint32_t seed, Figures& figures) {
  const Bytes base = make(file.kind, static_cast<std::size_t>(file.share * static_cast<double>(mix)), seed);
  Bytes newer = base;
  std::mt19937 random(seed + 1);
  const std::size_t replaced = static_cast<std::size_t>(file.replacedShare * static_cast<double>(mix));
  for (int place = 0; place < 3 && replaced > 0; ++place) {
    const Bytes with = make(file.kind, replaced / 3, seed + 10 + static_cast<std::uint32_t>(place));
    // Centres the replacements on one, two and three quarters of the file. For engine.dll in a 200
    // MiB mix each is 978670 bytes, and the first starts at 13107200 - 489335 = 12617865.
    const std::size_t at = (newer.size() / 4) * static_cast<std::size_t>(place + 1) - with.size() / 2;
    std::copy(with.begin(), with.end(), newer.begin() + static_cast<std::ptrdiff_t>(at));
  }
  const std::size_t insertedSize = static_cast<std::size_t>(file.insertedShare * static_cast<double>(mix));
  if (insertedSize > 0) {
    const Bytes with = make(file.kind, insertedSize, seed + 20);
    // The insertion moves the second half of the file, so its unchanged bytes no longer lie at the
    // offsets they have in the base.
    newer.insert(newer.begin() + static_cast<std::ptrdiff_t>(newer.size() / 2), with.begin(), with.end());
  }
  figures.whole += newer.size();
  // Counts the bytes really written: replaced / 3 was rounded down for each of the three places.
  figures.changed += (replaced / 3) * 3 + insertedSize;

  const platform::UniqueFd baseFd = memoryFile(base);
  const platform::UniqueFd newFd = memoryFile(newer);

  // The digest is the yardstick for the other times, and also the value the patched file must
  // reach.
  auto start = Clock::now();
  brisvane::Sha256 whole;
  whole.update(newer.data(), newer.size());
  const brisvane::Sha256Digest wanted = whole.finish();
  figures.digestSeconds += since(start);

  start = Clock::now();
  const auto signature = makeSignature(readFrom(baseFd.get()), base.size());
  figures.signatureSeconds += since(start);
  if (!signature) die("signature");
  figures.signature += signature->size();

  // Loading the signature belongs to the delta's time, as does collecting the delta in memory.
  start = Clock::now();
  const auto loaded = LoadedSignature::load(*signature, signature->size());
  if (!loaded) die("load signature");
  Bytes delta;
  const DeltaEnd made = writeDelta(*loaded, readFrom(newFd.get()), newer.size(), [&delta](std::span<const unsigned char> bytes) {
    delta.insert(delta.end(), bytes.begin(), bytes.end());
    return true;
  });
  figures.deltaSeconds += since(start);
  // Without a delta the file counts as sent whole, compressed or not, and adds no patch time. Its
  // signature has been counted already.
  if (made == DeltaEnd::Made) {
    figures.delta += delta.size();
    // Runs after the delta's clock was read, so compressing the delta is in none of the printed
    // times. The smaller of the two sizes counts.
    Compressor compressor;
    figures.deltaCompressed += std::min(delta.size(), compressor.compress(delta)->size());
  } else {
    figures.delta += newer.size();
    figures.deltaCompressed += newer.size();
    return;
  }

  start = Clock::now();
  brisvane::Sha256 rebuilt;
  // Hashes the output as it is rebuilt instead of storing it, so the patch time includes the
  // digest that makes it a checked patch. A file that differs from newer ends the program.
  Patcher patcher(baseFd.get(), base.size(), newer.size(), [&rebuilt](std::span<const unsigned char> bytes) {
    rebuilt.update(bytes.data(), bytes.size());
    return true;
  });
  if (patcher.feed(delta, true) != PatchEnd::Done || rebuilt.finish() != wanted) die("patch");
  figures.patchSeconds += since(start);
}

void benchDelta(std::size_t mix) {
  Figures figures;
  std::uint32_t seed = 1;
  // Steps of 100 keep the files' seeds (101, 201 and so on) clear of the offsets up to 20 that
  // deltaOfFile adds for its changes.
  for (const MixFile& file : kMix) deltaOfFile(file, mix, seed += 100, figures);
  const double wire = static_cast<double>(figures.signature + figures.deltaCompressed);
  // With the default mix about 4 MiB change and the new version is 200.6 MiB, so the bound is
  // about 4.2 + 2.0 = 6.2 MiB.
  const double bound = 1.05 * static_cast<double>(figures.changed) + 0.01 * static_cast<double>(figures.whole);
  // The file count in this line is fixed text; it has to follow kMix when files there gain or lose
  // a change.
  std::printf("delta: a %.0f MiB mix with %.2f MiB (%.1f %%) changed in %s\n", static_cast<double>(figures.whole) / kMiB,
              static_cast<double>(figures.changed) / kMiB,
              100.0 * static_cast<double>(figures.changed) / static_cast<double>(figures.whole), "three of five files");
  std::printf("delta: signatures %.2f MiB, delta %.2f MiB (%.2f MiB compressed): wire %.2f MiB = %.2f %% of the whole, "
              "%.2f x the changed bytes; goal <= %.2f MiB (1.05 x changed + 1 %% of the package): %s\n",
              static_cast<double>(figures.signature) / kMiB, static_cast<double>(figures.delta) / kMiB,
              static_cast<double>(figures.deltaCompressed) / kMiB, wire / kMiB,
              100.0 * wire / static_cast<double>(figures.whole), wire / static_cast<double>(figures.changed),
              bound / kMiB, wire <= bound ? "met" : "NOT MET");
  // The last figure divides the whole by the longest of the three times: the rate if the steps ran
  // side by side and the slowest held up the rest.
  std::printf("delta: signature %.2f s, delta %.2f s, checked patch %.2f s; SHA-256 of the whole %.2f s: "
              "signature+delta+patch = %.1f x the digest; %.0f MiB/s through the slowest step\n",
              figures.signatureSeconds, figures.deltaSeconds, figures.patchSeconds, figures.digestSeconds,
              (figures.signatureSeconds + figures.deltaSeconds + figures.patchSeconds) / figures.digestSeconds,
              static_cast<double>(figures.whole) / kMiB /
                  std::max({figures.signatureSeconds, figures.deltaSeconds, figures.patchSeconds}));
}

void benchCompression(std::size_t mix) {
  // Link speeds in bytes per second: 56000 bits make 7000, and 2e6 bits make 250000.
  constexpr double kModem = 56000.0 / 8, kRural = 2e6 / 8, kLoopback = 3e9;
  for (const Kind kind : {Kind::Text, Kind::Binary, Kind::Compressed}) {
    const Bytes data = make(kind, mix / 5, 7);
    Compressor compressor;
    Decompressor decompressor;
    std::size_t compressed = 0;
    double compressSeconds = 0, decompressSeconds = 0;
    // Each piece becomes a frame of its own, so the ratio includes what is lost by starting afresh
    // every MiB. The last piece may be shorter.
    constexpr std::size_t kPiece = std::size_t{1} << 20;
    for (std::size_t at = 0; at < data.size(); at += kPiece) {
      const std::span<const unsigned char> piece(data.data() + at, std::min(kPiece, data.size() - at));
      auto start = Clock::now();
      const auto frame = compressor.compress(piece);
      compressSeconds += since(start);
      if (!frame) die("compress");
      compressed += frame->size();
      start = Clock::now();
      if (!decompressor.decompress(*frame, piece.size())) die("decompress");
      decompressSeconds += since(start);
    }
    const platform::UniqueFd fd = memoryFile(data);
    const auto start = Clock::now();
    // The sampler gets the same data through a descriptor and is timed by itself; its ratio can be
    // compared with the full one printed beside it.
    const auto sample = sampleCompression(fd.get(), data.size(), compressor);
    const double sampleSeconds = since(start);
    if (!sample) die("sample");
    std::printf("compression: %-10s %.0f MiB to %.1f %% in 1 MiB pieces, %.0f MiB/s compressing, %.0f MiB/s "
                "decompressing; sample %.1f %% in %.1f ms: modem %s, rural %s, loopback %s\n",
                kindName(kind), static_cast<double>(data.size()) / kMiB,
                100.0 * static_cast<double>(compressed) / static_cast<double>(data.size()),
                static_cast<double>(data.size()) / kMiB / compressSeconds,
                static_cast<double>(data.size()) / kMiB / decompressSeconds, 100.0 * sample->ratio(),
                sampleSeconds * 1000, compressionPays(*sample, kModem) ? "on" : "off",
                compressionPays(*sample, kRural) ? "on" : "off", compressionPays(*sample, kLoopback) ? "on" : "off");
  }
}

}  // namespace

// A missed goal shows only in the printed text; the exit status stays 0.
int main() {
  const std::size_t mix = mixBytes();
  benchDelta(mix);
  benchCompression(mix);
  return 0;
}
