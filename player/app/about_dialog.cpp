/*
 * Shows a modal dialog that paints its whole client area itself. The texts and the skin's logo are
 * loaded once at initialisation, each paint reads them, and the logo is released when the window
 * is destroyed. A left click posts the close message that ends the modal loop.
 */
#include "about_dialog.h"

#include <app/core/orvalon_config.h>
#include <app/core/text_helpers.h>
#include <skin/mem_dc.h>
#include <skin/skin_files.h>

namespace {
constexpr UINT kTemplate = 100;
// DT_NOPREFIX keeps an ampersand in the text as a plain character.
constexpr UINT kLineFormat = DT_SINGLELINE | DT_NOPREFIX | DT_END_ELLIPSIS;

// Draws one line with its top-left corner at (left, top) in its own extent; the line's bottom.
int DrawLine(CDC& dc, const CString& text, int left, int top) {
  SIZE extent{};
  ::GetTextExtentPoint32W(dc, text, text.GetLength(), &extent);
  RECT rect = {left, top, left + extent.cx, top + extent.cy};
  dc.DrawText(text, -1, &rect, kLineFormat);
  return rect.bottom;
}
}  // namespace

BEGIN_MESSAGE_MAP(CAboutDlg, CDialog)
ON_WM_PAINT()
ON_WM_DESTROY()
ON_WM_LBUTTONDOWN()
END_MESSAGE_MAP()

CAboutDlg::CAboutDlg() : CDialog(kTemplate, nullptr) {}

BOOL CAboutDlg::OnInitDialog() {
  CDialog::OnInitDialog();
  version_label_ = L"버젼 : ";
  version_ = L"1.2.15.1045";
  home_page_ = L"http://www.orvalon.com";
  logo_ = LoadSkinBitmap(COrvalonConfig::GetInstance()->GetPath(kConfigPathSkin), L"bg_about_logo.bmp");
  return TRUE;
}

void CAboutDlg::OnPaint() {
  CPaintDC paint(this);
  RECT client;
  GetClientRect(&client);
  CMemDC dc(&paint, &client);
  dc.FillSolidRect(&client, RGB(0, 0, 0));
  // The white face is inset by one pixel on each side, which leaves the black fill showing as the
  // frame.
  RECT face = {1, 1, client.right - 1, client.bottom - 1};
  dc.FillSolidRect(&face, RGB(255, 255, 255));
  renderer_.BeginDraw(&dc, client.right, client.bottom);
  // Without a logo the white face simply stays bare.
  if (logo_) {
    renderer_.SelectBitmap(logo_);
    renderer_.DrawBitmap(0, 0, &client);
    renderer_.RestoreBitmap();
  }
  renderer_.EndDraw();
  CFont font;
  CreateStyledFont(font, L"돋움", L"", 9);
  HGDIOBJ old_font = dc.SelectObject(&font);
  dc.SetTextColor(RGB(0x65, 0x65, 0x65));
  dc.SetBkMode(TRANSPARENT);
  // The texts start 124 pixels left of the centre: a client 400 wide gives 76.
  const int left = client.right / 2 - 124;
  const int bottom = DrawLine(dc, version_label_ + version_, left, 134);
  DrawLine(dc, home_page_, left, bottom + 16);
  // `font` is destroyed before `dc` at the end of the scope, so it must be deselected first.
  dc.SelectObject(old_font);
}

void CAboutDlg::OnDestroy() {
  Default();
  DeleteSkinBitmap(logo_);
}

void CAboutDlg::OnLButtonDown(UINT, CPoint) {
  // Posting lets this handler return before the close is processed.
  PostMessage(WM_CLOSE);
  Default();
}

void ShowAboutDialog() {
  CAboutDlg dialog;
  dialog.DoModal();
}
