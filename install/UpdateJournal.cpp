#include "install/UpdateJournal.h"

#include <cstdlib>

#include "common/Configuration.h"
#include "common/ResultCodes.h"
#include "parse/Parse.h"
#include "platform/fs/File.h"
#include "platform/fs/FileApi.h"
#include "platform/fs/FolderSync.h"
#include "platform/fs/Io.h"

namespace brisvane {

namespace {

constexpr const char* kBegunRecord = "begun";
constexpr const char* kSetupRecord = "setup";
constexpr const char* kProgramRecord = "program";
constexpr const char* kUnfinished = ".tmp";

CString recordPath(const char* name) { return CString(kUpdateJournalFolder) + "\\" + name; }

bool exists(const CString& path) { return GetFileAttributesA(path) != INVALID_FILE_ATTRIBUTES; }

// The journal's folder, durable in its parent: also one that a crash left made but
// not yet synced there.
bool journalFolderReady() {
  if (!exists(kUpdateJournalFolder) && _mkdir(kUpdateJournalFolder) != 0) return false;
  return platform::syncParentFolder(kUpdateJournalFolder);
}

// The list's text and its terminating NUL, under a name of its own first: the final
// name appears only once the whole record is on the disk, and the record is there
// after a power cut once this returns 0 (the file synced, renamed, the folder synced).
long writeRecord(const char* name, CParse& content) {
  CString text;
  content.Encode(text);
  if (!journalFolderReady()) return kBackupFailed;
  const CString path = recordPath(name);
  const CString unfinished = path + kUnfinished;
  DeleteFileA(unfinished);
  CFile file;
  if (!file.Open(unfinished, CFile::modeCreate | CFile::modeWrite)) return kBackupFailed;
  try {
    file.Write(text.GetString(), static_cast<UINT>(text.GetLength()) + 1);
    file.Flush();
    file.Close();
  } catch (const CFileException&) {
    file.Abort();
    DeleteFileA(unfinished);
    return kBackupFailed;
  }
  if (!MoveFileA(unfinished, path)) {
    DeleteFileA(unfinished);
    return kBackupFailed;
  }
  return platform::syncFolder(kUpdateJournalFolder) ? kOk : kBackupFailed;
}

std::optional<CParse> readRecord(const char* name) {
  CFile file;
  if (!file.Open(recordPath(name), CFile::modeRead | CFile::shareDenyNone)) return std::nullopt;
  CString text;
  try {
    constexpr UINT kMaxRecord = 64 * 1024;
    char* buffer = text.GetBuffer(static_cast<int>(kMaxRecord));
    const UINT got = file.Read(buffer, kMaxRecord);
    text.ReleaseBuffer(static_cast<int>(got));
  } catch (const CFileException&) {
    file.Abort();
    return std::nullopt;
  }
  file.Abort();
  CParse content;
  content.Decode(CString(static_cast<const char*>(text)));  // up to the NUL
  return content;
}

}  // namespace

long UpdateJournal::begin(const UpdateRecord& record) {
  CParse content;
  content.SetProperty("PRODUCT", record.product);
  if (record.version) content.SetProperty("VERSION", *record.version);
  content.SetProperty("MARK", CString(record.mark.c_str()));
  // A setup record left by an update that was settled without being ended must not
  // be read as this update's.
  DeleteFileA(recordPath(kSetupRecord));
  DeleteFileA(recordPath(kProgramRecord));
  return writeRecord(kBegunRecord, content);
}

long UpdateJournal::setupBegins() {
  CParse content;
  content.SetProperty("STEP", "SETUP");
  return writeRecord(kSetupRecord, content);
}

long UpdateJournal::setupStarted(const platform::ProcessGroupRecord& program) {
  CParse content;
  CString number;
  number.Format("%lu", static_cast<unsigned long>(program.leader));
  content.SetProperty("LEADER", number);
  number.Format("%llu", program.startTime);
  content.SetProperty("START", number);
  content.SetProperty("BOOT", CString(program.boot.c_str()));
  return writeRecord(kProgramRecord, content);
}

long UpdateJournal::end() {
  // The setup step goes first, and on the disk before the rest: until then a power
  // cut leaves the update to be undone.
  DeleteFileA(recordPath(kSetupRecord));
  if (exists(recordPath(kSetupRecord)) || (exists(kUpdateJournalFolder) && !platform::syncFolder(kUpdateJournalFolder))) {
    return kBackupFailed;
  }
  DeleteFileA(recordPath(kProgramRecord));
  DeleteFileA(recordPath(kBegunRecord));
  DeleteFileA(recordPath(kSetupRecord) + kUnfinished);
  DeleteFileA(recordPath(kProgramRecord) + kUnfinished);
  DeleteFileA(recordPath(kBegunRecord) + kUnfinished);
  if (exists(kUpdateJournalFolder) && !platform::syncFolder(kUpdateJournalFolder)) return kBackupFailed;
  // An empty folder that a power cut brings back holds no record: nothing to wait for.
  if (RemoveDirectoryA(kUpdateJournalFolder)) (void)platform::syncParentFolder(kUpdateJournalFolder);
  return kOk;
}

UpdateJournal::Step UpdateJournal::step() {
  if (!exists(recordPath(kBegunRecord))) return Step::None;
  return exists(recordPath(kSetupRecord)) ? Step::Setup : Step::Backup;
}

std::optional<UpdateRecord> UpdateJournal::record() {
  std::optional<CParse> content = readRecord(kBegunRecord);
  if (!content) return std::nullopt;
  UpdateRecord record;
  content->GetProperty("PRODUCT", record.product);
  CString version;
  if (content->GetProperty("VERSION", version)) record.version = version;
  CString mark;
  content->GetProperty("MARK", mark);
  record.mark = mark.View();
  return record;
}

std::optional<platform::ProcessGroupRecord> UpdateJournal::setupProgram() {
  std::optional<CParse> content = readRecord(kProgramRecord);
  if (!content) return std::nullopt;
  CString leader;
  CString start;
  CString boot;
  if (!content->GetProperty("LEADER", leader) || !content->GetProperty("START", start) ||
      !content->GetProperty("BOOT", boot)) {
    return std::nullopt;
  }
  platform::ProcessGroupRecord program;
  program.leader = static_cast<DWORD>(std::strtoul(leader, nullptr, 10));
  program.startTime = std::strtoull(start, nullptr, 10);
  program.boot = boot.View();
  return program;
}

}  // namespace brisvane
