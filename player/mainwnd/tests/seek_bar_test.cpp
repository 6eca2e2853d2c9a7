// The control bar of the main window while a generated file plays on the virtual display: the seek bar's
// thumb and the time text follow the position, a click on the bar seeks, Space plays and pauses. (What
// the screen shows is checked in the player process test: reading the screen from the process that
// presents the picture can stall both on this platform.)
#include <gtest/gtest.h>


#include "main_window_fixture.h"
#include "test_media.h"

namespace {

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

}  // namespace
