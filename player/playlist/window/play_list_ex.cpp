/*
 * Runs an owner-drawn list view whose text, icons and tooltips come from the owning dialog and
 * whose visible scrollbar is a skin control. WindowProc is the hub: it paints through an
 * off-screen buffer, turns scroll messages into pixel moves, and hands keys and mouse moves to
 * helpers. While the list paints, the owner is asked to draw rows, and DrawItem looks each one up
 * again by its item data. Create must succeed before the other calls are useful, since it stores
 * the owner, makes the window and then loads font, bitmaps, scrollbar and tooltip.
 */
#include <playlist/window/play_list_ex.h>

#include <app/core/text_helpers.h>
#include <app/settings/player_settings.h>
#include <playlist/window/orvalon_playlist_dlg.h>
#include <skin/skin_files.h>

#include <windowsx.h>
#undef SubclassWindow
#undef SelectBitmap

namespace {

constexpr COLORREF kEvenRow = RGB(0xFF, 0xFF, 0xFF);
constexpr COLORREF kOddRow = RGB(0xF3, 0xF3, 0xF3);
// COLORREF keeps red in the low byte, so 0x0066FF is red FF, green 66, blue 00: an orange.
constexpr COLORREF kCurrentText = 0x0066FF;
constexpr COLORREF kNormalText = 0x2E2E2E;
constexpr COLORREF kInvalidText = 0xBABABA;
constexpr UINT kPauseCommand = 32773;

// Pairs of normal and selected pictures, indexed by type * 2 + selected. A selected item of type 2
// takes entry 5, bg_list_movie_down.bmp. Changing the number of types means changing the loop in
// SetUp and the range check in DrawItem too.
const wchar_t* const kIconFiles[14] = {
    L"icon_unknown_normal.bmp", L"icon_unknown_down.bmp",  // other
    L"icon_unknown_normal.bmp", L"icon_unknown_down.bmp",  // capture device
    L"bg_list_movie_normal.bmp", L"bg_list_movie_down.bmp", L"bg_list_music_normal.bmp", L"bg_list_music_down.bmp",
    L"bg_list_stream_normal.bmp", L"bg_list_stream_down.bmp", L"icon_unknown_normal.bmp", L"icon_unknown_down.bmp",
    L"icon_unknown_normal.bmp", L"icon_unknown_down.bmp",
};

// ExtTextOut with ETO_OPAQUE and no text fills the rectangle with the background colour, so no
// brush has to be made or freed. The DC keeps that background colour afterwards.
void Fill(HDC dc, const RECT& rect, COLORREF colour) {
  ::SetBkColor(dc, colour);
  ::ExtTextOutW(dc, 0, 0, ETO_OPAQUE, &rect, nullptr, 0, nullptr);
}

}  // namespace

// WM_DESTROY releases the same bitmaps earlier, so FreeImages has to stand being called twice.
CPlayListEx::~CPlayListEx() { FreeImages(); }

BOOL CPlayListEx::Create(COrvalonPlaylistDlg* owner, DWORD style, const RECT& rect, UINT id) {
  m_owner = owner;
  // CreateEx wants a width and height, hence the subtractions. On failure SetUp is skipped,
  // because it sends messages to the new window.
  if (!CreateEx(0, WC_LISTVIEWW, L"", style, rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top,
                owner->m_hWnd, reinterpret_cast<HMENU>(static_cast<UINT_PTR>(id)), nullptr))
    return FALSE;
  SetUp();
  return TRUE;
}

void CPlayListEx::SetUp() {
  // The first value is a mask: other extended styles stay as they are.
  SendMessage(LVM_SETEXTENDEDLISTVIEWSTYLE, LVS_EX_FULLROWSELECT, LVS_EX_FULLROWSELECT);
  CreateStyledFont(m_font, L"돋움", L"", 9);
  if (m_font.m_hObject) SendMessage(WM_SETFONT, reinterpret_cast<WPARAM>(m_font.m_hObject), FALSE);
  const CString skin = DefaultSkinFolder();
  m_scrollbar.SetListCtrl(this);
  // Created with an empty rectangle, since PlaceScrollbar works out the real position from the
  // owner's client area.
  m_scrollbar.Create(RECT{0, 0, 0, 0}, m_owner, 65535, skin);
  PlaceScrollbar();
  for (int i = 0; i < 14; ++i) m_icons[i] = LoadSkinBitmap(skin, kIconFiles[i]);
  // TTS_NOPREFIX keeps ampersands in the tip text, and TTS_ALWAYSTIP shows tips even while the
  // owner window is inactive.
  m_tooltip = ::CreateWindowExW(WS_EX_TOPMOST, TOOLTIPS_CLASSW, nullptr, WS_POPUP | TTS_ALWAYSTIP | TTS_NOPREFIX, 0, 0,
                                0, 0, m_hWnd, nullptr, nullptr, nullptr);
  m_selection = LoadSkinBitmap(skin, L"bg_list_select_row.bmp");
}

void CPlayListEx::FreeImages() {
  for (HBITMAP& icon : m_icons) DeleteSkinBitmap(icon);
  DeleteSkinBitmap(m_selection);
}

void CPlayListEx::PlaceScrollbar() {
  if (!m_scrollbar.m_hWnd || !m_owner) return;
  RECT client;
  m_owner->GetClientRect(&client);
  // The bar is 13 wide, starts 23 below the top and ends 35 above the bottom of the owner. A 400
  // by 300 client area puts it at x 378, y 23, with height 242.
  m_scrollbar.MoveWindow(client.right - 22, client.top + 23, 13, client.bottom - 35 - (client.top + 23), TRUE);
  m_scrollbar.UpdateThumb();
}

int CPlayListEx::GetItemCount() const { return m_hWnd ? static_cast<int>(SendMessage(LVM_GETITEMCOUNT)) : 0; }
int CPlayListEx::GetTopIndex() const { return static_cast<int>(SendMessage(LVM_GETTOPINDEX)); }
int CPlayListEx::GetCountPerPage() const { return static_cast<int>(SendMessage(LVM_GETCOUNTPERPAGE)); }

// Gives 0 when the row can't be read, which looks the same as a row whose stored data is 0.
LPARAM CPlayListEx::GetItemData(int row) const {
  LVITEMW item{};
  item.mask = LVIF_PARAM;
  item.iItem = row;
  return SendMessage(LVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&item)) ? item.lParam : 0;
}

int CPlayListEx::FindRow(LPARAM data) const {
  if (!m_hWnd) return -1;
  LVFINDINFOW find{};
  find.flags = LVFI_PARAM;
  find.lParam = data;
  // Starting at -1 searches from the first row; the result is -1 if no row carries the data.
  return static_cast<int>(SendMessage(LVM_FINDITEMW, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(&find)));
}

bool CPlayListEx::IsSelected(int row) const {
  return (SendMessage(LVM_GETITEMSTATE, static_cast<WPARAM>(row), LVIS_SELECTED) & LVIS_SELECTED) != 0;
}

void CPlayListEx::SetSelected(int row, bool selected) {
  LVITEMW item{};
  // The mask confines the change to the selection bit, so the focus state survives.
  item.stateMask = LVIS_SELECTED;
  item.state = selected ? LVIS_SELECTED : 0;
  SendMessage(LVM_SETITEMSTATE, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&item));
}

// Counts a partly visible bottom row as visible. With top 10, page 5 and 20 rows, the last whole
// row is 14; if its bottom lies above the client's bottom edge, 15 is returned. An empty list
// gives -1, which keeps the loop in HitTestEx from running.
int CPlayListEx::GetLastVisibleIndex() const {
  const int count = GetItemCount();
  const int top = GetTopIndex(), page = GetCountPerPage();
  const int last = top + page - 1;
  if (last >= count) return count - 1;
  if (last + 1 < count) {
    // LVM_GETITEMRECT reads the wanted part from the left field before overwriting the rectangle,
    // so LVIR_BOUNDS goes in there.
    RECT row{LVIR_BOUNDS, 0, 0, 0}, client;
    SendMessage(LVM_GETITEMRECT, static_cast<WPARAM>(last), reinterpret_cast<LPARAM>(&row));
    GetClientRect(&client);
    if (row.bottom < client.bottom) return top + page;
  }
  return last;
}

int CPlayListEx::HitTestEx(POINT point, int* column) const {
  if (column) *column = 0;
  LVHITTESTINFO hit{};
  hit.pt = {0, point.y};
  const int row = static_cast<int>(SendMessage(LVM_HITTEST, 0, reinterpret_cast<LPARAM>(&hit)));
  // The message's answer serves the other views. Report view is searched by hand below, to learn
  // the column as well.
  if ((GetStyle() & LVS_TYPEMASK) != LVS_REPORT) return row;
  const HWND header = reinterpret_cast<HWND>(SendMessage(LVM_GETHEADER));
  const int columns = header ? static_cast<int>(::SendMessageW(header, HDM_GETITEMCOUNT, 0, 0)) : 1;
  for (int r = GetTopIndex(); r <= GetLastVisibleIndex(); ++r) {
    RECT rect{LVIR_BOUNDS, 0, 0, 0};
    SendMessage(LVM_GETITEMRECT, static_cast<WPARAM>(r), reinterpret_cast<LPARAM>(&rect));
    if (point.y < rect.top || point.y >= rect.bottom) continue;
    int left = rect.left;
    for (int c = 0; c < columns; ++c) {
      const int width = static_cast<int>(SendMessage(LVM_GETCOLUMNWIDTH, static_cast<WPARAM>(c)));
      // Both edges count, so a point on the border of two columns belongs to the left one.
      if (point.x >= left && point.x <= left + width) {
        if (column) *column = c;
        return r;
      }
      left += width;
    }
  }
  return -1;
}

INT_PTR CPlayListEx::OnToolHitTest(POINT point, TOOLINFOW* tool) const {
  int column = 0;
  const int row = HitTestEx(point, &column);
  if (row < 0) return -1;
  RECT cell{LVIR_BOUNDS, 0, 0, 0};
  SendMessage(LVM_GETITEMRECT, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&cell));
  for (int c = 0; c < column; ++c) cell.left += static_cast<int>(SendMessage(LVM_GETCOLUMNWIDTH, static_cast<WPARAM>(c)));
  cell.right = cell.left + static_cast<int>(SendMessage(LVM_GETCOLUMNWIDTH, static_cast<WPARAM>(column)));
  // The right-hand strip of a cell gives no tip: with a right edge of 200, x from 183 to 200
  // returns -1.
  if (point.x >= cell.right - 17 && point.x <= cell.right) return -1;
  // Packs row and column into one id, with the column in the low 10 bits. Adding 1 keeps row 0,
  // column 0 away from 0, which m_toolId uses for no tool. Row 3, column 0 becomes 3 * 1024 + 1 =
  // 3073; a reader must subtract 1 before unpacking.
  const UINT_PTR id = ((static_cast<UINT_PTR>(row) << 10) | (static_cast<UINT_PTR>(column) & 0x3FF)) + 1;
  if (tool) {
    tool->hwnd = m_hWnd;
    tool->uId = id;
    tool->rect = cell;
    // Text is fetched when the tip is about to show, through WM_NOTIFY and ForwardToolTipText.
    tool->lpszText = LPSTR_TEXTCALLBACKW;
  }
  return static_cast<INT_PTR>(id);
}

// Passes the tooltip's text request to the owner, which fills in the same structure. The list's
// window handle travels in lParam so the owner can tell which control asked.
LRESULT CPlayListEx::ForwardToolTipText(NMHDR* request) {
  UINT_PTR id = request->idFrom;
  auto* text = reinterpret_cast<NMTTDISPINFOW*>(request);
  if (text->uFlags & TTF_IDISHWND) id = static_cast<UINT_PTR>(::GetDlgCtrlID(reinterpret_cast<HWND>(id)));
  if (id == 0 || !m_owner) return 0;
  text->lParam = reinterpret_cast<LPARAM>(m_hWnd);
  return m_owner->SendMessage(WM_NOTIFY, id, reinterpret_cast<LPARAM>(request));
}

// One tool at a time: the cell under the pointer, given again when the pointer reaches another cell.
void CPlayListEx::TrackTooltip(POINT point) {
  if (!m_tooltip) return;
  TOOLINFOW tool{};
  // The V1 size is accepted by both older and newer versions of the common controls.
  tool.cbSize = TTTOOLINFOW_V1_SIZE;
  const INT_PTR id = OnToolHitTest(point, &tool);
  // Outside a cell the id is -1, which never matches a stored id, so an old tool is removed below
  // before the early return.
  if (static_cast<UINT_PTR>(id) == m_toolId) return;
  if (m_toolId) {
    // The tooltip control identifies a tool by window and id together, so both must match what was
    // added.
    TOOLINFOW old{};
    old.cbSize = TTTOOLINFOW_V1_SIZE;
    old.hwnd = m_hWnd;
    old.uId = m_toolId;
    ::SendMessageW(m_tooltip, TTM_DELTOOLW, 0, reinterpret_cast<LPARAM>(&old));
    m_toolId = 0;
  }
  if (id < 0) return;
  // TTF_SUBCLASS lets the tooltip watch the list's mouse messages itself, so none need relaying.
  tool.uFlags = TTF_SUBCLASS;
  ::SendMessageW(m_tooltip, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&tool));
  m_toolId = static_cast<UINT_PTR>(id);
}

// Draws one row into the DC supplied with the request. If the owner no longer knows the item, the
// row is left as the stripe Paint put there.
void CPlayListEx::DrawItem(const DRAWITEMSTRUCT* draw) {
  if (!m_owner || !::IsWindow(m_owner->m_hWnd)) return;
  CPlaylistItem item;
  bool current = false;
  if (!m_owner->ItemAt(draw->itemData, item, &current)) return;
  HDC dc = draw->hDC;
  HGDIOBJ old_font = m_font.m_hObject ? ::SelectObject(dc, m_font.m_hObject) : nullptr;
  RECT rect = draw->rcItem;
  rect.left += 1;
  rect.right -= 1;
  const bool selected = (draw->itemState & ODS_SELECTED) != 0;
  COLORREF text;
  if (selected) {
    if (m_selection) {
      CDC target;
      target.Attach(dc);
      if (m_renderer.BeginDraw(&target, rect.right, rect.bottom)) {
        m_renderer.SelectBitmap(m_selection);
        BITMAP info{};
        ::GetObjectW(m_selection, sizeof info, &info);
        // A one-pixel-wide column of the bitmap is stretched across the row, stopping one pixel
        // short of its bottom.
        const RECT src{0, 0, 1, info.bmHeight};
        const RECT dst{rect.left, rect.top, rect.right, rect.bottom - 1};
        m_renderer.StretchDraw(&src, &dst);
        m_renderer.RestoreBitmap();
        m_renderer.EndDraw();
      }
      // The DC is borrowed, so it is detached before target goes out of scope.
      target.Detach();
    }
    text = RGB(0xFF, 0xFF, 0xFF);
  } else {
    Fill(dc, rect, draw->itemID % 2 ? kOddRow : kEvenRow);
    text = current ? kCurrentText : kNormalText;
  }
  // Comes last so that an invalid item is grey even when selected or current.
  if (item.m_invalid) text = kInvalidText;
  ::SetTextColor(dc, text);
  ::SetBkMode(dc, TRANSPARENT);
  const UINT flags = DT_SINGLELINE | DT_VCENTER | DT_END_ELLIPSIS | DT_NOPREFIX | DT_NOCLIP;
  const CString label = item.GetLabel(m_owner->LabelFormat());
  // Starts right of the icon, which covers 5 to 18, and ends 2 pixels before the duration column.
  RECT label_rect{rect.left + 23, rect.top, rect.right - 50, rect.bottom};
  ::DrawTextW(dc, label, label.GetLength(), &label_rect, flags);
  const CString duration = item.GetDurationText();
  RECT duration_rect{rect.right - 48, rect.top, rect.right - 6, rect.bottom};
  ::DrawTextW(dc, duration, duration.GetLength(), &duration_rect, flags | DT_RIGHT);
  // Types outside 0 to 6 fall back to 0, which keeps the icon index within 0 to 13.
  const int type = item.m_type >= 0 && item.m_type <= 6 ? item.m_type : 0;
  const int y = rect.top + (rect.bottom - rect.top - 13) / 2;
  if (HBITMAP icon = m_icons[type * 2 + (selected ? 1 : 0)]) {
    CDC target;
    target.Attach(dc);
    if (m_renderer.BeginDraw(&target, rect.right, rect.bottom)) {
      m_renderer.SelectBitmap(icon);
      const RECT dst{rect.left + 5, y, rect.left + 18, y + 13};
      m_renderer.DrawBitmap(0, 0, &dst, kSkinColorKey);
      m_renderer.RestoreBitmap();
      m_renderer.EndDraw();
    }
    target.Detach();
  }
  if (old_font) ::SelectObject(dc, old_font);
}

// Composes stripes and rows in a memory bitmap and copies it over in one go, to avoid flicker.
void CPlayListEx::Paint() {
  PAINTSTRUCT ps;
  HDC screen = ::BeginPaint(m_hWnd, &ps);
  RECT client;
  GetClientRect(&client);
  HDC dc = ::CreateCompatibleDC(screen);
  // At least 1 by 1, because a zero size would yield a monochrome bitmap.
  HBITMAP buffer = ::CreateCompatibleBitmap(screen, std::max<LONG>(client.right, 1), std::max<LONG>(client.bottom, 1));
  HGDIOBJ old = ::SelectObject(dc, buffer);
  // Stripes continue below the last row as if the rows went on.
  int top = 0, i = 0;
  if (GetItemCount() > 0) {
    // Counting from the top row's index keeps stripe colours in step with DrawItem, which uses
    // itemID % 2. With row 7 on top, the first stripe is the odd colour.
    i = GetTopIndex();
    RECT row{LVIR_BOUNDS, 0, 0, 0};
    SendMessage(LVM_GETITEMRECT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&row));
    top = row.top;
  }
  for (; top < client.bottom; top += kPlaylistRowHeight, ++i) {
    const RECT stripe{0, top, client.right, std::min<LONG>(top + kPlaylistRowHeight, client.bottom)};
    Fill(dc, stripe, i % 2 ? kOddRow : kEvenRow);
  }
  m_scrollbar.UpdateThumb();
  // The list draws its rows into the buffer through the owner's WM_DRAWITEM.
  DefWindowProc(WM_PAINT, reinterpret_cast<WPARAM>(dc), 0);
  ::BitBlt(screen, 0, 0, client.right, client.bottom, dc, 0, 0, SRCCOPY);
  ::SelectObject(dc, old);
  ::DeleteObject(buffer);
  ::DeleteDC(dc);
  ::EndPaint(m_hWnd, &ps);
}

void CPlayListEx::OnVScroll(UINT code, int position) {
  if (::GetFocus() != m_hWnd) SetFocus();
  Invalidate();
  RECT first{LVIR_BOUNDS, 0, 0, 0};
  SendMessage(LVM_GETITEMRECT, 0, reinterpret_cast<LPARAM>(&first));
  // LVM_SCROLL takes pixels in report view, so steps are built from the height of row 0. With
  // 20-pixel rows and 12 per page, a page is 240. In an empty list the rectangle stays zero and
  // line or page steps move nothing.
  const int h = first.bottom - first.top, page = GetCountPerPage();
  int dy = 0;
  switch (code) {
    case SB_LINEUP: dy = -h; break;
    case SB_LINEDOWN: dy = h; break;
    case SB_PAGEUP: dy = -h * page; break;
    case SB_PAGEDOWN: dy = h * page; break;
    // Here position is a signed distance in pixels to move by, not an absolute place.
    case SB_THUMBTRACK: dy = position; break;
    default: break;
  }
  SendMessage(LVM_SCROLL, 0, dy);
  UpdateWindow();
}

// Returns true when the key must not reach the list. Space is swallowed even without a host, while
// F4 acts and still goes on to the list.
bool CPlayListEx::OnKeyDown(UINT key) {
  m_scrollbar.UpdateThumb();
  Invalidate();
  PlaylistWindowHost* host = m_owner ? m_owner->Host() : nullptr;
  if (key == VK_SPACE) {
    // GetKeyState sets the high bit while the key is down, making the value negative.
    if (host && ::GetKeyState(VK_CONTROL) < 0) {
      host->StopOrCloseMedia(true);
    } else if (host && host->MainWindow()) {
      host->MainWindow()->SendMessage(WM_COMMAND, kPauseCommand);
    }
    return true;
  }
  if (key == VK_F4 && host) host->StopOrCloseMedia(false);
  return false;
}

LRESULT CPlayListEx::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_DESTROY: {
      const LRESULT result = CWnd::WindowProc(message, wParam, lParam);
      if (m_tooltip) ::DestroyWindow(m_tooltip);
      m_tooltip = nullptr;
      // Cleared along with the handle, since the tool went away with its tooltip window.
      m_toolId = 0;
      FreeImages();
      return result;
    }
    case WM_PAINT:
      if (wParam) break;  // a paint into a given context is the list's own
      Paint();
      return 0;
    case WM_ERASEBKGND:
      m_scrollbar.UpdateThumb();
      // Paint covers the whole client area, so erasing first would only add flicker.
      return FALSE;
    case WM_SIZE: {
      const LRESULT result = CWnd::WindowProc(message, wParam, lParam);
      Invalidate();
      return result;
    }
    case WM_NCCALCSIZE:
      // The system scrollbars never show: the skin scrollbar stands in for them.
      if (GetStyle() & (WS_HSCROLL | WS_VSCROLL)) ModifyStyle(WS_HSCROLL | WS_VSCROLL, 0);
      break;
    case WM_NCPAINT: return 0;
    case WM_VSCROLL:
      // The cast to short preserves the sign of an upward drag: 0xFFEC arrives as -20 instead of
      // 65516.
      OnVScroll(LOWORD(wParam), static_cast<short>(HIWORD(wParam)));
      return 0;
    case WM_HSCROLL:
      if (::GetFocus() != m_hWnd) SetFocus();
      return 0;
    case WM_MOUSEWHEEL:
      if (::GetFocus() != m_hWnd) SetFocus();
      m_scrollbar.UpdateThumb();
      // Only the sign of the delta counts: one wheel message calls for one line step, however
      // large the turn.
      if (GET_WHEEL_DELTA_WPARAM(wParam) > 0) {
        m_scrollbar.LineUp();
      } else {
        m_scrollbar.LineDown();
      }
      break;
    case WM_KEYDOWN:
      if (OnKeyDown(static_cast<UINT>(wParam))) return 0;
      break;
    case WM_KEYUP: m_scrollbar.UpdateThumb(); break;
    case WM_MOUSEMOVE: TrackTooltip({GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)}); break;
    case WM_NOTIFY: {
      auto* header = reinterpret_cast<NMHDR*>(lParam);
      // Other notifications, such as those from the column header, go on to the base class.
      if (header && header->hwndFrom == m_tooltip && (header->code == TTN_NEEDTEXTW || header->code == TTN_NEEDTEXTA))
        return ForwardToolTipText(header);
      break;
    }
    default: break;
  }
  return CWnd::WindowProc(message, wParam, lParam);
}
