// The program entry of a windowed framework program. The command line is taken from the system in UTF-16.
#include <afx_app.h>

namespace {

// The arguments after the program's own name, split as the C run time does.
LPWSTR ArgumentsText() {
  LPWSTR p = ::GetCommandLineW();
  if (*p == L'"') {
    for (++p; *p && *p != L'"'; ++p) {
    }
    if (*p == L'"') ++p;
  } else {
    while (*p > L' ') ++p;
  }
  while (*p && *p <= L' ') ++p;
  return p;
}

}  // namespace

extern "C" int WINAPI WinMain(HINSTANCE instance, HINSTANCE previous, LPSTR, int show) {
  return AfxWinMain(instance, previous, ArgumentsText(), show);
}
