// The site's install sequence with fake steps: what it reports and in which order,
// when each step fails, and that the received package always goes last.

#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "common/ResultCodes.h"
#include "install/InstallSequence.h"
#include "tests/support/RowName.h"

namespace {

using Log = std::vector<std::string>;
using testsupport::PrintTo;

// `head` is taken by value, so appending to it leaves the shared log constants below unchanged.
Log operator+(Log head, const Log& tail) {
  head.insert(head.end(), tail.begin(), tail.end());
  return head;
}

// What each fake step answers.
struct StepResults {
  // Every step succeeds unless a row says otherwise, so a row names only the steps it wants to
  // fail. Designated initializers must follow the order of these fields, which is why the rows
  // give `.restore` before `.health` and `.keep` last.
  long readTitle = brisvane::kOk;
  long close = brisvane::kOk;
  long folder = brisvane::kOk;
  long recordBegin = brisvane::kOk;
  long backUp = brisvane::kOk;
  long recordSetup = brisvane::kOk;
  long recordEnd = brisvane::kOk;
  long setup = brisvane::kOk;
  long restore = brisvane::kOk;
  std::optional<long> health;  // none: the caller gives no health check step
  bool keep = false;           // the caller keeps an installed package
};

// Steps that write every call, with what it was given, into one log.
class FakeSite {
 public:
  explicit FakeSite(StepResults results) : results_(results) {}

  // The lambdas capture `this`, so the object must outlive the steps made from it. They read
  // `results_` when called and append to `log_` before answering, so a failing step is logged too.
  [[nodiscard]] brisvane::InstallSteps steps() {
    brisvane::InstallSteps steps{
        .readApplicationTitle =
            [this](CString& title) {
              log_.push_back("read title");
              // The title is handed over only on success. The later entry "close Talven Host" then
              // proves that the sequence passed on what this step read.
              if (results_.readTitle == brisvane::kOk) title = "Talven Host";
              return results_.readTitle;
            },
        .closeApplication =
            [this](const CString& title) {
              log_.push_back("close " + std::string(title));
              return results_.close;
            },
        .installedFolder =
            [this](CString& folder) {
              log_.push_back("find folder");
              // As with the title, the folder appears again in the entries of `recordBegin` and
              // `backUp`, which shows that both got the folder found here.
              if (results_.folder == brisvane::kOk) folder = "C:\\Talven";
              return results_.folder;
            },
        .recordBegin =
            [this](const CString& folder) {
              log_.push_back("record begin " + std::string(folder));
              return results_.recordBegin;
            },
        .backUp =
            [this](const CString& folder) {
              log_.push_back("back up " + std::string(folder));
              return results_.backUp;
            },
        .recordSetup =
            [this] {
              log_.push_back("record setup");
              return results_.recordSetup;
            },
        .recordEnd =
            [this] {
              log_.push_back("record end");
              return results_.recordEnd;
            },
        .runSetup =
            [this] {
              log_.push_back("run setup");
              return results_.setup;
            },
        .restoreBackup =
            [this] {
              log_.push_back("restore");
              return results_.restore;
            },
        .deleteDownload = [this] { log_.push_back("delete download"); },
        .report = [this](int state) { log_.push_back("state " + std::to_string(state)); },
        .tellSite = [this](UINT message) { log_.push_back("site " + std::to_string(message)); },
    };
    // Without a result the step stays unset, which stands for a caller that has no health check.
    // The sequence must then go from the setup straight to ending the record.
    if (results_.health) {
      steps.checkHealth = [this] {
        log_.push_back("check health");
        return *results_.health;
      };
    }
    // Left unset unless the row asks for it, so the other rows also show that the sequence runs
    // without this step.
    if (results_.keep) {
      steps.keepPackage = [this] { log_.push_back("keep package"); };
    }
    return steps;
  }

  [[nodiscard]] const Log& log() const { return log_; }

 private:
  StepResults results_;
  Log log_;
};

// Each constant extends the one before it, up to and including the next call that can fail. A row
// for a failing step is therefore the constant ending in that step plus what must follow the
// failure. The order of definition matters, since each one is built from the value of the previous
// one.
const Log kTitleRead = {"read title"};
const Log kClosing = kTitleRead + Log{"state 206", "close Talven Host"};
const Log kFindingFolder = kClosing + Log{"site 1143", "state 208", "state 209", "find folder"};
const Log kRecording = kFindingFolder + Log{"record begin C:\\Talven"};
const Log kBackingUp = kRecording + Log{"back up C:\\Talven"};
const Log kRecordingSetup = kBackingUp + Log{"record setup"};
// Both states are reported before the setup runs, so they are in the log whether it succeeds or
// fails.
const Log kSetupRun = kRecordingSetup + Log{"state 211", "state 212", "run setup"};

struct SequenceRow {
  const char* name;
  StepResults results;
  Log expected;
  // The code of the step that failed first. A restore that fails as well does not replace it:
  // setup 99 with restore 134 gives 99.
  long code;
};

class InstallSequence : public ::testing::TestWithParam<SequenceRow> {};

TEST_P(InstallSequence, ReportsEachStageAndStopsWhereAStepFails) {
  FakeSite site(GetParam().results);
  // The sequence must have run before the log is compared, as the steps write the log during this
  // call.
  EXPECT_EQ(brisvane::runInstall(site.steps()), GetParam().code);
  EXPECT_EQ(site.log(), GetParam().expected);
}

// What follows a failure depends on how far the sequence came. Up to `recordBegin` there is no
// record to end, so only the state and the deletion follow. From `backUp` until the setup runs,
// the record is ended but nothing is restored. From the setup on, the backup is restored, and the
// record is ended only if that worked; otherwise state 218 comes before 213. A failing `recordEnd`
// after a good setup also leads to a restore, so "record end" appears twice there. The package is
// kept only after full success, before the download is deleted.
INSTANTIATE_TEST_SUITE_P(
    Steps, InstallSequence,
    ::testing::Values(
        SequenceRow{"everyStepSucceeds", {},
                    kSetupRun + Log{"record end", "state 214", "site 1141", "delete download"}, 0},
        SequenceRow{"identityFileMissing", {.readTitle = 101}, kTitleRead + Log{"state 205", "delete download"}, 101},
        SequenceRow{"identityFileEmpty", {.readTitle = 144}, kTitleRead + Log{"state 205", "delete download"}, 144},
        SequenceRow{"applicationDoesNotEnd", {.close = 182}, kClosing + Log{"state 207", "delete download"}, 182},
        SequenceRow{"installedKeyMissing", {.folder = 105}, kFindingFolder + Log{"state 210", "delete download"}, 105},
        SequenceRow{"installedPathMissing", {.folder = 106}, kFindingFolder + Log{"state 210", "delete download"},
                    106},
        SequenceRow{"updateCannotBeRecorded", {.recordBegin = 133},
                    kRecording + Log{"state 210", "delete download"}, 133},
        SequenceRow{"backupRefusesItsFolder", {.backUp = 104},
                    kBackingUp + Log{"record end", "state 210", "delete download"}, 104},
        SequenceRow{"backupFails", {.backUp = 133},
                    kBackingUp + Log{"record end", "state 210", "delete download"}, 133},
        SequenceRow{"setupStepCannotBeRecorded", {.recordSetup = 133},
                    kRecordingSetup + Log{"record end", "state 210", "delete download"}, 133},
        SequenceRow{"recordOfASucceededSetupStays", {.recordEnd = 133},
                    kSetupRun + Log{"record end", "restore", "record end", "state 213", "delete download"}, 133},
        SequenceRow{"setupFailsAndRestoreSucceeds", {.setup = 146},
                    kSetupRun + Log{"restore", "record end", "state 213", "delete download"}, 146},
        SequenceRow{"noSetupProgramAndRestoreSucceeds", {.setup = 145},
                    kSetupRun + Log{"restore", "record end", "state 213", "delete download"}, 145},
        SequenceRow{"setupFailsAndRestoreFails", {.setup = 99, .restore = 134},
                    kSetupRun + Log{"restore", "state 218", "state 213", "delete download"}, 99},
        SequenceRow{"healthCheckPasses", {.health = brisvane::kOk},
                    kSetupRun + Log{"check health", "record end", "state 214", "site 1141", "delete download"}, 0},
        SequenceRow{"healthCheckFailsAndRestoreSucceeds", {.health = 146},
                    kSetupRun + Log{"check health", "restore", "record end", "state 213", "delete download"}, 146},
        SequenceRow{"healthCheckFailsAndRestoreFails", {.restore = 134, .health = 146},
                    kSetupRun + Log{"check health", "restore", "state 218", "state 213", "delete download"}, 146},
        SequenceRow{"failedSetupIsNotHealthChecked", {.setup = 146, .health = brisvane::kOk},
                    kSetupRun + Log{"restore", "record end", "state 213", "delete download"}, 146},
        SequenceRow{"installedPackageIsKeptAfterItsReport", {.keep = true},
                    kSetupRun + Log{"record end", "state 214", "site 1141", "keep package", "delete download"}, 0},
        SequenceRow{"failedSetupKeepsNothing", {.setup = 146, .keep = true},
                    kSetupRun + Log{"restore", "record end", "state 213", "delete download"}, 146},
        SequenceRow{"failedHealthCheckKeepsNothing", {.health = 146, .keep = true},
                    kSetupRun + Log{"check health", "restore", "record end", "state 213", "delete download"}, 146},
        SequenceRow{"unremovedRecordKeepsNothing", {.recordEnd = 133, .keep = true},
                    kSetupRun + Log{"record end", "restore", "record end", "state 213", "delete download"}, 133}),
    testsupport::RowName());

}  // namespace
