/*
 * Runs the modal options window around seven page objects whose windows are created only when
 * first shown. A selected menu row arrives as a list notification and leads to ShowPage, which
 * creates the page window if needed, hides the others and has the title band repainted. OK calls
 * Apply on the created pages and then saves once. g_open_window ties the free functions to the
 * open dialog, so a second request switches its page instead of opening another window.
 */
#include <dialogs/options/options_window.h>

#include <app/core/orvalon_config.h>
#include <app/core/text_helpers.h>
#include <dialogs/options/basic_page.h>
#include <dialogs/options/file_types_page.h>
#include <dialogs/options/filter_page.h>
#include <dialogs/options/options_host.h>
#include <dialogs/options/play_page.h>
#include <dialogs/options/sound_page.h>
#include <dialogs/options/subtitle_page.h>
#include <dialogs/options/video_page.h>
#include <skin/mem_dc.h>
#include <skin/skin_files.h>

namespace {
constexpr UINT kOptionsTemplate = 140;
constexpr UINT kMenuId = 101010;
// 112 by 458 pixels; the seven rows of 31 pixels take 217 of the height.
constexpr RECT kMenuRect = {10, 8, 122, 466};
constexpr RECT kTitleBand = {134, 9, 621, 39};
constexpr int kMenuItemHeight = 31;
constexpr wchar_t kCaption[] = L"환경 설정";

// Indexed by OptionPage, so the order must follow that enumeration. Each label has room for nine
// characters and its terminator.
const wchar_t kPageLabels[kOptionPageCount][10] = {L"기본", L"재생", L"자막", L"영상", L"소리", L"필터", L"기타"};

// Set by the dialog's constructor and cleared by its destructor, so it can be non-null before the
// window itself exists.
COptionBaseTreeDlg* g_open_window = nullptr;

bool IsPage(int page) { return page >= 0 && page < kOptionPageCount; }
}  // namespace

LPCWSTR OptionPageLabel(int page) { return IsPage(page) ? kPageLabels[page] : L""; }

// --- page menu ---

BEGIN_MESSAGE_MAP(COptionMenuList, CWnd)
ON_WM_CREATE()
ON_WM_DESTROY()
ON_WM_ERASEBKGND()
ON_WM_PAINT()
END_MESSAGE_MAP()

COptionMenuList::~COptionMenuList() { DeleteBitmaps(); }

// Runs from OnDestroy and again from the destructor, so a second call must stay harmless.
void COptionMenuList::DeleteBitmaps() {
  DeleteSkinBitmap(background_);
  DeleteSkinBitmap(selected_);
}

int COptionMenuList::OnCreate(LPCREATESTRUCT) {
  // The list control must handle its own creation first; -1 passes its failure on and stops the
  // creation.
  if (Default() == -1) return -1;
  const CString skin = COrvalonConfig::GetInstance()->GetPath(kConfigPathSkin);
  background_ = LoadSkinBitmap(skin, L"bg_option_menu.bmp");
  selected_ = LoadSkinBitmap(skin, L"bg_option_selitem.bmp");
  return 0;
}

void COptionMenuList::OnDestroy() {
  Default();
  DeleteBitmaps();
}

LRESULT COptionMenuList::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  // No borders and no scroll bars: the client area is the whole control.
  if (message == WM_NCCALCSIZE) return 0;
  return CWnd::WindowProc(message, wParam, lParam);
}

void COptionMenuList::OnPaint() {
  CPaintDC paint(this);
  RECT client;
  GetClientRect(&client);
  CMemDC dc(&paint, &client);
  if (background_) {
    renderer_.BeginDraw(&dc, client.right, client.bottom);
    renderer_.SelectBitmap(background_);
    renderer_.DrawBitmap(0, 0, &client);
    renderer_.RestoreBitmap();
    renderer_.EndDraw();
  }
  // The list paints its rows into the same memory DC, handed over in wParam, so they land on top
  // of the background. Together with the suppressed erasing this avoids flicker.
  DefWindowProc(WM_PAINT, reinterpret_cast<WPARAM>(dc.GetSafeHdc()), 0);
}

// Draws one row: the highlight bitmap when selected, then the label. The control's DC is only
// borrowed for the call.
void COptionMenuList::DrawItem(const DRAWITEMSTRUCT* item) {
  CDC dc;
  dc.Attach(item->hDC);
  const int row = static_cast<int>(item->itemID);
  const bool selected = (ListView_GetItemState(m_hWnd, row, LVIS_SELECTED) & LVIS_SELECTED) != 0;
  RECT rect = item->rcItem;
  if (selected && selected_) {
    // For a row of 0, 31, 112, 62 the highlight covers 7, 37, 105, 58.
    RECT inset = {rect.left + 7, rect.top + 6, rect.right - 7, rect.bottom - 4};
    renderer_.BeginDraw(&dc, rect.right, rect.bottom);
    renderer_.SelectBitmap(selected_);
    renderer_.DrawKeyed(0, 0, &inset, kSkinColorKey);
    renderer_.RestoreBitmap();
    renderer_.EndDraw();
  }
  wchar_t text[32] = {};
  ListView_GetItemText(m_hWnd, row, 0, text, 32);
  CFont font;
  CreateStyledFont(font, L"돋움", L"", 10);
  HGDIOBJ old_font = dc.SelectObject(&font);
  dc.SetBkMode(TRANSPARENT);
  dc.SetTextColor(selected ? RGB(255, 255, 255) : RGB(47, 46, 0));
  SIZE extent{};
  ::GetTextExtentPoint32W(dc, text, lstrlenW(text), &extent);
  RECT text_rect = {rect.left + 10, 0, rect.right - 10, 0};
  // Centres the text and moves it one pixel down: a row from 31 to 62 with text 12 high gives 46 -
  // 6 + 1 = 41, so the text runs from 41 to 53.
  text_rect.top = (rect.top + rect.bottom) / 2 - extent.cy / 2 + 1;
  text_rect.bottom = text_rect.top + extent.cy;
  dc.DrawText(text, -1, &text_rect, DT_SINGLELINE | DT_VCENTER | DT_NOCLIP | DT_END_ELLIPSIS);
  // The font must leave the DC before its object is destroyed, and Detach keeps the CDC destructor
  // from deleting the control's DC.
  dc.SelectObject(old_font);
  dc.Detach();
}

// --- options window ---

BEGIN_MESSAGE_MAP(COptionBaseTreeDlg, CDialog)
ON_NOTIFY(LVN_ITEMCHANGED, kMenuId, &COptionBaseTreeDlg::OnMenuItemChanged)
ON_WM_PAINT()
END_MESSAGE_MAP()

COptionBaseTreeDlg::COptionBaseTreeDlg(CWnd* parent, IFilterGraph* graph) : CDialog(kOptionsTemplate, parent) {
  pages_[kOptionPageBasic] = std::make_unique<COptionBasicDlg>();
  pages_[kOptionPageVideo] = std::make_unique<COptionVideoDlg>();
  pages_[kOptionPageSound] = std::make_unique<COptionSoundDlg>(graph);
  pages_[kOptionPageFileTypes] = std::make_unique<COptionEtcDlg>();
  pages_[kOptionPageFilter] = std::make_unique<COptionFilterDlg>();
  pages_[kOptionPagePlay] = std::make_unique<COptionPlayDlg>();
  pages_[kOptionPageSubtitle] = std::make_unique<COptionSubtitleDlg>();
  // From here on Current() returns this object, although m_hWnd stays null until DoModal creates
  // the window.
  g_open_window = this;
}

COptionBaseTreeDlg::~COptionBaseTreeDlg() {
  if (g_open_window == this) g_open_window = nullptr;
  DeleteSkinBitmap(title_bitmap_);
}

COptionBaseTreeDlg* COptionBaseTreeDlg::Current() { return g_open_window; }

COptionPage* COptionBaseTreeDlg::Page(int page) const { return IsPage(page) ? pages_[page].get() : nullptr; }

LRESULT COptionBaseTreeDlg::DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  // Common controls ask their parent which form of notification it takes; this chooses the wide
  // one.
  if (message == WM_NOTIFYFORMAT) return NFR_UNICODE;
  return CDialog::DefWindowProc(message, wParam, lParam);
}

BOOL COptionBaseTreeDlg::OnInitDialog() {
  CDialog::OnInitDialog();
  COrvalonConfig* config = COrvalonConfig::GetInstance();
  vista_ = config->GetOsKind() == kOsWinVista ? 1 : 0;
  class_keys_writable_ = config->CanWriteClassesRoot() ? 1 : 0;
  title_bitmap_ = LoadSkinBitmap(config->GetPath(kConfigPathSkin), L"bg_option_title.bmp");

  // The menu's rows are 31 pixels high: the list asks its parent while it is being created.
  const DWORD style = WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN | WS_TABSTOP | LVS_REPORT |
                      LVS_SINGLESEL | LVS_AUTOARRANGE | LVS_OWNERDRAWFIXED | LVS_NOCOLUMNHEADER | LVS_NOSORTHEADER;
  menu_.CreateEx(0, WC_LISTVIEWW, L"", style, kMenuRect.left, kMenuRect.top, kMenuRect.right - kMenuRect.left,
                 kMenuRect.bottom - kMenuRect.top, m_hWnd, reinterpret_cast<HMENU>(static_cast<UINT_PTR>(kMenuId)));
  ListView_SetExtendedListViewStyle(menu_.m_hWnd, LVS_EX_FULLROWSELECT);
  LVCOLUMNW column{};
  column.mask = LVCF_FMT | LVCF_WIDTH | LVCF_TEXT;
  column.fmt = LVCFMT_LEFT;
  column.cx = 112;
  column.pszText = const_cast<LPWSTR>(L"MENU");
  ListView_InsertColumn(menu_.m_hWnd, 0, &column);
  for (int i = 0; i < kOptionPageCount; ++i) {
    LVITEMW item{};
    item.mask = LVIF_TEXT;
    item.iItem = i;
    item.pszText = const_cast<LPWSTR>(kPageLabels[i]);
    ListView_InsertItem(menu_.m_hWnd, &item);
  }

  if (IsPage(current_page_)) {
    CreatePageWindow(current_page_);
    // Selecting the row sends LVN_ITEMCHANGED, and OnMenuItemChanged then calls ShowPage, which
    // shows the page and sets the caption. The rows must therefore be inserted first.
    ListView_SetItemState(menu_.m_hWnd, current_page_, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
  }
  return TRUE;
}

// Creates the page window once; later calls return at once, so a page keeps its unsaved edits
// while others are shown. The page index must be valid.
void COptionBaseTreeDlg::CreatePageWindow(int page) {
  COptionPage* p = pages_[page].get();
  if (p->m_hWnd) return;
  p->Create(p->TemplateId(), this);
  RECT client;
  GetClientRect(&client);
  // A client area of 760 by 520 gives a page of 616 by 425, leaving 14 pixels free on the right
  // and 45 at the bottom.
  p->SetWindowPos(nullptr, 130, 50, client.right - 144, client.bottom - 95, SWP_NOZORDER);
}

// Reached from the menu and from ShowOptionsDialog. An index outside the table hides all pages and
// leaves the caption as it was.
void COptionBaseTreeDlg::ShowPage(int page) {
  current_page_ = page;
  OptionsHost()->RememberOptionsPage(page);
  for (auto& p : pages_)
    if (p->m_hWnd) p->ShowWindow(SW_HIDE);
  if (IsPage(page)) {
    CreatePageWindow(page);
    pages_[page]->ShowWindow(SW_SHOW);
    UpdateTitle(page);
  }
  // Puts the elevation shield on the OK button when the system is Vista and the class keys cannot
  // be written.
  if (vista_ && !class_keys_writable_) SendDlgItemMessage(IDOK, BCM_SETSHIELD, 0, 1);
  RECT band = kTitleBand;
  // OnPaint draws the label of current_page_, so the band must be repainted after each change.
  InvalidateRect(&band, TRUE);
}

void COptionBaseTreeDlg::UpdateTitle(int page) {
  CString caption = kCaption;
  if (IsPage(page)) caption.Format(L"%s - %s", kCaption, kPageLabels[page]);
  SetWindowText(caption);
}

void COptionBaseTreeDlg::OnMenuItemChanged(NMHDR* header, LRESULT* result) {
  *result = 0;
  const auto* change = reinterpret_cast<const NMLISTVIEW*>(header);
  // Moving from one row to another also reports the row that loses the selection; only the one
  // gaining it passes.
  if (change->iItem < 0 || !(change->uNewState & LVIS_SELECTED)) return;
  wchar_t text[32] = {};
  ListView_GetItemText(menu_.m_hWnd, change->iItem, 0, text, 32);
  if (text[0] && change->iItem != kOptionPageCount) ShowPage(change->iItem);
}

void COptionBaseTreeDlg::OnOK() {
  static constexpr int kApplyOrder[] = {kOptionPageBasic,  kOptionPageVideo,    kOptionPageSound,    kOptionPageFilter,
                                        kOptionPagePlay,   kOptionPageSubtitle, kOptionPageFileTypes};
  // A page without a window has no controls to read, so its settings stay as they are. The save
  // follows the loop because Apply only fills the record.
  for (int page : kApplyOrder)
    if (pages_[page]->m_hWnd) pages_[page]->Apply();
  OptionsHost()->SaveSettings();
  OptionsHost()->SetStatusMessage(L"");
  EndDialog(IDOK);
}

void COptionBaseTreeDlg::OnPaint() {
  CPaintDC paint(this);
  RECT client;
  GetClientRect(&client);
  CMemDC dc(&paint, &client);
  dc.FillSolidRect(&client, ::GetSysColor(COLOR_BTNFACE));
  POINT origin = {0, 0};
  if (title_bitmap_) {
    RECT band = kTitleBand;
    renderer_.BeginDraw(&dc, client.right, client.bottom);
    renderer_.SelectBitmap(title_bitmap_);
    renderer_.DrawBitmap(0, 0, &band);
    renderer_.RestoreBitmap();
    renderer_.EndDraw();
    origin = {kTitleBand.left, kTitleBand.top};
  }
  CFont font;
  CreateStyledFont(font, L"굴림", L"b", 9);
  HGDIOBJ old_font = dc.SelectObject(&font);
  dc.SetTextColor(RGB(232, 56, 0));
  dc.SetBkMode(TRANSPARENT);
  LPCWSTR label = OptionPageLabel(current_page_);
  SIZE extent{};
  ::GetTextExtentPoint32W(dc, label, lstrlenW(label), &extent);
  // With the title bitmap the label starts at 142, 17; without it the origin stays 0, 0 and the
  // label starts at 8, 8.
  RECT text = {origin.x + 8, origin.y + 8, origin.x + 8 + extent.cx, origin.y + 8 + extent.cy};
  dc.DrawText(label, -1, &text, DT_SINGLELINE | DT_NOPREFIX | DT_END_ELLIPSIS);
  dc.SelectObject(old_font);
}

LRESULT COptionBaseTreeDlg::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  // The page menu is the window's only owner-drawn list view.
  if (message == WM_MEASUREITEM && reinterpret_cast<MEASUREITEMSTRUCT*>(lParam)->CtlType == ODT_LISTVIEW) {
    // The list asks for this during CreateEx in OnInitDialog, so the height cannot be supplied
    // afterwards.
    reinterpret_cast<MEASUREITEMSTRUCT*>(lParam)->itemHeight = kMenuItemHeight;
    return TRUE;
  }
  if (message == WM_DRAWITEM && menu_.m_hWnd && reinterpret_cast<DRAWITEMSTRUCT*>(lParam)->hwndItem == menu_.m_hWnd) {
    menu_.DrawItem(reinterpret_cast<const DRAWITEMSTRUCT*>(lParam));
    return TRUE;
  }
  return CDialog::WindowProc(message, wParam, lParam);
}

void CloseOptionsWindow() {
  // Ending with IDCANCEL bypasses OnOK, so no page is applied. The handle test covers the time
  // between construction and DoModal.
  if (g_open_window && g_open_window->m_hWnd) g_open_window->EndDialog(IDCANCEL);
}

void ShowOptionsDialog(CWnd* parent, int page, IFilterGraph* graph) {
  // With a window already open, parent and graph are ignored and its pages keep the graph they
  // were built with.
  if (g_open_window) {
    g_open_window->ShowPage(page);
    return;
  }
  auto window = std::make_unique<COptionBaseTreeDlg>(parent, graph);
  // Must precede DoModal, since OnInitDialog reads the start page. DoModal returns only after
  // EndDialog; the window object is then destroyed and clears g_open_window, which allows the next
  // opening.
  window->SetStartPage(page);
  window->DoModal();
}
