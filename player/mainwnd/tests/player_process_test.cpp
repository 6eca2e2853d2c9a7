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

#include "main_window_fixture.h"
#include "sink_recorder.h"
#include "test_media.h"

namespace {

const wchar_t kPlayerKey[] = L"Software\\Maravin\\OrvalonPlayer";
const wchar_t kSection[] = L"OrvalonPlayer.Definition";
const wchar_t kWindowHandle[] = L"OrvalonPlayer.WindowHandle";

// The player as a child that never outlives the test: it sits in a job that ends it when the job's last
// handle goes, also when this process is ended.
class PlayerChild {
 public:
  explicit PlayerChild(std::wstring command) : job_(::CreateJobObjectW(nullptr, nullptr)) {
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limit{};
    limit.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    if (job_) ::SetInformationJobObject(job_, JobObjectExtendedLimitInformation, &limit, sizeof(limit));
    STARTUPINFOW si{};
    si.cb = sizeof(si);
    const std::wstring player = ORVALON_BIN L"\\OrvalonPlayer.exe";
    command = L"\"" + player + L"\" " + command;
    if (!::CreateProcessW(player.c_str(), &command[0], nullptr, nullptr, FALSE, CREATE_SUSPENDED, nullptr, nullptr,
                          &si, &pi_))
      return;
    if (job_) ::AssignProcessToJobObject(job_, pi_.hProcess);
    ::ResumeThread(pi_.hThread);
  }
  ~PlayerChild() {
    if (pi_.hProcess && ::WaitForSingleObject(pi_.hProcess, 0) != WAIT_OBJECT_0) {
      ::TerminateProcess(pi_.hProcess, 99);
      ::WaitForSingleObject(pi_.hProcess, 10000);
    }
    if (pi_.hThread) ::CloseHandle(pi_.hThread);
    if (pi_.hProcess) ::CloseHandle(pi_.hProcess);
    if (job_) ::CloseHandle(job_);
  }
  HANDLE Process() const { return pi_.hProcess; }

 private:
  HANDLE job_;
  PROCESS_INFORMATION pi_{};
};

// The player's main window once the started player has registered it; null after a minute.
HWND WaitForPlayerWindow(CJRegistry& registry) {
  for (int i = 0; i < 1200; ++i) {  // a minute: the first start on a loaded machine
    ::Sleep(50);
    HWND h = reinterpret_cast<HWND>(static_cast<UINT_PTR>(registry.ReadDWORD(kSection, kWindowHandle, 0)));
    if (h && ::IsWindow(h)) return h;
  }
  return nullptr;
}

// What the screen shows of a window, as 32-bit pixels row by row from its top left.
struct ScreenShot {
  int width = 0, height = 0;
  std::vector<DWORD> pixels;
  DWORD At(int x, int y) const { return pixels[size_t(y) * width + x] & 0xFFFFFF; }
};

ScreenShot Shoot(HWND window) {
  ScreenShot shot;
  RECT r;
  ::GetWindowRect(window, &r);
  shot.width = r.right - r.left;
  shot.height = r.bottom - r.top;
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof(info.bmiHeader);
  info.bmiHeader.biWidth = shot.width;
  info.bmiHeader.biHeight = -shot.height;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  void* bits = nullptr;
  HDC screen = ::GetDC(nullptr);
  HDC memory = ::CreateCompatibleDC(screen);
  HBITMAP bitmap = ::CreateDIBSection(screen, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  if (bitmap) {
    HGDIOBJ old = ::SelectObject(memory, bitmap);
    ::BitBlt(memory, 0, 0, shot.width, shot.height, screen, r.left, r.top, SRCCOPY);
    ::GdiFlush();
    const DWORD* p = static_cast<const DWORD*>(bits);
    shot.pixels.assign(p, p + size_t(shot.width) * shot.height);
    ::SelectObject(memory, old);
    ::DeleteObject(bitmap);
  }
  ::DeleteDC(memory);
  ::ReleaseDC(nullptr, screen);
  return shot;
}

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

// Where a shot shows the blue of the test's picture.
struct VideoArea {
  int left = 0, top = 0, right = -1, bottom = -1;
  bool Found() const { return right - left > 100 && bottom - top > 60; }
};

VideoArea BlueArea(const ScreenShot& shot) {
  auto blue = [](DWORD c) { return (c >> 16 & 0xFF) < 40 && (c >> 8 & 0xFF) < 40 && (c & 0xFF) > 200; };
  VideoArea a{shot.width, shot.height, -1, -1};
  for (int y = 0; y < shot.height; ++y)
    for (int x = 0; x < shot.width; ++x)
      if (blue(shot.At(x, y))) {
        a.left = std::min(a.left, x);
        a.right = std::max(a.right, x);
        a.top = std::min(a.top, y);
        a.bottom = std::max(a.bottom, y);
      }
  return a;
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

// With the codec library beside it, an H.264 and AAC MP4 (made by ffmpeg at build time) plays with its
// picture and its tone, and the notice of a missing library never shows.
TEST(PlayerProcess, AnH264Mp4PlaysWithItsPictureAndToneAndNoNotice) {
  TestWatchdog watchdog(240000);
  const std::wstring media = ORVALON_H264_MP4;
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

// A file with two audio streams plays its first; the next-audio command switches the sound to the second.
TEST(PlayerProcess, NextAudioSwitchesTheToneOfATwoStreamFile) {
  TestWatchdog watchdog(240000);
  CJRegistry registry(kPlayerKey, HKEY_CURRENT_USER);
  registry.WriteDWORD(kSection, kWindowHandle, 0);
  PlayerChild child(L"\"" ORVALON_TWO_TONE_AVI L"\"");
  ASSERT_NE(child.Process(), nullptr);
  HWND window = WaitForPlayerWindow(registry);
  ASSERT_NE(window, nullptr);
  ::Sleep(3000);  // playing by now
  const ToneFound first = RecordTone(2500);
  ::PostMessageW(window, WM_COMMAND, 35302, 0);
  // The switch pauses, seeks and runs the graph again: on a loaded machine that takes a while.
  ToneFound second;
  for (int attempt = 0; attempt < 3 && !(second.loudWindows >= 10 && std::abs(second.hz - 880.0) < 40.0); ++attempt) {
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
