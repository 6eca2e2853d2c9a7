/*
 * Runs the built player as a child process, finds its window and measures colours in a picture of
 * it. A PlayerChild bounds the life of the process, and the window is found through a handle read
 * from the registry. Shoot copies the window's part of the screen, and the area functions reduce
 * that copy to the box around the matching pixels, with its edges included.
 */
#include "player_child.h"

#include <algorithm>

PlayerChild::PlayerChild(std::wstring command) : job_(::CreateJobObjectW(nullptr, nullptr)) {
  JOBOBJECT_EXTENDED_LIMIT_INFORMATION limit{};
  // The player ends when the last handle to the job closes, even if the test program dies before
  // the destructor runs.
  limit.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
  if (job_) ::SetInformationJobObject(job_, JobObjectExtendedLimitInformation, &limit, sizeof(limit));
  STARTUPINFOW si{};
  si.cb = sizeof(si);
  const std::wstring player = ORVALON_BIN L"\\OrvalonPlayer.exe";
  // The quoted path becomes the child's first argument. CreateProcessW may write to the command
  // line, so it gets this function's own copy.
  command = L"\"" + player + L"\" " + command;
  // Started suspended, the player joins the job before it runs any code.
  if (!::CreateProcessW(player.c_str(), &command[0], nullptr, nullptr, FALSE, CREATE_SUSPENDED, nullptr, nullptr,
                        &si, &pi_))
    return;
  if (job_) ::AssignProcessToJobObject(job_, pi_.hProcess);
  ::ResumeThread(pi_.hThread);
}

PlayerChild::~PlayerChild() {
  // A wait of 0 only asks whether the player has ended by itself. TerminateProcess returns before
  // the process is gone, hence the second wait.
  if (pi_.hProcess && ::WaitForSingleObject(pi_.hProcess, 0) != WAIT_OBJECT_0) {
    ::TerminateProcess(pi_.hProcess, 99);
    ::WaitForSingleObject(pi_.hProcess, 10000);
  }
  if (pi_.hThread) ::CloseHandle(pi_.hThread);
  if (pi_.hProcess) ::CloseHandle(pi_.hProcess);
  if (job_) ::CloseHandle(job_);
}

HWND WaitForPlayerWindow(CJRegistry& registry) {
  for (int i = 0; i < 1200; ++i) {  // a minute: the first start on a loaded machine
    ::Sleep(50);
    // Window handles have only 32 significant bits, so a DWORD holds one. IsWindow sorts out a
    // value whose window no longer exists.
    HWND h = reinterpret_cast<HWND>(static_cast<UINT_PTR>(registry.ReadDWORD(kSection, kWindowHandle, 0)));
    if (h && ::IsWindow(h)) return h;
  }
  return nullptr;
}

ScreenShot Shoot(HWND window) {
  ScreenShot shot;
  RECT r;
  ::GetWindowRect(window, &r);
  shot.width = r.right - r.left;
  shot.height = r.bottom - r.top;
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof(info.bmiHeader);
  info.bmiHeader.biWidth = shot.width;
  // A negative height puts the top row first in memory.
  info.bmiHeader.biHeight = -shot.height;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  void* bits = nullptr;
  // The picture comes from the screen, so whatever covers the window is in it too.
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

VideoArea AreaIn(const ScreenShot& shot, const VideoArea& area, const std::function<bool(DWORD)>& colour) {
  // The box starts inside out, so the first match sets all four edges. Without a match it stays
  // that way: right is -1 and below left.
  VideoArea found{shot.width, shot.height, -1, -1};
  for (int y = std::max(area.top, 0); y <= std::min(area.bottom, shot.height - 1); ++y)
    for (int x = std::max(area.left, 0); x <= std::min(area.right, shot.width - 1); ++x)
      if (colour(shot.At(x, y))) {
        found.left = std::min(found.left, x);
        found.right = std::max(found.right, x);
        found.top = std::min(found.top, y);
        found.bottom = std::max(found.bottom, y);
      }
  return found;
}

VideoArea AreaOf(const ScreenShot& shot, const std::function<bool(DWORD)>& colour) {
  return AreaIn(shot, VideoArea{0, 0, shot.width - 1, shot.height - 1}, colour);
}

VideoArea BlueArea(const ScreenShot& shot) {
  // These pixels hold red in bits 16 to 23 and blue in the lowest byte, the reverse of a COLORREF.
  return AreaOf(shot, [](DWORD c) { return (c >> 16 & 0xFF) < 40 && (c >> 8 & 0xFF) < 40 && (c & 0xFF) > 200; });
}
