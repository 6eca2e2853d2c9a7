// The list's edit protocol and cell tool ids, and the hexadecimal edit box.
#include <gtest/gtest.h>

#include <skin/player_list_ctrl.h>

#include "panel_test_support.h"

namespace {

// The edit notifications the parent received, in order.
std::vector<int> g_codes;

LRESULT CALLBACK ListParentProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_NOTIFY) {
    auto* header = reinterpret_cast<NMHDR*>(lParam);
    int code = static_cast<int>(header->code);
    if (code == static_cast<int>(LVN_BEGINLABELEDITW) || code == kListStartEdit) {
      g_codes.push_back(code);
      // The test expects kListStartEdit to follow this answer to LVN_BEGINLABELEDITW.
      return 1;
    }
  }
  return DefWindowProcW(hwnd, message, wParam, lParam);
}

HWND MakeParent() {
  WNDCLASSW wc{};
  wc.lpfnWndProc = ListParentProc;
  wc.hInstance = GetModuleHandleW(nullptr);
  wc.lpszClassName = L"ListTestParent";
  // Both tests using this helper register the class; the second call fails and the first
  // registration serves on.
  RegisterClassW(&wc);
  return CreateWindowExW(0, L"ListTestParent", L"", WS_POPUP | WS_VISIBLE, 0, 0, 300, 200, nullptr, nullptr,
                         wc.hInstance, nullptr);
}

TEST(player_list_ctrl, SecondClickAsksThenStartsTheEditAndToolIds) {
  // The id is row * 1024 + column + 1, so 3 * 1024 + 2 + 1 = 3075. The added 1 keeps the first
  // cell from getting id 0.
  EXPECT_EQ(CPlayerListCtrl::ToolId(3, 2), 3075u);
  EXPECT_EQ(CPlayerListCtrl::ToolId(0, 0), 1u);
  HWND parent = MakeParent();
  HWND list = CreateWindowExW(0, WC_LISTVIEWW, L"", WS_CHILD | WS_VISIBLE | LVS_REPORT, 0, 0, 300, 200, parent,
                              reinterpret_cast<HMENU>(7), nullptr, nullptr);
  LVCOLUMNW column{};
  column.mask = LVCF_WIDTH;
  column.cx = 100;
  for (int c = 0; c < 2; ++c) SendMessageW(list, LVM_INSERTCOLUMNW, c, reinterpret_cast<LPARAM>(&column));
  for (int r = 0; r < 3; ++r) {
    LVITEMW item{};
    item.mask = LVIF_TEXT;
    item.iItem = r;
    item.pszText = const_cast<LPWSTR>(L"row");
    SendMessageW(list, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&item));
  }
  CPlayerListCtrl control(0);
  // The list is filled as a plain control first and only then taken over by the class under test.
  ASSERT_TRUE(control.SubclassWindow(list));
  RECT row1{LVIR_BOUNDS, 0, 0, 0};
  SendMessageW(list, LVM_GETITEMRECT, 1, reinterpret_cast<LPARAM>(&row1));
  // x = 150 falls in the second of two columns 100 wide, and y is the middle of row 1.
  LPARAM at = MAKELPARAM(150, (row1.top + row1.bottom) / 2);
  SendMessageW(list, WM_LBUTTONDOWN, MK_LBUTTON, at);
  SendMessageW(list, WM_LBUTTONUP, 0, at);
  EXPECT_EQ(control.GetSelectedRow(), 1);
  EXPECT_TRUE(g_codes.empty()) << "the first click only selects";
  // The same cell again, now that its row is selected: this click asks the parent and then starts
  // the edit.
  SendMessageW(list, WM_LBUTTONDOWN, MK_LBUTTON, at);
  SendMessageW(list, WM_LBUTTONUP, 0, at);
  ASSERT_EQ(g_codes.size(), 2u);
  EXPECT_EQ(g_codes[0], static_cast<int>(LVN_BEGINLABELEDITW));
  EXPECT_EQ(g_codes[1], kListStartEdit);
  TOOLINFOW tool{};
  EXPECT_EQ(control.OnToolHitTest(CPoint(150, (row1.top + row1.bottom) / 2), &tool), 1 * 1024 + 1 + 1);
  // The tool covers just the cell, so it begins where the first column ends.
  EXPECT_EQ(tool.rect.left, row1.left + 100);
  // Detached before the window goes, so the local object no longer holds the handle.
  control.UnsubclassWindow();
  DestroyWindow(parent);
}

TEST(hex_edit, EightDigitsAtMostAndValues) {
  // Each case gives the key, the text length and the selection. A digit is refused at length 8
  // unless it replaces selected text, and backspace is refused at the start with nothing selected.
  struct { wchar_t key; int length, start, end; bool accepted; } cases[] = {
      {L'a', 7, 7, 7, true},   {L'F', 0, 0, 0, true},  {L'g', 0, 0, 0, false}, {L' ', 0, 0, 0, false},
      {L'1', 8, 8, 8, false},  {L'1', 8, 0, 8, true},  {VK_BACK, 3, 0, 0, false}, {VK_BACK, 3, 3, 3, true}};
  for (auto& c : cases) EXPECT_EQ(HexEditAccepts(c.key, c.length, c.start, c.end), c.accepted) << int(c.key);
  HWND edit = CreateWindowExW(0, L"EDIT", L"", WS_POPUP, 0, 0, 100, 20, nullptr, nullptr, nullptr, nullptr);
  CHexEdit hex;
  ASSERT_TRUE(hex.SubclassWindow(edit));
  hex.SetValue(0xABC);
  wchar_t text[16];
  GetWindowTextW(edit, text, 16);
  EXPECT_STREQ(text, L"00000abc");
  // Puts the caret behind the eighth digit with nothing selected, so the next character would make
  // nine.
  SendMessageW(edit, EM_SETSEL, 8, 8);
  SendMessageW(edit, WM_CHAR, L'1', 0);
  GetWindowTextW(edit, text, 16);
  EXPECT_STREQ(text, L"00000abc") << "no ninth digit";
  // Setting the text directly goes round the check on typed characters, so GetValue has to cope
  // with a wrong letter: it reads the digits before it.
  SetWindowTextW(edit, L"12g");
  DWORD value = 0;
  ASSERT_TRUE(hex.GetValue(&value));
  EXPECT_EQ(value, 0x12u);
  SetWindowTextW(edit, L"zz");
  // With no digit at the start there is no value to return.
  EXPECT_FALSE(hex.GetValue(&value));
  hex.UnsubclassWindow();
  DestroyWindow(edit);
}

}  // namespace

#include <skin/skin_vscrollbar.h>

namespace {

// Checks both directions: the bar's commands scroll the list, and the thumb follows the list's
// position.
TEST(skin_vscrollbar, DrivesTheListAndFollowsIt) {
  HWND parent = MakeParent();
  HWND list = CreateWindowExW(0, WC_LISTVIEWW, L"", WS_CHILD | WS_VISIBLE | LVS_REPORT | LVS_NOCOLUMNHEADER, 0, 0,
                              200, 200, parent, reinterpret_cast<HMENU>(8), nullptr, nullptr);
  LVCOLUMNW column{};
  column.mask = LVCF_WIDTH;
  column.cx = 150;
  SendMessageW(list, LVM_INSERTCOLUMNW, 0, reinterpret_cast<LPARAM>(&column));
  CWnd* listWnd = CWnd::FromHandle(list);
  CSkinVScrollbar bar;
  // The bar is 13 pixels wide, the width of its arrows, and stands right beside the list.
  ASSERT_TRUE(bar.Create(RECT{200, 0, 213, 200}, CWnd::FromHandle(parent), 9, DEFAULT_SKIN));
  bar.SetListCtrl(listWnd);
  bar.UpdateThumb();
  EXPECT_EQ(bar.GetThumbTop(), 14) << "nothing to scroll";
  // A hundred rows cannot fit into 200 pixels, so the list becomes scrollable.
  for (int r = 0; r < 100; ++r) {
    LVITEMW item{};
    item.mask = LVIF_TEXT;
    item.iItem = r;
    item.pszText = const_cast<LPWSTR>(L"row");
    SendMessageW(list, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&item));
  }
  // Inserting rows does not notify the bar, so the test asks for the update.
  bar.UpdateThumb();
  bar.LineDown();
  bar.LineDown();
  // In report view the scroll position counts rows, so two line steps give 2.
  EXPECT_EQ(GetScrollPos(list, SB_VERT), 2);
  // The upper arrow takes the first 13 pixels, and the thumb must stay below it.
  EXPECT_GT(bar.GetThumbTop(), 13);
  bar.LineUp();
  EXPECT_EQ(GetScrollPos(list, SB_VERT), 1);
  bar.DestroyWindow();
  DestroyWindow(parent);
}

}  // namespace
