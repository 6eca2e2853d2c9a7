/*
 * Shows the crash alert and paints its frame, logo and three text lines itself. DoModal picks
 * either the standard dialog loop or RunWithoutOwner, a message loop of its own for a main window
 * that belongs to another thread. OK and Cancel both go through EndAlert, which ends whichever
 * loop is running. The logo is loaded when the dialog is initialised, used by each paint and freed
 * with the window.
 */
#include "exception_alert_dlg.h"

#include <kor_resource_ids.h>
#include <app/core/orvalon_config.h>
#include <app/core/text_helpers.h>

namespace {

// Where the logo goes: 296 by 86 pixels centred at the top, the text 15 pixels below it.
constexpr int kLogoHalfWidth = 148;
constexpr int kLogoTop = 35;
constexpr int kLogoBottom = 121;
// Measured to the left from the centre: in a client area 400 wide the text starts at 200 - 142 =
// 58, six pixels inside the logo's edge at 52.
constexpr int kTextIndent = 142;
constexpr int kFirstLineTop = kLogoBottom + 15;
constexpr int kLineGap = 16;
constexpr COLORREF kTextColor = RGB(0x66, 0x66, 0x66);

// Drawing into a bitmap first keeps the alert from flickering; the result is copied to the window at the
// end of the paint.
class OffscreenCanvas {
 public:
  OffscreenCanvas(HDC target, int width, int height) : target_(target), width_(width), height_(height) {
    dc_ = ::CreateCompatibleDC(target);
    bitmap_ = ::CreateCompatibleBitmap(target, width, height);
    if (dc_ && bitmap_) old_bitmap_ = ::SelectObject(dc_, bitmap_);
  }
  ~OffscreenCanvas() {
    // The bitmap is taken out of the device context before it is deleted, because GDI does not
    // delete a selected bitmap.
    if (old_bitmap_) {
      ::BitBlt(target_, 0, 0, width_, height_, dc_, 0, 0, SRCCOPY);
      ::SelectObject(dc_, old_bitmap_);
    }
    if (bitmap_) ::DeleteObject(bitmap_);
    if (dc_) ::DeleteDC(dc_);
  }
  // A copy would blit and delete the same handles a second time.
  OffscreenCanvas(const OffscreenCanvas&) = delete;
  OffscreenCanvas& operator=(const OffscreenCanvas&) = delete;

  // The target itself when no bitmap could be made.
  HDC dc() const { return old_bitmap_ ? dc_ : target_; }

 private:
  HDC target_;
  int width_;
  int height_;
  HDC dc_ = nullptr;
  HBITMAP bitmap_ = nullptr;
  // Doubles as the success flag: while it is null, dc() hands out the target and the destructor
  // copies nothing.
  HGDIOBJ old_bitmap_ = nullptr;
};

// An empty text output with ETO_OPAQUE paints the rectangle in the background colour, so no brush
// has to be created. That colour stays set in dc.
void FillRect(HDC dc, int left, int top, int right, int bottom, COLORREF color) {
  RECT rect{left, top, right, bottom};
  ::SetBkColor(dc, color);
  ::ExtTextOutW(dc, 0, 0, ETO_OPAQUE, &rect, nullptr, 0, nullptr);
}

void DrawLogo(HDC dc, HBITMAP logo, int width) {
  HDC source = ::CreateCompatibleDC(dc);
  if (!source) return;
  HGDIOBJ old = ::SelectObject(source, logo);
  ::BitBlt(dc, width / 2 - kLogoHalfWidth, kLogoTop, 2 * kLogoHalfWidth, kLogoBottom - kLogoTop, source, 0, 0, SRCCOPY);
  ::SelectObject(source, old);
  ::DeleteDC(source);
}

}  // namespace

// DrawAlert measures only the first line, so a later line that is wider would end in an ellipsis.
const wchar_t* const CExceptionAlertDlg::kLines[3] = {
    L"오르발론 플레이어에 문제가 있어 프로그램을 종료합니다.",
    L"작업 중이던 정보를 잃게 됩니다.",
    L"오르발론 플레이어를 다시 실행해 주세요.",
};
const wchar_t CExceptionAlertDlg::kCaption[] = L"OrvalonPlayer Alert";

BEGIN_MESSAGE_MAP(CExceptionAlertDlg, CDialog)
ON_WM_PAINT()
ON_WM_DESTROY()
END_MESSAGE_MAP()

CExceptionAlertDlg::CExceptionAlertDlg(CWnd* parent) : CDialog(IDD_EXCEPTION_ALERT, parent) {}

CExceptionAlertDlg::~CExceptionAlertDlg() {
  if (m_hWnd) DestroyWindow();
  // OnDestroy resets logo_ after freeing it, so the bitmap is not deleted twice.
  if (logo_) ::DeleteObject(logo_);
}

INT_PTR CExceptionAlertDlg::DoModal() {
  CWnd* main = AfxGetMainWnd();
  // An owner from another thread would tie the alert to that thread, which may no longer handle
  // messages.
  bool foreign_owner =
      main && main->m_hWnd && ::GetWindowThreadProcessId(main->m_hWnd, nullptr) != ::GetCurrentThreadId();
  if (m_pParentWnd || !foreign_owner) return CDialog::DoModal();
  return RunWithoutOwner();
}

INT_PTR CExceptionAlertDlg::RunWithoutOwner() {
  // Set before Create, so that an EndAlert during creation already takes the path for a window
  // without a modal loop.
  without_owner_ = true;
  ended_ = false;
  // Stays -1 when the loop ends without EndAlert, the same value as for a failed Create.
  result_ = -1;
  if (!Create(IDD_EXCEPTION_ALERT, nullptr)) {
    without_owner_ = false;
    return -1;
  }
  ShowWindow(SW_SHOWNORMAL);
  UpdateWindow();
  MSG msg;
  while (!ended_ && m_hWnd) {
    BOOL got = ::GetMessageW(&msg, nullptr, 0, 0);
    if (got <= 0) {
      // Quitting ends the alert; the loop outside must see the quit message too.
      if (got == 0) ::PostQuitMessage(static_cast<int>(msg.wParam));
      break;
    }
    // This call turns Enter and Esc into OK and Cancel; a message it has handled must not be
    // dispatched again.
    if (!::IsDialogMessageW(m_hWnd, &msg)) {
      ::TranslateMessage(&msg);
      ::DispatchMessageW(&msg);
    }
  }
  if (m_hWnd) DestroyWindow();
  without_owner_ = false;
  return result_;
}

void CExceptionAlertDlg::EndAlert(int result) {
  if (!without_owner_) {
    EndDialog(result);
    return;
  }
  result_ = result;
  // The flag alone would not wake a waiting GetMessageW; the posted WM_NULL makes it return so
  // that the loop tests ended_.
  ended_ = true;
  ::PostMessageW(m_hWnd, WM_NULL, 0, 0);
}

void CExceptionAlertDlg::OnOK() {
  EndAlert(IDOK);
}

void CExceptionAlertDlg::OnCancel() {
  EndAlert(IDCANCEL);
}

BOOL CExceptionAlertDlg::OnInitDialog() {
  CDialog::OnInitDialog();
  CString logo_path = COrvalonConfig::GetInstance()->GetPath(kConfigPathSkin) + L"\\" + L"bg_about_logo.bmp";
  // A file that cannot be loaded leaves logo_ null, and the alert is then painted without it.
  if (!logo_) logo_ = static_cast<HBITMAP>(::LoadImageW(nullptr, logo_path, IMAGE_BITMAP, 0, 0, LR_LOADFROMFILE));
  SetWindowText(kCaption);
  return TRUE;
}

void CExceptionAlertDlg::OnDestroy() {
  CDialog::OnDestroy();
  if (logo_) {
    ::DeleteObject(logo_);
    logo_ = nullptr;
  }
}

void CExceptionAlertDlg::OnPaint() {
  CPaintDC paint(this);
  RECT client{};
  GetClientRect(&client);
  // Declared after paint and therefore destroyed first, so its bitmap is copied while the window's
  // device context is still open.
  OffscreenCanvas canvas(paint, client.right, client.bottom);
  DrawAlert(canvas.dc(), client.right, client.bottom);
}

void CExceptionAlertDlg::DrawAlert(HDC dc, int width, int height) {
  // Black over the whole area, then white inset by one pixel, leaves a black frame one pixel wide.
  FillRect(dc, 0, 0, width, height, RGB(0, 0, 0));
  FillRect(dc, 1, 1, width - 1, height - 1, RGB(0xFF, 0xFF, 0xFF));
  if (logo_) DrawLogo(dc, logo_, width);

  // Outlives the last SelectObject, which takes the font out of dc before the destructor deletes
  // it.
  CFont font;
  CreateStyledFont(font, L"돋움", L"", 9);
  HGDIOBJ old_font =
      ::SelectObject(dc, font.GetSafeHandle() ? font.GetSafeHandle() : ::GetStockObject(DEFAULT_GUI_FONT));
  ::SetTextColor(dc, kTextColor);
  ::SetBkMode(dc, TRANSPARENT);

  // Every line gets the first line's width and height.
  SIZE extent{};
  ::GetTextExtentPoint32W(dc, kLines[0], static_cast<int>(wcslen(kLines[0])), &extent);
  RECT line{width / 2 - kTextIndent, kFirstLineTop, width / 2 - kTextIndent + extent.cx, kFirstLineTop + extent.cy};
  for (const wchar_t* text : kLines) {
    ::DrawTextW(dc, text, -1, &line, DT_LEFT | DT_SINGLELINE | DT_NOPREFIX | DT_END_ELLIPSIS);
    // With a text height of 12 the three tops are 136, 136 + 12 + 16 = 164 and 192.
    line.top = line.bottom + kLineGap;
    line.bottom = line.top + extent.cy;
  }
  ::SelectObject(dc, old_font);
}
