#pragma once

// CDirManager: one selected folder and the operations on the tree below it.
//
// Relative folder arguments are written without a leading separator ("data-a",
// "a\b"); the empty text is the selected folder itself. LoadFiles alone takes ""
// or a path that begins with "\". Destination arguments are complete paths. The
// selected path is kept as given: no separator is added or removed and no test is
// made, so a path ending in "\" (a drive root) yields doubled separators, which
// the file layer takes as one. An empty path would make every path name the root
// of the current drive: the operations that delete, copy or list a tree refuse it
// (DeleteDir 113, DeleteFiles 112, CopyDir and CopyFiles 116, MoveDir 117,
// LoadFiles lists nothing).
//
// Folders are walked in the order the file layer returns their entries ("." and
// ".." first, then case-insensitive name order). Nothing is rolled back: a copy
// or delete that stops on a failure leaves what it has already done.
//
// Every operation runs on the caller's thread and returns when done; nothing here
// waits, pumps messages or dispatches, except SelectDir, which runs the modal
// folder dialog. One object is used by one thread at a time.

#include "parse/Parse.h"
#include "platform/text/String.h"

class BRISVANE_API CDirManager {
 public:
  CDirManager();
  CDirManager(const CDirManager& other);
  CDirManager& operator=(const CDirManager& other);
  virtual ~CDirManager();

  // Selects path as given, without any test.
  void SetDir(CString path);
  // Lets the operator choose the folder in the modal folder dialog; 0 when a folder
  // is accepted, 132 (nothing changed) otherwise. Only on a thread that runs a
  // message loop: the dialog pumps that thread's messages until it closes, so
  // handlers of the thread's other windows run inside this call.
  long SelectDir();
  // Both deselect: the path becomes "" and the file count stays.
  void CloseDir();
  void ClearEnv();
  [[nodiscard]] int IsSelectedDir() const;
  // The selected path, or "" when nothing is selected.
  [[nodiscard]] CString GetSelectedDirPath() const;
  // Restarts the numbering of LoadFiles.
  void ResetCount();

  // 0 when the selected folder holds a sub-folder of that name (letter case aside);
  // 100 when not; 131 when nothing is selected.
  [[nodiscard]] long FindDir(CString name) const;
  // 0 when the folder holds a file, not a folder, of that name (letter case aside);
  // 101 when not or when the folder is missing; 130 for an empty name, tested
  // before the selection; 131 when nothing is selected.
  [[nodiscard]] long FindFile(CString folder, CString name) const;

  // Without recursive: removes the folder when it is empty, else 113. With it: its
  // plain files, then each sub-folder depth first, then the folder itself; 113
  // when anything cannot be removed, 114 for a read-only sub-folder directly inside.
  long DeleteDir(CString folder, int recursive);
  // With all: every plain file of the folder, 112 at the first one that cannot be
  // deleted. Without: only the first entry the search returns, tested for nothing.
  long DeleteFiles(CString folder, int all);
  // Copies the tree (sub-folders first, then the files) to destination. A named
  // source creates destination and needs it absent (else 115); the empty source
  // copies into an existing destination, overwriting files. A missing source
  // creates nothing and gives 0. 116 when a file cannot be copied.
  long CopyDir(CString source, CString destination);
  // Copies the plain files into the existing folder destination, overwriting; with
  // all 0, only the first entry the search returns. 116 on the first failure.
  long CopyFiles(CString source, CString destination, int all);
  // CopyDir, then a recursive DeleteDir of the source; 117 when either fails and
  // when destination lies inside source (the delete would take the copy with it).
  long MoveDir(CString source, CString destination);
  // Adds every plain file of the folder and its sub-folders to list, keyed by the
  // running file count ("0", "1"...; sub-folders' files numbered where their entry
  // stands), valued with the full path or the bare name. 148 when the count is
  // still 0 afterwards (and for a null list).
  long LoadFiles(CParse* list, CString folder, int fullPath);
  // 0 when a folder is selected, 131 when not; writes neither output.
  long GetAllDir(CString** list, int& count) const;

 private:
  // Always 1.
  [[nodiscard]] int CheckValidPath() const;
  [[nodiscard]] CString FolderPrefix(const CString& folder) const;

  LONG fileCount;   // files listed since the last ResetCount: the key of the next one
  int dirSelected;  // non-zero once a folder is selected
  CString dirPath;  // the selected folder as given
};

namespace brisvane {

// Whether inner names the same folder as outer or one below it, as the file layer
// resolves the two paths (an empty path counts as within anything). Copies and
// deletes that would otherwise destroy their own source check it first.
[[nodiscard]] bool pathLiesWithin(const CString& inner, const CString& outer);
// Either path within the other.
[[nodiscard]] bool pathsOverlap(const CString& first, const CString& second);

}  // namespace brisvane
