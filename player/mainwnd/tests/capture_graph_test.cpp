// The capture-device graph on test devices of our own: a sound input opens and is heard; the failures
// of the capture graph reach the status line.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "main_window_fixture.h"
#include "sink_recorder.h"
#include "test_capture_sources.h"

namespace {

class CaptureGraphTest : public MainWindowFixture {
 protected:
  // The request is created here and not deleted here: RequestOpen takes it over. Index 0 names the
  // video device and index 1 the sound device; an empty string asks for none.
  void Open(const std::wstring& video, const std::wstring& audio) {
    auto* request = new OpenDeviceData;
    request->DisplayName[0] = video.c_str();
    request->DisplayName[1] = audio.c_str();
    window_->RequestOpen(request);
  }
  void SetUp() override {
    MainWindowFixture::SetUp();
    ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    // Made after COM is initialised for this thread and dropped before it is uninitialised in
    // TearDown.
    devices_ = std::make_unique<TestCaptureDevices>();
  }
  // The window goes first, so that no graph is still using a test device when the devices are
  // taken away.
  void TearDown() override {
    MainWindowFixture::TearDown();
    devices_.reset();
    ::CoUninitialize();
  }
  std::unique_ptr<TestCaptureDevices> devices_;
};

TEST_F(CaptureGraphTest, ASoundInputOpensAsALiveMediumAndItsToneIsHeard) {
  ASSERT_TRUE(devices_->Registered());
  SinkRecorder recorder;
  // The recorder has to be running before the device opens, or the start of the tone would be
  // missed.
  ASSERT_TRUE(recorder.WaitStarted(10000));
  Open(L"", devices_->Audio());
  // Waits for loading to end in either way. A failed open then stops at the next assertion with
  // its status line, instead of running out the whole 15 seconds.
  ASSERT_TRUE(PumpUntil([this] { return window_->GetLoadState() != kMediaLoading; }, 15000));
  ASSERT_EQ(window_->GetLoadState(), kMediaLoaded) << CStringA(window_->GetStatusLine()).GetString();
  EXPECT_EQ(window_->GetPlaybackSource(), kSourceDevice);
  EXPECT_EQ(window_->GetMediaTitle(), L"사용자 라이브 방송 진행중..");
  EXPECT_TRUE(window_->AudioCaptureFilter());
  EXPECT_FALSE(window_->VideoCaptureFilter());
  EXPECT_FALSE(window_->TvTuner());
  // Gives the recorder three seconds of sound to analyse. The messages are pumped meanwhile so
  // that the window goes on working.
  PumpFor(3000);
  recorder.Stop();
  const ToneFound tone = FindTone(recorder.Samples(), SinkRecorder::kRate);
  EXPECT_GE(tone.loudWindows, 10) << "the device's tone was not heard";
  // The frequency is what shows that the sound is the device's own; loudness alone could come from
  // something else. A deviation of 25 Hz is allowed.
  EXPECT_NEAR(tone.hz, TestCaptureDevices::kToneHz, 25.0);
  window_->RequestClose(false);
  EXPECT_FALSE(window_->AudioCaptureFilter()) << "the close releases the device";
}

TEST_F(CaptureGraphTest, FailuresOfTheCaptureGraphReachTheStatusLine) {
  ASSERT_TRUE(devices_->Registered());
  // A well-formed device name whose last id belongs to none of the test devices, so the failure
  // comes from making the filter and not from reading the name.
  const std::wstring missing = L"@device:sw:{860BB310-5D01-11D0-BD3B-00A0C911CE86}\\{00000000-1111-2222-3333-444444444444}";
  struct Case {
    std::wstring video, audio;
    const wchar_t* text;
  };
  const Case cases[] = {
      {L"", L"", L"캡쳐 필터가 없음"},
      {missing, L"", L"비디오 캡쳐 필터 만들기 실패"},
      {L"", missing, L"오디오 캡쳐 필터 만들기 실패"},
      // Alone, a video device must also carry the sound: a camera has no audio stream configuration.
      {devices_->Video(), L"", L"비디오 캡쳐 PIN_CATEGORY_CAPTURE 실패"},
      // A plain camera has no crossbar and no tuner upstream.
      {devices_->Video(), devices_->Audio(), L"비디오 캡쳐 LOOK_UPSTREAM_ONLY 실패"},
  };
  for (const Case& c : cases) {
    Open(c.video, c.audio);
    // Both conditions are needed: the window may already be closed from the row before, while the
    // text shows that this row's failure has arrived.
    EXPECT_TRUE(PumpUntil([&] { return window_->GetLoadState() == kMediaClosed && window_->GetStatusLine() == c.text; },
                          10000))
        << CStringA(c.text).GetString();
    // A failure after the video filter was made, as in the last two rows, has to let go of it too.
    EXPECT_FALSE(window_->VideoCaptureFilter());
  }
}

}  // namespace
