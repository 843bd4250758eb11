#include "dir/DirManager.h"

#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <utility>

#include "common/ResultCodes.h"
#include "platform/fs/FileApi.h"
#include "platform/fs/FileFind.h"
#include "platform/fs/NoFollow.h"
#include "platform/fs/PathMapping.h"

namespace {

// One search over a folder, started at once and walked later, so that work done
// between the two (DeleteDir deletes the files first) does not change what is walked.
class FolderWalk {
 public:
  explicit FolderWalk(const CString& pattern) : found_(finder_.FindFile(pattern) != FALSE) {}

  [[nodiscard]] bool found() const { return found_; }

  // Calls visit(finder, name) on each entry in the order returned, the last one
  // included, until visit gives a result; returns that result, or nullopt.
  template <typename Visit>
  std::optional<long> each(Visit&& visit) {
    bool more = found_;
    while (more) {
      // FindNextFile loads the entry that GetFileName then reads and tells whether another
      // follows, so it must run before the visit. With three entries it gives TRUE, TRUE, FALSE
      // and visit still runs three times.
      more = finder_.FindNextFile() != FALSE;
      if (std::optional<long> result = visit(finder_, finder_.GetFileName())) return result;
    }
    return std::nullopt;
  }

  // The name of the first entry, or "" when the search found nothing.
  [[nodiscard]] CString first() {
    finder_.FindNextFile();
    return finder_.GetFileName();
  }

 private:
  // Declared before found_, whose initializer already runs the search on it.
  CFileFind finder_;
  bool found_;
};

bool isDots(const CString& name) { return name == "." || name == ".."; }

bool isFolder(const CFileFind& entry) { return entry.MatchesMask(FILE_ATTRIBUTE_DIRECTORY) != FALSE; }

bool isReadOnly(const CFileFind& entry) { return entry.MatchesMask(FILE_ATTRIBUTE_READONLY) != FALSE; }

// A sub-folder's argument for the recursive calls: the name alone below the
// selected folder itself.
CString childFolder(const CString& folder, const CString& name) {
  // "" and "a" give "a"; "a" and "b" give "a\b". No leading separator is written, since
  // FolderPrefix adds its own.
  return folder.IsEmpty() ? name : folder + "\\" + name;
}

// Gives one spelling per folder so that paths can be compared as text. weakly_canonical resolves
// links in the part that exists and accepts a missing tail, which a copy's destination usually
// has.
std::string canonicalHostPath(const CString& path) {
  const std::string host = platform::toHostPath(path.GetString());
  if (host.empty()) return host;
  std::error_code error;
  std::filesystem::path canonical = std::filesystem::weakly_canonical(host, error);
  // When the disk cannot be consulted, "." and ".." are still folded, by text alone.
  if (error) canonical = std::filesystem::path(host).lexically_normal();
  // Trailing slashes go, so "/a/b/" equals "/a/b"; a lone "/" stays.
  std::string text = canonical.string();
  while (text.size() > 1 && text.back() == '/') text.pop_back();
  return text;
}

// True when inner is outer or lies below it (both canonical host paths).
bool within(const std::string& inner, const std::string& outer) {
  if (inner == outer || outer == "/") return true;
  // The separator test keeps siblings apart: "/a/bc" starts with "/a/b" but has 'c' at index 4,
  // while "/a/b/c" has '/' there.
  return inner.size() > outer.size() && inner.compare(0, outer.size(), outer) == 0 && inner[outer.size()] == '/';
}

}  // namespace

namespace brisvane {

bool pathLiesWithin(const CString& inner, const CString& outer) {
  const std::string a = canonicalHostPath(inner);
  const std::string b = canonicalHostPath(outer);
  // A path that cannot be mapped counts as lying within, so that a caller such as MoveDir refuses
  // instead of going on.
  return a.empty() || b.empty() || within(a, b);
}

bool pathsOverlap(const CString& first, const CString& second) {
  return pathLiesWithin(first, second) || pathLiesWithin(second, first);
}

}  // namespace brisvane

CDirManager::CDirManager() : fileCount(0), dirSelected(0) {}

CDirManager::CDirManager(const CDirManager& other) = default;

CDirManager& CDirManager::operator=(const CDirManager& other) = default;

CDirManager::~CDirManager() = default;

// Leaves fileCount alone, so LoadFiles goes on numbering across folders. An empty path also sets
// dirSelected, which is why the operations that change a tree test dirPath itself.
void CDirManager::SetDir(CString path) {
  dirPath = std::move(path);
  dirSelected = 1;
}

void CDirManager::CloseDir() {
  dirPath.Empty();
  dirSelected = 0;
}

void CDirManager::ClearEnv() { CloseDir(); }

int CDirManager::IsSelectedDir() const { return dirSelected; }

CString CDirManager::GetSelectedDirPath() const { return dirSelected != 0 ? dirPath : CString(); }

void CDirManager::ResetCount() { fileCount = 0; }

// With "C:\pkg" selected, "" gives "C:\pkg\" and "a\b" gives "C:\pkg\a\b\"; a name or "*.*" can be
// appended directly.
CString CDirManager::FolderPrefix(const CString& folder) const {
  return folder.IsEmpty() ? dirPath + "\\" : dirPath + "\\" + folder + "\\";
}

long CDirManager::FindDir(CString name) const {
  if (dirSelected == 0) return brisvane::kNoFolderSelected;
  FolderWalk walk(dirPath + "\\*.*");
  const auto found = walk.each([&](const CFileFind& entry, const CString& entryName) -> std::optional<long> {
    if (entryName.CompareNoCase(name) == 0 && isFolder(entry)) return brisvane::kOk;
    return std::nullopt;
  });
  return found.value_or(brisvane::kNoSuchFolder);
}

long CDirManager::FindFile(CString folder, CString name) const {
  if (name.IsEmpty()) return brisvane::kEmptyFileName;
  if (dirSelected == 0) return brisvane::kNoFolderSelected;
  // A missing folder yields an empty walk, hence the same code as a missing file.
  FolderWalk walk(FolderPrefix(folder) + "*.*");
  const auto found = walk.each([&](const CFileFind& entry, const CString& entryName) -> std::optional<long> {
    if (entryName.CompareNoCase(name) == 0 && !isFolder(entry)) return brisvane::kOk;
    return std::nullopt;
  });
  return found.value_or(brisvane::kNoSuchFile);
}

// With no folder selected every path below would name the root of the current
// drive; the operations that change or walk a tree refuse that instead of wiping
// or copying the whole drive.

long CDirManager::DeleteDir(CString folder, int recursive) {
  if (dirPath.IsEmpty()) return brisvane::kFolderNotDeleted;
  const CString self = dirPath + "\\" + folder;
  if (recursive == 0) return RemoveDirectoryA(self) ? brisvane::kOk : brisvane::kFolderNotDeleted;
  if (platform::isSymbolicLink(self)) {
    // A link in a folder's place goes itself: nothing is deleted through it.
    return DeleteFileA(self) ? brisvane::kOk : brisvane::kFolderNotDeleted;
  }

  FolderWalk walk(FolderPrefix(folder) + "*.*");
  if (walk.found()) {
    if (DeleteFiles(folder, 1) != brisvane::kOk) return brisvane::kFolderNotDeleted;
    const auto failed = walk.each([&](const CFileFind& entry, const CString& name) -> std::optional<long> {
      if (isDots(name) || name.IsEmpty() || !isFolder(entry)) return std::nullopt;
      if (isReadOnly(entry)) return brisvane::kSubFolderReadOnly;
      if (DeleteDir(childFolder(folder, name), 1) != brisvane::kOk) return brisvane::kFolderNotDeleted;
      return std::nullopt;
    });
    if (failed) return *failed;
  }
  return RemoveDirectoryA(self) ? brisvane::kOk : brisvane::kFolderNotDeleted;
}

long CDirManager::DeleteFiles(CString folder, int all) {
  if (dirPath.IsEmpty()) return brisvane::kFileNotDeleted;
  const CString prefix = FolderPrefix(folder);
  FolderWalk walk(prefix + "*.*");
  if (all == 0) return DeleteFileA(prefix + walk.first()) ? brisvane::kOk : brisvane::kFileNotDeleted;

  // A folder that is missing or holds no plain files has nothing to fail on and gives kOk.
  const auto failed = walk.each([&](const CFileFind& entry, const CString& name) -> std::optional<long> {
    if (isDots(name) || isFolder(entry)) return std::nullopt;
    if (!DeleteFileA(prefix + name)) return brisvane::kFileNotDeleted;
    return std::nullopt;
  });
  return failed.value_or(brisvane::kOk);
}

long CDirManager::CopyFiles(CString source, CString destination, int all) {
  if (dirPath.IsEmpty()) return brisvane::kFileNotCopied;
  const CString prefix = FolderPrefix(source);
  FolderWalk walk(prefix + "*.*");
  if (all == 0) {
    const CString name = walk.first();
    return CopyFileA(prefix + name, destination + "\\" + name, FALSE) ? brisvane::kOk : brisvane::kFileNotCopied;
  }

  const auto failed = walk.each([&](const CFileFind& entry, const CString& name) -> std::optional<long> {
    if (isDots(name) || isFolder(entry)) return std::nullopt;
    // FALSE lets CopyFileA replace an existing file of that name.
    if (!CopyFileA(prefix + name, destination + "\\" + name, FALSE)) return brisvane::kFileNotCopied;
    return std::nullopt;
  });
  return failed.value_or(brisvane::kOk);
}

long CDirManager::CopyDir(CString source, CString destination) {
  if (dirPath.IsEmpty()) return brisvane::kFileNotCopied;
  {
    FolderWalk walk(FolderPrefix(source) + "*.*");
    if (walk.found()) {
      // CreateDirectoryA makes a single level and fails on an existing folder, so the parent is
      // made before the recursion. Sub-folders always arrive here with a named source: copying ""
      // to "D:\out" fails with kFolderNotCreated if its sub-folder "a" already exists as
      // "D:\out\a".
      if (!source.IsEmpty() && !CreateDirectoryA(destination, nullptr)) return brisvane::kFolderNotCreated;
      const auto failed = walk.each([&](const CFileFind& entry, const CString& name) -> std::optional<long> {
        if (isDots(name) || name.IsEmpty() || !isFolder(entry)) return std::nullopt;
        const long result = CopyDir(childFolder(source, name), destination + "\\" + name);
        return result != brisvane::kOk ? std::optional<long>(result) : std::nullopt;
      });
      if (failed) return *failed;
    }
  }
  // Runs for a missing source too, where it finds nothing to copy and returns kOk.
  return CopyFiles(source, destination, 1);
}

long CDirManager::MoveDir(CString source, CString destination) {
  // Must come before the copy, while nothing has been changed yet.
  if (brisvane::pathLiesWithin(destination, dirPath + "\\" + source)) return brisvane::kMoveFailed;
  // The source is touched only after a complete copy. This call also turns away an empty dirPath,
  // which the test above does not check for.
  if (CopyDir(source, destination) != brisvane::kOk) return brisvane::kMoveFailed;
  if (DeleteDir(source, 1) != brisvane::kOk) return brisvane::kMoveFailed;
  return brisvane::kOk;
}

long CDirManager::LoadFiles(CParse* list, CString folder, int fullPath) {
  if (list == nullptr) return brisvane::kNoPackageFiles;
  if (!dirPath.IsEmpty()) {
    // Here folder brings its own leading separator: "C:\pkg" and "\a" give "C:\pkg\a\". The
    // recursive call below builds its argument in that form.
    const CString prefix = folder.IsEmpty() ? dirPath + "\\" : dirPath + folder + "\\";
    FolderWalk walk(prefix + "*.*");
    walk.each([&](const CFileFind& entry, const CString& name) -> std::optional<long> {
      if (isDots(name)) return std::nullopt;
      if (isFolder(entry)) {
        // The result is dropped on purpose of the shared count: an empty sub-folder may report
        // kNoPackageFiles, and that must not end the listing.
        LoadFiles(list, folder + "\\" + name, fullPath);
        return std::nullopt;
      }
      CString key;
      // The number is taken at the moment of the visit. With a folder "a" holding x, followed by
      // b.txt, x gets "0" and b.txt gets "1".
      key.Format("%d", fileCount++);
      list->SetProperty(key, fullPath != 0 ? prefix + name : name);
      return std::nullopt;
    });
  }
  // Tests the running total, not this call's share: after an earlier call listed three files, an
  // empty folder still gives kOk.
  return fileCount == 0 ? brisvane::kNoPackageFiles : brisvane::kOk;
}

long CDirManager::GetAllDir(CString** /*list*/, int& /*count*/) const {
  return dirSelected != 0 ? brisvane::kOk : brisvane::kNoFolderSelected;
}

int CDirManager::CheckValidPath() const { return 1; }
