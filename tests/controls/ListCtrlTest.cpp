#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/controls/ListCtrl.h"
#include "platform/gdi/Colour.h"
#include "platform/gdi/Font.h"
#include "platform/window/WindowPicture.h"

namespace {

// A report-view list with the given column headings.
class ListFixture : public ::testing::Test {
 protected:
  void makeList(const std::vector<const char*>& headings, DWORD style = LVS_REPORT) {
    ASSERT_TRUE(list.Create(style | WS_VISIBLE, RECT{0, 0, 300, 200}, nullptr, 1));
    for (std::size_t i = 0; i < headings.size(); ++i) {
      ASSERT_EQ(list.InsertColumn(static_cast<int>(i), headings[i], LVCFMT_LEFT, 80), static_cast<int>(i));
    }
  }
  // Every row's texts of the first `columns` sub-items, top to bottom.
  [[nodiscard]] std::vector<std::vector<std::string>> rows(int columns) const {
    std::vector<std::vector<std::string>> all;
    for (int i = 0; i < list.GetItemCount(); ++i) {
      std::vector<std::string> row;
      for (int c = 0; c < columns; ++c) row.emplace_back(static_cast<const char*>(list.GetItemText(i, c)));
      all.push_back(row);
    }
    return all;
  }

  CListCtrl list;
};

TEST_F(ListFixture, AnItemInsertedAtZeroGoesToTheTopAndPastTheEndIsAppended) {
  makeList({"name", "address", "description"});
  EXPECT_EQ(list.InsertItem(LVIF_TEXT | LVIF_IMAGE, 0, "A", 0, 0, 0, 0), 0);
  EXPECT_EQ(list.InsertItem(LVIF_TEXT | LVIF_IMAGE, 0, "B", 0, 0, 0, 0), 0);
  EXPECT_EQ(list.InsertItem(LVIF_TEXT, 99, "C", 0, 0, 0, 0), 2);
  EXPECT_EQ(list.InsertItem(LVIF_TEXT, 1, "D", 0, 0, 0, 0), 1);
  EXPECT_EQ(rows(1), (std::vector<std::vector<std::string>>{{"B"}, {"D"}, {"A"}, {"C"}}));
  EXPECT_EQ(list.InsertItem(LVIF_TEXT, -1, "E", 0, 0, 0, 0), -1);
  EXPECT_EQ(list.GetItemCount(), 4);
}

TEST_F(ListFixture, SubItemsAreSetByEitherCallAndReadBack) {
  makeList({"name", "address", "description"});
  const int item = list.InsertItem(LVIF_TEXT | LVIF_IMAGE, 0, "north", 0, 0, 0, 0);
  EXPECT_TRUE(list.SetItem(item, 1, LVIF_TEXT, "10.0.0.1", 0, 0, 0, 0));
  EXPECT_TRUE(list.SetItemText(item, 2, "the north depot"));
  EXPECT_EQ(rows(3), (std::vector<std::vector<std::string>>{{"north", "10.0.0.1", "the north depot"}}));
  EXPECT_TRUE(list.SetItemText(item, 0, "renamed"));
  EXPECT_EQ(std::string(list.GetItemText(item, 0)), "renamed");
  // Rows and sub-items the list does not hold.
  EXPECT_FALSE(list.SetItemText(1, 1, "x"));
  EXPECT_FALSE(list.SetItemText(item, 3, "x"));
  EXPECT_EQ(std::string(list.GetItemText(5, 0)), "");
}

TEST_F(ListFixture, AOneColumnListDropsSubItems) {
  makeList({"name"});
  const int item = list.InsertItem(LVIF_TEXT | LVIF_IMAGE, 0, "south", 0, 0, 0, 0);
  EXPECT_FALSE(list.SetItem(item, 1, LVIF_TEXT, "10.0.0.2", 0, 0, 0, 0));
  EXPECT_FALSE(list.SetItem(item, 2, LVIF_TEXT, "depot", 0, 0, 0, 0));
  EXPECT_EQ(std::string(list.GetItemText(item, 0)), "south");
  EXPECT_EQ(std::string(list.GetItemText(item, 1)), "");
  // A column added afterwards starts empty: the dropped text was not kept.
  EXPECT_EQ(list.InsertColumn(1, "address"), 1);
  EXPECT_EQ(list.GetColumnCount(), 2);
  EXPECT_EQ(std::string(list.GetItemText(item, 1)), "");
}

TEST_F(ListFixture, TextIsCutToTheCallersBufferAndAlwaysEnded) {
  makeList({"name"});
  const std::string longText(1000, 'x');
  list.InsertItem(0, longText.c_str());
  char small[5] = "0123";
  EXPECT_EQ(list.GetItemText(0, 0, small, sizeof small), 4);
  EXPECT_EQ(std::string(small), "xxxx");
  EXPECT_EQ(std::string(list.GetItemText(0, 0)), longText);
}

TEST_F(ListFixture, SelectionOfASingleSelectionListMovesAndDeleteAllEmptiesIt) {
  makeList({"name"}, LVS_REPORT | LVS_SINGLESEL);
  for (const char* name : {"c", "b", "a"}) list.InsertItem(0, name);
  EXPECT_EQ(list.GetSelectionMark(), -1);
  EXPECT_TRUE(list.SetItemState(1, LVIS_SELECTED, LVIS_SELECTED));
  EXPECT_EQ(list.GetSelectionMark(), 1);
  EXPECT_TRUE(list.SetItemState(2, LVIS_SELECTED, LVIS_SELECTED));
  EXPECT_EQ(list.GetSelectionMark(), 2);
  EXPECT_EQ(list.GetItemState(1, LVIS_SELECTED), 0u);
  EXPECT_EQ(list.GetNextItem(2, LVNI_SELECTED), -1);
  EXPECT_TRUE(list.DeleteAllItems());
  EXPECT_EQ(list.GetItemCount(), 0);
  EXPECT_EQ(list.GetSelectionMark(), -1);
}

TEST_F(ListFixture, AMultipleSelectionListKeepsEverySelectedItem) {
  makeList({"name"});
  for (const char* name : {"c", "b", "a"}) list.InsertItem(0, name);
  list.SetItemState(0, LVIS_SELECTED, LVIS_SELECTED);
  list.SetItemState(2, LVIS_SELECTED, LVIS_SELECTED);
  EXPECT_EQ(list.GetNextItem(-1, LVNI_SELECTED), 0);
  EXPECT_EQ(list.GetNextItem(0, LVNI_SELECTED), 2);
  EXPECT_TRUE(list.DeleteItem(0));
  EXPECT_EQ(list.GetSelectionMark(), 1);
  EXPECT_EQ(std::string(list.GetItemText(1, 0)), "c");
}

// Pixels of `colour` in the rows [top, bottom) between columns [left, right).
int inkIn(const platform::Surface& picture, COLORREF colour, int left, int right, int top, int bottom) {
  int n = 0;
  for (int y = top; y < bottom; ++y) {
    for (int x = left; x < right; ++x) n += picture.at(x, y) == colour ? 1 : 0;
  }
  return n;
}

TEST_F(ListFixture, PaintsItsHeadingsAndRowsInTheirColumnsAndTheSelectionHighlighted) {
  ASSERT_TRUE(list.Create(LVS_REPORT | LVS_SINGLESEL | WS_VISIBLE, RECT{0, 0, 300, 100}, nullptr, 1));
  list.InsertColumn(0, "name", LVCFMT_LEFT, 60);
  list.InsertColumn(1, "address", LVCFMT_LEFT, 100);
  const int north = list.InsertItem(0, "north");
  list.SetItemText(north, 1, "10.0.0.1");
  list.InsertItem(1, "south");  // no address: nothing in its second column
  list.SetItemState(0, LVIS_SELECTED, LVIS_SELECTED);

  const auto picture = platform::windowPicture(list.m_hWnd).value();
  const int row = platform::font::kCellHeight + 4;
  const int header = 1, first = 1 + row, second = 1 + 2 * row;
  const COLORREF face = GetSysColor(COLOR_BTNFACE), text = GetSysColor(COLOR_BTNTEXT);
  EXPECT_EQ(picture.at(250, header + 1), face);
  EXPECT_GT(inkIn(picture, text, 1, 61, header, first), 10) << "the first heading";
  EXPECT_GT(inkIn(picture, text, 61, 161, header, first), 10) << "the second heading";

  const COLORREF highlight = GetSysColor(COLOR_HIGHLIGHT), chosen = GetSysColor(COLOR_HIGHLIGHTTEXT);
  EXPECT_EQ(picture.at(250, first + 1), highlight) << "the selected row is marked across";
  EXPECT_GT(inkIn(picture, chosen, 1, 61, first, second), 10);
  EXPECT_GT(inkIn(picture, chosen, 61, 161, first, second), 10) << "its address, in the second column";

  const COLORREF ink = GetSysColor(COLOR_WINDOWTEXT);
  EXPECT_GT(inkIn(picture, ink, 1, 61, second, second + row), 10);
  EXPECT_EQ(inkIn(picture, ink, 61, 299, second, second + row), 0);

  // Moving the selection repaints both rows.
  list.SetItemState(1, LVIS_SELECTED, LVIS_SELECTED);
  const auto after = platform::windowPicture(list.m_hWnd).value();
  EXPECT_EQ(after.at(250, first + 1), GetSysColor(COLOR_WINDOW));
  EXPECT_EQ(after.at(250, second + 1), highlight);
}

}  // namespace
