/*
 * Keeps one entry for each file added and turns the entries into text. Sums and counts are worked
 * out afresh by walking the entries at each call, so adding a file has no total to keep in step.
 * The lines compare lengths before subtracting them, because the lengths are unsigned.
 */
#include "delta/TransferReport.h"

#include <cstdio>

namespace brisvane::delta {

std::string amount(std::uint64_t bytes) {
  char text[32];
  // Each limit belongs to the larger unit: 1023 stays in bytes, 1024 becomes "1.0 KiB" and 1536
  // "1.5 KiB".
  if (bytes < (std::uint64_t{1} << 10)) {
    std::snprintf(text, sizeof text, "%llu bytes", static_cast<unsigned long long>(bytes));
  } else if (bytes < (std::uint64_t{1} << 20)) {
    std::snprintf(text, sizeof text, "%.1f KiB", static_cast<double>(bytes) / 1024.0);
  } else {
    std::snprintf(text, sizeof text, "%.1f MiB", static_cast<double>(bytes) / (1024.0 * 1024.0));
  }
  return text;
}

const char* sendingWords(Sending how) {
  switch (how) {
    case Sending::NotSent: return "not sent, the site holds it";
    case Sending::Whole: return "whole";
    case Sending::Compressed: return "compressed";
    case Sending::Delta: return "delta";
  }
  // Reached only by a value outside the cases above; fileLines appends the result to a string, so
  // it must not be null.
  return "whole";
}

void TransferReport::add(std::string name, std::uint64_t size, Sending how, std::uint64_t wireBytes) {
  entries_.push_back({std::move(name), size, how, wireBytes});
}

std::uint64_t TransferReport::fileBytes() const {
  std::uint64_t total = 0;
  for (const Entry& entry : entries_) total += entry.size;
  return total;
}

std::uint64_t TransferReport::wireBytes() const {
  std::uint64_t total = 0;
  for (const Entry& entry : entries_) total += entry.wire;
  return total;
}

std::int64_t TransferReport::savedBytes() const {
  // Both sums become signed before the subtraction: 100 file bytes that cost 130 give -30, where
  // unsigned arithmetic would wrap to a huge number.
  return static_cast<std::int64_t>(fileBytes()) - static_cast<std::int64_t>(wireBytes());
}

std::size_t TransferReport::count(Sending how) const {
  std::size_t total = 0;
  for (const Entry& entry : entries_) total += entry.how == how ? 1 : 0;
  return total;
}

std::vector<std::string> TransferReport::fileLines() const {
  std::vector<std::string> lines;
  for (const Entry& entry : entries_) {
    std::string line = entry.name + ": " + sendingWords(entry.how) + ", " + amount(entry.wire) + " of " +
                       amount(entry.size) + " sent";
    // Equal lengths get no ending at all.
    if (entry.wire < entry.size) {
      line += ", " + amount(entry.size - entry.wire) + " saved";
    } else if (entry.wire > entry.size) {
      line += ", " + amount(entry.wire - entry.size) + " more than the file";
    }
    lines.push_back(std::move(line));
  }
  return lines;
}

std::string TransferReport::totalLine() const {
  const std::uint64_t files = fileBytes();
  const std::uint64_t wire = wireBytes();
  std::string line = std::to_string(entries_.size()) + (entries_.size() == 1 ? " file: " : " files: ") +
                     std::to_string(count(Sending::Whole)) + " whole, " + std::to_string(count(Sending::Compressed)) +
                     " compressed, " + std::to_string(count(Sending::Delta)) +
                     (count(Sending::Delta) == 1 ? " as a delta, " : " as deltas, ") +
                     std::to_string(count(Sending::NotSent)) + " not sent; " + amount(wire) + " of " + amount(files) +
                     " sent";
  // This branch implies files is above 0, so the division is defined; an empty report takes the
  // other one. 200 file bytes with 50 sent end in "150 bytes (75.0 %) saved".
  if (wire < files) {
    char share[32];
    std::snprintf(share, sizeof share, " (%.1f %%)", 100.0 * static_cast<double>(files - wire) / static_cast<double>(files));
    line += ", " + amount(files - wire) + share + " saved";
  } else {
    line += ", nothing saved";
  }
  return line;
}

}  // namespace brisvane::delta
