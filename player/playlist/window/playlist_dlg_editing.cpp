// The playlist window's deleting, row dragging, sorting, navigation and shuffle.
#include <playlist/window/orvalon_playlist_dlg.h>

#include <shellapi.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>

namespace {
// Timer ids are per window: DragTo starts these, DragTimer tells them apart, and no other timer of
// this window may use the same numbers.
constexpr UINT_PTR kScrollUpTimer = 1;
constexpr UINT_PTR kScrollDownTimer = 2;
}  // namespace

// Deleting. Rows go from the highest index down; playback of the current item stops before it goes.

void COrvalonPlaylistDlg::DeleteRows(const std::vector<int>& rows, bool recycle) {
  std::vector<int> order = rows;
  // Removing a row moves those below it up. With rows 2 and 5, taking 2 first would leave the
  // wanted item at 4 and delete the former row 6 instead. The rows must also be distinct: a
  // repeated 3 would take the item that moved up into its place.
  std::sort(order.rbegin(), order.rend());
  for (int row : order) {
    POSITION pos = PositionOfRow(row);
    if (!pos) continue;
    CString files;
    if (recycle) {
      // The names are copied out now because the item is gone after Remove. The lock covers only
      // this reading and is released before playback is stopped.
      PlaylistLock lock(m_playlist.LockName());
      const CPlaylistItem& item = m_playlist.GetAt(pos);
      for (POSITION f = item.m_fns.GetHeadPosition(); f;) files += L"\n" + item.m_fns.GetNext(f);
      files.Trim();
    }
    // Must be compared before Remove, while pos still names an item of the list.
    if (pos == m_playlist.GetPos() && m_host) m_host->StopOrCloseMedia(false);
    m_playlist.Remove(pos);
    if (m_list.m_hWnd) m_list.SendMessage(LVM_DELETEITEM, static_cast<WPARAM>(row));
    if (recycle && !files.IsEmpty()) MoveFilesToRecycleBin(m_hWnd, files);
  }
}

void COrvalonPlaylistDlg::DeleteSelectedRows() {
  const std::vector<int> rows = SelectedRows();
  if (!rows.empty()) DeleteRows(rows, false);
  SaveLastPlaylist();
}

void COrvalonPlaylistDlg::DeleteSelectedRowsByKey() {
  const std::vector<int> rows = SelectedRows();
  if (rows.empty()) return;
  // Drawing stays off until the new selection and layout are in place, so the steps between are
  // not painted one by one.
  m_list.SetRedraw(FALSE);
  DeleteRows(rows, false);
  const int count = m_list.GetItemCount();
  for (int row = 0; row < count; ++row) m_list.SetSelected(row, false);
  // Selects what moved up into the topmost deleted place. Deleting 3 and 7 of ten rows leaves
  // eight and selects row 3, the former row 4; deleting 8 and 9 selects row 7, the new last one.
  // With no rows left nothing is selected.
  const int lowest = *std::min_element(rows.begin(), rows.end());
  const int next = std::min(lowest, count - 1);
  if (count > 0) m_list.SetSelected(next < 1 ? 0 : next, true);
  LayoutList();
  m_list.SetRedraw(TRUE);
  m_list.Invalidate();
}

void COrvalonPlaylistDlg::DeleteSelectedRowsToRecycleBin(bool byKey) {
  const std::vector<int> rows = SelectedRows();
  if (rows.empty()) return;
  if (::MessageBoxW(m_hWnd, L"해당 파일을 휴지통에 버리시겠습니까?", L"오르발론 플레이어", MB_OKCANCEL | MB_ICONINFORMATION) !=
      IDOK)
    return;
  // byKey changes only the drawing around the deletion, not what is deleted.
  if (byKey) m_list.SetRedraw(FALSE);
  DeleteRows(rows, true);
  if (byKey) {
    m_list.SetRedraw(TRUE);
    m_list.Invalidate();
  }
}

int COrvalonPlaylistDlg::MoveFilesToRecycleBin(HWND owner, const CString& text) {
  // A double-zero-ended list of any length: a long path is not cut at the old 260-character buffer.
  std::wstring source(text.GetString(), static_cast<size_t>(text.GetLength()));
  source.append(2, L'\0');
  SHFILEOPSTRUCTW operation{};
  operation.hwnd = owner;
  operation.wFunc = FO_DELETE;
  operation.pFrom = source.c_str();
  // FOF_ALLOWUNDO is what sends the files to the recycle bin; without it they would be deleted for
  // good. The shell's own question is turned off because DeleteSelectedRowsToRecycleBin has
  // already asked.
  operation.fFlags = FOF_ALLOWUNDO | FOF_NOCONFIRMATION;
  const int result = SHFileOperationW(&operation);
  // Gives 0 on success and -1 for a failure that also reports an abort; any other failure keeps
  // the shell's code.
  return result != 0 && operation.fAnyOperationsAborted ? -1 : result;
}

// Row dragging: the dragged item trades places with the row under the pointer.

void COrvalonPlaylistDlg::BeginRowDrag(int row) {
  m_dragRow = row;
  m_dragging = TRUE;
  // With the capture, mouse moves keep arriving when the pointer leaves the window, which
  // scrolling past the list's edges depends on.
  SetCapture();
}

// p must be in the list's client coordinates: it goes to the list's hit test and is compared with
// the list's edges.
void COrvalonPlaylistDlg::DragTo(POINT p) {
  if (!m_dragging) return;
  LVHITTESTINFO hit{};
  hit.pt = p;
  const int row = static_cast<int>(m_list.SendMessage(LVM_HITTEST, 0, reinterpret_cast<LPARAM>(&hit)));
  const int count = m_list.GetItemCount();
  if (row < 0) {
    RECT client;
    m_list.GetClientRect(&client);
    // A timer runs only while the pointer is past an edge and rows remain hidden on that side.
    // Setting it again on a further move restarts the same timer and does not add a second.
    if (p.y < 0 && m_list.GetTopIndex() != 0) {
      SetTimer(kScrollUpTimer, 100);
    } else {
      KillTimer(kScrollUpTimer);
    }
    if (p.y > client.bottom && count != m_list.GetLastVisibleIndex() + 1) {
      SetTimer(kScrollDownTimer, 100);
    } else {
      KillTimer(kScrollDownTimer);
    }
    return;
  }
  // m_dragRow follows the dragged item: after a swap of 2 and 3 it becomes 3. Left at 2, it would
  // make the next move drag the other item.
  if (row < count && SwapRows(m_dragRow, row)) m_dragRow = row;
}

// Moves the dragged item one row past the visible page on each tick. Any id but kScrollUpTimer
// counts as down, so the window's other timers must not be passed here.
void COrvalonPlaylistDlg::DragTimer(UINT_PTR id) {
  if (!m_dragging) return;
  const int top = m_list.GetTopIndex(), page = m_list.GetCountPerPage();
  m_list.Invalidate();
  if (id == kScrollUpTimer) {
    m_list.SendMessage(LVM_ENSUREVISIBLE, static_cast<WPARAM>(top - 1), FALSE);
    // SwapRows clamps its target, so the kept row is clamped the same way: with top at 0 the
    // target -1 means row 0 in both.
    if (SwapRows(m_dragRow, top - 1)) m_dragRow = std::max(top - 1, 0);
    if (m_list.GetTopIndex() == 0) KillTimer(kScrollUpTimer);
  } else {
    // The first row below a full page: top 5 with 10 rows per page shows 5 to 14 and gives 15. If
    // 14 is the last row, both the swap and the kept row stop there.
    const int row = top + page;
    m_list.SendMessage(LVM_ENSUREVISIBLE, static_cast<WPARAM>(row), FALSE);
    if (SwapRows(m_dragRow, row)) m_dragRow = std::min(row, m_list.GetItemCount() - 1);
    if (m_list.GetItemCount() == m_list.GetLastVisibleIndex() + 1) KillTimer(kScrollDownTimer);
  }
  m_list.UpdateWindow();
}

void COrvalonPlaylistDlg::EndRowDrag() {
  // Without a drag nothing is released, so a capture taken for another purpose is left alone.
  if (!m_dragging) return;
  ReleaseCapture();
  m_dragging = FALSE;
  KillTimer(kScrollUpTimer);
  KillTimer(kScrollDownTimer);
}

bool COrvalonPlaylistDlg::SwapRows(int from, int to) {
  const int count = GetCount();
  if (count == 0) return false;
  // The target is clamped, but a source outside the list is refused. False means that nothing
  // moved, and the callers then keep their m_dragRow.
  to = std::max(0, std::min(to, count - 1));
  if (from == to || from < 0 || from >= count) return false;
  // The playlist goes first: if it refuses the swap, the rows are not touched and both still
  // agree.
  if (!m_playlist.SwapItemsAt(from, to)) return false;
  if (m_list.m_hWnd) {
    m_list.SetRedraw(FALSE);
    // The items traded places, so each row keeps its position and shows the other item; the states
    // follow the items.
    const UINT mask = LVIS_FOCUSED | LVIS_SELECTED | LVIS_DROPHILITED;
    const UINT from_state = static_cast<UINT>(m_list.SendMessage(LVM_GETITEMSTATE, static_cast<WPARAM>(from), mask));
    const UINT to_state = static_cast<UINT>(m_list.SendMessage(LVM_GETITEMSTATE, static_cast<WPARAM>(to), mask));
    wchar_t from_text[MAX_PATH] = {}, to_text[MAX_PATH] = {};
    LVITEMW text{};
    text.cchTextMax = MAX_PATH;
    text.pszText = from_text;
    m_list.SendMessage(LVM_GETITEMTEXTW, static_cast<WPARAM>(from), reinterpret_cast<LPARAM>(&text));
    text.pszText = to_text;
    m_list.SendMessage(LVM_GETITEMTEXTW, static_cast<WPARAM>(to), reinterpret_cast<LPARAM>(&text));
    auto write = [&](int row, wchar_t* label, UINT state) {
      LVITEMW item{};
      item.iItem = row;
      item.mask = LVIF_TEXT | LVIF_STATE;
      item.pszText = label;
      // With the same three bits in stateMask, a bit missing from state is cleared in the row,
      // while its other states stay as they are.
      item.stateMask = mask;
      item.state = state;
      m_list.SendMessage(LVM_SETITEMW, 0, reinterpret_cast<LPARAM>(&item));
    };
    write(from, to_text, to_state);
    write(to, from_text, from_state);
    LayoutList();
    m_list.SetRedraw(TRUE);
    m_list.Invalidate();
  }
  return true;
}

// Sorting.

bool COrvalonPlaylistDlg::SortAscending(int mode) const {
  switch (mode) {
    case kSortByName: return m_nameAscending != FALSE;
    case kSortByType: return m_typeAscending != FALSE;
    case kSortByPath: return m_pathAscending != FALSE;
    // No order and shuffle have no direction.
    default: return false;
  }
}

// Reorders only the playlist; the caller has to refresh the rows. An unknown mode changes nothing.
void COrvalonPlaylistDlg::ApplySort(int mode, bool toggle) {
  auto only = [&](BOOL& kept) {
    // The value is taken before the reset, because kept is one of the three flags being cleared.
    // As the other two end up false, toggling to a new key starts ascending, and toggling the same
    // key again gives descending.
    const BOOL value = toggle ? !kept : kept;
    m_nameAscending = m_typeAscending = m_pathAscending = FALSE;
    kept = value;
    return value != FALSE;
  };
  switch (mode) {
    case kSortNone:
      m_sortMode = kSortNone;
      m_nameAscending = m_typeAscending = m_pathAscending = FALSE;
      break;
    case kSortByName:
      m_sortMode = mode;
      m_playlist.SortByLabel(only(m_nameAscending));
      break;
    case kSortByType:
      m_sortMode = mode;
      m_playlist.SortByType(only(m_typeAscending));
      break;
    case kSortByPath:
      m_sortMode = mode;
      m_playlist.SortByPath(only(m_pathAscending));
      break;
    case kSortShuffle:
      // A shuffle is done once and not kept as the mode; otherwise the re-sort in AfterAdding
      // would shuffle again with each added item.
      m_sortMode = kSortNone;
      m_nameAscending = m_typeAscending = m_pathAscending = FALSE;
      m_playlist.Shuffle();
      break;
    default: break;
  }
}

// Navigation.

void COrvalonPlaylistDlg::MakeCurrent(POSITION pos) {
  m_playlist.SetCurrent(pos);
  // A wrap that re-shuffled the list made its positions anew.
  if (m_list.m_hWnd && m_playlist.Generation() != m_rowsGeneration) RefreshList();
  EnsureCurrentVisible();
  if (m_list.m_hWnd) m_list.Invalidate();
}

// Steps at least once, passes over items marked invalid, and stops on a valid one or back at the
// start. With A as start, B invalid and C valid, it ends on C. The start is judged last, and where
// the walk ends becomes current even when the result is false.
bool COrvalonPlaylistDlg::Walk(POSITION start, Step step) {
  if (!start || m_playlist.IsEmpty()) return false;
  const int start_id = m_playlist.GetAt(start).m_id;
  POSITION pos = start;
  bool valid = false;
  for (;;) {
    const LONG generation = m_playlist.Generation();
    const CPlaylistItem& item = step == Step::kNext ? m_playlist.GetNextWrap(pos) : m_playlist.GetPrevWrap(pos);
    // A re-shuffle on the wrap: the start is found again by its id.
    if (m_playlist.Generation() != generation) start = m_playlist.FindById(start_id);
    valid = !item.m_invalid;
    if (valid || pos == start) break;
  }
  MakeCurrent(pos);
  return valid;
}

// With no current item the start is null, and Walk returns false without moving.
bool COrvalonPlaylistDlg::SelectNext() { return Walk(m_playlist.GetPos(), Step::kNext); }
bool COrvalonPlaylistDlg::SelectPrev() { return Walk(m_playlist.GetPos(), Step::kPrev); }
// Starts at the tail so that the first step wraps to the head, and an invalid head is passed over
// like any other item. SelectLast mirrors this.
bool COrvalonPlaylistDlg::SelectFirst() { return Walk(m_playlist.GetTailPosition(), Step::kNext); }
bool COrvalonPlaylistDlg::SelectLast() { return Walk(m_playlist.GetHeadPosition(), Step::kPrev); }

bool COrvalonPlaylistDlg::SelectByFileName(const CString& name) {
  for (POSITION p = m_playlist.GetHeadPosition(); p;) {
    // GetNext moves p on, so the position of the item being compared is kept here.
    POSITION at = p;
    const CPlaylistItem& item = m_playlist.GetNext(p);
    // Only an item's first file counts, without regard to case, and among duplicates the earliest
    // wins. Unlike Walk, this does not pass over invalid items.
    if (!item.m_fns.IsEmpty() && item.m_fns.GetHead().CompareNoCase(name) == 0) {
      MakeCurrent(at);
      return true;
    }
  }
  return false;
}

void COrvalonPlaylistDlg::EnsureCurrentVisible() {
  if (!m_list.m_hWnd) return;
  const int row = GetCurIndex();
  if (row < 0) return;
  m_list.Invalidate();
  m_list.SendMessage(LVM_ENSUREVISIBLE, static_cast<WPARAM>(row), TRUE);
  m_list.UpdateWindow();
}

void COrvalonPlaylistDlg::RestartShuffleHistory() {
  m_shuffleHistory.clear();
  // The current row counts as already chosen, so SelectRandom does not draw it again in this
  // round.
  m_shuffleHistory.push_back(GetCurIndex());
}

bool COrvalonPlaylistDlg::SelectRandom(bool clearHistory) {
  const int n = GetCount();
  // Once as many rows are remembered as the list has, the round is over and a new one begins. The
  // count is kept from going negative because the unsigned cast would make it huge.
  if (clearHistory || m_shuffleHistory.size() >= static_cast<size_t>(std::max(n, 0))) m_shuffleHistory.clear();
  if (n <= 0) return false;
  // Rows removed since they were chosen leave entries that are no rows now: with every remaining row
  // already chosen the draw would never end, so the history starts again.
  auto chosen = [&](int row) { return std::find(m_shuffleHistory.begin(), m_shuffleHistory.end(), row) != m_shuffleHistory.end(); };
  bool open = false;
  for (int row = 0; row < n && !open; ++row) open = !chosen(row);
  if (!open) m_shuffleHistory.clear();
  srand(static_cast<unsigned>(time(nullptr)));
  // Draws until a row comes up that is not in the history, so at least one such row must exist.
  // The last rows of a round take the most tries: with 99 of 100 chosen, about a hundred on
  // average.
  int r = rand() % n;
  while (chosen(r)) r = rand() % n;
  m_shuffleHistory.push_back(r);
  MakeCurrent(PositionOfRow(r));
  return true;
}
