/*
 * Drives SHBrowseForFolderA with a scripted operator and checks what the window shows, which item
 * comes back and what the callback hears. Tests queue steps on person before calling browse(),
 * because that call runs the dialog modally and returns once it has closed. Expectations inside an
 * inspect step therefore run while the dialog is open, and those after browse() judge the outcome.
 * The fixture fills one BROWSEINFOA that tests may alter before browsing, and its lParam carries
 * the fixture's log to recordingCallback, so the order of events can be compared.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/controls/ScriptedOperator.h"
#include "platform/gdi/Colour.h"
#include "platform/shell/ItemIdList.h"
#include "platform/shell/Shell.h"
#include "tests/shell/ShellTesting.h"
#include "platform/window/WindowPicture.h"
#include "platform/window/Wnd.h"
#include "tests/support/HostFiles.h"
#include "tests/support/RowName.h"

using platform::ScriptedOperator;

namespace {

using testsupport::PrintTo;

// What the callback was told, in order.
struct CallbackLog {
  std::vector<std::string> events;
  // Null until BFFM_INITIALIZED arrives. The handle is kept after the dialog closes, so that a
  // test can check that it no longer names a window.
  HWND window = nullptr;
  // Empty unless a test sets it. It runs after "initialized" has been recorded, so selections made
  // from inside it appear later in the event list.
  std::function<void(HWND)> onInitialized;
};

// The last argument is BROWSEINFOA::lParam handed back by the browser, which must point to a live
// CallbackLog for as long as the dialog runs.
int recordingCallback(HWND window, UINT message, LPARAM parameter, LPARAM data) {
  auto& log = *reinterpret_cast<CallbackLog*>(data);
  if (message == BFFM_INITIALIZED) {
    log.window = window;
    log.events.push_back("initialized");
    if (log.onInitialized) log.onInitialized(window);
  } else if (message == BFFM_SELCHANGED) {
    // Prefilled so that a failed conversion shows whether the buffer was cleared: "selected no
    // path []" means it was, "selected no path [untouched]" that it was not.
    char path[MAX_PATH] = "untouched";
    const bool hasPath = SHGetPathFromIDListA(reinterpret_cast<LPCITEMIDLIST>(parameter), path) != FALSE;
    log.events.push_back(hasPath ? std::string("selected ") + path : std::string("selected no path [") + path + "]");
  }
  return 0;
}

// Gives the tests a drive C with three folders and one file, an empty drive D, and a browse
// request that accepts file system folders and reports to the log. The folders are made out of
// alphabetical order, so a sorted tree can be told from one in order of creation.
class FolderBrowser : public testsupport::ShellTest {
 protected:
  FolderBrowser() {
    makeFolders("pkg/v2");
    makeFolders("Apps");
    makeFolders("zeta");
    // A file beside the folders: the tree must leave it out, and selecting it by path must fail.
    testsupport::writeHostFile(root().drive('c') + "/readme.txt", "not a folder");
    std::filesystem::create_directories(root().drive('d'));
    info.pszDisplayName = displayName;
    info.lpszTitle = "Choose a folder";
    info.ulFlags = BIF_RETURNONLYFSDIRS;
    info.lpfn = recordingCallback;
    // The log is a member, already constructed when this body runs, and it lives as long as the
    // fixture, so the pointer holds through the modal call.
    info.lParam = reinterpret_cast<LPARAM>(&log);
  }

  std::string browse() { return testsupport::takePath(SHBrowseForFolderA(&info)); }

  static bool okEnabled(HWND dialog) { return IsWindowEnabled(GetDlgItem(dialog, IDOK)) != FALSE; }

  // Holds a known text beforehand, so that a cancelled browse can be shown to leave the caller's
  // buffer alone.
  char displayName[MAX_PATH] = "unchanged";
  // Zeroed, so there is no owner and no special root unless a test sets one.
  BROWSEINFOA info{};
  CallbackLog log;
};

TEST_F(FolderBrowser, TheTreeHoldsTheDrivesTheirFoldersAndTheVirtualItem) {
  std::vector<std::string> roots;
  std::vector<std::string> onC;
  person->act(ScriptedOperator::inspect("read the tree", [&](HWND dialog) {
    HWND tree = GetDlgItem(dialog, platform::kBrowseTreeId);
    roots = testsupport::treeLevel(tree, nullptr);
    HTREEITEM c = platform::findTreeItemByPath(tree, "C:\\");
    // Expanded before its children are read, so the level is seen as it stands once the drive has
    // been opened.
    SendMessageA(tree, TVM_EXPAND, TVE_EXPAND, reinterpret_cast<LPARAM>(c));
    onC = testsupport::treeLevel(tree, c);
  }));
  person->act(ScriptedOperator::press(IDCANCEL));
  EXPECT_EQ(browse(), "<none>");
  EXPECT_EQ(roots, (std::vector<std::string>{"C:\\", "D:\\", "Network"}));
  // Sorted by name although pkg was made first, and without readme.txt.
  EXPECT_EQ(onC, (std::vector<std::string>{"Apps", "pkg", "zeta"}));
  EXPECT_STREQ(displayName, "unchanged");
  EXPECT_TRUE(person->failures().empty());
}

TEST_F(FolderBrowser, OkReturnsTheSelectedFolderAndItsName) {
  person->act(ScriptedOperator::select(platform::kBrowseTreeId, "C:\\pkg\\v2"));
  person->act(ScriptedOperator::press(IDOK));
  EXPECT_EQ(browse(), "C:\\pkg\\v2");
  EXPECT_STREQ(displayName, "v2");
  // A single selection event: opening the dialog reports none of its own, and the operator's
  // choice is reported once.
  EXPECT_EQ(log.events, (std::vector<std::string>{"initialized", "selected C:\\pkg\\v2"}));
  EXPECT_TRUE(person->failures().empty());
}

// Checks both sides of modality: the owner is disabled while the dialog is up and enabled again
// after it has gone. The dialog is ended with WM_CLOSE, which must count as a cancel and return no
// list.
TEST_F(FolderBrowser, TheWindowShowsItsPromptAndRunsModallyOverItsOwner) {
  HWND owner = CreateWindowExA(0, AfxRegisterWndClass(0), "owner", WS_VISIBLE, 0, 0, 50, 50, nullptr, nullptr, nullptr,
                               nullptr);
  info.hwndOwner = owner;
  person->act(ScriptedOperator::inspect("look", [&](HWND dialog) {
    EXPECT_EQ(dialog, log.window);
    EXPECT_EQ(platform::windowText(dialog), "Browse for Folder");
    EXPECT_EQ(platform::windowText(GetDlgItem(dialog, 14146)), "Choose a folder");
    EXPECT_EQ(GetDlgItem(dialog, platform::kBrowseStatusId), nullptr);  // not asked for
    EXPECT_FALSE(okEnabled(dialog));                                    // nothing selected yet
    EXPECT_FALSE(IsWindowEnabled(owner));
  }));
  person->act(ScriptedOperator::inspect("close box", [](HWND dialog) { SendMessageA(dialog, WM_CLOSE, 0, 0); }));
  EXPECT_EQ(browse(), "<none>");
  EXPECT_TRUE(IsWindowEnabled(owner));
  EXPECT_FALSE(IsWindow(log.window));
  DestroyWindow(owner);
  EXPECT_TRUE(person->failures().empty());
}

// Compares the picture of the whole dialog with the pictures of its controls taken one by one, so
// a control drawn in the wrong place, or not drawn at all, shows up as a mismatch.
TEST_F(FolderBrowser, ItsPictureShowsItsControlsWhereTheyAreAndTheSelection) {
  person->act(ScriptedOperator::select(platform::kBrowseTreeId, "C:\\pkg"));
  person->act(ScriptedOperator::inspect("look at it", [&](HWND dialog) {
    const auto whole = platform::windowPicture(dialog).value();
    int face = 0;
    for (COLORREF c : whole.pixels()) {
      face += c == GetSysColor(COLOR_BTNFACE) ? 1 : 0;
    }
    // More face pixels than one full row holds, so a single stray line in that colour is not
    // enough to pass.
    EXPECT_GT(face, whole.width()) << "the dialog's face";
    for (int id : {platform::kBrowseTreeId, IDOK, IDCANCEL}) {
      HWND control = GetDlgItem(dialog, id);
      RECT place{};
      GetWindowRect(control, &place);
      POINT corner{place.left, place.top};
      // GetWindowRect gives screen coordinates, while the crop is taken in the dialog's client
      // coordinates. Without this conversion the crop would depend on where the dialog stands on
      // the screen.
      ScreenToClient(dialog, &corner);
      const auto own = platform::windowPicture(control).value();
      EXPECT_EQ(own, whole.crop(RECT{corner.x, corner.y, corner.x + own.width(), corner.y + own.height()})) << id;
      if (id == platform::kBrowseTreeId) {
        int highlighted = 0;
        for (COLORREF c : own.pixels()) {
          highlighted += c == GetSysColor(COLOR_HIGHLIGHT) ? 1 : 0;
        }
        // The tree was given a selection by the first step, so its picture must contain a
        // highlighted area and not just a few pixels.
        EXPECT_GT(highlighted, 10) << "the selected folder";
      }
    }
  }));
  person->act(ScriptedOperator::press(IDCANCEL));
  EXPECT_EQ(browse(), "<none>");
  EXPECT_TRUE(person->failures().empty());
}

// One combination of browse flags and selected item, with the state the OK button must then have.
struct OkRow {
  const char* name;
  UINT flags;
  const char* selection;
  bool okEnabled;
};

class OkFollowsTheSelection : public FolderBrowser, public ::testing::WithParamInterface<OkRow> {};

TEST_P(OkFollowsTheSelection, OnlyItemsWithAPathCanBeChosenWhenOnlyFoldersAreWanted) {
  info.ulFlags = GetParam().flags;
  // Starts as the opposite of the expected value, so the test fails if the inspecting step never
  // runs.
  bool enabled = !GetParam().okEnabled;
  person->act(ScriptedOperator::select(platform::kBrowseTreeId, GetParam().selection));
  person->act(ScriptedOperator::inspect("OK", [&](HWND dialog) { enabled = okEnabled(dialog); }));
  person->act(ScriptedOperator::press(IDCANCEL));
  EXPECT_EQ(browse(), "<none>");
  EXPECT_EQ(enabled, GetParam().okEnabled);
  EXPECT_TRUE(person->failures().empty());
}

// Network appears with three flag values: both file system flags must disable OK, and 0 must
// enable it. The folder and drive rows show that OK is not simply off.
INSTANTIATE_TEST_SUITE_P(Rows, OkFollowsTheSelection,
                         ::testing::Values(OkRow{"FolderOnlyFolders", BIF_RETURNONLYFSDIRS, "C:\\pkg", true},
                                           OkRow{"NetworkOnlyFolders", BIF_RETURNONLYFSDIRS, "Network", false},
                                           OkRow{"NetworkFileSystemAncestors", BIF_RETURNFSANCESTORS, "Network", false},
                                           OkRow{"NetworkAnyItem", 0, "Network", true},
                                           OkRow{"DriveAnyItem", 0, "D:\\", true}),
                         testsupport::RowName{});

TEST_F(FolderBrowser, TheVirtualItemHasNoPathButCanBeChosenWhenAnyItemIs) {
  info.ulFlags = 0;
  person->act(ScriptedOperator::select(platform::kBrowseTreeId, "Network"));
  person->act(ScriptedOperator::press(IDOK));
  EXPECT_EQ(browse(), "");
  EXPECT_STREQ(displayName, "Network");
  EXPECT_EQ(log.events, (std::vector<std::string>{"initialized", "selected no path []"}));
}

// Sends the browser's messages from within the initialization callback. The two refused paths, a
// file and an empty string, must leave no event behind, so three selections are logged from five
// attempts. The first is reported as "C:\pkg", in the spelling on disk, although "c:\PKG" was
// asked for.
TEST_F(FolderBrowser, TheCallbackSelectsByPathOrByListAndControlsOk) {
  log.onInitialized = [](HWND window) {
    // Resolved as the file layer does: letter case aside.
    EXPECT_TRUE(SendMessageA(window, BFFM_SETSELECTIONA, TRUE, reinterpret_cast<LPARAM>("c:\\PKG")));
    EXPECT_FALSE(SendMessageA(window, BFFM_SETSELECTIONA, TRUE, reinterpret_cast<LPARAM>("C:\\readme.txt")));
    EXPECT_FALSE(SendMessageA(window, BFFM_SETSELECTIONA, TRUE, reinterpret_cast<LPARAM>("")));
    // With FALSE as wParam the selection is given as an item list instead of a path. The list
    // stays the test's own and is freed by takePath once the message has returned.
    const LPITEMIDLIST network = platform::makeItemIdList({platform::ShellItem::Kind::Network, {}});
    EXPECT_TRUE(SendMessageA(window, BFFM_SETSELECTIONA, FALSE, reinterpret_cast<LPARAM>(network)));
    EXPECT_EQ(testsupport::takePath(network), "");
    EXPECT_TRUE(SendMessageA(window, BFFM_SETSELECTIONA, TRUE, reinterpret_cast<LPARAM>("C:\\zeta")));
    // The new state travels in lParam: 0 disables OK although a valid folder is selected, and the
    // later step sends 1 to enable it.
    SendMessageA(window, BFFM_ENABLEOK, 0, 0);
  };
  person->act(ScriptedOperator::press(IDOK));  // disabled: nothing happens
  person->act(ScriptedOperator::inspect("enable", [](HWND dialog) { SendMessageA(dialog, BFFM_ENABLEOK, 0, 1); }));
  person->act(ScriptedOperator::press(IDOK));
  EXPECT_EQ(browse(), "C:\\zeta");
  EXPECT_EQ(log.events, (std::vector<std::string>{"initialized", "selected C:\\pkg", "selected no path []",
                                                  "selected C:\\zeta"}));
  // The press on the disabled button is the one failure expected here; IDOK is 1, hence "press 1".
  // The assertion on the size comes first because the next line reads element 0.
  ASSERT_EQ(person->failures().size(), 1u);
  EXPECT_NE(person->failures()[0].find("press 1"), std::string::npos);
}

// The counterpart of the test in which this control is absent. The text is set during
// initialization and must still be there when the operator looks.
TEST_F(FolderBrowser, TheStatusLineComesWithItsFlag) {
  info.ulFlags = BIF_RETURNONLYFSDIRS | BIF_STATUSTEXT;
  std::string status;
  log.onInitialized = [](HWND window) {
    SendMessageA(window, BFFM_SETSTATUSTEXTA, 0, reinterpret_cast<LPARAM>("Looking at C:"));
  };
  person->act(ScriptedOperator::inspect("status", [&](HWND dialog) {
    HWND line = GetDlgItem(dialog, platform::kBrowseStatusId);
    EXPECT_TRUE(IsWindowVisible(line));
    status = platform::windowText(line);
  }));
  person->act(ScriptedOperator::press(IDCANCEL));
  EXPECT_EQ(browse(), "<none>");
  EXPECT_EQ(status, "Looking at C:");
}

// The root list belongs to the test. The browser must neither free it nor return that same list,
// because browse() frees the result and takePath(pkg) afterwards reads and frees the root.
TEST_F(FolderBrowser, ARootKeepsTheTreeBelowIt) {
  const LPITEMIDLIST pkg = platform::makeItemIdList({platform::ShellItem::Kind::Folder, "C:\\pkg"});
  info.pidlRoot = pkg;
  std::vector<std::string> roots;
  person->act(ScriptedOperator::inspect("roots", [&](HWND dialog) {
    roots = testsupport::treeLevel(GetDlgItem(dialog, platform::kBrowseTreeId), nullptr);
  }));
  person->act(ScriptedOperator::select(platform::kBrowseTreeId, "C:\\pkg\\v2"));
  person->act(ScriptedOperator::press(IDOK));
  EXPECT_EQ(browse(), "C:\\pkg\\v2");
  EXPECT_EQ(roots, (std::vector<std::string>{"C:\\pkg"}));
  EXPECT_EQ(testsupport::takePath(pkg), "C:\\pkg");
  EXPECT_TRUE(person->failures().empty());
}

TEST_F(FolderBrowser, TheDefaultOperatorCancelsTheBrowser) {
  // Takes the scripted operator away, so no queued step closes the dialog. It must cancel by
  // itself, after initializing and without selecting anything.
  platform::setOperator(nullptr);
  EXPECT_EQ(browse(), "<none>");
  EXPECT_EQ(log.events, (std::vector<std::string>{"initialized"}));
}

}  // namespace
