// The one reader of a registry value as text, against what is stored.

#include <gtest/gtest.h>
#if !defined(_WIN32)
#include <sys/stat.h>
#endif

#include <optional>
#include <ostream>
#include <string>

#include "platform/registry/RegistryText.h"
#include "tests/support/Imitation.h"
#include "tests/support/RegistryRoot.h"
#include "tests/support/RowName.h"
#if !defined(_WIN32)
#include "platform/fs/MachineRoot.h"
#endif

namespace {

using namespace std::string_literals;
using testsupport::PrintTo;

constexpr const char* kKey = "software\\vrenko";
constexpr const char* kValue = "version";

// What is stored, how it is read and what must come back. The last two fields separate the
// failures: a missing key gives keyOpened false, while a missing or overlong value gives keyOpened
// true with no text.
struct TextRow {
  const char* name;
  bool keyExists;
  std::optional<std::string> stored;  // the value's bytes; none: no value
  DWORD type;
  platform::RegistryTextOptions options;
  bool readOnlyRegistry;
  bool keyOpened;
  std::optional<std::string> text;
};

class RegistryTextRead : public testsupport::RegistryRootTest, public ::testing::WithParamInterface<TextRow> {
 protected:
  // Makes the key in any case, but the value only if the row has bytes for it. An empty string
  // still stores a value, of zero bytes.
  void store(const TextRow& row) {
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, kKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    if (row.stored) {
      EXPECT_EQ(RegSetValueExA(key, kValue, 0, row.type, reinterpret_cast<const BYTE*>(row.stored->data()),
                               static_cast<DWORD>(row.stored->size())),
                ERROR_SUCCESS);
    }
    EXPECT_EQ(RegCloseKey(key), ERROR_SUCCESS);
  }
};

TEST_P(RegistryTextRead, GivesTheTextUpToItsFirstNulOrWhyNot) {
  const TextRow& row = GetParam();
  if (row.readOnlyRegistry) SKIP_WHERE_THE_SYSTEM_ANSWERS("the registry is no file of the test's");
  // Wine answers a text set without its NUL as one byte longer: over the limit.
  if (row.text && row.text->size() == 255 && testsupport::underWine()) GTEST_SKIP() << "Wine counts a NUL the text was set without";
  if (row.keyExists) store(row);
#if !defined(_WIN32)
  const std::string database = platform::machineRoot() + "/registry.db";
  // Done after store(), which has to write to the same file.
  if (row.readOnlyRegistry) {
    ASSERT_EQ(chmod(database.c_str(), 0444), 0);
  }
#endif

  const platform::RegistryText read = platform::readRegistryText(HKEY_LOCAL_MACHINE, kKey, kValue, row.options);

#if !defined(_WIN32)
  // Made writable again straight after the read and before the checks, so a wrong result does not
  // leave the file read-only.
  if (row.readOnlyRegistry) {
    ASSERT_EQ(chmod(database.c_str(), 0644), 0);
  }
#endif
  EXPECT_EQ(read.keyOpened, row.keyOpened);
  EXPECT_EQ(read.text, row.text);
}

// The default limit is 255 bytes: this text just fits, and the next one is a byte too long.
const std::string kLimit(255, 'v');
const std::string kOverLimit(256, 'v');
const std::string kLongList(4000, 'l');

// The s suffix keeps the NULs inside a literal: "ab\0cd\0"s stores 6 bytes, of which "ab" is read.
// A value over the limit gives no text at all, not a shortened one. The last two rows read the
// same read-only registry: the default access succeeds, while asking for every right fails at
// opening the key.
INSTANTIATE_TEST_SUITE_P(
    Values, RegistryTextRead,
    ::testing::Values(
        TextRow{"text", true, "2.0.0.0002\0"s, REG_SZ, {}, false, true, "2.0.0.0002"},
        TextRow{"withoutTerminator", true, "2.0.0.0002"s, REG_SZ, {}, false, true, "2.0.0.0002"},
        TextRow{"endsAtTheFirstNul", true, "ab\0cd\0"s, REG_SZ, {}, false, true, "ab"},
        TextRow{"empty", true, ""s, REG_SZ, {}, false, true, ""},
        TextRow{"anyTypeIsRead", true, "xy"s, REG_BINARY, {}, false, true, "xy"},
        TextRow{"missingKey", false, std::nullopt, REG_SZ, {}, false, false, std::nullopt},
        TextRow{"missingValue", true, std::nullopt, REG_SZ, {}, false, true, std::nullopt},
        TextRow{"exactlyTheLimit", true, kLimit, REG_SZ, {}, false, true, kLimit},
        TextRow{"overTheLimit", true, kOverLimit, REG_SZ, {}, false, true, std::nullopt},
        TextRow{"aLargerLimit", true, kLongList, REG_SZ, {.maxBytes = 4095}, false, true, kLongList},
        TextRow{"readOnlyRegistryRead", true, "9000\0"s, REG_SZ, {}, true, true, "9000"},
        TextRow{"readOnlyRegistryWithEveryRight", true, "9000\0"s, REG_SZ, {.access = KEY_ALL_ACCESS}, true, false,
                std::nullopt}),
    testsupport::RowName());

}  // namespace
