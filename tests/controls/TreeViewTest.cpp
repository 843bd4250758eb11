/*
 * Drives the tree view control through its window messages and checks the items it holds, the
 * notifications it sends and the lookup of items by a path of texts. A parent window creates the
 * tree as its child, records what the tree reports and can supply children or refuse when an item
 * is about to expand. The path tests use a small drive tree whose lower levels appear only on
 * expansion, so a lookup has to expand items on its way down.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/controls/ControlClasses.h"
#include "platform/controls/ControlInput.h"
#include "platform/controls/TreeView.h"
#include "platform/window/Wnd.h"

namespace {

// A parent that records the tree's notifications and fills items when asked to.
class TreeParent : public CWnd {
 public:
  // The fields are copied out because the notification structure belongs to the sender and is
  // valid only during the call.
  struct Notice {
    UINT code;
    HTREEITEM oldItem;
    HTREEITEM newItem;
    LPARAM newParam;
  };
  std::vector<Notice> notices;
  // Called as an item is about to expand. A nonzero return refuses the expansion; with no function
  // set it is allowed.
  std::function<LRESULT(const NMTREEVIEWA&)> onExpanding;
  HWND tree = nullptr;

  TreeParent() {
    // The tree's window class must exist before CreateWindowExA can make one.
    platform::registerControlClasses();
    CreateEx(0, AfxRegisterWndClass(0), "tree parent", WS_VISIBLE, 0, 0, 300, 300, nullptr, nullptr);
    // The id 14145 is checked in OnNotify and used again to find the tree in
    // OperatorsSelectThroughTheTree.
    tree = CreateWindowExA(0, WC_TREEVIEWA, "", WS_CHILD | WS_VISIBLE, 0, 0, 200, 200, m_hWnd,
                           reinterpret_cast<HMENU>(static_cast<INT_PTR>(14145)), nullptr, nullptr);
  }

  // Passing 1 for children makes an item claim to have some before any are inserted, and that is
  // what leads the tree to ask its parent on expansion. The result is null when the tree refuses
  // the parent handle.
  HTREEITEM insert(HTREEITEM parent, const char* text, LPARAM value, int children = 0) {
    TVINSERTSTRUCTA insert{};
    insert.hParent = parent;
    // New items go after their siblings, so the order of the calls is the order in the tree.
    insert.hInsertAfter = TVI_LAST;
    insert.item.mask = TVIF_TEXT | TVIF_PARAM | TVIF_CHILDREN;
    insert.item.pszText = const_cast<char*>(text);
    insert.item.lParam = value;
    insert.item.cChildren = children;
    return reinterpret_cast<HTREEITEM>(SendMessageA(tree, TVM_INSERTITEMA, 0, reinterpret_cast<LPARAM>(&insert)));
  }
  // The root and caret relations do not depend on an item, hence the null default.
  HTREEITEM next(WPARAM relation, HTREEITEM item = nullptr) const {
    return reinterpret_cast<HTREEITEM>(SendMessageA(tree, TVM_GETNEXTITEM, relation, reinterpret_cast<LPARAM>(item)));
  }
  std::string text(HTREEITEM item) const {
    char buffer[64] = "untouched";
    TVITEMA query{};
    query.mask = TVIF_TEXT;
    query.hItem = item;
    query.pszText = buffer;
    query.cchTextMax = sizeof buffer;
    return SendMessageA(tree, TVM_GETITEMA, 0, reinterpret_cast<LPARAM>(&query)) ? buffer : "<none>";
  }

  LRESULT OnNotify(WPARAM, LPARAM lParam) {
    const auto& notice = *reinterpret_cast<const NMTREEVIEWA*>(lParam);
    EXPECT_EQ(notice.hdr.hwndFrom, tree);
    EXPECT_EQ(notice.hdr.idFrom, 14145u);
    notices.push_back({notice.hdr.code, notice.itemOld.hItem, notice.itemNew.hItem, notice.itemNew.lParam});
    if (notice.hdr.code == TVN_ITEMEXPANDINGA && onExpanding) return onExpanding(notice);
    return 0;
  }
  const MessageMap* GetMessageMap() const override { return GetThisMessageMap(); }
  static const MessageMap* GetThisMessageMap() {
    // Messages not listed here fall through to CWnd's map, which the map below names as its base.
    static constexpr MessageMapEntry entries[] = {msgmap::onMessage<&TreeParent::OnNotify>(WM_NOTIFY)};
    static const MessageMap map{&CWnd::GetThisMessageMap, entries};
    return &map;
  }
};

TEST(TreeView, ItemsKeepTheirOrderTextAndValue) {
  TreeParent p;
  HTREEITEM c = p.insert(TVI_ROOT, "C:\\", 10, 1);
  HTREEITEM d = p.insert(TVI_ROOT, "D:\\", 11, 1);
  HTREEITEM data = p.insert(c, "data", 12);
  EXPECT_EQ(p.next(TVGN_ROOT), c);
  EXPECT_EQ(p.next(TVGN_NEXT, c), d);
  EXPECT_EQ(p.next(TVGN_NEXT, d), nullptr);
  EXPECT_EQ(p.next(TVGN_CHILD, c), data);
  EXPECT_EQ(p.next(TVGN_PARENT, data), c);
  EXPECT_EQ(p.text(d), "D:\\");
  EXPECT_EQ(SendMessageA(p.tree, TVM_GETCOUNT, 0, 0), 3);
}

TEST(TreeView, HandlesTheTreeDoesNotHoldAreRefused) {
  TreeParent p;
  HTREEITEM c = p.insert(TVI_ROOT, "C:\\", 1);
  // A made-up address stands for a handle from elsewhere. The tree has to look handles up before
  // using them, since reading through this one could crash.
  const auto stranger = reinterpret_cast<HTREEITEM>(static_cast<std::uintptr_t>(0xBAD0));
  EXPECT_EQ(p.text(stranger), "<none>");
  EXPECT_EQ(p.insert(stranger, "x", 0), nullptr);
  EXPECT_FALSE(SendMessageA(p.tree, TVM_SELECTITEM, TVGN_CARET, reinterpret_cast<LPARAM>(stranger)));
  EXPECT_EQ(p.next(TVGN_CHILD, stranger), nullptr);
  EXPECT_EQ(p.text(c), "C:\\");
}

TEST(TreeView, TheFirstExpansionAsksTheParentForChildrenOnce) {
  TreeParent p;
  HTREEITEM c = p.insert(TVI_ROOT, "C:\\", 5, 1);
  // The child is inserted from inside the notification, while the expansion is still under way. It
  // succeeds, and the second TVM_EXPAND sends nothing more, so one notice remains.
  p.onExpanding = [&](const NMTREEVIEWA& notice) {
    p.insert(notice.itemNew.hItem, "child", 6);
    return 0;
  };
  EXPECT_TRUE(SendMessageA(p.tree, TVM_EXPAND, TVE_EXPAND, reinterpret_cast<LPARAM>(c)));
  EXPECT_TRUE(SendMessageA(p.tree, TVM_EXPAND, TVE_EXPAND, reinterpret_cast<LPARAM>(c)));
  ASSERT_EQ(p.notices.size(), 1u);
  EXPECT_EQ(p.notices[0].code, TVN_ITEMEXPANDINGA);
  EXPECT_EQ(p.notices[0].newItem, c);
  // The 5 is the value given when the item was inserted; it comes back with the notification.
  EXPECT_EQ(p.notices[0].newParam, 5);
  EXPECT_EQ(p.text(p.next(TVGN_CHILD, c)), "child");
}

TEST(TreeView, AParentMayRefuseAnExpansionAndBeAskedAgain) {
  TreeParent p;
  HTREEITEM c = p.insert(TVI_ROOT, "C:\\", 5, 1);
  // A refusal leaves the item unexpanded, so the second attempt asks again and two notices are
  // recorded.
  p.onExpanding = [](const NMTREEVIEWA&) { return 1; };
  EXPECT_FALSE(SendMessageA(p.tree, TVM_EXPAND, TVE_EXPAND, reinterpret_cast<LPARAM>(c)));
  EXPECT_FALSE(SendMessageA(p.tree, TVM_EXPAND, TVE_EXPAND, reinterpret_cast<LPARAM>(c)));
  EXPECT_EQ(p.notices.size(), 2u);
}

TEST(TreeView, SelectingTellsTheOldAndTheNewItemOncePerChange) {
  TreeParent p;
  HTREEITEM a = p.insert(TVI_ROOT, "a", 1);
  HTREEITEM b = p.insert(TVI_ROOT, "b", 2);
  SendMessageA(p.tree, TVM_SELECTITEM, TVGN_CARET, reinterpret_cast<LPARAM>(a));
  SendMessageA(p.tree, TVM_SELECTITEM, TVGN_CARET, reinterpret_cast<LPARAM>(a));
  SendMessageA(p.tree, TVM_SELECTITEM, TVGN_CARET, reinterpret_cast<LPARAM>(b));
  SendMessageA(p.tree, TVM_SELECTITEM, TVGN_CARET, 0);
  // Four selections give three notices, because selecting "a" twice changes nothing the second
  // time: none to a, a to b, b to none.
  ASSERT_EQ(p.notices.size(), 3u);
  EXPECT_EQ(p.notices[0].oldItem, nullptr);
  EXPECT_EQ(p.notices[0].newItem, a);
  EXPECT_EQ(p.notices[1].oldItem, a);
  EXPECT_EQ(p.notices[1].newItem, b);
  EXPECT_EQ(p.notices[1].newParam, 2);
  EXPECT_EQ(p.notices[2].newItem, nullptr);
  EXPECT_EQ(p.next(TVGN_CARET), nullptr);
}

class TreePaths : public ::testing::Test {
 protected:
  TreePaths() {
    // Children are made on demand: opening "C:\" adds three items and opening "data" adds "v2".
    // The handles data, dataLower and deep therefore stay null until a lookup has expanded that
    // far.
    p.onExpanding = [this](const NMTREEVIEWA& notice) {
      if (notice.itemNew.hItem == c) {
        // "Data" and "data" differ only in case, and their order matters when neither matches a
        // path exactly.
        data = p.insert(c, "Data", 2, 1);
        dataLower = p.insert(c, "data", 3, 1);
        p.insert(c, "Program Files", 4);
      } else if (notice.itemNew.hItem == dataLower) {
        deep = p.insert(dataLower, "v2", 5);
      }
      return 0;
    };
    c = p.insert(TVI_ROOT, "C:\\", 1, 1);
    network = p.insert(TVI_ROOT, "Network", 9);
  }
  TreeParent p;
  HTREEITEM c = nullptr;
  HTREEITEM network = nullptr;
  HTREEITEM data = nullptr;
  HTREEITEM dataLower = nullptr;
  HTREEITEM deep = nullptr;
};

TEST_F(TreePaths, APathOfTextsFindsItsItemExpandingOnTheWay) {
  // The drive item's own text ends in a backslash, so the lookup has to match "C:\" as one part
  // before it splits off the next.
  EXPECT_EQ(platform::findTreeItemByPath(p.tree, "C:\\"), c);
  EXPECT_EQ(platform::findTreeItemByPath(p.tree, "Network"), network);
  const HTREEITEM programs = platform::findTreeItemByPath(p.tree, "C:\\Program Files");
  EXPECT_EQ(p.text(programs), "Program Files");
  // The lookup itself sets deep when "data" expands. EXPECT_EQ takes its arguments by reference,
  // so the comparison sees the new value; the null check that follows rules out two nulls passing
  // as equal.
  EXPECT_EQ(platform::findTreeItemByPath(p.tree, "C:\\data\\v2"), deep);
  EXPECT_NE(deep, nullptr);
}

TEST_F(TreePaths, AnExactTextWinsOverOneThatDiffersInCase) {
  EXPECT_EQ(platform::findTreeItemByPath(p.tree, "C:\\Data"), data);
  EXPECT_EQ(platform::findTreeItemByPath(p.tree, "C:\\data"), dataLower);
  EXPECT_EQ(platform::findTreeItemByPath(p.tree, "c:\\DATA"), data);  // the first in order
}

TEST_F(TreePaths, APartThatIsNotThereFindsNothing) {
  EXPECT_EQ(platform::findTreeItemByPath(p.tree, "C:\\nowhere"), nullptr);
  // A part has to match the whole text: a shorter "Dat", a longer "Datax" and a "C:" without its
  // backslash all find nothing.
  EXPECT_EQ(platform::findTreeItemByPath(p.tree, "C:\\Dat"), nullptr);
  EXPECT_EQ(platform::findTreeItemByPath(p.tree, "C:\\Datax"), nullptr);
  EXPECT_EQ(platform::findTreeItemByPath(p.tree, "C:"), nullptr);
  EXPECT_EQ(platform::findTreeItemByPath(p.tree, ""), nullptr);
}

TEST_F(TreePaths, OperatorsSelectThroughTheTree) {
  EXPECT_TRUE(platform::selectTreeItem(p.m_hWnd, 14145, "Network"));
  EXPECT_EQ(p.next(TVGN_CARET), network);
  EXPECT_FALSE(platform::selectTreeItem(p.m_hWnd, 14145, "D:\\"));
  // A failed selection leaves the previous one in place.
  EXPECT_EQ(p.next(TVGN_CARET), network);
}

}  // namespace
