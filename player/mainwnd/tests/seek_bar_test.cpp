// The control bar of the main window while a generated file plays on the virtual display: the seek bar's
// thumb and the time text follow the position, a click on the bar seeks, Space plays and pauses.
#include <gtest/gtest.h>


#include <algorithm>
#include <vector>

#include "main_window_fixture.h"
#include "test_media.h"

namespace {

// The screen's pixels of a rectangle, row by row.
std::vector<DWORD> ScreenPixels(const RECT& r) {
  const int w = r.right - r.left, h = r.bottom - r.top;
  HDC screen = ::GetDC(nullptr);
  HDC memory = ::CreateCompatibleDC(screen);
  HBITMAP bitmap = ::CreateCompatibleBitmap(screen, w, h);
  HGDIOBJ old = ::SelectObject(memory, bitmap);
  ::BitBlt(memory, 0, 0, w, h, screen, r.left, r.top, SRCCOPY);
  ::SelectObject(memory, old);
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof(info.bmiHeader);
  info.bmiHeader.biWidth = w;
  info.bmiHeader.biHeight = -h;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  std::vector<DWORD> pixels(size_t(w) * h);
  ::GetDIBits(memory, bitmap, 0, h, pixels.data(), &info, DIB_RGB_COLORS);
  ::DeleteObject(bitmap);
  ::DeleteDC(memory);
  ::ReleaseDC(nullptr, screen);
  return pixels;
}

bool Blue(DWORD c) { return (c >> 16 & 0xFF) < 60 && (c >> 8 & 0xFF) < 60 && (c & 0xFF) > 180; }

// The screen rectangle of the blue picture inside `area` (empty when there is none).
RECT BluePicture(const RECT& area) {
  const std::vector<DWORD> pixels = ScreenPixels(area);
  const int w = area.right - area.left;
  RECT box = {area.right, area.bottom, area.left, area.top};
  for (size_t i = 0; i < pixels.size(); ++i)
    if (Blue(pixels[i])) {
      const LONG x = area.left + static_cast<LONG>(i % w), y = area.top + static_cast<LONG>(i / w);
      box = {std::min(box.left, x), std::min(box.top, y), std::max(box.right, x + 1), std::max(box.bottom, y + 1)};
    }
  return box;
}

int NotBlue(const RECT& r) {
  int count = 0;
  for (DWORD c : ScreenPixels(r)) count += Blue(c) ? 0 : 1;
  return count;
}

class SeekBarTest : public MainWindowFixture {
 protected:
  void SetUp() override {
    MainWindowFixture::SetUp();
    CurrentAppSettings()->SetDShow = 4;
    AviSpec spec;
    spec.seconds = 10.0;
    spec.colour = RGB(0, 0, 255);
    auto* request = new OpenFileData;
    request->fns.AddTail(WriteTempFile(L"seek_bar.avi", MakeAvi(spec)).c_str());
    window_->RequestOpen(request);
  }
  bool Running() {
    return PumpUntil([this] { return window_->QueryGraphState() == State_Running; }, 60000);
  }
  CPlayerSeekDlg& Bar() { return *window_->ControlBar(); }
};

TEST_F(SeekBarTest, ThumbAndTimeTextFollowThePlayback) {
  ASSERT_TRUE(Running());
  ASSERT_NE(window_->ControlBar(), nullptr);
  ASSERT_TRUE(PumpUntil([this] { return window_->GetPosition() > 10000000; }, 20000));
  PumpFor(300);
  const RECT thumb_before = Bar().GetThumbRect();
  const CString time_before = Bar().GetTimeText();
  PumpFor(1200);
  EXPECT_GT(Bar().GetThumbRect().left, thumb_before.left);
  EXPECT_NE(Bar().GetTimeText(), time_before);
  EXPECT_EQ(Bar().GetTimeText().Right(5), CString(L"00:10")) << CStringA(Bar().GetTimeText()).GetString();
}

TEST_F(SeekBarTest, AClickAtTheMiddleSeeksThere) {
  ASSERT_TRUE(Running());
  ASSERT_TRUE(PumpUntil([this] { return window_->GetPosition() > 5000000; }, 20000));
  PumpFor(200);
  const RECT channel = Bar().GetChannelRect();
  const LPARAM middle = MAKELPARAM((channel.left + channel.right) / 2, (channel.top + channel.bottom) / 2);
  Bar().PostMessage(WM_LBUTTONDOWN, MK_LBUTTON, middle);
  Bar().PostMessage(WM_LBUTTONUP, 0, middle);
  PumpFor(300);
  EXPECT_NEAR(static_cast<double>(window_->GetPosition()) / 10000000, 5.0, 0.8);
}

// (The faces themselves are seen on the screen in the player process test: this program has no skin.)
TEST_F(SeekBarTest, SpaceTogglesPlayAndPause) {
  ASSERT_TRUE(Running());
  for (const OAFilterState expected : {State_Paused, State_Running}) {
    window_->PostMessage(WM_KEYDOWN, VK_SPACE, 0);
    EXPECT_TRUE(PumpUntil([&] { return window_->QueryGraphState() == expected; }, 5000));
  }
}

// An on-video message is drawn into the picture by the subtitle overlay and goes again after 2 s.
TEST_F(SeekBarTest, OnVideoMessagesReachThePicture) {
  CurrentAppSettings()->UseOSD = true;
  ASSERT_TRUE(Running());
  // The play message of the open has gone by then.
  ASSERT_TRUE(PumpUntil([this] { return window_->GetPosition() > 30000000; }, 20000));
  RECT video;
  window_->VideoView().GetWindowRect(&video);
  RECT picture{};
  ASSERT_TRUE(PumpUntil([&] {
    picture = BluePicture(video);
    return picture.right - picture.left > 100 && picture.bottom - picture.top > 60;
  }, 5000)) << "no picture";
  ::InflateRect(&picture, -2, -2);
  ASSERT_TRUE(PumpUntil([&] { return NotBlue(picture) < 50; }, 5000)) << NotBlue(picture);
  window_->ShowOSDMessage(L"[화면 메시지 시험]");
  EXPECT_TRUE(PumpUntil([&] { return NotBlue(picture) > 100; }, 1500)) << "the message is not on the picture";
  EXPECT_TRUE(PumpUntil([&] { return NotBlue(picture) < 50; }, 4000)) << "the message stayed on the picture";
}

}  // namespace
