// The real graph manager on the virtual display: a dropped file plays, right-click shows the context
// menu, and a captured frame holds the picture the screen shows.
#include <gtest/gtest.h>
#include <image/cx_image.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "main_window_fixture.h"
#include "screen_colour.h"
#include "test_media.h"

namespace {

// Each channel may differ by less than 40, because video decoding and JPEG do not keep colours
// exactly. 230 against 195 passes, 230 against 190 does not.
bool Near(COLORREF a, COLORREF b) {
  return std::abs(GetRValue(a) - GetRValue(b)) < 40 && std::abs(GetGValue(a) - GetGValue(b)) < 40 &&
         std::abs(GetBValue(a) - GetBValue(b)) < 40;
}

bool g_menu_seen = false;
// Runs as a timer callback because an open menu has its own message loop, which still dispatches
// timers. #32768 is the system's window class for menus. EndMenu closes the menu, so that loop
// ends and the test goes on.
void CALLBACK CloseShownMenu(HWND, UINT, UINT_PTR, DWORD) {
  HWND menu = ::FindWindowW(L"#32768", nullptr);
  if (menu && ::IsWindowVisible(menu)) {
    g_menu_seen = true;
    ::EndMenu();
  }
}

class CommandsPlaybackTest : public MainWindowFixture {
 protected:
  void SetUp() override {
    MainWindowFixture::SetUp();
    CurrentAppSettings()->SetDShow = 4;  // the renderer the settings store chooses on this platform
    CurrentAppSettings()->formats.LoadSave(false);
  }
  static constexpr DWORD kOpenBound = 60000;
};

TEST_F(CommandsPlaybackTest, ADroppedFilePlaysAndItsFrameIsCapturedAsShown) {
  AviSpec spec;
  spec.seconds = 8.0;
  // One plain colour fills the frames, so a single pixel is enough to tell whether the picture is
  // shown.
  spec.colour = RGB(230, 120, 20);
  const std::wstring path = WriteTempFile(L"commands_drop.avi", MakeAvi(spec));
  window_->SendMessage(WM_DROPFILES, reinterpret_cast<WPARAM>(MakeDropList({path})));
  ASSERT_TRUE(PumpUntil([this] { return window_->QueryGraphState() == State_Running; }, kOpenBound))
      << CStringA(window_->GetStatusLine()).GetString();
  EXPECT_EQ(window_->GetMediaTitle(), CString(L"commands_drop.avi"));
  EXPECT_EQ(window_->Playlist().GetCount(), 1);
  COLORREF shown = 0;
  ASSERT_TRUE(
      PumpUntil([&] { return Near(shown = ScreenColourAtCentreOf(window_->VideoView().m_hWnd), spec.colour); }, 20000))
      << std::hex << shown;

  wchar_t temp[MAX_PATH];
  ::GetTempPathW(MAX_PATH, temp);
  const CString folder = CString(temp) + L"commands_captures";
  CurrentAppSettings()->CapturePath = folder;
  for (const wchar_t* type : {L".bmp", L".jpg"}) {
    SCOPED_TRACE(CStringA(type).GetString());
    CurrentAppSettings()->SetDefaultCaptureType = type;
    const CString file = window_->CaptureFrameToFile();
    ASSERT_FALSE(file.IsEmpty()) << "no frame was captured";
    EXPECT_EQ(file.Right(4), CString(type));
    // The 12 is the length of the backslash and the name prefix after the folder. The rest of the
    // name is left open.
    EXPECT_EQ(file.Left(folder.GetLength() + 12), folder + L"\\OrvalonCap_");
    CxImage image;
    ASSERT_TRUE(image.Load(file)) << image.GetLastError();
    // The presenter's surface may be larger than the file's frame; it keeps the frame's shape.
    EXPECT_EQ(image.GetWidth() * spec.height, image.GetHeight() * spec.width);
    const COLORREF screen = ScreenColourAtCentreOf(window_->VideoView().m_hWnd);
    const LONG w = static_cast<LONG>(image.GetWidth()), h = static_cast<LONG>(image.GetHeight());
    // The middle and two opposite corners, four pixels in: a picture that is cut off, shifted or
    // only partly filled would fail at one of them.
    for (const POINT p : {POINT{w / 2, h / 2}, POINT{4, 4}, POINT{w - 5, h - 5}}) {
      const RGBQUAD q = image.GetPixelColor(p.x, p.y);
      EXPECT_TRUE(Near(RGB(q.rgbRed, q.rgbGreen, q.rgbBlue), screen))
          << p.x << "," << p.y << " file " << std::hex << RGB(q.rgbRed, q.rgbGreen, q.rgbBlue) << " screen " << screen;
    }
    ::DeleteFileW(file);
  }
  // The image-capture command, without its dialog, captures into the folder at once.
  CurrentAppSettings()->SetDefaultCaptureType = L".jpg";
  // SendMessage returns when the command is done, so the file can be looked for straight away.
  window_->SendMessage(WM_COMMAND, 806);
  WIN32_FIND_DATAW found;
  HANDLE find = ::FindFirstFileW(folder + L"\\OrvalonCap_*.jpg", &found);
  EXPECT_NE(find, INVALID_HANDLE_VALUE);
  if (find != INVALID_HANDLE_VALUE) {
    ::FindClose(find);
    ::DeleteFileW(folder + L"\\" + found.cFileName);
  }
  ::RemoveDirectoryW(folder);

  // A right-click shows the context menu.
  g_menu_seen = false;
  // Set before the menu opens. Nothing else in the test would close the menu again.
  const UINT_PTR timer = ::SetTimer(nullptr, 0, 100, CloseShownMenu);
  RECT r;
  window_->VideoView().GetWindowRect(&r);
  // Posted, so that the menu opens while PumpUntil runs. WM_CONTEXTMENU takes screen coordinates,
  // here a point 20 pixels inside the video view.
  window_->PostMessage(WM_CONTEXTMENU, reinterpret_cast<WPARAM>(window_->m_hWnd), MAKELPARAM(r.left + 20, r.top + 20));
  EXPECT_TRUE(PumpUntil([] { return g_menu_seen; }, 10000));
  ::KillTimer(nullptr, timer);
}

}  // namespace
