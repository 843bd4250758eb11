#pragma once

// CFileFind: the entries of one folder that match a name pattern.
//
// FindFile takes "<folder>\*.*", "<folder>\*" or "<folder>\name" (any pattern with
// "*" and "?" works; "*.*" matches every name) and reads the whole folder at once,
// except for a plain file's read-only flag and length, which are read when first
// asked for; names match without regard to case. The entries come back as "." and ".." first
// (not at a drive root), then in case-insensitive name order. After FindFile
// succeeds, each FindNextFile moves to the next entry and returns nonzero while
// more follow, so the last entry is the one for which it returned 0. One object is
// used by one thread at a time.

#include <cstddef>
#include <string>
#include <vector>

#include "platform/WinTypes.h"
#include "platform/fs/FileAttributes.h"
#include "platform/sync/UniqueFd.h"
#include "platform/text/String.h"

class BRISVANE_API CFileFind {
 public:
  CFileFind() = default;
  CFileFind(const CFileFind&) = delete;
  CFileFind& operator=(const CFileFind&) = delete;
  virtual ~CFileFind() = default;

  // FALSE (and the thread's last error: 3 for a missing folder, 2 for no match)
  // when nothing matches.
  BOOL FindFile(LPCSTR pattern = nullptr, DWORD unused = 0);
  BOOL FindNextFile();
  void Close() noexcept;

  // The current entry; empty names and zeros before the first FindNextFile.
  [[nodiscard]] CString GetFileName() const;
  [[nodiscard]] CString GetFilePath() const;  // the folder's full path, "\", the name
  [[nodiscard]] ULONGLONG GetLength() const;
  [[nodiscard]] BOOL MatchesMask(DWORD mask) const;
  [[nodiscard]] BOOL IsDots() const;
  [[nodiscard]] BOOL IsDirectory() const;
  [[nodiscard]] BOOL IsReadOnly() const;

 private:
  struct Entry {
    std::string name;
    mutable DWORD attributes;
    mutable ULONGLONG length;
    mutable bool leftForLater;  // a plain file whose read-only flag and length are still to be read
  };
  [[nodiscard]] const Entry* current() const;
  // The current entry with everything read.
  [[nodiscard]] const Entry* currentInFull() const;
  static void readInFull(int folderFd, const Entry& entry);

  std::vector<Entry> m_entries;
  std::string m_root;           // full Windows path of the folder, ending in a separator
  std::size_t m_next = 0;       // entries handed out so far
  platform::UniqueFd m_folder;  // the folder, while entries are left for later
};
