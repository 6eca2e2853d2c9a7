// Start-up failures that end the program with a message box, seen through the framework's message-box seam.
#include <afx.h>
#include <afx_gtest.h>
#include <gtest/gtest.h>
#include <objbase.h>
#include <app/orvalon_player_app.h>

#include <string>
#include <vector>

namespace {

std::vector<std::wstring> g_boxes;
std::vector<UINT> g_types;

int RecordBox(HWND, LPCWSTR text, LPCWSTR, UINT type) {
  g_boxes.push_back(text);
  g_types.push_back(type);
  return IDOK;
}

TEST(StartupFailure, OleThatCannotStartEndsTheStartWithItsMessage) {
  // A thread already in the multithreaded apartment cannot initialise OLE.
  ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED)));
  AfxMessageBoxFunction previous = AfxSetMessageBoxFunction(&RecordBox);
  {
    COrvalonPlayerApp app;
    EXPECT_FALSE(app.InitInstance());
    EXPECT_EQ(app.m_pMainWnd, nullptr);
    app.ExitInstance();
  }
  AfxSetMessageBoxFunction(previous);
  CoUninitialize();
  ASSERT_EQ(g_boxes.size(), 1u);
  EXPECT_EQ(g_boxes[0], L"Ole 초기화 실패!");
  EXPECT_EQ(g_types[0], static_cast<UINT>(MB_OK));
}

}  // namespace
