/*
 * Opens the about dialog modally and checks that a click closes it. DoModal blocks the test, so a
 * timer callback, run by the dialog's message loop, reaches the dialog through g_dialog, notes in
 * g_seen whether its window exists and posts the click.
 */
#include "../about_dialog.h"

#include <afx.h>
#include <gtest/gtest.h>

namespace {
CAboutDlg* g_dialog = nullptr;
bool g_seen = false;

void CALLBACK ClickTheDialog(HWND, UINT, UINT_PTR timer, DWORD) {
  ::KillTimer(nullptr, timer);
  g_seen = g_dialog->m_hWnd && ::IsWindow(g_dialog->m_hWnd);
  // A click anywhere closes it.
  g_dialog->PostMessage(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(20, 20));
}
}  // namespace

TEST(AboutDialog, OpensOnItsTemplateAndAClickClosesIt) {
  HMODULE resources = ::LoadLibraryW(ORVALON_BIN L"\\OrvalonPlayerResDLL_KOR.dll");
  ASSERT_NE(resources, nullptr);
  HINSTANCE previous = AfxGetResourceHandle();
  AfxSetResourceHandle(resources);
  CAboutDlg dialog;
  // Must be set before DoModal, since the callback dereferences it.
  g_dialog = &dialog;
  ::SetTimer(nullptr, 0, 50, &ClickTheDialog);
  EXPECT_NE(dialog.DoModal(), -1);
  EXPECT_TRUE(g_seen);
  AfxSetResourceHandle(previous);
}
