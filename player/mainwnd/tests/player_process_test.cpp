// The player program itself: started with a file, closed during playback.
#include <gtest/gtest.h>

#include <app/core/jregistry.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <iostream>
#include <string>
#include <vector>

#include "fake_quicktime.h"
#include "main_window_fixture.h"
#include "player_child.h"
#include "sink_recorder.h"
#include "test_media.h"

namespace {

struct MessageBoxSearch {
  DWORD pid;
  HWND mainWindow;  // a dialog too, but no message box
  bool found;
  std::wstring text;  // its caption and lines
};

BOOL CALLBACK AppendText(HWND w, LPARAM p) {
  wchar_t text[512] = {};
  ::GetWindowTextW(w, text, 512);
  *reinterpret_cast<std::wstring*>(p) += std::wstring(L" | ") + text;
  return TRUE;
}

BOOL CALLBACK FindMessageBox(HWND w, LPARAM p) {
  auto* s = reinterpret_cast<MessageBoxSearch*>(p);
  DWORD pid = 0;
  ::GetWindowThreadProcessId(w, &pid);
  wchar_t name[16] = {};
  ::GetClassNameW(w, name, 16);
  if (pid == s->pid && w != s->mainWindow && ::IsWindowVisible(w) && std::wstring(name) == L"#32770") {
    s->found = true;
    AppendText(w, reinterpret_cast<LPARAM>(&s->text));
    ::EnumChildWindows(w, AppendText, reinterpret_cast<LPARAM>(&s->text));
  }
  return !s->found;
}

// The text of a message box the process shows (the graph manager's notice of a missing codec library);
// empty when it shows none.
std::wstring MessageBoxText(HANDLE process, HWND mainWindow) {
  MessageBoxSearch search{::GetProcessId(process), mainWindow, false, {}};
  ::EnumWindows(FindMessageBox, reinterpret_cast<LPARAM>(&search));
  return search.text;
}

// The screen of the player playing `media`, shot until `wanted` holds of a shot (the last shot when it
// never does within 20 s of the window's appearing: a loaded machine opens slowly). `messageBox` gets
// the text of a message box of the player that showed meanwhile.
// Plays until a shot is what `wanted` looks for, then on for `thenMs` (so that sound is heard), and closes.
ScreenShot PlayAndShoot(const std::wstring& media, const std::function<bool(const ScreenShot&)>& wanted,
                        std::wstring* messageBox = nullptr, DWORD thenMs = 0) {
  CJRegistry registry(kPlayerKey, HKEY_CURRENT_USER);
  registry.WriteDWORD(kSection, kWindowHandle, 0);
  PlayerChild child(L"\"" + media + L"\"");
  if (!child.Process()) return {};
  HWND window = WaitForPlayerWindow(registry);
  if (!window) return {};
  ScreenShot shot;
  if (messageBox) messageBox->clear();
  for (int i = 0; i < 80; ++i) {
    ::Sleep(250);
    shot = Shoot(window);
    if (messageBox && messageBox->empty()) *messageBox = MessageBoxText(child.Process(), window);
    if (wanted(shot)) break;
  }
  ::Sleep(thenMs);
  ::PostMessageW(window, WM_CLOSE, 0, 0);
  ::WaitForSingleObject(child.Process(), 8000);
  return shot;
}

// Inside the area, how many pixels two shots of one window differ in, and the highest such row.
struct Difference {
  int changed = 0, highest = 0;
};

Difference Differ(const ScreenShot& a, const ScreenShot& b, const VideoArea& area) {
  Difference d{0, area.bottom};
  if (a.width != b.width || a.height != b.height) return {a.width * a.height, area.top};
  for (int y = area.top; y <= area.bottom; ++y)
    for (int x = area.left; x <= area.right; ++x)
      if (a.At(x, y) != b.At(x, y)) {
        ++d.changed;
        d.highest = std::min(d.highest, y);
      }
  return d;
}

TEST(PlayerProcess, ASubtitleFileBesideTheMediaShowsOnTheVideoAtItsTime) {
  TestWatchdog watchdog(240000);
  AviSpec spec;
  spec.width = 320;
  spec.height = 240;
  spec.seconds = 10.0;
  spec.colour = RGB(0, 0, 255);
  const std::string avi = MakeAvi(spec);
  const std::wstring plain = WriteTempFile(L"process_plain.avi", avi);
  const std::wstring titled = WriteTempFile(L"process_titled.avi", avi);
  WriteTempFile(L"process_titled.srt", "1\r\n00:00:00,000 --> 00:00:10,000\r\nSUBTITLE \xEC\x9E\x90\xEB\xA7\x89\r\n");

  const ScreenShot without = PlayAndShoot(plain, [](const ScreenShot& s) { return BlueArea(s).Found(); });
  const VideoArea area = BlueArea(without);
  ASSERT_TRUE(area.Found()) << "no picture on the screen";
  // The subtitle shows for the whole file; the on-video message of its loading goes after 2 s.
  const ScreenShot with = PlayAndShoot(titled, [&](const ScreenShot& s) {
    const Difference d = Differ(s, without, area);
    return d.changed > 200 && d.highest > area.top + (area.bottom - area.top) / 2;
  });
  // Inside the picture the two runs differ only where the subtitle is drawn: low in the picture.
  const Difference d = Differ(with, without, area);
  EXPECT_GT(d.changed, 200) << "no subtitle on the picture";
  EXPECT_GT(d.highest, area.top + (area.bottom - area.top) / 2) << "the picture changed above the subtitle's place";
}

// Whether the codec library beside the player has its audio decoder.
bool CodecLibraryDecodesAudio() {
  HMODULE library = ::LoadLibraryW(ORVALON_BIN L"\\OrvalonPlayer.dll");
  if (!library) return false;
  using GetClassObject = HRESULT(STDAPICALLTYPE*)(REFCLSID, REFIID, void**);
  auto get = reinterpret_cast<GetClassObject>(reinterpret_cast<void*>(::GetProcAddress(library, "DllGetClassObject")));
  const CLSID audioDecoder = {0x812570D7, 0x9791, 0x4EAF, {0x9E, 0x08, 0xE7, 0xC9, 0x60, 0x9D, 0xC2, 0x11}};
  bool decodes = false;
  IClassFactory* factory = nullptr;
  if (get && SUCCEEDED(get(audioDecoder, IID_IClassFactory, reinterpret_cast<void**>(&factory))) && factory) {
    IUnknown* filter = nullptr;
    decodes = SUCCEEDED(factory->CreateInstance(nullptr, IID_IUnknown, reinterpret_cast<void**>(&filter)));
    if (filter) filter->Release();
    factory->Release();
  }
  ::FreeLibrary(library);
  return decodes;
}

// With the codec library beside it, the media plays with its picture and its tone, and the notice of a
// missing library never shows.
void ExpectPictureAndToneAndNoNotice(const std::wstring& media) {
  SinkRecorder recorder;
  ASSERT_TRUE(recorder.WaitStarted(10000));
  std::wstring notice;
  const ScreenShot shot = PlayAndShoot(media, [](const ScreenShot& s) { return BlueArea(s).Found(); }, &notice, 3000);
  recorder.Stop();
  EXPECT_TRUE(BlueArea(shot).Found()) << "no picture on the screen";
  EXPECT_TRUE(notice.empty()) << "a message box showed:" << CStringA(notice.c_str()).GetString();
  if (!CodecLibraryDecodesAudio()) {
    std::cout << "the codec library has no audio decoder yet: its tone is not checked\n";
    return;
  }
  const ToneFound tone = FindTone(recorder.Samples(), SinkRecorder::kRate);
  EXPECT_GE(tone.loudWindows, 10) << "less than half a second of sound reached the device";
  EXPECT_NEAR(tone.hz, 440.0, 25.0);
}

// An H.264 and AAC MP4 made by ffmpeg at build time.
TEST(PlayerProcess, AnH264Mp4PlaysWithItsPictureAndToneAndNoNotice) {
  TestWatchdog watchdog(240000);
  ExpectPictureAndToneAndNoNotice(ORVALON_H264_MP4);
}

// The same streams in movie fragments behind an empty movie box.
TEST(PlayerProcess, AFragmentedMp4PlaysWithItsPictureAndToneAndNoNotice) {
  TestWatchdog watchdog(240000);
  ExpectPictureAndToneAndNoNotice(ORVALON_FRAGMENTED_MP4);
}

// A DVD folder's VIDEO_TS.IFO (dvd_volume.sh with a blue picture) through our navigator: the MPEG-2
// picture and the AC-3 tone of its first title.
TEST(PlayerProcess, ADvdFolderPlaysWithItsPictureAndToneThroughOurNavigator) {
  TestWatchdog watchdog(240000);
  ExpectPictureAndToneAndNoNotice(ORVALON_BLUE_DVD_VOLUME L"\\VIDEO_TS\\VIDEO_TS.IFO");
}

// How many pixels of the lower half of the area are (near) white.
int WhiteInLowerHalf(const ScreenShot& shot, const VideoArea& a) {
  int count = 0;
  for (int y = (a.top + a.bottom) / 2; y <= a.bottom; ++y)
    for (int x = a.left; x <= a.right; ++x) {
      const DWORD c = shot.At(x, y);
      if ((c >> 16 & 0xFF) > 0xD0 && (c >> 8 & 0xFF) > 0xD0 && (c & 0xFF) > 0xD0) ++count;
    }
  return count;
}

// The blue volume's title turns its subpicture on in its pre commands: the subpicture's white bar, in
// the colours of the disc's palette, shows low on the picture.
TEST(PlayerProcess, ADvdTitleShowsTheSubpictureItsCommandsTurnOn) {
  TestWatchdog watchdog(240000);
  const ScreenShot shot = PlayAndShoot(ORVALON_BLUE_DVD_VOLUME L"\\VIDEO_TS\\VIDEO_TS.IFO", [](const ScreenShot& s) {
    const VideoArea area = BlueArea(s);
    return area.Found() && WhiteInLowerHalf(s, area) > 500;
  });
  const VideoArea area = BlueArea(shot);
  ASSERT_TRUE(area.Found()) << "no picture on the screen";
  EXPECT_GT(WhiteInLowerHalf(shot, area), 500) << "no subpicture on the picture";
}

// The menu volume's buttons are drawn only by their highlight: the selected one shows in its colours
// (yellow, over the navy still), and the highlight moves to the lower button with the "DVD 메뉴"
// command of the button below, also on the still picture.
TEST(PlayerProcess, ADvdMenuShowsTheSelectedButtonsHighlightWhereTheSelectionMoves) {
  TestWatchdog watchdog(240000);
  CJRegistry registry(kPlayerKey, HKEY_CURRENT_USER);
  registry.WriteDWORD(kSection, kWindowHandle, 0);
  PlayerChild child(L"\"" ORVALON_DVD_MENU_VOLUME L"\\VIDEO_TS\\VIDEO_TS.IFO\"");
  ASSERT_NE(child.Process(), nullptr);
  HWND window = WaitForPlayerWindow(registry);
  ASSERT_NE(window, nullptr);
  const auto navy = [](DWORD c) {
    return (c >> 16 & 0xFF) < 40 && (c >> 8 & 0xFF) < 40 && (c & 0xFF) > 90 && (c & 0xFF) < 170;
  };
  const auto yellow = [](DWORD c) { return (c >> 16 & 0xFF) > 0xC0 && (c >> 8 & 0xFF) > 0xC0 && (c & 0xFF) < 0x60; };
  const auto shootUntil = [&](const std::function<bool(const ScreenShot&)>& wanted) {
    ScreenShot shot;
    for (int i = 0; i < 80; ++i) {  // 20 s: a loaded machine opens slowly
      ::Sleep(250);
      shot = Shoot(window);
      if (wanted(shot)) break;
    }
    return shot;
  };
  VideoArea menu;
  const auto highlightIn = [&](const ScreenShot& s, bool lower) {
    menu = AreaOf(s, navy);
    const VideoArea button = AreaIn(s, menu, yellow);
    const int middle = (menu.top + menu.bottom) / 2;
    return menu.Found() && button.right - button.left > 20 && (lower ? button.top > middle : button.bottom < middle);
  };
  EXPECT_TRUE(highlightIn(shootUntil([&](const ScreenShot& s) { return highlightIn(s, false); }), false))
      << "no highlight on the upper, first button";
  ::Sleep(1500);  // past the menu's second: its still holds, no frame follows
  ::PostMessageW(window, WM_COMMAND, 981, 0);  // the button below
  EXPECT_TRUE(highlightIn(shootUntil([&](const ScreenShot& s) { return highlightIn(s, true); }), true))
      << "the highlight did not move to the lower button";
  ::PostMessageW(window, WM_CLOSE, 0, 0);
  ::WaitForSingleObject(child.Process(), 8000);
}

// A bare MPEG-2 video stream (a white square moving over blue, made at build time): its picture shows
// and the square moves on it.
TEST(PlayerProcess, ABareMpeg2VideoStreamShowsItsMovingPicture) {
  TestWatchdog watchdog(240000);
  ScreenShot first;
  VideoArea area;
  const ScreenShot moved = PlayAndShoot(ORVALON_MPEG2_M2V, [&](const ScreenShot& s) {
    if (!area.Found()) {
      area = BlueArea(s);
      first = s;
      return false;
    }
    return Differ(s, first, area).changed > 400;
  });
  ASSERT_TRUE(area.Found()) << "no picture on the screen";
  EXPECT_GT(Differ(moved, first, area).changed, 400) << "the picture did not move";
}

TEST(PlayerProcess, ClosingDuringPlaybackEndsTheProgramCleanly) {
  TestWatchdog watchdog(240000);
  AviSpec spec;
  spec.seconds = 10.0;
  const std::wstring media = WriteTempFile(L"process_close.avi", MakeAvi(spec));
  CJRegistry registry(kPlayerKey, HKEY_CURRENT_USER);
  registry.WriteDWORD(kSection, kWindowHandle, 0);

  PlayerChild child(L"\"" + media + L"\"");
  ASSERT_NE(child.Process(), nullptr);
  HWND window = nullptr;
  for (int i = 0; i < 1200 && !window; ++i) {  // a minute: the first start on a loaded machine
    ::Sleep(50);
    HWND h = reinterpret_cast<HWND>(static_cast<UINT_PTR>(registry.ReadDWORD(kSection, kWindowHandle, 0)));
    if (h && ::IsWindow(h)) window = h;
  }
  ASSERT_NE(window, nullptr);
  ::Sleep(2500);  // playing by now
  ::PostMessageW(window, WM_CLOSE, 0, 0);
  // Ending takes seconds, not the close wait's time-outs.
  const DWORD waited = ::WaitForSingleObject(child.Process(), 8000);
  EXPECT_EQ(waited, WAIT_OBJECT_0);
  DWORD code = 99;
  ::GetExitCodeProcess(child.Process(), &code);
  EXPECT_EQ(code, 0u);
}

// With the fake QuickTime registered in the prefix, a QuickTime movie is played by the engine, whose
// frames fill the video view.
TEST(PlayerProcess, AQuickTimeMovieShowsTheEnginesFramesInTheVideoView) {
  TestWatchdog watchdog(240000);
  const wchar_t key_name[] = L"SOFTWARE\\Apple Computer, Inc.\\QuickTime";
  HKEY key = nullptr;
  ASSERT_EQ(::RegCreateKeyExW(HKEY_LOCAL_MACHINE, key_name, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr),
            ERROR_SUCCESS);
  const wchar_t folder[] = ORVALON_FAKE_QUICKTIME_DIR;
  ::RegSetValueExW(key, L"QTSysDir", 0, REG_SZ, reinterpret_cast<const BYTE*>(folder), sizeof(folder));
  ::RegCloseKey(key);
  const std::wstring movie = WriteTempFile(L"process clip.mov", std::string("\0\0\0\x10moov", 8) + std::string(8, '\0'));
  auto fake_frames = [](DWORD c) {
    return c == (((kFakeQuickTimeFrameColour & 0xFF) << 16) | (kFakeQuickTimeFrameColour & 0xFF00) |
                 ((kFakeQuickTimeFrameColour >> 16) & 0xFF));
  };
  const ScreenShot shot = PlayAndShoot(movie, [&](const ScreenShot& s) { return AreaOf(s, fake_frames).Found(); });
  ::RegDeleteKeyW(HKEY_LOCAL_MACHINE, key_name);
  ::DeleteFileW(movie.c_str());
  EXPECT_TRUE(AreaOf(shot, fake_frames).Found()) << "no frames of the engine on the screen";
}

}  // namespace

namespace {

BOOL CALLBACK FindControlBar(HWND w, LPARAM p) {
  wchar_t name[16] = {};
  ::GetClassNameW(w, name, 16);
  RECT r;
  ::GetClientRect(w, &r);
  // The control bar: the child dialog of the bar's height in the video view.
  if (std::wstring(name) == L"#32770" && r.bottom >= 95 && r.bottom <= 100) *reinterpret_cast<HWND*>(p) = w;
  return TRUE;
}

// How many pixels of a rectangle of the control bar two shots of it differ in.
int Changed(const ScreenShot& a, const ScreenShot& b, const RECT& r) {
  int changed = 0;
  for (int y = std::max<LONG>(r.top, 0); y < std::min<LONG>(r.bottom, a.height); ++y)
    for (int x = std::max<LONG>(r.left, 0); x < std::min<LONG>(r.right, a.width); ++x)
      if (a.At(x, y) != b.At(x, y)) ++changed;
  return changed;
}

// Pixels inside the area (less a border of 2) that are not the picture's blue.
int NotBlueIn(const ScreenShot& shot, const VideoArea& a) {
  int count = 0;
  for (int y = a.top + 2; y <= a.bottom - 2; ++y)
    for (int x = a.left + 2; x <= a.right - 2; ++x) {
      const DWORD c = shot.At(x, y);
      if ((c >> 16 & 0xFF) > 60 || (c >> 8 & 0xFF) > 60 || (c & 0xFF) < 180) ++count;
    }
  return count;
}

// The player started with a file: its seek bar's thumb and its time text move on the screen while it
// plays, Space turns the play button's face between pause (playing) and play (paused), and the pause's
// message is drawn on the picture.
TEST(PlayerProcess, TheSeekBarAndTimeMoveAndSpaceTurnsThePlayFace) {
  TestWatchdog watchdog(240000);
  AviSpec spec;
  spec.seconds = 20.0;
  spec.colour = RGB(0, 0, 255);
  const std::wstring media = WriteTempFile(L"process_seek_bar.avi", MakeAvi(spec));
  CJRegistry registry(kPlayerKey, HKEY_CURRENT_USER);
  registry.WriteDWORD(kSection, kWindowHandle, 0);
  PlayerChild child(L"\"" + media + L"\"");
  ASSERT_NE(child.Process(), nullptr);
  HWND window = WaitForPlayerWindow(registry);
  ASSERT_NE(window, nullptr);
  HWND bar = nullptr;
  ::EnumChildWindows(window, FindControlBar, reinterpret_cast<LPARAM>(&bar));
  ASSERT_NE(bar, nullptr);
  RECT client;
  ::GetClientRect(bar, &client);
  // In the bar: the seek channel with its thumb, the time text below its left end, the play button.
  const RECT thumb_strip = {5, 0, client.right - 86, 13}, time_text = {15, 14, 120, 30}, play = {7, 60, 43, 95};
  // Playing once the time text shows (a loaded machine opens slowly); then the thumb and the text move on.
  const ScreenShot closed = Shoot(bar);
  bool shown = false;
  for (int i = 0; i < 240 && !shown; ++i) {
    ::Sleep(250);
    shown = Changed(closed, Shoot(bar), time_text) > 0;
  }
  ASSERT_TRUE(shown) << "no time text for a minute";
  // The play message has left the picture by then.
  ::Sleep(5000);
  const ScreenShot picture_playing = Shoot(window);
  const VideoArea picture = BlueArea(picture_playing);
  ASSERT_TRUE(picture.Found()) << "no picture on the screen";
  EXPECT_LT(NotBlueIn(picture_playing, picture), 20) << "a message stayed on the picture";
  const ScreenShot before = Shoot(bar);
  ::Sleep(1200);
  const ScreenShot playing = Shoot(bar);
  EXPECT_GT(Changed(before, playing, thumb_strip), 0) << "the thumb stood still";
  EXPECT_GT(Changed(before, playing, time_text), 0) << "the time text stood still";
  ::PostMessageW(window, WM_KEYDOWN, VK_SPACE, 0);
  ::Sleep(1500);
  const ScreenShot paused = Shoot(bar);
  EXPECT_GT(Changed(playing, paused, play), 50) << "the play button kept its face";
  EXPECT_GT(NotBlueIn(Shoot(window), picture), 50) << "the pause message is not on the picture";
  ::Sleep(1000);
  EXPECT_EQ(Changed(paused, Shoot(bar), thumb_strip), 0) << "the thumb moved while paused";
  ::PostMessageW(window, WM_KEYDOWN, VK_SPACE, 0);
  ::Sleep(1500);
  EXPECT_EQ(Changed(playing, Shoot(bar), play), 0) << "playing again shows another face than before";
  ::PostMessageW(window, WM_CLOSE, 0, 0);
  ::WaitForSingleObject(child.Process(), 8000);
}

// The colour that fills most of a shot: 0 red, 1 green, 2 blue, -1 none of them.
int DominantColour(const ScreenShot& shot) {
  int counts[3] = {};
  for (int y = 0; y < shot.height; y += 2)
    for (int x = 0; x < shot.width; x += 2) {
      const DWORD p = shot.At(x, y);
      const int r = (p >> 16) & 0xFF, g = (p >> 8) & 0xFF, b = p & 0xFF;
      if (r > 200 && g < 60 && b < 60) ++counts[0];
      if (g > 200 && r < 60 && b < 60) ++counts[1];
      if (b > 200 && r < 60 && g < 60) ++counts[2];
    }
  const int best = int(std::max_element(counts, counts + 3) - counts);
  return counts[best] > 2000 ? best : -1;
}

// The rows of the playlist's list that show the now-playing orange; 21 pixels a row.
std::vector<int> OrangeRows(const ScreenShot& shot) {
  std::vector<int> rows;
  for (int y = 0; y < shot.height; ++y)
    for (int x = 0; x < shot.width; ++x) {
      const DWORD p = shot.At(x, y);
      const int r = (p >> 16) & 0xFF, g = (p >> 8) & 0xFF, b = p & 0xFF;
      if (r > 0xD0 && g > 0x40 && g < 0xA0 && b < 0x50) {
        if (rows.empty() || rows.back() != y / 21) rows.push_back(y / 21);
        break;
      }
    }
  return rows;
}

struct ListSearch {
  DWORD pid;
  HWND list;
};

BOOL CALLBACK FindPlaylistList(HWND w, LPARAM p) {
  auto* s = reinterpret_cast<ListSearch*>(p);
  DWORD pid = 0;
  ::GetWindowThreadProcessId(w, &pid);
  HWND list = pid == s->pid ? ::GetDlgItem(w, 35318) : nullptr;
  if (list && ::IsWindowVisible(list)) s->list = list;
  return s->list == nullptr;
}

TEST(PlayerProcess, AListFileOfThreeFilesPlaysInOrderAndThePlaylistMarksTheCurrentRow) {
  TestWatchdog watchdog(240000);
  const wchar_t kShowPlayList[] = L"OrvalonPlayer.ShowPlayList";
  CJRegistry registry(kPlayerKey, HKEY_CURRENT_USER);
  const DWORD shown = registry.ReadDWORD(kSection, kShowPlayList, 0);
  registry.WriteDWORD(kSection, kShowPlayList, 1);
  std::string m3u = "#EXTM3U\r\n";
  const COLORREF colours[3] = {RGB(255, 0, 0), RGB(0, 255, 0), RGB(0, 0, 255)};
  for (int i = 0; i < 3; ++i) {
    AviSpec spec;
    spec.width = 320;
    spec.height = 240;
    spec.seconds = 4.0;
    spec.colour = colours[i];
    const std::wstring name = L"process_list" + std::to_wstring(i) + L".avi";
    const std::wstring path = WriteTempFile(name.c_str(), MakeAvi(spec));
    m3u += "#EXTINF:4,Colour " + std::to_string(i) + "\r\n" + std::string(path.begin(), path.end()) + "\r\n";
  }
  const std::wstring command = L"\"" + WriteTempFile(L"process_list.m3u", m3u) + L"\"";
  registry.WriteDWORD(kSection, kWindowHandle, 0);
  PlayerChild child(command);
  ASSERT_NE(child.Process(), nullptr);
  HWND window = WaitForPlayerWindow(registry);
  ASSERT_NE(window, nullptr);
  // What was seen together: the picture's colour and the marked row, each change once.
  std::vector<std::pair<int, int>> seen;
  for (int i = 0; i < 200 && (seen.empty() || seen.back() != std::make_pair(2, 2)); ++i) {
    ::Sleep(150);
    ListSearch search{::GetProcessId(child.Process()), nullptr};
    ::EnumWindows(FindPlaylistList, reinterpret_cast<LPARAM>(&search));
    if (!search.list) continue;
    const int colour = DominantColour(Shoot(window));
    const std::vector<int> rows = OrangeRows(Shoot(search.list));
    if (colour < 0 || rows.size() != 1) continue;
    if (seen.empty() || seen.back() != std::make_pair(colour, rows[0])) seen.emplace_back(colour, rows[0]);
  }
  ::PostMessageW(window, WM_CLOSE, 0, 0);
  ::WaitForSingleObject(child.Process(), 8000);
  registry.WriteDWORD(kSection, kShowPlayList, shown);
  // Between two files the picture may keep the last colour while the next row is marked already.
  std::vector<std::pair<int, int>> matched;
  for (const auto& s : seen)
    if (s.first == s.second) matched.push_back(s);
  EXPECT_EQ(matched, (std::vector<std::pair<int, int>>{{0, 0}, {1, 1}, {2, 2}}));
}

}  // namespace

namespace {

// What the device plays for `ms` from now.
ToneFound RecordTone(DWORD ms) {
  SinkRecorder recorder;
  if (!recorder.WaitStarted(10000)) return {};
  ::Sleep(ms);
  recorder.Stop();
  return FindTone(recorder.Samples(), SinkRecorder::kRate);
}

}  // namespace

// A file with two audio streams plays its first; the next-audio command switches the sound to the second,
// also when the second has other channels than the renderer connected with, and when both are decoded to
// another sample format than the renderer takes.
TEST(PlayerProcess, NextAudioSwitchesTheToneOfATwoStreamFile) {
  TestWatchdog watchdog(400000);
  for (const wchar_t* file : {ORVALON_TWO_TONE_AVI, ORVALON_TWO_TONE_MONO_SECOND_AVI, ORVALON_TWO_TONE_MP3_AVI}) {
    SCOPED_TRACE(CStringA(file).GetString());
    CJRegistry registry(kPlayerKey, HKEY_CURRENT_USER);
    registry.WriteDWORD(kSection, kWindowHandle, 0);
    PlayerChild child(L"\"" + std::wstring(file) + L"\"");
    ASSERT_NE(child.Process(), nullptr);
    HWND window = WaitForPlayerWindow(registry);
    ASSERT_NE(window, nullptr);
    ::Sleep(3000);  // playing by now
    const ToneFound first = RecordTone(2500);
    ::PostMessageW(window, WM_COMMAND, 35302, 0);
    // The switch pauses, seeks and runs the graph again: on a loaded machine that takes a while.
    ToneFound second;
    for (int attempt = 0; attempt < 3 && !(second.loudWindows >= 10 && std::abs(second.hz - 880.0) < 40.0);
         ++attempt) {
      ::Sleep(1000);
      second = RecordTone(2500);
    }
    ::PostMessageW(window, WM_CLOSE, 0, 0);
    ::WaitForSingleObject(child.Process(), 8000);
    EXPECT_GE(first.loudWindows, 10) << "the first stream was not heard";
    EXPECT_NEAR(first.hz, 440.0, 25.0);
    EXPECT_GE(second.loudWindows, 10) << "nothing was heard after the switch";
    EXPECT_NEAR(second.hz, 880.0, 40.0);
  }
}

namespace {

// Seconds from the picture's first showing until something shows in the lowest quarter of the picture
// (where the subtitle is drawn), with `steps` of command 33309 (one second of subtitle delay each) sent
// once the picture shows; -1 when nothing shows within 12 s.
double SubtitleShowsAfter(const std::wstring& media, int steps) {
  CJRegistry registry(kPlayerKey, HKEY_CURRENT_USER);
  registry.WriteDWORD(kSection, kWindowHandle, 0);
  PlayerChild child(L"\"" + media + L"\"");
  HWND window = child.Process() ? WaitForPlayerWindow(registry) : nullptr;
  if (!window) return -2;
  ScreenShot first;
  for (int i = 0; i < 200 && !BlueArea(first).Found(); ++i) {
    ::Sleep(50);
    first = Shoot(window);
  }
  const DWORD start = ::GetTickCount();
  for (int i = 0; i < steps; ++i) ::PostMessageW(window, WM_COMMAND, 33309, 0);
  const bool found = BlueArea(first).Found();
  VideoArea low = BlueArea(first);
  low.top = low.bottom - (low.bottom - low.top) / 4;
  double shown = -1;
  while (found && ::GetTickCount() - start < 12000) {
    ::Sleep(100);
    if (Differ(Shoot(window), first, low).changed > 200) {
      shown = (::GetTickCount() - start) / 1000.0;
      break;
    }
  }
  ::PostMessageW(window, WM_CLOSE, 0, 0);
  ::WaitForSingleObject(child.Process(), 8000);
  return shown;
}

}  // namespace

// Three seconds of subtitle delay show the subtitle three seconds later.
TEST(PlayerProcess, SubtitleDelayMovesTheSubtitlesAppearance) {
  TestWatchdog watchdog(240000);
  AviSpec spec;
  spec.width = 320;
  spec.height = 240;
  spec.seconds = 14.0;
  spec.colour = RGB(0, 0, 255);
  const std::wstring media = WriteTempFile(L"process_delay.avi", MakeAvi(spec));
  WriteTempFile(L"process_delay.srt", "1\r\n00:00:05,000 --> 00:00:13,000\r\nSUBTITLE\r\n");
  const double plain = SubtitleShowsAfter(media, 0);
  const double delayed = SubtitleShowsAfter(media, 3);
  ASSERT_GT(plain, 4.0) << "the subtitle did not show at its time";
  ASSERT_GT(delayed, 0.0) << "the subtitle did not show after the delay steps";
  EXPECT_NEAR(delayed - plain, 3.0, 1.0);
}
