#pragma once

// What a push sent of each file and in total: whole, compressed, as a delta or not
// at all, and the bytes that saved against sending every file whole. Text for the
// console to show, one line a file and one for the whole. One thread.

#include <cstdint>
#include <string>
#include <vector>

#include "delta/FileChoice.h"

namespace brisvane::delta {

class TransferReport {
 public:
  // `wireBytes`: what the file cost on the wire, its signature included.
  void add(std::string name, std::uint64_t size, Sending how, std::uint64_t wireBytes);

  [[nodiscard]] std::uint64_t fileBytes() const;
  [[nodiscard]] std::uint64_t wireBytes() const;
  // Below 0 when the files cost more than themselves (signatures of deltas that did not pay).
  [[nodiscard]] std::int64_t savedBytes() const;
  [[nodiscard]] std::size_t count(Sending how) const;

  // "engine.dll: delta, 1.2 MiB of 50.0 MiB sent, 48.8 MiB saved"
  [[nodiscard]] std::vector<std::string> fileLines() const;
  // "5 files: 2 whole, 1 compressed, 1 as a delta, 1 not sent; 1.3 MiB of 60.0 MiB sent, 58.7 MiB (97.8 %) saved"
  [[nodiscard]] std::string totalLine() const;

 private:
  struct Entry {
    std::string name;
    std::uint64_t size;
    Sending how;
    std::uint64_t wire;
  };
  std::vector<Entry> entries_;
};

[[nodiscard]] const char* sendingWords(Sending how);
// A length in words: "512 bytes", "28.1 KiB", "8.0 MiB".
[[nodiscard]] std::string amount(std::uint64_t bytes);

}  // namespace brisvane::delta
