/*
 * Checks the display-mode helpers against the modes the system really offers, and the combo-box
 * helper against a real control whose drop-down width is read back after each call.
 */
#include <afx.h>
#include <app/combo_width.h>
#include <app/display_modes.h>
#include <gtest/gtest.h>

TEST(DisplayModes, EnumerationEndsWithFalseAndLeavesTheRecord) {
  dispmode mode{};
  int count = 0;
  // The cap stops the test should the enumeration not end; otherwise count finishes as the first
  // index without a mode.
  while (GetDisplayModeByIndex(count, mode) && count < 10000) {
    EXPECT_EQ(mode.bValid, 1);
    EXPECT_GT(mode.size_cx, 0);
    ++count;
  }
  ASSERT_GT(count, 0);
  // Distinct values show whether a failed call writes to the record, both past the end and for a
  // negative index.
  dispmode untouched{0, 1, 2, 3, 4};
  EXPECT_FALSE(GetDisplayModeByIndex(count, untouched));
  EXPECT_FALSE(GetDisplayModeByIndex(-1, untouched));
  EXPECT_EQ(untouched.size_cx, 1);
  EXPECT_EQ(untouched.bValid, 0);

  dispmode current{};
  GetCurrentDisplayMode(current);
  EXPECT_EQ(current.bValid, 1);
  EXPECT_EQ(current.size_cx, ::GetSystemMetrics(SM_CXSCREEN));
  // A record that is not valid leaves the screen alone.
  SetDisplayMode(dispmode{0, 640, 480, 8, 60});
  // Reading the mode again shows that the call with bValid 0 changed neither width nor depth.
  dispmode after{};
  GetCurrentDisplayMode(after);
  EXPECT_EQ(after.size_cx, current.size_cx);
  EXPECT_EQ(after.bpp, current.bpp);
}

TEST(ComboWidth, WidensToTheWidestItemOnly) {
  // The control is created without WS_VISIBLE and 80 pixels wide, so "x" fits while the long item
  // cannot.
  HWND combo = ::CreateWindowExW(0, L"COMBOBOX", L"", WS_POPUP | CBS_DROPDOWNLIST, 0, 0, 80, 200, nullptr, nullptr,
                                 nullptr, nullptr);
  ASSERT_TRUE(combo);
  CWnd* wnd = CWnd::FromHandle(combo);
  const LRESULT initial = ::SendMessageW(combo, CB_GETDROPPEDWIDTH, 0, 0);
  FitComboDroppedWidth(wnd, nullptr);  // empty: unchanged
  EXPECT_EQ(::SendMessageW(combo, CB_GETDROPPEDWIDTH, 0, 0), initial);
  ::SendMessageW(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(L"x"));
  FitComboDroppedWidth(wnd, nullptr);
  EXPECT_EQ(::SendMessageW(combo, CB_GETDROPPEDWIDTH, 0, 0), initial);
  ::SendMessageW(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(L"a rather long item that does not fit in eighty pixels"));
  FitComboDroppedWidth(wnd, nullptr);
  EXPECT_GT(::SendMessageW(combo, CB_GETDROPPEDWIDTH, 0, 0), initial + 100);
  ::DestroyWindow(combo);
}
