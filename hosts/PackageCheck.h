#pragma once

// What the console checks in a package before it connects: every file the push
// would send travels by its bare name into one folder on the site, so two files of
// one name (in any case: the site's folder does not tell them apart) would
// silently replace each other there; an empty, unreadable or oversized file would
// stop the push half-way.

#include <memory>
#include <string>
#include <vector>

#include "module/Brisvane.h"

namespace hosts {

struct PackageFile {
  std::string path;  // as the package lists it (a path of this machine)
  std::string name;  // the bare name it travels by
  unsigned long long size = 0;
};

struct PackageContents {
  std::vector<PackageFile> files;
  std::vector<std::string> problems;  // one sentence each, naming the files
  bool packageSigned = false;         // it holds a manifest whose signature verified
  // Its verified manifest, by which each file is checked as it is sent; none when unsigned.
  std::shared_ptr<const brisvane::PackageManifest> manifest;
  [[nodiscard]] unsigned long long totalBytes() const;
  [[nodiscard]] unsigned long long largestFile() const;
  // A file is larger than one packet carries: it goes only to a site that speaks
  // the extension, in pieces.
  [[nodiscard]] bool needsPieces() const;
};

// The largest file a packet can carry (its length is a signed 32-bit count, header
// and name block included).
[[nodiscard]] long long largestPacketFile();
// The largest file a push can carry at all: in the extension's pieces.
[[nodiscard]] long long largestFile();

// The package's files in the order they are sent, and what would keep them from
// arriving whole; `siteLimit` is the largest file the sites take (their limit on a
// packet's data block), which a site would only find out once the bytes came.
[[nodiscard]] PackageContents checkPackageFiles(CPackageManager& package, long long siteLimit);

}  // namespace hosts
