/*
 * Checks the registry API that the program calls, on Windows and on the POSIX backend alike:
 * opening, creating, reading, writing, enumerating and deleting, with the exact error code for
 * refusals. Tests run on the fixture's registry root, and many start from one key holding the text
 * "8083". Where Windows, Wine and the POSIX backend differ, a test branches or is skipped. Handles
 * mostly live in a small owner that closes them at the end of the scope, so a handle that fails to
 * close also fails the test.
 */
#include <gtest/gtest.h>
#if !defined(_WIN32)
#include <sys/stat.h>
#endif

#include <algorithm>
#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "platform/registry/Registry.h"
#include "tests/support/Imitation.h"
#include "tests/support/RegistryRoot.h"
#include "tests/support/RowName.h"
#if !defined(_WIN32)
#include "platform/fs/MachineRoot.h"
#endif

namespace {

using testsupport::PrintTo;

// A key handle for a test, closed at the end; it checks that closing works.
class Key {
 public:
  Key() = default;
  // Two copies would close the same handle, and the second close would fail the test.
  Key(const Key&) = delete;
  Key& operator=(const Key&) = delete;
  ~Key() {
    // Stays null when the open failed or never ran, and then there is nothing to close.
    if (handle_ != nullptr) {
      EXPECT_EQ(RegCloseKey(handle_), ERROR_SUCCESS);
    }
  }
  // Use it for one successful open per object: a second would overwrite the first handle, which
  // then is never closed.
  HKEY* out() { return &handle_; }
  [[nodiscard]] HKEY get() const { return handle_; }

 private:
  HKEY handle_ = nullptr;
};

LSTATUS setText(HKEY key, const char* name, const std::string& text) {
  // The size includes the terminating NUL, so "8083" is stored as 5 bytes. The size checks below
  // rely on this. A null name sets the default value.
  return RegSetValueExA(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                        static_cast<DWORD>(text.size() + 1));
}

class RegistryTest : public testsupport::RegistryRootTest {
 protected:
  // The handle closes on return, so a test must open the key again with the rights it wants to
  // try.
  void createPort() {
    Key key;
    ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\VRENKO\\PORT\\", 0, nullptr, REG_OPTION_NON_VOLATILE,
                              KEY_ALL_ACCESS, nullptr, key.out(), nullptr),
              ERROR_SUCCESS);
    ASSERT_EQ(setText(key.get(), "Faltrane", "8083"), ERROR_SUCCESS);
  }
};

TEST_F(RegistryTest, MissingKeysAndValuesAreNotFound) {
  // Starts from a non-null value, so the check below proves that a failed open sets the handle to
  // null.
  HKEY key = reinterpret_cast<HKEY>(1);
  EXPECT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "software\\vrenko", 0, KEY_READ, &key), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(key, nullptr);
  createPort();
  Key port;
  ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "software\\vrenko\\port", 0, KEY_READ, port.out()), ERROR_SUCCESS);
  DWORD size = 0;
  EXPECT_EQ(RegQueryValueExA(port.get(), "missing", nullptr, nullptr, nullptr, &size), ERROR_FILE_NOT_FOUND);
  // A root can be used directly as an open key.
  EXPECT_EQ(RegDeleteValueA(HKEY_LOCAL_MACHINE, "missing"), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(RegDeleteKeyA(HKEY_LOCAL_MACHINE, "software\\nothing"), ERROR_FILE_NOT_FOUND);
  // The other root is a registry of its own.
  EXPECT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "software\\vrenko", 0, KEY_READ, &key), ERROR_FILE_NOT_FOUND);
}

// One way of writing the key and the value; each must find what createPort() stored.
struct Spelling {
  const char* name;
  const char* key;
  const char* value;
};

class KeySpelling : public RegistryTest, public ::testing::WithParamInterface<Spelling> {};

TEST_P(KeySpelling, FindsTheSameValue) {
  createPort();
  Key key;
  ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, GetParam().key, 0, KEY_ALL_ACCESS, key.out()), ERROR_SUCCESS);
  char text[16] = {};
  DWORD size = sizeof text;
  DWORD type = 0;
  ASSERT_EQ(RegQueryValueExA(key.get(), GetParam().value, nullptr, &type, reinterpret_cast<BYTE*>(text), &size),
            ERROR_SUCCESS);
  EXPECT_EQ(type, REG_SZ);
  // Four digits and the stored NUL.
  EXPECT_EQ(size, 5u);
  EXPECT_STREQ(text, "8083");
}

INSTANTIATE_TEST_SUITE_P(Names, KeySpelling,
                         ::testing::Values(Spelling{"AsWritten", "SOFTWARE\\VRENKO\\PORT\\", "Faltrane"},
                                           Spelling{"LowerCase", "software\\vrenko\\port", "faltrane"},
                                           Spelling{"TrailingBackslash", "Software\\Vrenko\\Port\\", "FALTRANE"},
                                           Spelling{"DoubledBackslash", "software\\\\vrenko\\port", "FalTrane"}),
                         testsupport::RowName());

// Creating doubles as opening, and the disposition tells which of the two happened.
TEST_F(RegistryTest, CreatingAnExistingKeyOpensIt) {
  createPort();
  Key key;
  DWORD disposition = 0;
  ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, "software\\vrenko\\port", 0, nullptr, 0, KEY_READ, nullptr, key.out(),
                            &disposition),
            ERROR_SUCCESS);
  EXPECT_EQ(disposition, REG_OPENED_EXISTING_KEY);
  // Wine calls the key opened through "" new, and lets a handle opened for reading
  // make keys below it.
  if (testsupport::underWine()) return;
  Key fresh;
  // An empty sub-key name means the key of the handle itself.
  ASSERT_EQ(RegCreateKeyExA(key.get(), "", 0, nullptr, 0, KEY_READ, nullptr, fresh.out(), &disposition), ERROR_SUCCESS);
  EXPECT_EQ(disposition, REG_OPENED_EXISTING_KEY);
  // A handle opened for reading cannot make keys below it.
  HKEY child = nullptr;
  EXPECT_EQ(RegCreateKeyExA(key.get(), "child", 0, nullptr, 0, KEY_READ, nullptr, &child, &disposition),
            ERROR_ACCESS_DENIED);
}

TEST_F(RegistryTest, AValueLongerThanTheBufferReportsTheSizeNeeded) {
  createPort();
  Key key;
  ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "software\\vrenko\\port", 0, KEY_READ, key.out()), ERROR_SUCCESS);
  // Filled with a marker, so a partial copy into the short buffer would show.
  BYTE small[3] = {'x', 'x', 'x'};
  DWORD size = sizeof small;
  EXPECT_EQ(RegQueryValueExA(key.get(), "Faltrane", nullptr, nullptr, small, &size), ERROR_MORE_DATA);
  // The size is both input and output: 3 goes in as the room available, 5 comes out as the room
  // needed.
  EXPECT_EQ(size, 5u);
  EXPECT_EQ(small[0], 'x');
  size = 0;
  // Without a buffer the call is a pure question for the size, and it succeeds even though the
  // size passed in is 0.
  EXPECT_EQ(RegQueryValueExA(key.get(), "Faltrane", nullptr, nullptr, nullptr, &size), ERROR_SUCCESS);
  EXPECT_EQ(size, 5u);
  // A buffer without a size is refused, since its length would be unknown.
  EXPECT_EQ(RegQueryValueExA(key.get(), "Faltrane", nullptr, nullptr, small, nullptr), ERROR_INVALID_PARAMETER);
}

// A value to store and read back. The row's name also serves as the value's name in the registry.
struct StoredValue {
  const char* name;
  DWORD type;
  std::vector<BYTE> bytes;
};

class ValueRoundTrip : public RegistryTest, public ::testing::WithParamInterface<StoredValue> {};

TEST_P(ValueRoundTrip, KeepsTypeAndBytes) {
  Key key;
  ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, "values", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, key.out(), nullptr),
            ERROR_SUCCESS);
  const StoredValue& value = GetParam();
  ASSERT_EQ(
      RegSetValueExA(key.get(), value.name, 0, value.type, value.bytes.data(), static_cast<DWORD>(value.bytes.size())),
      ERROR_SUCCESS);
  // Eight spare bytes with a marker, so a value that grows, for instance by an added NUL, still
  // fits and is noticed. "Text" stores 4 bytes into a buffer of 12, and size must come back as 4
  // for the comparison to hold.
  std::vector<BYTE> back(value.bytes.size() + 8, 0xEE);
  DWORD size = static_cast<DWORD>(back.size());
  DWORD type = 0;
  ASSERT_EQ(RegQueryValueExA(key.get(), value.name, nullptr, &type, back.data(), &size), ERROR_SUCCESS);
  EXPECT_EQ(type, value.type);
  back.resize(size);
  EXPECT_EQ(back, value.bytes);
}

// Text keeps exactly the bytes it was given, with or without a NUL, and zeros inside binary data
// do not end it. The Dword bytes are in little-endian order: 93 1F 00 00 is 0x1F93. "Default" is
// an ordinary name here; the value without a name has its own test.
INSTANTIATE_TEST_SUITE_P(Types, ValueRoundTrip,
                         ::testing::Values(StoredValue{"Text", REG_SZ, {'1', '.', '0', 0}},
                                           StoredValue{"TextWithoutTerminator", REG_SZ, {'a', 'b'}},
                                           StoredValue{"Expand", REG_EXPAND_SZ, {'%', 'P', '%', 0}},
                                           StoredValue{"Dword", REG_DWORD, {0x93, 0x1F, 0, 0}},
                                           StoredValue{"BinaryWithZeros", REG_BINARY, {0, 1, 0, 255, 0}},
                                           StoredValue{"Empty", REG_BINARY, {}},
                                           StoredValue{"Default", REG_SZ, {'d', 0}}),
                         testsupport::RowName());

TEST_F(RegistryTest, TheDefaultValueHasNoName) {
  Key key;
  ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, "k", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, key.out(), nullptr),
            ERROR_SUCCESS);
  // Set through a null name and read through an empty one: both mean the same value.
  ASSERT_EQ(setText(key.get(), nullptr, "dflt"), ERROR_SUCCESS);
  DWORD size = 0;
  EXPECT_EQ(RegQueryValueExA(key.get(), "", nullptr, nullptr, nullptr, &size), ERROR_SUCCESS);
  EXPECT_EQ(size, 5u);
}

// The POSIX backend's registry is a file of the machine root, which may be read-only.
#if !defined(_WIN32)
TEST_F(RegistryTest, AReadOnlyDatabaseRefusesWriteAccess) {
  // The key and the writing handle must exist before the file is made read-only, because neither
  // could be obtained afterwards.
  createPort();
  Key writer;
  ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "software\\vrenko\\port", 0, KEY_ALL_ACCESS, writer.out()),
            ERROR_SUCCESS);
  const std::string database = platform::machineRoot() + "/registry.db";
  ASSERT_EQ(chmod(database.c_str(), 0444), 0);

  HKEY key = nullptr;
  EXPECT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "software\\vrenko\\port", 0, KEY_ALL_ACCESS, &key), ERROR_ACCESS_DENIED);
  EXPECT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "software\\vrenko\\port", 0, KEY_SET_VALUE, &key), ERROR_ACCESS_DENIED);
  // Creating with write access is refused even for a key that exists. Below, read access does not
  // help for a new key, since making it has to write.
  EXPECT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, "software\\vrenko", 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr),
            ERROR_ACCESS_DENIED);
  EXPECT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, "software\\new", 0, nullptr, 0, KEY_READ, nullptr, &key, nullptr),
            ERROR_ACCESS_DENIED);
  // A handle opened before cannot change anything either.
  EXPECT_EQ(setText(writer.get(), "Faltrane", "9000"), ERROR_ACCESS_DENIED);
  EXPECT_EQ(RegDeleteValueA(writer.get(), "Faltrane"), ERROR_ACCESS_DENIED);
  EXPECT_EQ(RegDeleteTreeA(HKEY_LOCAL_MACHINE, "software"), ERROR_ACCESS_DENIED);

  Key reader;
  // Reading needs no write permission, and the old data must have survived the refused changes.
  ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "software\\vrenko\\port", 0, KEY_READ, reader.out()), ERROR_SUCCESS);
  char text[8] = {};
  DWORD size = sizeof text;
  EXPECT_EQ(RegQueryValueExA(reader.get(), "Faltrane", nullptr, nullptr, reinterpret_cast<BYTE*>(text), &size),
            ERROR_SUCCESS);
  EXPECT_STREQ(text, "8083");

  ASSERT_EQ(chmod(database.c_str(), 0644), 0);
  // The handle refused above works again, so the refusal depends on the file at the time of the
  // call and does not spoil the handle.
  EXPECT_EQ(setText(writer.get(), "Faltrane", "9000"), ERROR_SUCCESS);
}
#endif

TEST_F(RegistryTest, HandlesAllowOnlyWhatTheyWereOpenedFor) {
  createPort();
  Key reader;
  ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "software\\vrenko\\port", 0, KEY_READ, reader.out()), ERROR_SUCCESS);
  EXPECT_EQ(setText(reader.get(), "Faltrane", "1"), ERROR_ACCESS_DENIED);
  EXPECT_EQ(RegDeleteValueA(reader.get(), "Faltrane"), ERROR_ACCESS_DENIED);
  Key setter;
  // The right to set does not include the right to read: this handle may change the value but not
  // even ask for its size.
  ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "software\\vrenko\\port", 0, KEY_SET_VALUE, setter.out()), ERROR_SUCCESS);
  DWORD size = 0;
  EXPECT_EQ(RegQueryValueExA(setter.get(), "Faltrane", nullptr, nullptr, nullptr, &size), ERROR_ACCESS_DENIED);
  EXPECT_EQ(setText(setter.get(), "Faltrane", "1"), ERROR_SUCCESS);
}

TEST_F(RegistryTest, ClosingIsRequiredAndHappensOnce) {
  // A bare handle, because the owner class would close it once more and report the failure.
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, "a", 0, nullptr, 0, KEY_READ, nullptr, &key, nullptr), ERROR_SUCCESS);
  EXPECT_EQ(RegCloseKey(key), ERROR_SUCCESS);
  // A closed handle is recognised as such, both here and by the query below.
  EXPECT_EQ(RegCloseKey(key), ERROR_INVALID_HANDLE);
  DWORD size = 0;
  EXPECT_EQ(RegQueryValueExA(key, "x", nullptr, nullptr, nullptr, &size), ERROR_INVALID_HANDLE);
  // Roots are not opened by the caller, yet closing one is accepted.
  EXPECT_EQ(RegCloseKey(HKEY_LOCAL_MACHINE), ERROR_SUCCESS);
}

TEST_F(RegistryTest, KeysWithSubKeysGoOnlyAsATree) {
  // This handle stays open while its key is deleted below.
  Key key;
  ASSERT_EQ(
      RegCreateKeyExA(HKEY_LOCAL_MACHINE, "tree\\a\\b", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, key.out(), nullptr),
      ERROR_SUCCESS);
  ASSERT_EQ(setText(key.get(), "v", "x"), ERROR_SUCCESS);
  // Refused because "b" is still below it; the plain delete removes a key without sub-keys only.
  EXPECT_EQ(RegDeleteKeyA(HKEY_LOCAL_MACHINE, "tree\\a"), ERROR_ACCESS_DENIED);
  EXPECT_EQ(RegDeleteTreeA(HKEY_LOCAL_MACHINE, "TREE\\A"), ERROR_SUCCESS);
  HKEY gone = nullptr;
  EXPECT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "tree\\a", 0, KEY_READ, &gone), ERROR_FILE_NOT_FOUND);
  // The open handle outlives its key. Writing reports the deletion, and closing must still succeed
  // when the owner goes out of scope.
  EXPECT_EQ(setText(key.get(), "v", "y"), ERROR_KEY_DELETED);
  // Works now that the tree below it is gone.
  EXPECT_EQ(RegDeleteKeyA(HKEY_LOCAL_MACHINE, "tree"), ERROR_SUCCESS);
#if !defined(_WIN32)  // there the test's root is a key of its own, which may go
  EXPECT_EQ(RegDeleteKeyA(HKEY_LOCAL_MACHINE, ""), ERROR_ACCESS_DENIED);
#endif
}

TEST_F(RegistryTest, EnumeratesValuesAndSubKeys) {
  Key key;
  ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, "e", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, key.out(), nullptr),
            ERROR_SUCCESS);
  ASSERT_EQ(setText(key.get(), "second", "2"), ERROR_SUCCESS);
  ASSERT_EQ(setText(key.get(), "first", "1"), ERROR_SUCCESS);
  ASSERT_EQ(setText(key.get(), "SECOND", "22"), ERROR_SUCCESS);  // the same value, keeping its place and name
  for (const char* sub : {"zulu", "Alpha", "beta"}) {
    Key child;
    ASSERT_EQ(RegCreateKeyExA(key.get(), sub, 0, nullptr, 0, KEY_READ, nullptr, child.out(), nullptr), ERROR_SUCCESS);
  }
  std::vector<std::string> names;
  char name[32];
  for (DWORD index = 0;; ++index) {
    // Reset in each round, because the call replaces the room available with the length of the
    // name found.
    DWORD length = sizeof name;
    const LSTATUS status = RegEnumValueA(key.get(), index, name, &length, nullptr, nullptr, nullptr, nullptr);
    if (status == static_cast<LSTATUS>(ERROR_NO_MORE_ITEMS)) break;
    ASSERT_EQ(status, ERROR_SUCCESS);
    // The length leaves out the NUL, so it can be used as the string's size.
    names.emplace_back(name, length);
  }
#if defined(_WIN32)  // the system promises no order (Wine's is by name)
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"first", "second"}));
#else
  // In order of first creation: setting "SECOND" changed the data of "second" but neither moved
  // nor renamed it.
  EXPECT_EQ(names, (std::vector<std::string>{"second", "first"}));
#endif
  // Too small for either name: "first" needs 6 bytes with its NUL.
  DWORD tiny = 3;
  EXPECT_EQ(RegEnumValueA(key.get(), 0, name, &tiny, nullptr, nullptr, nullptr, nullptr), ERROR_MORE_DATA);

  names.clear();
  for (DWORD index = 0;; ++index) {
    DWORD length = sizeof name;
    const LSTATUS status = RegEnumKeyExA(key.get(), index, name, &length, nullptr, nullptr, nullptr, nullptr);
    if (status == static_cast<LSTATUS>(ERROR_NO_MORE_ITEMS)) break;
    ASSERT_EQ(status, ERROR_SUCCESS);
    names.emplace_back(name, length);
  }
  // Sub-keys come by name, not in the order they were made (zulu, Alpha, beta).
  EXPECT_EQ(names, (std::vector<std::string>{"Alpha", "beta", "zulu"}));
}

TEST_F(RegistryTest, OverlongNamesAreRefused) {
  if (testsupport::underWine()) GTEST_SKIP() << "Wine takes a key name of 256 characters";
  // One character over the limit of 255 for a key name. The value name below is likewise one over
  // its limit of 16383.
  const std::string longName(256, 'k');
  HKEY key = nullptr;
  EXPECT_EQ(
      RegCreateKeyExA(HKEY_LOCAL_MACHINE, longName.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
      ERROR_INVALID_PARAMETER);
  const std::string longValue(16384, 'v');
  EXPECT_EQ(setText(HKEY_LOCAL_MACHINE, longValue.c_str(), "x"), ERROR_INVALID_PARAMETER);
}

// Four threads write 40 differently named values each into one key. A lost update would leave
// fewer than 160 values, even if each call had reported success.
TEST_F(RegistryTest, ThreadsShareTheDatabase) {
  constexpr int kThreads = 4;
  constexpr int kValuesEach = 40;
  // Threads only count their failures; the main thread judges the total after joining them.
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t, &failures] {
      HKEY key = nullptr;
      // Each thread has a handle of its own. Whichever comes first creates the key and the others
      // open it.
      if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, "threads", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr) != 0) {
        ++failures;
        return;
      }
      for (int i = 0; i < kValuesEach; ++i) {
        if (setText(key, ("t" + std::to_string(t) + "-" + std::to_string(i)).c_str(), "x") != ERROR_SUCCESS) ++failures;
      }
      if (RegCloseKey(key) != ERROR_SUCCESS) ++failures;
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(failures.load(), 0);
  Key key;
  ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "threads", 0, KEY_READ, key.out()), ERROR_SUCCESS);
  char name[32];
  DWORD length = sizeof name;
  // Indexes start at 0, so 160 values mean that index 159 exists and index 160 is past the end.
  EXPECT_EQ(RegEnumValueA(key.get(), kThreads * kValuesEach - 1, name, &length, nullptr, nullptr, nullptr, nullptr),
            ERROR_SUCCESS);
  length = sizeof name;
  EXPECT_EQ(RegEnumValueA(key.get(), kThreads * kValuesEach, name, &length, nullptr, nullptr, nullptr, nullptr),
            ERROR_NO_MORE_ITEMS);
}

}  // namespace
