/*
 * Measures the files of a package folder and collects, in sentences, what would spoil sending
 * them. checkPackageFiles takes the list from listPackageFiles, opens each file for its size,
 * tests that against the limits and compares the name with those seen before. It goes on after a
 * problem, so one run can report several. The figures of PackageContents are computed on demand
 * from the sizes recorded here.
 */
#include "hosts/PackageCheck.h"

#include <algorithm>
#include <map>
#include <string>
#include <optional>

#include "hosts/ShownText.h"
#include "module/Brisvane.h"
#include "platform/fs/File.h"

namespace hosts {

namespace {

// Larger files than one packet carries go in the extension's pieces, up to its own limit.
constexpr unsigned long long kLargestFile = brisvane::kExtensionLargestFile;

std::optional<unsigned long long> sizeOf(const CString& path) {
  CFile file;
  if (!file.Open(path, CFile::modeRead | CFile::shareDenyNone)) {
    return std::nullopt;
  }
  std::optional<unsigned long long> size;
  try {
    size = file.GetLength();
  } catch (const CFileException&) {
    size.reset();
  }
  // Reached whether or not GetLength threw, so the file is closed on both paths.
  file.Abort();
  return size;
}

// Gives the key for comparing names: Setup.EXE and setup.exe both become setup.exe. The name kept
// in PackageFile is not changed.
std::string folded(std::string name) {
  CString text(name.c_str());
  text.MakeLower();
  return std::string(text.View());
}

}  // namespace

unsigned long long PackageContents::totalBytes() const {
  unsigned long long total = 0;
  for (const auto& file : files) {
    total += file.size;
  }
  return total;
}

long long largestPacketFile() { return static_cast<long long>(brisvane::kLargestPacketFile); }

long long largestFile() { return static_cast<long long>(kLargestFile); }

unsigned long long PackageContents::largestFile() const {
  unsigned long long largest = 0;
  for (const auto& file : files) largest = std::max(largest, file.size);
  return largest;
}

// Within the class this calls the member largestFile, not the free function of the same name,
// which returns the fixed limit.
bool PackageContents::needsPieces() const { return largestFile() > brisvane::kLargestPacketFile; }

PackageContents checkPackageFiles(CPackageManager& package, long long siteLimit) {
  PackageContents contents;
  const std::vector<brisvane::ListedFile> listed = brisvane::listPackageFiles(package);
  if (listed.empty()) {
    contents.problems.push_back("the package folder has no file to send");
    return contents;
  }
  std::map<std::string, std::size_t> byName;
  for (const auto& [path, name] : listed) {
    PackageFile file{std::string(path.View()), std::string(name.View()), 0};
    // The problems are printed: a file's name is shown escaped.
    const std::string shown = shownText(file.path);
    const auto size = sizeOf(path);
    if (!size) {
      contents.problems.push_back(shown + " cannot be read");
    } else if (*size == 0) {
      contents.problems.push_back(shown + " is empty, and an empty file cannot be sent");
    } else if (*size > kLargestFile) {
      contents.problems.push_back(shown + " has " + std::to_string(*size) + " bytes, more than a package file can be (" +
                                  std::to_string(kLargestFile) + " bytes, in pieces)");
    } else if (*size > static_cast<unsigned long long>(siteLimit)) {
      contents.problems.push_back(shown + " has " + std::to_string(*size) +
                                  " bytes, more than the largest file a site takes (" + std::to_string(siteLimit) +
                                  " bytes" + (siteLimit == brisvane::kDefaultMaxDataBytes ? ", its default" : "") +
                                  "): the site would drop it after it came; for sites started with a larger "
                                  "BRISVANE_MAX_DATA_BYTES, say so with --site-file-limit");
    } else {
      // Set just for a file that passed the size tests above. A rejected one keeps 0, so it adds
      // nothing to totalBytes or largestFile.
      file.size = *size;
    }
    // The stored value is the index this file gets in contents.files; that holds because each pass
    // pushes exactly one entry, faulty files included. emplace keeps the first entry, so a third
    // file of one name is reported against the first.
    const auto [seen, first] = byName.emplace(folded(file.name), contents.files.size());
    if (!first) {
      contents.problems.push_back(shown + " and " + shownText(contents.files[seen->second].path) +
                                  " would both arrive as \"" + shownText(file.name) +
                                  "\" on the site, and one would replace the other");
    }
    contents.files.push_back(std::move(file));
  }
  return contents;
}

}  // namespace hosts
