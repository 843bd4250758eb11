/*
 * Takes a snapshot of one folder and hands out the matching entries one at a time. FindFile reads
 * and sorts the names, then fills m_entries and m_root; FindNextFile only advances m_next, through
 * which the getters find the current entry. Plain files are entered without a stat, so m_folder
 * keeps the folder open and the first question about length or the read-only flag completes the
 * entry. Close, which FindFile also calls first, resets all of this state.
 */
#include "platform/fs/FileFind.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <optional>
#include <string_view>
#include <utility>

#include "platform/fs/FileErrors.h"
#include "platform/fs/FolderNames.h"
#include "platform/fs/PathMapping.h"
#include "platform/sync/LastError.h"
#include "platform/text/CodePage.h"

namespace {

struct DirCloser {
  void operator()(DIR* dir) const { closedir(dir); }
};

char foldAscii(char ch) { return (ch >= 'A' && ch <= 'Z') ? static_cast<char>(ch - 'A' + 'a') : ch; }

// Splits text into views of whole characters, so that "?" takes a multi-byte character as one. The
// views point into text, which must outlive them.
std::vector<std::string_view> characters(std::string_view text) {
  std::vector<std::string_view> out;
  for (std::size_t pos = 0; pos < text.size();) {
    const std::size_t length = platform::charLengthAt(text, pos);
    out.push_back(text.substr(pos, length));
    pos += length;
  }
  return out;
}

// Only the single-byte letters A to Z fold; a multi-byte character must match byte for byte.
bool sameCharacter(std::string_view a, std::string_view b) {
  if (a.size() == 1 && b.size() == 1) return foldAscii(a[0]) == foldAscii(b[0]);
  return a == b;
}

// "*" is any run of characters, "?" one character; letters match in either case.
bool matchesPattern(std::string_view pattern, std::string_view name) {
  // Without this shortcut "*.*" would demand a dot and miss a name such as "README".
  if (pattern == "*.*" || pattern == "*") return true;
  const auto p = characters(pattern);
  const auto n = characters(name);
  std::size_t pi = 0;
  std::size_t ni = 0;
  std::optional<std::size_t> star;
  std::size_t starName = 0;
  while (ni < n.size()) {
    if (pi < p.size() && p[pi] == "*") {
      star = pi++;
      starName = ni;
    } else if (pi < p.size() && (p[pi] == "?" || sameCharacter(p[pi], n[ni]))) {
      ++pi;
      ++ni;
    } else if (star) {
      // On a mismatch the latest "*" takes one more character and matching resumes just after it.
      // With "*b" and "abcb", the first "b" fits but "c" is left over, so the star grows to "abc"
      // and the last "b" matches.
      pi = *star + 1;
      ni = ++starName;
    } else {
      return false;
    }
  }
  while (pi < p.size() && p[pi] == "*") ++pi;
  return pi == p.size();
}

std::string rootWithSeparator(std::string_view folder) {
  std::string root =
      folder.empty() ? platform::toWindowsPath(platform::hostCurrentDirectory()) : platform::toFullWindowsPath(folder);
  // The separator follows the style of the path: "C:\docs" becomes "C:\docs\", while a path that
  // starts with "/" gets "/". One already there is not doubled.
  const char separator = !root.empty() && root.front() == '/' ? '/' : '\\';
  if (root.empty() || root.back() != separator) root += separator;
  return root;
}

}  // namespace

BOOL CFileFind::FindFile(LPCSTR pattern, DWORD) {
  // Clearing first means that a failed search leaves no entries of the previous one behind.
  Close();
  const std::string_view wanted = pattern != nullptr ? pattern : "*.*";
  const auto [folder, namePattern] = platform::splitLastComponent(wanted);
  if (namePattern.empty()) return platform::failWith(ERROR_FILE_NOT_FOUND);
  const std::string hostFolder = folder.empty() ? platform::hostCurrentDirectory() : platform::toHostPath(folder);

  const std::unique_ptr<DIR, DirCloser> dir(opendir(hostFolder.c_str()));
  if (!dir) return platform::failWith(errno == EACCES ? ERROR_ACCESS_DENIED : ERROR_PATH_NOT_FOUND);
  const int dirFd = dirfd(dir.get());

  // Each entry with its folded name, so that the sort folds every name once.
  std::vector<std::pair<std::string, Entry>> found;
  const UINT codePage = platform::activeCodePage();
  bool anyLeftForLater = false;
  while (const dirent* entry = readdir(dir.get())) {
    const std::string_view name = entry->d_name;
    if (name == "." || name == ".." || !matchesPattern(namePattern, name)) continue;
    // ARCHIVE and length 0 stand in until readInFull replaces them. Links, folders and entries of
    // unknown type go on to the stat below.
    if (entry->d_type == DT_REG) {
      // The listing tells a plain file from a folder; what else it carries is read
      // only if asked for, which walking a tree never does.
      found.emplace_back(platform::foldedName(name, codePage),
                         Entry{std::string(name), FILE_ATTRIBUTE_ARCHIVE, 0, true});
      anyLeftForLater = true;
      continue;
    }
    struct stat info {};
    // The first call follows links; the second describes the link itself, so a link whose target
    // is gone is still listed.
    if (fstatat(dirFd, entry->d_name, &info, 0) != 0 &&
        fstatat(dirFd, entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0) {
      continue;  // removed while the folder was read
    }
    const bool isFolder = S_ISDIR(info.st_mode);
    found.emplace_back(platform::foldedName(name, codePage),
                       Entry{std::string(name), platform::attributesFromMode(info.st_mode),
                             isFolder ? 0 : static_cast<ULONGLONG>(info.st_size), false});
  }
  // Folded names compare as _mbsicmp does; names equal but for case go in byte order.
  std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) {
    return a.first != b.first ? a.first < b.first : a.second.name < b.second.name;
  });
  std::vector<Entry> entries;
  entries.reserve(found.size());
  for (auto& [folded, entry] : found) entries.push_back(std::move(entry));

  if (!platform::isDriveRoot(hostFolder)) {
    std::vector<Entry> dots;
    for (const char* dotName : {".", ".."}) {
      struct stat info {};
      if (!matchesPattern(namePattern, dotName) || fstatat(dirFd, dotName, &info, 0) != 0) continue;
      dots.push_back({dotName, platform::attributesFromMode(info.st_mode), 0, false});
    }
    // Inserted after the sort because a name such as "!a" would otherwise come before ".".
    entries.insert(entries.begin(), dots.begin(), dots.end());
  }
  if (entries.empty()) return platform::failWith(ERROR_FILE_NOT_FOUND);

  if (anyLeftForLater) {
    // closedir closes dirFd when this method returns, so later reads need a descriptor of their
    // own. If none can be had, every entry is completed now, while dirFd is still open.
    m_folder.reset(fcntl(dirFd, F_DUPFD_CLOEXEC, 0));
    if (!m_folder) {
      for (const Entry& entry : entries) readInFull(dirFd, entry);
    }
  }
  m_entries = std::move(entries);
  m_root = rootWithSeparator(folder);
  return TRUE;
}

// Entries are const to callers, so this writes through their mutable fields. The flag is cleared
// before the stat, so a failure is not tried again. An entry already complete returns before
// folderFd is used, so m_folder may be empty then.
void CFileFind::readInFull(int folderFd, const Entry& entry) {
  if (!entry.leftForLater) return;
  entry.leftForLater = false;
  struct stat info {};
  // A file removed since the listing keeps what the listing said of it.
  if (fstatat(folderFd, entry.name.c_str(), &info, 0) != 0) return;
  entry.attributes = platform::attributesFromMode(info.st_mode);
  entry.length = S_ISDIR(info.st_mode) ? 0 : static_cast<ULONGLONG>(info.st_size);
}

// With three entries the calls return TRUE, TRUE, FALSE, and the third entry is current after that
// FALSE. A fourth call fails with ERROR_NO_MORE_FILES and leaves the third current.
BOOL CFileFind::FindNextFile() {
  if (m_next >= m_entries.size()) return platform::failWith(ERROR_NO_MORE_FILES);
  ++m_next;
  return m_next < m_entries.size() ? TRUE : FALSE;
}

void CFileFind::Close() noexcept {
  m_entries.clear();
  m_root.clear();
  m_next = 0;
  m_folder.reset();
}

// m_next is one past the current index, and 0 means that no entry has been handed out. The pointer
// is good only until Close or the next FindFile.
const CFileFind::Entry* CFileFind::current() const { return m_next == 0 ? nullptr : &m_entries[m_next - 1]; }

const CFileFind::Entry* CFileFind::currentInFull() const {
  const Entry* entry = current();
  if (entry != nullptr) readInFull(m_folder.get(), *entry);
  return entry;
}

CString CFileFind::GetFileName() const {
  const Entry* entry = current();
  return entry != nullptr ? CString(entry->name) : CString();
}

CString CFileFind::GetFilePath() const {
  const Entry* entry = current();
  return entry != nullptr ? CString(m_root + entry->name) : CString();
}

ULONGLONG CFileFind::GetLength() const {
  const Entry* entry = currentInFull();
  return entry != nullptr ? entry->length : 0;
}

// One shared bit is enough: a mask of 0x11 matches a read-only file as well as a folder.
// IsDirectory thus never causes a stat, while IsReadOnly may.
BOOL CFileFind::MatchesMask(DWORD mask) const {
  // Of a plain file only the read-only flag waits to be read.
  const Entry* entry = (mask & FILE_ATTRIBUTE_READONLY) != 0 ? currentInFull() : current();
  return entry != nullptr && (entry->attributes & mask) != 0 ? TRUE : FALSE;
}

BOOL CFileFind::IsDots() const {
  const Entry* entry = current();
  return entry != nullptr && (entry->name == "." || entry->name == "..") ? TRUE : FALSE;
}

BOOL CFileFind::IsDirectory() const { return MatchesMask(FILE_ATTRIBUTE_DIRECTORY); }

BOOL CFileFind::IsReadOnly() const { return MatchesMask(FILE_ATTRIBUTE_READONLY); }
