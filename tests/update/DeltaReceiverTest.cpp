// The site's end of the delta exchange against a console played here: what it
// answers from its kept packages, the file it rebuilds, and the deltas and queries
// it refuses, leaving nothing of them in the download folder.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "delta/Compression.h"
#include "parse/Parse.h"
#include "platform/fs/HeldFolder.h"
#include "protocol/DeltaExtension.h"
#include "signing/Sha256.h"
#include "sitecache/CacheIndex.h"
#include "sitecache/PackageCache.h"
#include "tests/delta/DeltaTesting.h"
#include "tests/support/RowName.h"
#include "tests/support/TempRoot.h"
#include "update/DeltaReceiver.h"

namespace {

namespace fs = std::filesystem;
using brisvane::DeltaReceiver;
using deltatesting::Bytes;
using testsupport::PrintTo;

constexpr const char* kName = "engine.dll";

brisvane::FileDigest digestOf(const Bytes& bytes) {
  brisvane::Sha256 sha;
  sha.update(bytes.data(), bytes.size());
  return {bytes.size(), sha.finish()};
}

// A packet of these properties and data, owning its blocks.
class Packet {
 public:
  Packet(int type, const std::vector<std::pair<const char*, std::string>>& properties, Bytes data = {})
      : data_(std::move(data)) {
    CParse info;
    for (const auto& [key, value] : properties) info.SetProperty(key, CString(value.c_str()));
    CString text;
    info.Encode(text);
    info_.assign(static_cast<const char*>(text), static_cast<std::size_t>(text.GetLength()));
    info_.push_back('\0');
    packet_.type = type;
    packet_.info = info_.data();
    packet_.infoLength = static_cast<int>(info_.size());
    packet_.data = data_.empty() ? nullptr : reinterpret_cast<char*>(data_.data());
    packet_.dataLength = static_cast<int>(data_.size());
  }
  [[nodiscard]] const Network_Packet& get() const { return packet_; }

 private:
  std::string info_;
  Bytes data_;
  Network_Packet packet_{};
};

Bytes bytesOf(const std::string& text) { return Bytes(text.begin(), text.end()); }

Packet queryFor(const std::string& name, const Bytes& content) {
  const brisvane::FileDigest digest = digestOf(content);
  return Packet(brisvane::kPacketFileQuery, {{brisvane::kInfoSignatures, "1"}},
                bytesOf(brisvane::formatCacheIndex({{name, digest.size, digest.sha256}})));
}

Packet partOf(const Bytes& delta, std::size_t offset, std::size_t length, bool last, bool compressed = false) {
  std::vector<std::pair<const char*, std::string>> properties{{"FILENAME", kName}, {"OFFSET", std::to_string(offset)}};
  if (last) properties.emplace_back(brisvane::kInfoLast, "1");
  if (compressed) properties.emplace_back(brisvane::kInfoCompressed, "1");
  return Packet(brisvane::kPacketDeltaPart, properties,
                Bytes(delta.begin() + static_cast<std::ptrdiff_t>(offset),
                      delta.begin() + static_cast<std::ptrdiff_t>(offset + length)));
}

class DeltaReceiverTest : public testsupport::MachineRootTest {
 protected:
  void SetUp() override {
    base = deltatesting::noise(256 << 10, 3);
    newer = deltatesting::replaced(base, 100000, deltatesting::noise(3000, 4));
    const std::string package = root().drive() + "/kept-package";
    fs::create_directories(package);
    write(package + "/" + kName, base);
    auto cache = brisvane::PackageCache::open(cacheFolder(), UINT64_MAX);
    ASSERT_TRUE(cache);
    ASSERT_EQ(cache->keep(package), brisvane::PackageCache::Kept::Kept);
  }

  [[nodiscard]] std::string cacheFolder() const { return root().drive() + "/cache"; }
  [[nodiscard]] std::string downloaded() const { return root().drive() + "/TmpDown/" + kName; }

  static void write(const std::string& path, const Bytes& bytes) {
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                static_cast<std::streamsize>(bytes.size()));
  }
  static Bytes read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
  }

 public:  // for the rows of bad deltas
  // The kept copy, changed in place behind the site's back.
  void alterKeptCopy() const {
    for (const auto& entry : fs::recursive_directory_iterator(cacheFolder())) {
      if (entry.path().filename() != kName) continue;
      std::fstream file(entry.path(), std::ios::in | std::ios::out | std::ios::binary);
      file.seekp(5000);
      file.put('!');
    }
  }
  Bytes base;
  Bytes newer;

 protected:

  std::vector<DeltaReceiver::Answer> ask(const Packet& query) {
    return receiver.query(
        query.get(),
        [this] { return DeltaReceiver::Holdings{brisvane::PackageCache::open(cacheFolder(), UINT64_MAX), std::nullopt}; },
        maker());
  }
  DeltaReceiver::FileMaker maker() {
    return [this](const CString& name) {
      auto file = std::make_unique<brisvane::ReceivedFile>(folder);
      file->open(name);
      return file;
    };
  }
  // Asks for the newer file and takes the signature the site answers with.
  Bytes signatureForNewer() {
    const auto answers = ask(queryFor(kName, newer));
    if (answers.size() != 1 || std::string(answers[0].said) != brisvane::kAnswerSignature) return {};
    return answers[0].signature;
  }
  Bytes deltaAgainst(const Bytes& signature, const Bytes& content) const {
    auto loaded = brisvane::delta::LoadedSignature::load(signature, signature.size());
    Bytes delta;
    if (!loaded) return delta;
    (void)brisvane::delta::writeDelta(*loaded, deltatesting::memorySource(content), UINT64_MAX,
                                      [&delta](std::span<const unsigned char> bytes) {
                                        delta.insert(delta.end(), bytes.begin(), bytes.end());
                                        return true;
                                      });
    return delta;
  }
  DeltaReceiver::PartEnd send(const Bytes& delta, bool compressed = false) { return sendAll(delta, compressed).end; }
  DeltaReceiver::PartResult sendAll(const Bytes& delta, bool compressed) {
    DeltaReceiver::PartResult result;
    constexpr std::size_t kPart = 4096;
    for (std::size_t offset = 0; offset < delta.size(); offset += kPart) {
      const std::size_t length = std::min(kPart, delta.size() - offset);
      result = receiver.part(partOf(delta, offset, length, offset + length == delta.size(), compressed).get(), maker());
      if (result.end != DeltaReceiver::PartEnd::Going) break;
    }
    return result;
  }

  std::optional<platform::HeldFolder> folder;
  DeltaReceiver receiver;
};

TEST_F(DeltaReceiverTest, CopiesAFileItHoldsByDigestAndCountsItSettled) {
  const auto answers = ask(queryFor(kName, base));
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_STREQ(answers[0].said, brisvane::kAnswerHeld);
  EXPECT_EQ(read(downloaded()), base);
  EXPECT_TRUE(receiver.unsettled().empty());
}

TEST_F(DeltaReceiverTest, DoesNotHoldAKeptCopyThatNoLongerReadsToItsDigest) {
  alterKeptCopy();
  const auto answers = ask(queryFor(kName, base));
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_STRNE(answers[0].said, brisvane::kAnswerHeld);
  EXPECT_FALSE(fs::exists(downloaded()));
  EXPECT_EQ(receiver.unsettled().size(), 1u);
}

TEST_F(DeltaReceiverTest, RebuildsAChangedFileFromItsDeltaPlainOrCompressed) {
  for (const bool compressed : {false, true}) {
    receiver.reset();
    fs::remove(downloaded());
    const Bytes signature = signatureForNewer();
    ASSERT_FALSE(signature.empty());
    Bytes delta = deltaAgainst(signature, newer);
    ASSERT_LT(delta.size(), newer.size() / 10);
    if (compressed) {
      brisvane::delta::Compressor compressor;
      delta = compressor.compress(delta).value_or(Bytes{});
    }
    EXPECT_EQ(send(delta, compressed), DeltaReceiver::PartEnd::Rebuilt) << compressed;
    EXPECT_EQ(read(downloaded()), newer);
    EXPECT_TRUE(receiver.unsettled().empty());
  }
}

// Deltas that must not give a file: each is refused for its own reason (which the
// site's log tells), the file is to come whole and nothing of it stays in the
// download folder.
struct BadDelta {
  const char* name;
  void (*spoil)(DeltaReceiverTest& test, Bytes& delta, bool& compressed);
  brisvane::DeltaRefusal refusal;
};

class RefusedDelta : public DeltaReceiverTest, public ::testing::WithParamInterface<BadDelta> {};

TEST_P(RefusedDelta, AsksForTheFileWholeAndLeavesNothing) {
  const Bytes signature = signatureForNewer();
  ASSERT_FALSE(signature.empty());
  Bytes delta = deltaAgainst(signature, newer);
  bool compressed = false;
  GetParam().spoil(*this, delta, compressed);
  const DeltaReceiver::PartResult result = sendAll(delta, compressed);
  EXPECT_EQ(result.end, DeltaReceiver::PartEnd::SendWhole);
  EXPECT_EQ(result.name, CString(kName));
  EXPECT_EQ(result.refusal, GetParam().refusal);
  EXPECT_FALSE(fs::exists(downloaded()));
  EXPECT_EQ(receiver.unsettled().size(), 1u);
  // Nothing more is taken for the file: its base has gone.
  EXPECT_EQ(receiver.part(partOf(delta, 0, std::min<std::size_t>(delta.size(), 16), true).get(), maker()).end,
            DeltaReceiver::PartEnd::Ignored);
}

INSTANTIATE_TEST_SUITE_P(
    Deltas, RefusedDelta,
    ::testing::Values(
        BadDelta{"garbage", [](DeltaReceiverTest&, Bytes& delta, bool&) { delta = deltatesting::noise(5000, 9); },
                 brisvane::DeltaRefusal::NotADelta},
        BadDelta{"cutShort", [](DeltaReceiverTest&, Bytes& delta, bool&) { delta.resize(delta.size() / 2); },
                 brisvane::DeltaRefusal::NotADelta},
        BadDelta{"ofAnotherFile",
                 [](DeltaReceiverTest& test, Bytes& delta, bool&) {
                   Bytes other = test.newer;
                   other[200] ^= 1;
                   delta = deltatesting::deltaOf(test.base, other);
                 },
                 brisvane::DeltaRefusal::DigestMismatch},
        BadDelta{"baseAlteredAfterItsSignature",
                 [](DeltaReceiverTest& test, Bytes&, bool&) { test.alterKeptCopy(); },
                 brisvane::DeltaRefusal::DigestMismatch},
        BadDelta{"compressedGarbage",
                 [](DeltaReceiverTest&, Bytes& delta, bool& compressed) {
                   delta = deltatesting::noise(3000, 5);
                   compressed = true;
                 },
                 brisvane::DeltaRefusal::NoFrame},
        BadDelta{"compressedLargerThanTheFile",
                 [](DeltaReceiverTest& test, Bytes& delta, bool& compressed) {
                   delta = deltatesting::noise(test.newer.size() + 1, 6);
                   compressed = true;
                 },
                 brisvane::DeltaRefusal::OutOfBounds},
        BadDelta{"endlessLiterals",
                 [](DeltaReceiverTest& test, Bytes& delta, bool&) {
                   // A well-formed start followed by more than the file could need.
                   delta.resize(3 * test.newer.size() + (2 << 20), 0x41);
                 },
                 brisvane::DeltaRefusal::NotADelta}),
    testsupport::RowName());

TEST_F(DeltaReceiverTest, TakesPartsOnlyInTheirOrder) {
  const Bytes signature = signatureForNewer();
  const Bytes delta = deltaAgainst(signature, newer);
  ASSERT_GT(delta.size(), 100u);
  EXPECT_EQ(receiver.part(partOf(delta, 10, 10, false).get(), maker()).end, DeltaReceiver::PartEnd::Ignored);
  EXPECT_EQ(receiver.part(partOf(delta, 0, 10, false).get(), maker()).end, DeltaReceiver::PartEnd::Going);
  const DeltaReceiver::PartResult skipped = receiver.part(partOf(delta, 50, 10, false).get(), maker());
  EXPECT_EQ(skipped.end, DeltaReceiver::PartEnd::SendWhole);
  EXPECT_EQ(skipped.refusal, brisvane::DeltaRefusal::OutOfBounds);
  EXPECT_FALSE(fs::exists(downloaded()));
}

// Queries a site does not follow: it answers none of their files.
struct BadQuery {
  const char* name;
  std::string lines;
};

class RefusedQuery : public DeltaReceiverTest, public ::testing::WithParamInterface<BadQuery> {};

TEST_P(RefusedQuery, IsNotAnswered) {
  const Packet query(brisvane::kPacketFileQuery, {{brisvane::kInfoSignatures, "1"}}, bytesOf(GetParam().lines));
  EXPECT_TRUE(ask(query).empty());
  EXPECT_FALSE(receiver.asked());
}

std::string manyLines(std::size_t count) {
  std::string lines;
  for (std::size_t i = 0; i < count; ++i) lines += std::string(64, 'a') + " 10 f" + std::to_string(i) + "\n";
  return lines;
}

INSTANTIATE_TEST_SUITE_P(
    Queries, RefusedQuery,
    ::testing::Values(BadQuery{"empty", ""}, BadQuery{"notHex", std::string(64, 'z') + " 10 a.txt\n"},
                      BadQuery{"noLength", std::string(64, 'a') + " a.txt\n"},
                      BadQuery{"pathOutOfTheFolder", std::string(64, 'a') + " 10 ..\\setup.exe\n"},
                      BadQuery{"tooManyFiles", manyLines(brisvane::kMaxQueriedFilesAPacket + 1)}),
    testsupport::RowName());

}  // namespace
