#include "hosts/PackageCheck.h"

#include <climits>
#include <map>
#include <optional>

#include "platform/fs/File.h"

namespace hosts {

namespace {

// A file's packet carries its length as a signed 32-bit count, header and name
// block included.
constexpr unsigned long long kLargestFile = INT_MAX - 4096;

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
  file.Abort();
  return size;
}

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

PackageContents checkPackageFiles(CPackageManager& package) {
  PackageContents contents;
  CParse paths;
  CParse names;
  if (package.GetPackFileList(&paths, 1) != 0 || package.GetPackFileList(&names, 0) != 0) {
    contents.problems.push_back("the package folder has no file to send");
    return contents;
  }
  std::map<std::string, std::size_t> byName;
  for (long i = 0; i < paths.GetPropertyCnt(); ++i) {
    CString key;
    key.Format("%ld", i);
    CString path;
    CString name;
    paths.GetProperty(key, path);
    names.GetProperty(key, name);
    PackageFile file{std::string(path.View()), std::string(name.View()), 0};
    const auto size = sizeOf(path);
    if (!size) {
      contents.problems.push_back(file.path + " cannot be read");
    } else if (*size == 0) {
      contents.problems.push_back(file.path + " is empty, and an empty file cannot be sent");
    } else if (*size > kLargestFile) {
      contents.problems.push_back(file.path + " is larger than a package file can be (2 GB)");
    } else {
      file.size = *size;
    }
    const auto [seen, first] = byName.emplace(folded(file.name), contents.files.size());
    if (!first) {
      contents.problems.push_back(file.path + " and " + contents.files[seen->second].path + " would both arrive as \"" +
                                  file.name + "\" on the site, and one would replace the other");
    }
    contents.files.push_back(std::move(file));
  }
  return contents;
}

}  // namespace hosts
