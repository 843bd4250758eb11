#pragma once

// Signing a package folder on the console's machine, and checking one before it is
// sent. The files are those the console sends (CPackageManager::GetPackFileList):
// every plain file of the folder and its sub-folders, the manifest itself aside.
// Folders are Windows paths or host paths (see platform/fs/PathMapping.h). Any
// thread; nothing is dispatched inside the calls.

#include <cstddef>
#include <memory>
#include <optional>
#include <string>

#include "platform/Api.h"
#include "platform/text/String.h"
#include "signing/PackageKey.h"
#include "signing/PackageManifest.h"

namespace brisvane {

struct PackageSigning {
  bool done = false;
  std::string why;  // when not done
  std::size_t files = 0;
  CString version;
  unsigned long long sequence = 0;
};

struct PackageSigningOptions {
  // The signing sequence: it must grow from one package of a key to the next (sites
  // refuse a lower one than they have accepted). None: the seconds since 1970 now.
  std::optional<unsigned long long> sequence;
  // The package may replace a newer version installed on a site.
  bool allowDowngrade = false;
};

// Writes the manifest into the folder (replacing an earlier one). Refused when the
// package has no version file, when a file cannot be read or is empty (a console
// cannot send it), and when two files would arrive at a site under one name: the
// site keeps its files side by side, so one would overwrite the other.
[[nodiscard]] BRISVANE_API PackageSigning signPackage(const CString& folder, const PackageSigningKey& key,
                                                      const PackageSigningOptions& options = {});

struct PackageVerdict {
  bool signedPackage = false;  // the folder holds a manifest
  bool valid = false;          // ... its signature verifies and every file is as signed
  std::string why;             // when not valid
  std::optional<PackagePublicKey> signer;
  std::size_t files = 0;
  // checkPackageForSending: the verified manifest, by which the files are checked as
  // they are sent (SentFilesCheck), and how many files were digested already.
  std::shared_ptr<const PackageManifest> manifest;
  std::size_t digested = 0;
};

// Checks the folder's manifest: its signature (with `expected` when given, else
// with the key it names), every listed file's size and digest, no file more, and the
// version. A folder without a manifest is unsigned, and not valid.
[[nodiscard]] BRISVANE_API PackageVerdict verifyPackage(const CString& folder,
                                                        const std::optional<PackagePublicKey>& expected = {});

// The console's check before it sends the package: as verifyPackage, but a file is
// compared by its size alone, its digests left to SentFilesCheck as it is sent,
// unless it changed at or after the manifest was written (or is a setup program,
// which the console runs before it connects): such a file is digested now. A
// package that is valid here may still be stopped before its install.
[[nodiscard]] BRISVANE_API PackageVerdict checkPackageForSending(const CString& folder);

}  // namespace brisvane
