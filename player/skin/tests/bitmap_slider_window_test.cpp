// Bitmap sliders on the virtual display: what drags, the wheel and the keyboard report.
#include <gtest/gtest.h>

#include <skin/bitmap_slider.h>

#include "panel_test_support.h"

namespace {

// What the slider reported to its parent, in order of arrival. It is global because the window
// procedure has no access to the fixture.
std::vector<Recorded> g_slider;

LRESULT CALLBACK SliderParentProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == UM_SLIDER_MOVING || message == UM_SLIDER_MOVED) g_slider.push_back({message, wParam, lParam});
  return DefWindowProcW(hwnd, message, wParam, lParam);
}

// Each test gets a fresh horizontal balance slider, 63 by 9 pixels, inside a popup that records
// its messages.
class Slider : public testing::Test {
 protected:
  void SetUp() override {
    WNDCLASSW wc{};
    wc.lpfnWndProc = SliderParentProc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = L"SliderTestParent";
    // The second test registers the same class again; that call fails, but the class is still
    // there, so the result is not checked.
    RegisterClassW(&wc);
    parent_ = CreateWindowExW(0, L"SliderTestParent", L"", WS_POPUP | WS_VISIBLE, 10, 10, 200, 200, nullptr, nullptr,
                              wc.hInstance, nullptr);
    ASSERT_TRUE(balance_.Create(WS_CHILD | WS_VISIBLE, RECT{0, 0, 63, 9}, CWnd::FromHandle(parent_), 100311));
    CString skin = DEFAULT_SKIN;
    ASSERT_TRUE(balance_.LoadChannelBitmaps(skin + L"\\EQ_HSliderOff_BG.bmp", skin + L"\\EQ_HSliderOff_BG.bmp", FALSE,
                                            0xFF00FF));
    ASSERT_TRUE(balance_.LoadThumbBitmaps(skin + L"\\bg_volume_slider2.bmp", skin + L"\\bg_volume_slider2.bmp", TRUE,
                                          0xFF00FF));
    balance_.SetMargins(0, 1, 0, 1);
    // The range must be symmetric around 0, or SnapsToZero refuses to snap.
    balance_.SetRange(-100, 100);
    balance_.SetPageSize(5);
    // Drops whatever the set-up or an earlier test left in the record.
    g_slider.clear();
  }
  void TearDown() override {
    balance_.DestroyWindow();
    DestroyWindow(parent_);
  }
  HWND parent_ = nullptr;
  CBitmapSlider balance_;
};

TEST_F(Slider, KeysPostMovedAndTheWheelMovingClampedAtTheEnds) {
  balance_.SetPos(98);
  SendMessageW(balance_.m_hWnd, WM_KEYDOWN, VK_NEXT, 0);
  // The report is posted, so it reaches the parent only once the queue is pumped.
  Pump();
  // A page of 5 from 98 would give 103, which is held at the maximum.
  EXPECT_EQ(balance_.GetPos(), 100);
  ASSERT_EQ(g_slider.size(), 1u);
  EXPECT_EQ(g_slider[0].message, UM_SLIDER_MOVED);
  EXPECT_EQ(g_slider[0].wParam, 100311u) << "the control id";
  EXPECT_EQ(g_slider[0].lParam, 100);
  g_slider.clear();
  SendMessageW(balance_.m_hWnd, WM_MOUSEWHEEL, MAKEWPARAM(0, WHEEL_DELTA), 0);
  Pump();
  EXPECT_EQ(balance_.GetPos(), 100) << "a horizontal slider grows away from the user";
  // The wheel is reported even though the position was already at its end and did not change.
  ASSERT_EQ(g_slider.size(), 1u);
  EXPECT_EQ(g_slider[0].message, UM_SLIDER_MOVING);
  SendMessageW(balance_.m_hWnd, WM_KEYDOWN, VK_HOME, 0);
  EXPECT_EQ(balance_.GetPos(), -100);
}

TEST_F(Slider, BalanceDragSnapsToTheCentre) {
  balance_.SetPos(30);
  // The pixels come from the slider itself, so the test does not depend on the size of the skin's
  // thumb.
  int at30 = balance_.PixelFromPos(30), at3 = balance_.PixelFromPos(3);
  SendMessageW(balance_.m_hWnd, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(at30, 4));
  SendMessageW(balance_.m_hWnd, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(at3, 4));
  // Position 3 is less than one page of 5 from zero and the drag comes from 30, so it snaps.
  EXPECT_EQ(balance_.GetPos(), 0);
  SendMessageW(balance_.m_hWnd, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(at30, 4));
  EXPECT_EQ(balance_.GetPos(), 0) << "the snap ends the drag";
  SendMessageW(balance_.m_hWnd, WM_LBUTTONUP, 0, MAKELPARAM(at30, 4));
  Pump();
  // The number of moving reports is left open; only the last message must be the final one.
  ASSERT_FALSE(g_slider.empty());
  EXPECT_EQ(g_slider.back().message, UM_SLIDER_MOVED);
}

}  // namespace
