// A main window that records what the panels send it, a host that answers for it, and a pump.
#pragma once

#include <windows.h>

#include <vector>

#include <skin/panel_host.h>
#include <skin/player_seek_dlg.h>

struct Recorded {
  UINT message;
  WPARAM wParam;
  LPARAM lParam;
};
// Being inline, the list is one and the same for all sources that include this header. Messages
// stay in the order they arrived, and nothing here empties it between tests.
inline std::vector<Recorded> g_messages;

inline LRESULT CALLBACK RecordingProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  // These messages are recorded and go no further. DefWindowProcW would destroy the window on
  // WM_CLOSE and could enter a modal move or size loop on WM_NCLBUTTONDOWN, which would hold up
  // the test.
  if (message == WM_COMMAND || message == WM_HSCROLL || message == UM_STATUS_REFRESH || message == WM_NCLBUTTONDOWN ||
      message == WM_CLOSE) {
    g_messages.push_back({message, wParam, lParam});
    return 0;
  }
  return DefWindowProcW(hwnd, message, wParam, lParam);
}

inline HWND CreateRecordingMain(int width, int height) {
  WNDCLASSW wc{};
  wc.lpfnWndProc = RecordingProc;
  wc.hInstance = GetModuleHandleW(nullptr);
  wc.lpszClassName = L"PanelTestMain";
  // A second call fails to register the class again, which does no harm: the first registration
  // lasts, and the window is created from it.
  RegisterClassW(&wc);
  return CreateWindowExW(WS_EX_TOPMOST, L"PanelTestMain", L"main", WS_POPUP | WS_VISIBLE, 20, 20, width, height,
                         nullptr, nullptr, wc.hInstance, nullptr);
}

// Gives fixed answers, except for the view, which a test can set. What the panels ask for is kept
// in the public fields for checking.
struct Host : IPanelHost {
  int view = 1;
  CString status;
  int viewModeAsked = 0;
  int GetViewMode() override { return view; }
  bool IsFullScreenOrMaximized() override { return false; }
  int GetPlaybackSource() override { return 1; }
  int GetMusicState() override { return 0; }
  void SetStatusMessage(const CString& text) override { status = text; }
  void ShowOSDMessage(const CString&) override {}
  void SetMute(bool) override {}
  void SetViewMode(int mode, bool) override { viewModeAsked = mode; }
  void ApplyVolume() override {}
  int equalizerApplied = 0;
  void ApplyEqualizer() override { ++equalizerApplied; }
  void SetBalance() override {}
};

inline void Pump() {
  MSG msg;
  // Draining the queue once would miss messages that come later, such as timers, so it is emptied
  // five times with a 10 ms wait after each.
  for (int i = 0; i < 5; ++i) {
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
    Sleep(10);
  }
}

inline void Click(HWND target, int x, int y) {
  // The coordinates are relative to the target's client area. The move comes first, as with a real
  // mouse, and the final pump handles whatever the click posted.
  SendMessageW(target, WM_MOUSEMOVE, 0, MAKELPARAM(x, y));
  SendMessageW(target, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(x, y));
  SendMessageW(target, WM_LBUTTONUP, 0, MAKELPARAM(x, y));
  Pump();
}
