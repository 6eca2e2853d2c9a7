// The crash alert on screen: caption, frame, logo, text and its button.
#include "exception_alert_dlg.h"

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <thread>
#include <vector>

namespace {

constexpr int kLogoWidth = 296;
constexpr int kLogoHeight = 86;
// The three channels differ, so swapped red and blue would be noticed, and the logo can't be
// counted as grey text.
constexpr COLORREF kLogoColor = RGB(0xC0, 0x20, 0x30);

std::wstring ProgramFolder() {
  wchar_t path[MAX_PATH] = {};
  ::GetModuleFileNameW(nullptr, path, MAX_PATH);
  std::wstring folder(path);
  return folder.substr(0, folder.rfind(L'\\'));
}

// A 24-bit bottom-up BMP of one colour.
void WriteSolidBitmap(const std::wstring& path, int width, int height, COLORREF color) {
  // BMP rows are padded to a multiple of four bytes: a width of 3 gives 9 bytes, rounded up to 12,
  // while 296 gives 888 and needs no padding.
  int stride = (width * 3 + 3) & ~3;
  BITMAPFILEHEADER file{};
  BITMAPINFOHEADER info{};
  info.biSize = sizeof(info);
  info.biWidth = width;
  info.biHeight = height;
  info.biPlanes = 1;
  info.biBitCount = 24;
  info.biSizeImage = stride * height;
  file.bfType = 0x4D42;
  file.bfOffBits = sizeof(file) + sizeof(info);
  file.bfSize = file.bfOffBits + info.biSizeImage;
  std::vector<unsigned char> pixels(info.biSizeImage);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      unsigned char* p = &pixels[y * stride + x * 3];
      // A 24-bit BMP stores blue first, then green and red.
      p[0] = GetBValue(color);
      p[1] = GetGValue(color);
      p[2] = GetRValue(color);
    }
  std::ofstream out(path.c_str(), std::ios::binary);
  out.write(reinterpret_cast<const char*>(&file), sizeof(file));
  out.write(reinterpret_cast<const char*>(&info), sizeof(info));
  out.write(reinterpret_cast<const char*>(pixels.data()), pixels.size());
}

// Filled on the inspector thread and read by the test after the join. The colours start as
// CLR_INVALID, so a pixel that was never read can't match an expected colour.
struct SeenAlert {
  std::wstring caption;
  int width = 0;
  COLORREF corner = CLR_INVALID;
  COLORREF inside = CLR_INVALID;
  COLORREF logo = CLR_INVALID;
  int grey_text_pixels = 0;
  bool found = false;
};

BOOL CALLBACK FirstVisibleWindow(HWND window, LPARAM found) {
  if (!::IsWindowVisible(window)) return TRUE;
  *reinterpret_cast<HWND*>(found) = window;
  return FALSE;
}

// Looks at the alert once it has painted, then presses its button.
void InspectAndClose(DWORD thread_id, SeenAlert& seen) {
  HWND alert = nullptr;
  // Looks every 50 ms, 200 times at most, which gives the alert about ten seconds to appear.
  for (int i = 0; i < 200 && !alert; ++i) {
    ::Sleep(50);
    ::EnumThreadWindows(thread_id, &FirstVisibleWindow, reinterpret_cast<LPARAM>(&alert));
  }
  if (!alert) return;
  ::Sleep(300);
  ::SetWindowPos(alert, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
  ::RedrawWindow(alert, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
  ::Sleep(300);
  seen.found = true;
  wchar_t caption[64] = {};
  ::GetWindowTextW(alert, caption, 64);
  seen.caption = caption;
  RECT client{};
  ::GetClientRect(alert, &client);
  seen.width = client.right;
  // GetPixel returns CLR_INVALID outside the clip region, which is why the alert was raised to the
  // top and redrawn before its pixels are read.
  HDC dc = ::GetDC(alert);
  seen.corner = ::GetPixel(dc, 0, 0);
  seen.inside = ::GetPixel(dc, 5, 5);
  seen.logo = ::GetPixel(dc, client.right / 2, 78);
  for (int y = 136; y < 152; ++y)
    for (int x = client.right / 2 - 142; x < client.right / 2 + 142; ++x) {
      COLORREF c = ::GetPixel(dc, x, y);
      // Counts neutral greys darker than 0xE0 in the text band: 0x80 in all three channels counts,
      // the white background does not, and neither do coloured pixels.
      if (c != CLR_INVALID && GetRValue(c) < 0xE0 && GetRValue(c) == GetGValue(c) && GetGValue(c) == GetBValue(c))
        ++seen.grey_text_pixels;
    }
  ::ReleaseDC(alert, dc);
  ::PostMessageW(alert, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
}

}  // namespace

TEST(ExceptionAlert, ShowsFrameLogoAndTextAndClosesWithItsButton) {
  HMODULE resources = ::LoadLibraryW(ORVALON_RESOURCE_DLL);
  ASSERT_NE(resources, nullptr);
  // The resource handle is shared by the whole process, so the old one is kept and put back for
  // later tests.
  HINSTANCE previous = AfxGetResourceHandle();
  AfxSetResourceHandle(resources);
  std::wstring skin = ProgramFolder() + L"\\SKIN";
  ::CreateDirectoryW(skin.c_str(), nullptr);
  std::wstring logo = skin + L"\\bg_about_logo.bmp";
  // The bitmap has to be in place before DoModal, as the inspector expects its colour in the
  // painted alert.
  WriteSolidBitmap(logo, kLogoWidth, kLogoHeight, kLogoColor);

  SeenAlert seen;
  // DoModal blocks this thread until the alert closes, so a second thread has to inspect it and
  // press the button. It gets this thread's id because the alert's window belongs to the thread
  // that runs DoModal.
  std::thread inspector(InspectAndClose, ::GetCurrentThreadId(), std::ref(seen));
  CExceptionAlertDlg alert(nullptr);
  INT_PTR result = alert.DoModal();
  // After the join the inspector no longer writes to seen, so the checks below can read it without
  // a lock.
  inspector.join();
  ::DeleteFileW(logo.c_str());
  ::RemoveDirectoryW(skin.c_str());
  AfxSetResourceHandle(previous);

  EXPECT_EQ(result, IDOK);
  ASSERT_TRUE(seen.found);
  EXPECT_EQ(seen.caption, L"OrvalonPlayer Alert");
  EXPECT_EQ(seen.corner, RGB(0, 0, 0));
  EXPECT_EQ(seen.inside, RGB(0xFF, 0xFF, 0xFF));
  EXPECT_EQ(seen.logo, kLogoColor);
  EXPECT_GT(seen.grey_text_pixels, 20);
}
