/* The least a Windows program can take under Wine to put a colour on the screen: a window filled with the
   colour given on the command line (RRGGBB), painted once shown. bench/firstframe.sh times it like the
   player, as the floor that no player start goes below. */
#include <stdlib.h>
#include <windows.h>

static COLORREF colour;

static LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_PAINT) {
    PAINTSTRUCT paint;
    HDC dc = BeginPaint(window, &paint);
    HBRUSH brush = CreateSolidBrush(colour);
    FillRect(dc, &paint.rcPaint, brush);
    DeleteObject(brush);
    EndPaint(window, &paint);
    return 0;
  }
  if (message == WM_DESTROY) {
    PostQuitMessage(0);
    return 0;
  }
  return DefWindowProcW(window, message, wparam, lparam);
}

int WINAPI WinMain(HINSTANCE instance, HINSTANCE previous, LPSTR command_line, int show) {
  unsigned long rgb = strtoul(command_line, NULL, 16);
  colour = RGB((rgb >> 16) & 255, (rgb >> 8) & 255, rgb & 255);
  WNDCLASSW window_class = {0};
  window_class.lpfnWndProc = WindowProc;
  window_class.hInstance = instance;
  window_class.hCursor = LoadCursor(NULL, IDC_ARROW);
  window_class.lpszClassName = L"firstframe_floor";
  RegisterClassW(&window_class);
  HWND window = CreateWindowW(L"firstframe_floor", L"firstframe_floor", WS_OVERLAPPEDWINDOW, 100, 100, 340, 280,
                              NULL, NULL, instance, NULL);
  ShowWindow(window, SW_SHOW);
  UpdateWindow(window);
  MSG message;
  while (GetMessageW(&message, NULL, 0, 0) > 0) {
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
  return 0;
}
