// Prints nothing: exits with the colour of the screen pixel at the given point (CLR_INVALID when it cannot
// read it). A process of its own, so that its read never shares the X connection of a test's presenter.
#include <windows.h>

#include <cstdlib>

int main(int argc, char** argv) {
  if (argc != 3) return static_cast<int>(CLR_INVALID);
  HDC screen = ::GetDC(nullptr);
  const COLORREF c = ::GetPixel(screen, std::atoi(argv[1]), std::atoi(argv[2]));
  ::ReleaseDC(nullptr, screen);
  return static_cast<int>(c);
}
