// The player program as a child of a test, found by the window handle it records, and shots of what the
// virtual display shows of its window.
#pragma once

#include <windows.h>

#include <app/core/jregistry.h>

#include <functional>
#include <string>
#include <vector>

inline constexpr wchar_t kPlayerKey[] = L"Software\\Maravin\\OrvalonPlayer";
inline constexpr wchar_t kSection[] = L"OrvalonPlayer.Definition";
inline constexpr wchar_t kWindowHandle[] = L"OrvalonPlayer.WindowHandle";

// The player as a child that never outlives the test: it sits in a job that ends it when the job's last
// handle goes, also when this process is ended.
class PlayerChild {
 public:
  explicit PlayerChild(std::wstring command);
  ~PlayerChild();
  PlayerChild(const PlayerChild&) = delete;
  PlayerChild& operator=(const PlayerChild&) = delete;
  HANDLE Process() const { return pi_.hProcess; }

 private:
  HANDLE job_;
  PROCESS_INFORMATION pi_{};
};

// The player's main window once the started player has registered it; null after a minute.
HWND WaitForPlayerWindow(CJRegistry& registry);

// What the screen shows of a window, as 32-bit pixels row by row from its top left.
struct ScreenShot {
  int width = 0, height = 0;
  std::vector<DWORD> pixels;
  DWORD At(int x, int y) const { return pixels[size_t(y) * width + x] & 0xFFFFFF; }
};

ScreenShot Shoot(HWND window);

// Where a shot shows the blue of the test's picture.
struct VideoArea {
  int left = 0, top = 0, right = -1, bottom = -1;
  bool Found() const { return right - left > 100 && bottom - top > 60; }
};

// Where a shot shows pixels of a colour.
VideoArea AreaOf(const ScreenShot& shot, const std::function<bool(DWORD)>& colour);
// The same inside `area` (its edges included).
VideoArea AreaIn(const ScreenShot& shot, const VideoArea& area, const std::function<bool(DWORD)>& colour);
VideoArea BlueArea(const ScreenShot& shot);
