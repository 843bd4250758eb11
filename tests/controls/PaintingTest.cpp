/*
 * Takes pictures of live control windows and checks their pixels against the system colours. Each
 * test puts a control on a ParentWnd, has windowPicture paint it, and then looks at single pixels
 * or counts those of one colour with countOf. Text is thus judged by the amount of ink it leaves,
 * not by the shape of its letters.
 */
#include <gtest/gtest.h>

#include <string>

#include "platform/controls/Button.h"
#include "platform/controls/ControlClasses.h"
#include "platform/controls/Edit.h"
#include "platform/controls/TreeView.h"
#include "platform/gdi/Colour.h"
#include "platform/window/WindowPicture.h"
#include "tests/controls/ControlTesting.h"
#include "tests/support/RowName.h"

namespace {

using testsupport::PrintTo;

// Only exact matches count, so a pixel blended from two colours is left out.
int countOf(const platform::Surface& picture, COLORREF colour) {
  int n = 0;
  for (COLORREF c : picture.pixels()) {
    n += c == colour ? 1 : 0;
  }
  return n;
}

// Each control painted on a dialog-like parent: the colour of its frame, of its face
// and of the ink its text is drawn in.
struct ControlCase {
  const char* name;
  const char* className;
  const char* text;
  DWORD style;
  int frameColour;  // system colour at the top-left pixel
  int faceColour;   // system colour just inside the frame, bottom right
  int inkColour;    // system colour of the text's pixels
};

class ControlPainting : public ::testing::TestWithParam<ControlCase> {};

TEST_P(ControlPainting, DrawsItsFaceFrameAndText) {
  const auto& c = GetParam();
  testsupport::ParentWnd parent;
  HWND control = parent.addChild(c.className, c.text, 100, c.style);
  ASSERT_NE(nullptr, control);
  const auto picture = platform::windowPicture(control).value();
  ASSERT_EQ(100, picture.width());
  EXPECT_EQ(GetSysColor(c.frameColour), picture.at(0, 0));
  // The last column and row belong to the frame, so size minus 2 is the first pixel inside it:
  // column 98 for a width of 100.
  EXPECT_EQ(GetSysColor(c.faceColour), picture.at(picture.width() - 2, picture.height() - 2));
  const int ink = countOf(picture, GetSysColor(c.inkColour));
  EXPECT_GT(ink, 10) << "the text is drawn in its colour";

  // A new text repaints the control: more letters, more ink.
  SetWindowTextA(control, (std::string(c.text) + " and more").c_str());
  EXPECT_GT(countOf(platform::windowPicture(control).value(), GetSysColor(c.inkColour)), ink);
}

// The static text has no frame, so its corner shows the face colour. The disabled button differs
// from the plain one in its ink alone.
INSTANTIATE_TEST_SUITE_P(
    Controls, ControlPainting,
    ::testing::Values(
        ControlCase{"Button", WC_BUTTONA, "OK", WS_VISIBLE, COLOR_3DDKSHADOW, COLOR_BTNFACE, COLOR_BTNTEXT},
        ControlCase{"DisabledButton", WC_BUTTONA, "OK", WS_VISIBLE | WS_DISABLED, COLOR_3DDKSHADOW, COLOR_BTNFACE,
                    COLOR_GRAYTEXT},
        ControlCase{"Edit", WC_EDITA, "C:\\data", WS_VISIBLE, COLOR_BTNSHADOW, COLOR_WINDOW, COLOR_WINDOWTEXT},
        ControlCase{"Static", WC_STATICA, "Folder:", WS_VISIBLE, COLOR_BTNFACE, COLOR_BTNFACE, COLOR_WINDOWTEXT}),
    testsupport::RowName{});

TEST(ControlPainting, TheTreeHighlightsItsSelectedItem) {
  testsupport::ParentWnd parent;
  HWND tree = parent.addChild(WC_TREEVIEWA, "", 101);
  TVINSERTSTRUCTA insert{};
  insert.hParent = TVI_ROOT;
  insert.hInsertAfter = TVI_LAST;
  insert.item.mask = TVIF_TEXT;
  insert.item.pszText = const_cast<char*>("C:\\");
  auto item = reinterpret_cast<HTREEITEM>(SendMessageA(tree, TVM_INSERTITEMA, 0, reinterpret_cast<LPARAM>(&insert)));
  ASSERT_NE(nullptr, item);
  const auto unselected = platform::windowPicture(tree).value();
  // Inserting an item does not select it. Without this check, highlight pixels found later would
  // not prove that the selection drew them.
  EXPECT_EQ(0, countOf(unselected, GetSysColor(COLOR_HIGHLIGHT)));
  EXPECT_GT(countOf(unselected, GetSysColor(COLOR_WINDOWTEXT)), 10);

  SendMessageA(tree, TVM_SELECTITEM, TVGN_CARET, reinterpret_cast<LPARAM>(item));
  const auto selected = platform::windowPicture(tree).value();
  EXPECT_GT(countOf(selected, GetSysColor(COLOR_HIGHLIGHT)), 10);
  // The tree holds a single item, so once that is selected no text in the ordinary colour may be
  // left.
  EXPECT_EQ(0, countOf(selected, GetSysColor(COLOR_WINDOWTEXT))) << "the item's text is drawn in another colour";
}

TEST(ControlPainting, AParentsPictureHoldsItsControls) {
  testsupport::ParentWnd parent;
  parent.addChild(WC_BUTTONA, "Cancel", 102, WS_VISIBLE, 20, 30);
  const auto whole = platform::windowPicture(parent.m_hWnd).value();
  const auto button = platform::windowPicture(GetDlgItem(parent.m_hWnd, 102)).value();
  // The button sits at 20, 30 and is 100 by 20, so it ends at 120 and 50; the right and bottom of
  // a RECT are exclusive.
  EXPECT_EQ(button, whole.crop(RECT{20, 30, 120, 50}));
}

}  // namespace
