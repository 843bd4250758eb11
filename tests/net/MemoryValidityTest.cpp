/*
 * Checks AfxIsValidAddress against stack, heap, constant, inaccessible and wrapping ranges. The
 * Pages fixture maps four adjacent pages and takes away access to the second and fourth, so a
 * block's end can be put exactly on the border between usable and unusable memory. Outside Windows
 * a further test uses the process's own I/O counters to bound what a check costs.
 */
#include <gtest/gtest.h>

#if !defined(_WIN32)
#include <sys/mman.h>
#include <unistd.h>
#endif

#include <array>
#include <fstream>
#include <string>
#include <vector>

#include "platform/net/MemoryValidity.h"

namespace {

// A namespace-scope constant lands in the program's read-only data, which gives the test memory
// that can be read but not written.
const char kReadOnly[] = "constant text";

class Pages : public ::testing::Test {
 protected:
  // Four pages: read-write, inaccessible, read-write, inaccessible.
#if defined(_WIN32)
  void SetUp() override {
    SYSTEM_INFO system{};
    GetSystemInfo(&system);
    pageSize = system.dwPageSize;
    base = static_cast<char*>(VirtualAlloc(nullptr, 4 * pageSize, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE));
    ASSERT_NE(base, nullptr);
    DWORD was = 0;
    ASSERT_TRUE(VirtualProtect(base + pageSize, pageSize, PAGE_NOACCESS, &was));
    ASSERT_TRUE(VirtualProtect(base + 3 * pageSize, pageSize, PAGE_NOACCESS, &was));
  }
  void TearDown() override {
    // TearDown runs even when SetUp stopped at a failed assertion, so base may still be null here.
    // MEM_RELEASE frees the whole reservation and requires a size of 0.
    if (base != nullptr) VirtualFree(base, 0, MEM_RELEASE);
  }
#else
  void SetUp() override {
    pageSize = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    void* mapped = ::mmap(nullptr, 4 * pageSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(mapped, MAP_FAILED);
    // Set only after the check, because MAP_FAILED is not null and TearDown would otherwise try to
    // unmap it.
    base = static_cast<char*>(mapped);
    ASSERT_EQ(::mprotect(base + pageSize, pageSize, PROT_NONE), 0);
    ASSERT_EQ(::mprotect(base + 3 * pageSize, pageSize, PROT_NONE), 0);
  }
  void TearDown() override {
    if (base != nullptr) ::munmap(base, 4 * pageSize);
  }
#endif

  std::size_t pageSize = 0;
  char* base = nullptr;
};

TEST(AfxIsValidAddress, TakesUsableBlocksAndRefusesNull) {
  std::array<char, 64> onStack{};
  std::vector<char> onHeap(1 << 20);
  EXPECT_TRUE(AfxIsValidAddress(onStack.data(), onStack.size()));
  EXPECT_TRUE(AfxIsValidAddress(onHeap.data(), onHeap.size()));
  EXPECT_FALSE(AfxIsValidAddress(nullptr, 1));
  EXPECT_FALSE(AfxIsValidAddress(nullptr, 0));
  EXPECT_TRUE(AfxIsValidAddress(onStack.data(), 0)) << "no bytes need only a pointer";
}

TEST(AfxIsValidAddress, ReadOnlyMemoryIsValidOnlyForReading) {
  EXPECT_TRUE(AfxIsValidAddress(kReadOnly, sizeof kReadOnly, FALSE));
  EXPECT_FALSE(AfxIsValidAddress(kReadOnly, sizeof kReadOnly, TRUE));
}

TEST_F(Pages, ABlockThatRunsIntoAnInaccessiblePageIsRefused) {
  EXPECT_TRUE(AfxIsValidAddress(base, pageSize));
  // The one extra byte is the first of the inaccessible page, so a check that looked only at the
  // start of the block would wrongly accept it.
  EXPECT_FALSE(AfxIsValidAddress(base, pageSize + 1));
  EXPECT_FALSE(AfxIsValidAddress(base + pageSize, 1, FALSE));
  EXPECT_TRUE(AfxIsValidAddress(base + 2 * pageSize, pageSize));
  EXPECT_FALSE(AfxIsValidAddress(base + 2 * pageSize, pageSize + 1)) << "into the last page";
}

#if !defined(_WIN32)
// The process's count of read system calls so far (each look at it costs one or two).
long readCalls() {
  std::ifstream io("/proc/self/io");
  std::string name;
  long value = -1;
  while (io >> name >> value) {
    if (name == "syscr:") return value;
  }
  return -1;
}

TEST(AfxIsValidAddress, ReadsNoFileForAGoodBlock) {
  std::vector<char> block(256);
  const long before = readCalls();
  ASSERT_GE(before, 0) << "the process's I/O counts cannot be read";
  constexpr int kChecks = 100;
  for (int i = 0; i < kChecks; ++i) ASSERT_TRUE(AfxIsValidAddress(block.data(), block.size()));
  // If each of the 100 checks read the map, the difference would be at least 100; the allowance
  // below 10 covers the reads that readCalls itself makes.
  EXPECT_LT(readCalls() - before, 10) << "a check must not read the memory map for every block";
}
#endif

TEST(AfxIsValidAddress, ABlockThatWrapsAroundIsRefused) {
  char byte = 0;
  // The largest size added to the address wraps to one below it, so an end found by plain addition
  // would lie before the start.
  EXPECT_FALSE(AfxIsValidAddress(&byte, ~UINT_PTR{0}));
}

}  // namespace

