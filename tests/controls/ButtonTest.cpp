#include <gtest/gtest.h>

#include <vector>

#include "platform/controls/Button.h"
#include "platform/controls/ControlInput.h"
#include "tests/controls/ControlTesting.h"

using testsupport::Command;
using testsupport::ParentWnd;

namespace {

TEST(ButtonControl, AClickTakesTheFocusAndTellsTheParent) {
  ParentWnd parent;
  HWND ok = parent.addChild(WC_BUTTONA, "OK", IDOK);
  HWND edit = parent.addChild(WC_EDITA, "", 7);
  SetFocus(edit);
  HWND focusInHandler = nullptr;
  // Reads the focus inside the notification, which proves that the button has it before the parent
  // hears of the click. The edit box held it until then.
  parent.onCommand = [&](const Command&) { focusInHandler = GetFocus(); };
  SendMessageA(ok, BM_CLICK, 0, 0);
  EXPECT_EQ(parent.commandsWithCode(BN_CLICKED), (std::vector<Command>{{IDOK, BN_CLICKED, ok}}));
  EXPECT_EQ(focusInHandler, ok);
}

TEST(ButtonControl, ADisabledButtonIgnoresClicksUntilEnabled) {
  ParentWnd parent;
  HWND ok = parent.addChild(WC_BUTTONA, "OK", IDOK);
  EnableWindow(ok, FALSE);
  SendMessageA(ok, BM_CLICK, 0, 0);
  // The direct message and the helper that goes by parent and id must both be refused. The single
  // click counted at the end is the one after enabling.
  EXPECT_FALSE(platform::pressButton(parent.m_hWnd, IDOK));
  EXPECT_TRUE(parent.commands.empty());
  EnableWindow(ok, TRUE);
  EXPECT_TRUE(platform::pressButton(parent.m_hWnd, IDOK));
  EXPECT_EQ(parent.commandsWithCode(BN_CLICKED).size(), 1u);
}

TEST(StaticControl, HoldsItsTextAndSendsNothing) {
  ParentWnd parent;
  HWND label = parent.addChild(WC_STATICA, "Select Package directory", 14146);
  SetWindowTextA(label, "another prompt");
  EXPECT_EQ(platform::windowText(label), "another prompt");
  EXPECT_TRUE(parent.commands.empty());
}

TEST(ChildControls, GeometryIsRelativeToTheParent) {
  ParentWnd parent;  // at (10, 20) on the screen
  HWND child = parent.addChild(WC_STATICA, "", 1, WS_VISIBLE, 30, 40);
  // The parent's origin is added to the child's position: 10 + 30 = 40 and 20 + 40 = 60.
  // ScreenToClient takes it off again.
  RECT screen{};
  ASSERT_TRUE(GetWindowRect(child, &screen));
  EXPECT_EQ(screen.left, 40);
  EXPECT_EQ(screen.top, 60);
  POINT corner{screen.left, screen.top};
  ASSERT_TRUE(ScreenToClient(parent.m_hWnd, &corner));
  EXPECT_EQ(corner.x, 30);
  EXPECT_EQ(corner.y, 40);
}

}  // namespace
