#pragma once

// The site's record of an update under way (kUpdateJournalFolder). It is written
// before the update touches the backup or the product and removed once the product
// is whole again, old or new; a site that finds it when it starts knows that it
// crashed in the middle of an update, and at which step. Each step is a record file
// of its own, written beside its final name and renamed into place, so a record is
// there whole or not at all.

#include <optional>
#include <string>

#include "platform/process/ProcessGroup.h"
#include "platform/text/String.h"

namespace brisvane {

struct UpdateRecord {
  CString product;                 // the installed product's folder
  std::optional<CString> version;  // its installed version, none when it had none
  std::string mark;                // the mark that the update's setup programs carry
};

class UpdateJournal {
 public:
  enum class Step {
    None,    // no update under way
    Backup,  // the product was untouched; a new backup may have been under way
    Setup,   // setup ran, or the backup was being restored: the product may be a mix
  };

  // The update begins: 0, else 133 when the record cannot be written.
  static long begin(const UpdateRecord& record);
  // Setup is about to run; the backup is whole. 0, else 133.
  static long setupBegins();
  // The setup's process, started but not yet running: it may run once this is
  // recorded. 0, else 133.
  static long setupStarted(const platform::ProcessGroupRecord& program);
  // The product is whole again: the record goes, the setup step's first. 0, else
  // 133 when the setup step's record is still there.
  static long end();

  [[nodiscard]] static Step step();
  // The record of the update under way, none without one.
  [[nodiscard]] static std::optional<UpdateRecord> record();
  // The setup's process group, none when none was recorded.
  [[nodiscard]] static std::optional<platform::ProcessGroupRecord> setupProgram();
};

}  // namespace brisvane
