// The playlist window itself: its frame, buttons, messages, commands, rows and queries.
#include <playlist/window/orvalon_playlist_dlg.h>

#include <app/core/text_helpers.h>
#include <app/settings/player_settings.h>
#include <kor_resource_ids.h>
#include <skin/skin_files.h>

#include <shellapi.h>
#include <shlwapi.h>
#include <windowsx.h>
#undef SubclassWindow
#undef SelectBitmap

namespace {

// Turns the playlist window's messages, menu commands and list notifications into changes of the
// playlist, and rebuilds the rows from it. Each row carries the POSITION of its item, which is
// usable only while the list still has the order the rows were built from; RefreshList records
// that order's generation and ItemAt refuses rows of another. Playing a row makes its item current
// and then asks the host to open it. Items are read and written under the playlist's named lock,
// because a worker fills them in on another thread. Host and settings can both be null.
constexpr UINT kFullScreenCommand = 831;
constexpr COLORREF kFrameBackground = RGB(0xD3, 0xD3, 0xD3);
constexpr int kBorder = 8;

// These values index both kFrameFiles and m_frame, so their order has to match the order of the
// file names.
enum FrameImage {
  kTitle, kTopLeft, kTopCenter, kTopRight, kBottomLeft, kBottomCenter, kBottomRight, kGrip,
  kLeftUpper, kRightUpper, kLeftLower, kRightLower,
};

const wchar_t* const kFrameFiles[12] = {
    L"bg_list_title.bmp", L"bg_list_top_left.bmp", L"bg_list_top_center.bmp", L"bg_list_top_right.bmp",
    L"bg_list_bottom_left.bmp", L"bg_list_bottom_center.bmp", L"bg_list_bottom_right.bmp", L"bg_list_drag.bmp",
    L"bg_list_left_upside.bmp", L"bg_list_right_upside.bmp", L"bg_list_left_downside.bmp",
    L"bg_list_right_downside.bmp",
};

struct ButtonSpec {
  UINT id;
  const wchar_t* text;
  int width, height;
  const wchar_t* stem;
  const wchar_t* tooltip;
};

// CreateSkinControls pairs these rows with its array of button members by index, so both must keep
// the same order. The sizes serve only for creation; LayoutButtons sets the final rectangles.
const ButtonSpec kButtons[5] = {
    {kPlaylistCloseButton, L"CLOSE", 22, 17, L"btn_list_close_", L"닫기"},
    {kPlaylistAddButton, L"LISTADD", 38, 20, L"btn_list_add_", L"추가"},
    {kPlaylistDeleteButton, L"LISTDEL", 38, 20, L"btn_list_del_", L"삭제"},
    {kPlaylistSortButton, L"LISTSORT", 38, 20, L"btn_list_sort_", L"정렬"},
    {kPlaylistMenuButton, L"LISTMENU", 38, 20, L"btn_list_menu_", L"목록"},
};

// Null for a hit code that does not size the window, which tells the mouse-move handler to leave
// the cursor alone.
LPCWSTR SizingCursor(LRESULT hit) {
  switch (hit) {
    case HTTOPLEFT:
    case HTBOTTOMRIGHT: return IDC_SIZENWSE;
    case HTTOPRIGHT:
    case HTBOTTOMLEFT: return IDC_SIZENESW;
    case HTLEFT:
    case HTRIGHT: return IDC_SIZEWE;
    case HTTOP:
    case HTBOTTOM: return IDC_SIZENS;
    default: return nullptr;
  }
}

}  // namespace

COrvalonPlaylistDlg::COrvalonPlaylistDlg() : CMagDialog(IDD_PLAYLIST, nullptr) {}

COrvalonPlaylistDlg::~COrvalonPlaylistDlg() {
  // Destroying the window here lets WM_DESTROY still reach this class's WindowProc; in a base
  // destructor the virtual call would no longer get there.
  if (m_hWnd) DestroyWindow();
  for (HBITMAP& image : m_frame) DeleteSkinBitmap(image);
}

int COrvalonPlaylistDlg::LabelFormat() const {
  const COrvalonPlayerAppSettings* settings = CurrentAppSettings();
  return settings ? settings->iTagViewStyle : 0;
}

BOOL COrvalonPlaylistDlg::OnInitDialog() {
  CMagDialog::OnInitDialog();
  // Without this style the window gets no WM_DROPFILES.
  ModifyStyleEx(0, WS_EX_ACCEPTFILES);
  CreateSkinControls();
  m_shuffleHistory.clear();
  // Set last: SavePosition does nothing until then, so sizes and moves during creation do not
  // overwrite the remembered rectangle.
  m_bInitialized = TRUE;
  return TRUE;
}

void COrvalonPlaylistDlg::CreateSkinControls() {
  const DWORD style = WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN | WS_TABSTOP | LVS_REPORT |
                      LVS_AUTOARRANGE | LVS_OWNERDRAWFIXED | LVS_NOCOLUMNHEADER | LVS_NOSORTHEADER;
  if (m_list.Create(this, style, RECT{0, 0, 20, 20}, kPlaylistListId)) {
    RECT client;
    m_list.GetClientRect(&client);
    LVCOLUMNW column{};
    column.mask = LVCF_TEXT | LVCF_FMT | LVCF_WIDTH;
    column.fmt = LVCFMT_LEFT;
    // The single column takes the whole client width, so a row has no empty strip beside it;
    // LayoutList repeats this after each resize.
    column.cx = client.right;
    column.pszText = const_cast<LPWSTR>(L"file");
    m_list.SendMessage(LVM_INSERTCOLUMNW, 0, reinterpret_cast<LPARAM>(&column));
    m_list.PlaceScrollbar();
  }
  m_playlist.SetOwner(this);
  const CString skin = DefaultSkinFolder();
  for (int i = 0; i < 12; ++i) m_frame[i] = LoadSkinBitmap(skin, kFrameFiles[i]);
  COrvaImageButton* buttons[5] = {&m_close, &m_add, &m_delete, &m_sort, &m_menu};
  for (int i = 0; i < 5; ++i) {
    const ButtonSpec& spec = kButtons[i];
    buttons[i]->Create(spec.text, WS_CHILD | WS_VISIBLE, RECT{0, 0, spec.width, spec.height}, this, spec.id);
    HBITMAP faces[3] = {};
    // A button whose images cannot be loaded stays with its plain text, and the others are still
    // set up.
    if (!LoadThreeFaces(skin, spec.stem, faces)) continue;
    buttons[i]->SetBitmaps(faces[0], faces[1], faces[2], nullptr, kSkinColorKey, TRUE);
    buttons[i]->SetTooltip(TRUE, spec.tooltip);
    buttons[i]->SetTransparentColor(kSkinColorKey);
    buttons[i]->SetStateOffsets(0, 0, 0, 0);
  }
}

void COrvalonPlaylistDlg::LayoutButtons() {
  SetRoundCorners(1, 1, 1, 1);
  RECT c;
  GetClientRect(&c);
  if (m_close.m_hWnd) m_close.MoveWindow(c.right - 33, c.top + 1, 22, 17, TRUE);
  // The buttons are placed from the right in steps of 39, their width of 38 and a gap of one. With
  // a client width of 400, menu, sort, delete and add start at 354, 315, 276 and 237.
  int x = c.right - 46;
  const int y = c.bottom - 32;
  for (COrvaImageButton* button : {&m_menu, &m_sort, &m_delete, &m_add}) {
    if (button->m_hWnd) button->MoveWindow(x, y, 38, 20, TRUE);
    x -= 39;
  }
}

void COrvalonPlaylistDlg::LayoutList() {
  if (!m_list.m_hWnd) return;
  RECT c;
  GetClientRect(&c);
  // The list ends 22 pixels before the right edge, leaving room for the scrollbar and the frame,
  // and 36 above the bottom, just clear of the 35-pixel bottom strip. The column and scrollbar are
  // fitted afterwards because they depend on the new size.
  m_list.MoveWindow(10, 24, c.right - 32, c.bottom - 60, TRUE);
  RECT inner;
  m_list.GetClientRect(&inner);
  m_list.SendMessage(LVM_SETCOLUMNWIDTH, 0, inner.right);
  m_list.PlaceScrollbar();
}

// Draws the whole frame into a memory bitmap and copies it to the screen in one step, so that no
// half-drawn frame is seen.
void COrvalonPlaylistDlg::PaintFrame() {
  PAINTSTRUCT ps;
  HDC screen = ::BeginPaint(m_hWnd, &ps);
  RECT c;
  GetClientRect(&c);
  const LONG L = c.left, T = c.top, R = c.right, B = c.bottom;
  HDC dc = ::CreateCompatibleDC(screen);
  // At least one pixel each way, so that an empty client area still gets a bitmap of the screen's
  // format.
  HBITMAP buffer = ::CreateCompatibleBitmap(screen, std::max<LONG>(R, 1), std::max<LONG>(B, 1));
  HGDIOBJ old = ::SelectObject(dc, buffer);
  ::SetBkColor(dc, kFrameBackground);
  ::ExtTextOutW(dc, 0, 0, ETO_OPAQUE, &c, nullptr, 0, nullptr);
  CDC target;
  target.Attach(dc);
  if (m_renderer.BeginDraw(&target, R, B)) {
    auto draw = [&](int image, RECT dst, COLORREF key) {
      // A missing image leaves the plain background in its place, and the rest of the frame is
      // still drawn.
      if (!m_frame[image]) return;
      m_renderer.SelectBitmap(m_frame[image]);
      m_renderer.DrawBitmap(0, 0, &dst, key);
      m_renderer.RestoreBitmap();
    };
    // For edges of variable length: a source strip one pixel wide or high is stretched over the
    // distance between the corners.
    auto stretch = [&](int image, RECT src, RECT dst) {
      if (!m_frame[image]) return;
      m_renderer.SelectBitmap(m_frame[image]);
      m_renderer.StretchDraw(&src, &dst);
      m_renderer.RestoreBitmap();
    };
    draw(kTopLeft, {L, T, 9, 23}, kSkinColorKey);
    draw(kTopRight, {R - 9, T, R, 23}, kSkinColorKey);
    stretch(kTopCenter, {0, 0, 1, 23}, {9, T, R - 9, 23});
    draw(kBottomLeft, {L, B - 35, 9, B}, kSkinColorKey);
    stretch(kBottomCenter, {0, 0, 1, 35}, {9, B - 35, R - 9, B});
    draw(kBottomRight, {R - 9, B - 35, R, B}, kSkinColorKey);
    draw(kTitle, {11, 11, 48, 17}, kSkinColorKey);
    draw(kGrip, {R - 12, B - 12, R, B}, kSkinColorKey);
    // The upper side pieces take up the changes in height; the lower ones stay 53 pixels high. At
    // a height of 235 they cover 23 to 147 and 147 to 200, and the bottom strip the rest.
    stretch(kLeftUpper, {0, 0, 9, 1}, {L, T + 23, L + 9, B - 88});
    stretch(kRightUpper, {0, 0, 9, 1}, {R - 9, T + 23, R, B - 88});
    draw(kLeftLower, {L, B - 88, L + 9, B - 35}, kNoColorKey);
    draw(kRightLower, {R - 9, B - 88, R, B - 35}, kNoColorKey);
    m_renderer.EndDraw();
  }
  // The CDC would delete the device context in its destructor, but that is done by hand below,
  // after the bitmap has been taken out of it.
  target.Detach();
  ::BitBlt(screen, 0, 0, R, B, dc, 0, 0, SRCCOPY);
  ::SelectObject(dc, old);
  ::DeleteObject(buffer);
  ::DeleteDC(dc);
  ::EndPaint(m_hWnd, &ps);
}

LRESULT COrvalonPlaylistDlg::HitTestFrame(POINT screen) {
  POINT p = screen;
  ScreenToClient(&p);
  RECT c;
  GetClientRect(&c);
  const LONG w = c.right, h = c.bottom;
  // With a width of 400, x from 0 to 7 counts as the left border and x from 393 on as the right.
  const bool left = p.x < kBorder, right = p.x > w - kBorder, top = p.y < kBorder, bottom = p.y > h - kBorder;
  // Corners come first, since a point there also meets the tests for both of its edges.
  if (left && top) return HTTOPLEFT;
  if (right && top) return HTTOPRIGHT;
  if (left && bottom) return HTBOTTOMLEFT;
  if (right && bottom) return HTBOTTOMRIGHT;
  if (left) return HTLEFT;
  if (right) return HTRIGHT;
  if (top) return HTTOP;
  if (bottom) return HTBOTTOM;
  // The rest of the window's own surface counts as a caption, so it can be dragged by any part no
  // control covers.
  return HTCAPTION;
}

void COrvalonPlaylistDlg::SavePosition() {
  // A rectangle taken while the main window is maximised or full screen would replace the user's
  // normal placement. Without a host the position is still kept.
  if (!m_bInitialized || (m_host && m_host->IsMaximizedOrFullScreen())) return;
  if (COrvalonPlayerAppSettings* settings = CurrentAppSettings()) GetWindowRect(&settings->PosPlayList);
}

void COrvalonPlaylistDlg::OnDropFiles(HDROP drop) {
  ::SetActiveWindow(m_hWnd);
  CStringList paths;
  // The index 0xFFFFFFFF asks for the number of files instead of a name.
  const UINT count = DragQueryFileW(drop, 0xFFFFFFFF, nullptr, 0);
  for (UINT i = 0; i < count; ++i) {
    wchar_t path[MAX_PATH] = {};
    if (DragQueryFileW(drop, i, path, MAX_PATH)) paths.AddTail(path);
  }
  // This frees the drop's memory, so the names are copied into the list before it.
  DragFinish(drop);
  AddPaths(paths, false, true);
}

LRESULT COrvalonPlaylistDlg::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  // The message number comes from a function call and cannot be a case label, so it is tested
  // ahead of the switch.
  if (message == PlaylistUpdateMessage()) {
    if (!m_list.m_hWnd) return 0;
    // A nonzero wParam is an item's position, the same value its row holds as item data, so only
    // that row is redrawn; a position without a row is ignored. Zero redraws all rows.
    if (wParam) {
      const int row = m_list.FindRow(static_cast<LPARAM>(wParam));
      if (row >= 0) m_list.SendMessage(LVM_UPDATE, static_cast<WPARAM>(row));
    } else {
      m_list.SendMessage(LVM_REDRAWITEMS, 0, m_list.GetItemCount());
    }
    return 0;
  }
  switch (message) {
    case WM_DROPFILES: OnDropFiles(reinterpret_cast<HDROP>(wParam)); return 0;
    case WM_MOUSEMOVE:
      if (m_dragging && m_list.m_hWnd) {
        // The coordinates belong to this window, while DragTo expects the list's, so they go by
        // way of the screen.
        POINT p{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
        ClientToScreen(&p);
        m_list.ScreenToClient(&p);
        DragTo(p);
      }
      break;
    case WM_TIMER:
      // Timers 1 and 2 belong to row dragging; others go on to the base class.
      if (wParam == 1 || wParam == 2) {
        DragTimer(wParam);
        return 0;
      }
      break;
    case WM_LBUTTONUP: EndRowDrag(); break;
    case WM_CONTEXTMENU: OnRowContextMenu({GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)}); return 0;
    case WM_SIZE:
      CMagDialog::OnSize(static_cast<UINT>(wParam), LOWORD(lParam), HIWORD(lParam));
      LayoutButtons();
      LayoutList();
      Invalidate(FALSE);
      SavePosition();
      return 0;
    case WM_MOVE: {
      const LRESULT result = CMagDialog::WindowProc(message, wParam, lParam);
      SavePosition();
      return result;
    }
    case WM_SHOWWINDOW:
      CMagDialog::OnShowWindow(static_cast<BOOL>(wParam), static_cast<UINT>(lParam));
      // Hiding needs no layout; showing repeats it so that the controls fit the present size.
      if (wParam) {
        LayoutButtons();
        LayoutList();
      }
      return 0;
    case WM_PAINT: PaintFrame(); return 0;
    // PaintFrame covers the whole client area, so erasing first would only flicker.
    case WM_ERASEBKGND: return FALSE;
    case WM_NCHITTEST: return HitTestFrame({GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)});
    case WM_NCMOUSEMOVE:
      if (LPCWSTR cursor = SizingCursor(static_cast<LRESULT>(wParam))) ::SetCursor(::LoadCursorW(nullptr, cursor));
      break;
    case WM_NCLBUTTONDOWN:
      // The sizing hit codes are consecutive from HTLEFT to HTBOTTOMRIGHT, so SizingCursor has a
      // cursor for each value let through here.
      if (wParam >= HTLEFT && wParam <= HTBOTTOMRIGHT)
        ::SetCursor(::LoadCursorW(nullptr, SizingCursor(static_cast<LRESULT>(wParam))));
      return CMagDialog::OnNcLButtonDown(wParam, lParam);
    case WM_GETMINMAXINFO:
      reinterpret_cast<MINMAXINFO*>(lParam)->ptMinTrackSize = {350, 235};
      break;
    case WM_DESTROY: {
      const LRESULT result = CMagDialog::WindowProc(message, wParam, lParam);
      for (HBITMAP& image : m_frame) DeleteSkinBitmap(image);
      return result;
    }
    case WM_MEASUREITEM:
      // A list with fixed owner-drawn rows asks for one height for all of them while it is being
      // created, so it is recognised by its id and not by its handle.
      if (wParam == kPlaylistListId) {
        reinterpret_cast<MEASUREITEMSTRUCT*>(lParam)->itemHeight = kPlaylistRowHeight;
        return TRUE;
      }
      break;
    case WM_DRAWITEM:
      if (wParam == kPlaylistListId) {
        m_list.DrawItem(reinterpret_cast<DRAWITEMSTRUCT*>(lParam));
        return TRUE;
      }
      break;
    case kPlaylistFileInfoMessage:
      // The file information and tag editor windows are the main window's to wire.
      return 0;
    default: break;
  }
  return CMagDialog::WindowProc(message, wParam, lParam);
}

// Offers a key to this window's own keys first, then to the main window's accelerators, and last
// to dialog navigation. A hidden window and messages other than keyboard ones go straight to the
// base class.
BOOL COrvalonPlaylistDlg::PreTranslateMessage(MSG* msg) {
  if (!IsWindowVisible() || msg->message < WM_KEYDOWN || msg->message > WM_UNICHAR)
    return CMagDialog::PreTranslateMessage(msg);
  if (msg->message == WM_KEYDOWN) {
    if (msg->wParam == 'A' && ::GetKeyState(VK_CONTROL) < 0) {
      for (int row = 0; row < m_list.GetItemCount(); ++row) m_list.SetSelected(row, true);
      return TRUE;
    }
    if (msg->wParam == VK_RETURN) {
      const std::vector<int> rows = SelectedRows();
      // One selected row is played, and with none the main window gets the full-screen command.
      // With several selected, Enter does nothing but is still swallowed.
      if (rows.size() == 1) {
        PlayRow(rows[0]);
      } else if (rows.empty() && m_host && m_host->MainWindow()) {
        m_host->MainWindow()->SendMessage(WM_COMMAND, kFullScreenCommand);
      }
      return TRUE;
    }
    // Handled ahead of the accelerators, so that a player shortcut on the same key cannot take row
    // movement away from the list.
    if (msg->wParam == VK_PRIOR || msg->wParam == VK_NEXT || msg->wParam == VK_UP || msg->wParam == VK_DOWN)
      if (::IsDialogMessageW(m_hWnd, msg)) return TRUE;
  }
  if (m_host && m_host->Accelerators() && m_host->MainWindow() &&
      ::TranslateAcceleratorW(m_host->MainWindow()->m_hWnd, m_host->Accelerators(), msg))
    return TRUE;
  if (::IsDialogMessageW(m_hWnd, msg)) return TRUE;
  return CMagDialog::PreTranslateMessage(msg);
}

BOOL COrvalonPlaylistDlg::OnCommand(WPARAM wParam, LPARAM lParam) {
  const UINT id = LOWORD(wParam);
  switch (id) {
    case kCmdCloseList:
      // Only empties the list: unlike the menu's delete-all command, it neither asks the host to
      // close the media nor saves the empty list.
      m_playlist.Clear();
      m_list.SendMessage(LVM_DELETEALLITEMS);
      return TRUE;
    case kPlaylistRepaint: Invalidate(); return TRUE;
    case kPlaylistAddButton: ShowListMenu(0); return TRUE;
    case kPlaylistDeleteButton: ShowListMenu(1); return TRUE;
    case kPlaylistMenuButton: ShowListMenu(2); return TRUE;
    case kPlaylistSortButton: ShowSortMenu(); return TRUE;
    case kPlaylistCloseButton:
      // The setting is changed along with the window, so it agrees with what is on the screen.
      if (COrvalonPlayerAppSettings* settings = CurrentAppSettings()) settings->ShowPlayList = false;
      ShowWindow(SW_HIDE);
      return TRUE;
    default: break;
  }
  // The whole range is claimed, so an id in it without a case in OnListCommand is silently
  // consumed and never reaches the base class.
  if (id >= ID_PLAYLIST_ADD_FILES && id <= kPlaylistRefreshNowPlaying) {
    OnListCommand(id);
    return TRUE;
  }
  return CMagDialog::OnCommand(wParam, lParam);
}

void COrvalonPlaylistDlg::OnListCommand(UINT id) {
  switch (id) {
    case ID_PLAYLIST_ADD_FILES:
      if (m_host) m_host->OpenFiles();
      break;
    case ID_PLAYLIST_ADD_FOLDER:
      if (m_host) m_host->OpenFolder();
      break;
    case ID_PLAYLIST_ADD_ADDRESS:
      if (m_host) m_host->OpenUrl();
      break;
    case ID_PLAYLIST_DELETE_SELECTED:
      // While drawing is off, the notification for each deleted row skips the scrollbar and
      // repaint work. Turning drawing on again does not repaint by itself, hence the Invalidate.
      m_list.SetRedraw(FALSE);
      DeleteSelectedRows();
      m_list.SetRedraw(TRUE);
      m_list.Invalidate();
      break;
    case ID_PLAYLIST_DELETE_ALL:
      // The media is closed while the playlist still has its current item; Clear removes that item
      // next.
      if (m_host) m_host->StopOrCloseMedia(false);
      m_playlist.Clear();
      m_list.SendMessage(LVM_DELETEALLITEMS);
      SaveLastPlaylist();
      break;
    case ID_PLAYLIST_SORT_BY_NAME:
    case ID_PLAYLIST_SORT_BY_TYPE:
    case ID_PLAYLIST_SORT_BY_PATH:
      // Relies on the three menu ids being consecutive and in the order of the sort modes: the
      // third gives 2 + 1 = kSortByPath. True makes a repeated choice reverse the direction.
      ApplySort(static_cast<int>(id - ID_PLAYLIST_SORT_BY_NAME) + kSortByName, true);
      RefreshList();
      SaveLastPlaylist();
      break;
    case ID_PLAYLIST_SHUFFLE:
      ApplySort(kSortShuffle, false);
      RefreshList();
      SaveLastPlaylist();
      break;
    case ID_PLAYLIST_LOAD:
      if (m_host) m_host->AddFilesAndPlay();
      break;
    case ID_PLAYLIST_SAVE: SavePlaylistAs(); break;
    case ID_PLAYLIST_AUTO_SAVE:
      if (COrvalonPlayerAppSettings* settings = CurrentAppSettings()) settings->SavePlaylist = !settings->SavePlaylist;
      break;
    case kPlaylistRefreshNowPlaying: RefreshList(); break;
    default: break;
  }
}

// The chosen entry comes back as WM_COMMAND, so it goes through OnCommand like a button. Submenu 2
// holds the auto-save entry, whose check mark is set anew from the settings on each opening.
void COrvalonPlaylistDlg::ShowListMenu(int submenu) {
  HMENU menu = ::LoadMenuW(AfxGetResourceHandle(), MAKEINTRESOURCEW(IDR_PLAYLIST_MENUS));
  if (!menu) return;
  HMENU popup = ::GetSubMenu(menu, submenu);
  if (submenu == 2) {
    const COrvalonPlayerAppSettings* settings = CurrentAppSettings();
    ::CheckMenuItem(popup, ID_PLAYLIST_AUTO_SAVE, settings && settings->SavePlaylist ? MF_CHECKED : MF_UNCHECKED);
  }
  POINT at;
  ::GetCursorPos(&at);
  if (popup) ::TrackPopupMenu(popup, TPM_RIGHTBUTTON, at.x, at.y, 0, m_hWnd, nullptr);
  ::DestroyMenu(menu);
}

void COrvalonPlaylistDlg::ShowSortMenu() {
  HMENU menu = ::LoadMenuW(AfxGetResourceHandle(), MAKEINTRESOURCEW(IDR_PLAYLIST_MENUS));
  if (!menu) return;
  HMENU popup = ::GetSubMenu(menu, 3);
  // Each text names what choosing the item does next.
  struct Entry {
    UINT id;
    BOOL ascending;
    const wchar_t* again;
    const wchar_t* first;
    int mode;
  } entries[3] = {
      {ID_PLAYLIST_SORT_BY_NAME, m_nameAscending, L"역정렬:[파일명]", L"정렬:[파일명]", kSortByName},
      {ID_PLAYLIST_SORT_BY_TYPE, m_typeAscending, L"역정렬:[타입]", L"정렬:[타입]", kSortByType},
      {ID_PLAYLIST_SORT_BY_PATH, m_pathAscending, L"역정렬:[경로,파일명]", L"정렬:[경로,파일명]", kSortByPath},
  };
  for (const Entry& entry : entries) {
    // The check mark shows the mode in force, while the text depends on that mode's own direction
    // flag, so an unchecked entry can also offer the reverse order.
    const UINT checked = m_sortMode == entry.mode ? MF_CHECKED : MF_UNCHECKED;
    ::ModifyMenuW(popup, entry.id, MF_BYCOMMAND | MF_STRING | checked, entry.id,
                  entry.ascending ? entry.again : entry.first);
  }
  POINT at;
  ::GetCursorPos(&at);
  if (popup) ::TrackPopupMenu(popup, TPM_RIGHTBUTTON, at.x, at.y, 0, m_hWnd, nullptr);
  ::DestroyMenu(menu);
}

bool COrvalonPlaylistDlg::RowToolTipText(UINT_PTR id, CString& text) {
  // Undoes the packing of OnToolHitTest: id 3073 becomes 3072, which is row 3, column 0. The 1 is
  // taken off first because it was added last.
  const int row = static_cast<int>((id - 1) >> 10), column = static_cast<int>((id - 1) & 0x3FF);
  if (row >= m_list.GetItemCount() || column == 1) return false;
  text.Empty();
  if (column != 0) return true;
  CPlaylistItem item;
  // A row left from an older order gives no tooltip, rather than one for the wrong item.
  if (!ItemAt(static_cast<ULONG_PTR>(m_list.GetItemData(row)), item, nullptr)) return false;
  text = item.GetLabel(LabelFormat());
  text.Trim();
  if (item.m_type == kItemCaptureDevice) {
    const wchar_t* const names[3] = {L"Video Input %d", L"Video Channel %d", L"Audio Input %d"};
    for (int i = 0; i < 3; ++i) {
      // A negative number means that no such input was chosen. The values 0, -1, 2 add lines for
      // video input 0 and audio input 2 only.
      if (item.m_device[i] < 0) continue;
      CString line;
      line.Format(names[i], item.m_device[i]);
      text += L"\n" + line;
    }
  }
  return true;
}

BOOL COrvalonPlaylistDlg::OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* result) {
  auto* header = reinterpret_cast<NMHDR*>(lParam);
  if (header && (header->code == TTN_NEEDTEXTW || header->code == TTN_NEEDTEXTA)) {
    // Only the list's own requests, which carry its handle.
    auto* request = reinterpret_cast<NMTTDISPINFOW*>(lParam);
    CString text;
    if (!m_list.m_hWnd || request->lParam != reinterpret_cast<LPARAM>(m_list.m_hWnd) ||
        !RowToolTipText(static_cast<UINT_PTR>(wParam), text))
      return CMagDialog::OnNotify(wParam, lParam, result);
    // The tooltip reads the text through a pointer after this function has returned, so the
    // strings have to outlive the call.
    static CString wide;
    static CStringA narrow;
    wide = text;
    if (header->code == TTN_NEEDTEXTW) {
      request->lpszText = const_cast<LPWSTR>(wide.GetString());
    } else {
      narrow = CStringA(text);
      reinterpret_cast<NMTTDISPINFOA*>(lParam)->lpszText = const_cast<LPSTR>(narrow.GetString());
    }
    // A tooltip breaks lines only once it has a maximum width; without one the device lines would
    // run together.
    if (((wParam - 1) & 0x3FF) == 0) ::SendMessageW(header->hwndFrom, TTM_SETMAXTIPWIDTH, 0, 1000);
    *result = 0;
    return TRUE;
  }
  if (!header || header->idFrom != kPlaylistListId) return CMagDialog::OnNotify(wParam, lParam, result);
  switch (header->code) {
    case LVN_ENDLABELEDITW: {
      auto* edit = reinterpret_cast<NMLVDISPINFOW*>(lParam);
      if (edit->item.iItem >= 0 && edit->item.pszText) {
        if (POSITION pos = PositionOfRow(edit->item.iItem)) {
          // The new text goes into the item and not just the row, as rows are drawn from the item.
          // The worker may be filling the same item, hence the lock.
          PlaylistLock lock(m_playlist.LockName());
          m_playlist.GetAt(pos).m_label = edit->item.pszText;
        }
      }
      *result = 0;
      return TRUE;
    }
    case LVN_KEYDOWN: {
      auto* key = reinterpret_cast<NMLVKEYDOWN*>(lParam);
      *result = 0;
      if (key->wVKey != VK_DELETE) return TRUE;
      // Plain Delete only takes the rows off the list; with Shift it also asks to move their files
      // to the recycle bin.
      if (::GetKeyState(VK_SHIFT) < 0) {
        DeleteSelectedRowsToRecycleBin(true);
      } else {
        DeleteSelectedRowsByKey();
      }
      *result = 1;
      return TRUE;
    }
    case NM_DBLCLK: {
      auto* item = reinterpret_cast<NMITEMACTIVATE*>(lParam);
      if (item->iItem >= 0 && item->iSubItem >= 0) PlayRow(item->iItem);
      *result = 0;
      return TRUE;
    }
    case LVN_BEGINDRAG:
      BeginRowDrag(reinterpret_cast<NMLISTVIEW*>(lParam)->iItem);
      *result = 0;
      return TRUE;
    // The skin scrollbar's thumb follows the number of rows.
    case LVN_INSERTITEM:
    case LVN_DELETEITEM:
      // During bulk changes the thumb is left alone, and whoever turned drawing off brings it up
      // to date.
      if (!m_list.IsRedrawOff()) {
        m_list.Scrollbar().UpdateThumb();
        if (header->code == LVN_DELETEITEM) m_list.Invalidate();
      }
      *result = 0;
      return TRUE;
    default: break;
  }
  return CMagDialog::OnNotify(wParam, lParam, result);
}

// When the row gives no position, the current item stays as it was and is the one the host is
// asked to play.
void COrvalonPlaylistDlg::PlayRow(int row) {
  if (POSITION pos = PositionOfRow(row)) m_playlist.SetCurrent(pos);
  m_list.Invalidate();
  if (m_host) m_host->PlayCurrentPlaylistItem(0);
}

void COrvalonPlaylistDlg::OnRowContextMenu(POINT screen) {
  if (!m_list.m_hWnd) return;
  RECT list;
  m_list.GetWindowRect(&list);
  // Clicks on the frame or the buttons open no row menu.
  if (!::PtInRect(&list, screen)) return;
  LVHITTESTINFO hit{};
  hit.pt = screen;
  m_list.ScreenToClient(&hit.pt);
  const int row = static_cast<int>(m_list.SendMessage(LVM_SUBITEMHITTEST, 0, reinterpret_cast<LPARAM>(&hit)));
  if (row < 0 || !(hit.flags & LVHT_ONITEM)) return;
  CPlaylistItem item;
  // File information is offered only when the first name is an existing path. An address, or an
  // entry inside an archive, fails that test and is greyed.
  const bool exists = ItemAt(m_list.GetItemData(row), item, nullptr) && !item.m_fns.IsEmpty() &&
                      PathFileExistsW(item.m_fns.GetHead());
  HMENU menu = ::CreatePopupMenu();
  ::AppendMenuW(menu, MF_STRING, 1, L"재생                 Enter");
  ::AppendMenuW(menu, MF_STRING, 2, L"삭제                 Del");
  ::AppendMenuW(menu, MF_STRING, 3, L"휴지통으로 삭제 Shift+Del");
  ::AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
  ::AppendMenuW(menu, MF_STRING | (exists ? 0 : MF_GRAYED), 4, L"파일 정보          Alt+3");
  // The choice is returned instead of being sent as a command, so the small ids 1 to 4 cannot be
  // mistaken for the window's own. Closing the menu without a choice gives 0.
  const int choice = ::TrackPopupMenu(menu, TPM_RETURNCMD, screen.x, screen.y, 0, m_hWnd, nullptr);
  ::DestroyMenu(menu);
  switch (choice) {
    case 1: PlayRow(row); break;
    case 2: DeleteSelectedRows(); break;
    case 3: DeleteSelectedRowsToRecycleBin(false); break;
    case 4: SendMessage(kPlaylistFileInfoMessage); break;
    default: break;
  }
}

// Rows.

POSITION COrvalonPlaylistDlg::PositionOfRow(int row) const {
  if (row < 0 || row >= GetCount()) return nullptr;
  // With equal counts the row's own item data is taken, which saves a walk through the list;
  // otherwise the row number is counted from the head.
  if (m_list.m_hWnd && m_list.GetItemCount() == GetCount())
    return reinterpret_cast<POSITION>(m_list.GetItemData(row));
  return const_cast<CPlaylist&>(m_playlist).FindIndex(row);
}

bool COrvalonPlaylistDlg::ItemAt(ULONG_PTR data, CPlaylistItem& out, bool* current) {
  // Rows of an older order hold positions that are gone.
  if (m_list.m_hWnd && m_list.GetItemCount() != GetCount()) return false;
  auto pos = reinterpret_cast<POSITION>(data);
  if (!pos) return false;
  PlaylistLock lock(m_playlist.LockName());
  // Checked under the lock, so the order cannot change between this test and GetAt. A position
  // from an older order may point to a removed node.
  if (m_playlist.Generation() != m_rowsGeneration) return false;
  // A copy, so that the caller can go on using the item after the lock is released.
  out = m_playlist.GetAt(pos);
  if (current) *current = pos == m_playlist.GetPos();
  return true;
}

// Rebuilds all rows from the playlist and scrolls back to the row that was at the top, found again
// by its text because its number may have changed.
void COrvalonPlaylistDlg::RefreshList() {
  if (!m_list.m_hWnd) return;
  CString top_text;
  const int top = m_list.GetTopIndex();
  if (m_list.GetItemCount() > 1 && top >= 0) {
    wchar_t text[MAX_PATH] = {};
    LVITEMW item{};
    item.iSubItem = 0;
    item.pszText = text;
    item.cchTextMax = MAX_PATH;
    m_list.SendMessage(LVM_GETITEMTEXTW, static_cast<WPARAM>(top), reinterpret_cast<LPARAM>(&item));
    top_text = text;
  }
  m_list.SetRedraw(FALSE);
  m_list.SendMessage(LVM_DELETEALLITEMS);
  const int format = LabelFormat();
  {
    // Held for the whole rebuild, so that the recorded generation is exactly the one the rows come
    // from.
    PlaylistLock lock(m_playlist.LockName());
    m_rowsGeneration = m_playlist.Generation();
    int row = 0;
    for (POSITION p = m_playlist.GetHeadPosition(); p; ++row) {
      // GetNext moves p on, so the position of this item has to be kept before the call.
      POSITION at = p;
      const CPlaylistItem& entry = m_playlist.GetNext(p);
      const CString label = entry.GetLabel(format);
      LVITEMW item{};
      item.mask = LVIF_TEXT | LVIF_PARAM;
      item.iItem = row;
      item.pszText = const_cast<LPWSTR>(label.GetString());
      item.lParam = reinterpret_cast<LPARAM>(at);
      m_list.SendMessage(LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&item));
      // Queued again at every rebuild, so the worker also looks at items that were added since the
      // last one.
      m_playlist.QueueItemInfo(entry, false);
    }
  }
  if (!top_text.IsEmpty()) {
    LVFINDINFOW find{};
    find.flags = LVFI_STRING;
    find.psz = top_text;
    // The search covers whole texts from the first row, so of several equal labels the first is
    // taken.
    const int row = static_cast<int>(m_list.SendMessage(LVM_FINDITEMW, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(&find)));
    if (row >= 0) {
      m_list.SendMessage(LVM_ENSUREVISIBLE, static_cast<WPARAM>(row), TRUE);
      POINT wanted{}, now{};
      m_list.SendMessage(LVM_GETITEMPOSITION, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&wanted));
      m_list.SendMessage(LVM_GETITEMPOSITION, static_cast<WPARAM>(m_list.GetTopIndex()), reinterpret_cast<LPARAM>(&now));
      // The scroll distance is in pixels: with rows of 21, a wanted row 12 under a top row 8 gives
      // 4 * 21 = 84.
      m_list.SendMessage(LVM_SCROLL, 0, wanted.y - now.y);
    }
  }
  // The insertions above skipped the scrollbar because drawing was off, so it is placed here for
  // the new number of rows.
  LayoutList();
  m_list.SetRedraw(TRUE);
  m_list.Invalidate();
}

void COrvalonPlaylistDlg::RefreshRow(int row) {
  if (!m_list.m_hWnd || row < 0 || row >= m_list.GetItemCount()) return;
  const LPARAM data = m_list.GetItemData(row);
  CPlaylistItem entry;
  // The item is fetched before the row is deleted, so a row that is out of date is left as it
  // stands.
  if (!ItemAt(static_cast<ULONG_PTR>(data), entry, nullptr)) return;
  m_list.SetRedraw(FALSE);
  // The row is deleted and inserted again at the same index with the same item data, which gives
  // it the new label. No state is passed along, so it comes back unselected.
  m_list.SendMessage(LVM_DELETEITEM, static_cast<WPARAM>(row));
  const CString label = entry.GetLabel(LabelFormat());
  LVITEMW item{};
  item.mask = LVIF_TEXT | LVIF_PARAM;
  item.iItem = row;
  item.pszText = const_cast<LPWSTR>(label.GetString());
  item.lParam = data;
  m_list.SendMessage(LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&item));
  m_list.SetRedraw(TRUE);
  m_list.SendMessage(LVM_UPDATE, static_cast<WPARAM>(row));
}

std::vector<int> COrvalonPlaylistDlg::SelectedRows() const {
  std::vector<int> rows;
  if (!m_list.m_hWnd) return rows;
  // Starting from -1 includes row 0. Each call returns the next selected row below, so the result
  // is ascending, and -1 ends it.
  for (int row = -1; (row = static_cast<int>(m_list.SendMessage(LVM_GETNEXTITEM, static_cast<WPARAM>(row), LVNI_SELECTED))) >= 0;)
    rows.push_back(row);
  return rows;
}

// Queries of the main window.

int COrvalonPlaylistDlg::GetCurIndex() const {
  POSITION current = const_cast<CPlaylist&>(m_playlist).GetPos();
  if (!current) return -1;
  // Rows stand in list order while they are of the list's present order and count; otherwise the row
  // is searched by its item data.
  const bool rowsInStep = m_playlist.Generation() == m_rowsGeneration && m_list.GetItemCount() == GetCount();
  if (m_list.m_hWnd && !rowsInStep) return m_list.FindRow(reinterpret_cast<LPARAM>(current));
  // Counts nodes from the head, so the cost grows with the current item's place in the list.
  int row = 0;
  for (POSITION p = m_playlist.GetHeadPosition(); p; m_playlist.GetNext(p), ++row)
    if (p == current) return row;
  return -1;
}

bool COrvalonPlaylistDlg::IsLastItem() {
  POSITION current = m_playlist.GetPos();
  // False for an empty list too, as nothing is current there.
  return current && current == m_playlist.GetTailPosition();
}

bool COrvalonPlaylistDlg::GetCurItem(CPlaylistItem& out) {
  // Taken before the position is read, so the current item cannot be removed between finding and
  // copying it.
  PlaylistLock lock(m_playlist.LockName());
  POSITION current = m_playlist.GetPos();
  if (!current) return false;
  out = m_playlist.GetAt(current);
  return true;
}

bool COrvalonPlaylistDlg::GetCurFileName(CString& name) {
  CPlaylistItem item;
  // Cleared before any test, so a failed call never leaves the caller's old name standing.
  name.Empty();
  if (!GetCurItem(item) || item.m_fns.IsEmpty()) return false;
  name = item.m_fns.GetHead();
  return true;
}

CString COrvalonPlaylistDlg::GetCurFileName() {
  CString name;
  GetCurFileName(name);
  return name;
}

void COrvalonPlaylistDlg::SetCurValid(bool valid) {
  POSITION current = m_playlist.GetPos();
  if (!current) return;
  bool changed;
  {
    PlaylistLock lock(m_playlist.LockName());
    CPlaylistItem& item = m_playlist.GetAt(current);
    // One side speaks of invalid and the other of valid, so equality means a change: an invalid
    // item set to valid compares true with true.
    changed = (item.m_invalid != FALSE) == valid;
    item.m_invalid = valid ? FALSE : TRUE;
  }
  // The row is looked up only after a change, so repeating the same state costs no search and no
  // redraw.
  const int row = changed ? GetCurIndex() : -1;
  if (row >= 0 && m_list.m_hWnd) m_list.SendMessage(LVM_REDRAWITEMS, static_cast<WPARAM>(row), row);
}

void COrvalonPlaylistDlg::SetCurDuration(REFERENCE_TIME duration) {
  POSITION current = m_playlist.GetPos();
  if (!current) return;
  {
    PlaylistLock lock(m_playlist.LockName());
    // A REFERENCE_TIME counts units of 100 ns, ten million to the second, and the division cuts
    // off the fraction: 25000000 gives 2.
    m_playlist.GetAt(current).m_duration = duration / 10000000;
  }
  const int row = GetCurIndex();
  if (row >= 0 && m_list.m_hWnd) m_list.SendMessage(LVM_UPDATE, static_cast<WPARAM>(row));
}

void COrvalonPlaylistDlg::SetCurIndex(int row) {
  m_playlist.SetCurrent(PositionOfRow(row));
  // Two rows can change colour, the former current one and the new one, so the whole list is
  // repainted.
  if (m_list.m_hWnd) m_list.Invalidate();
}
