// The plain child window that hosts an engine's picture inside the video area. It paints black around
// its children and hands the double-click and the right button to the main window, so that the player's
// mouse bindings and its menu work over an engine's picture as over the player's own video.
#pragma once

#include <afx.h>

class CPlayerWindow : public CWnd {
 public:
  // The player menu command the main window runs for a right-button release.
  static constexpr UINT kPlayerMenuCommand = 35320;

  CPlayerWindow() = default;
  ~CPlayerWindow() override;

  // A null class name takes the player window's own class; WS_BORDER is always removed.
  BOOL CreateEx(DWORD ex_style, LPCWSTR class_name, LPCWSTR window_name, DWORD style, int x, int y, int width,
                int height, HWND parent, HMENU menu_or_id, LPVOID param = nullptr) override;
  using CWnd::Create;

  BOOL PreTranslateMessage(MSG* msg) override;

 protected:
  BOOL OnEraseBkgnd(CDC* dc);
  void OnClose();
  DECLARE_MESSAGE_MAP()
};
