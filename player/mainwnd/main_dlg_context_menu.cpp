// The context menu (popup 0 of menu 138): shown at the cursor, re-labelled and enabled each time it
// opens, with the popups built from the running graph attached in place of their placeholder items.
#include <mainwnd/player_main_dlg.h>

#include <app/settings/player_settings.h>
#include <dsutil/ds_util.h>
#include <mainwnd/media_entry_texts.h>
#include <uuids.h>

#include <utility>

namespace {

constexpr UINT kContextMenuId = 138;
// Counted in characters: a name of 42 stays whole, while one of 43 is cut to its first 40 plus
// three dots.
constexpr size_t kFilterNameLimit = 42;

// Item texts that the resource library's string table translates.
const std::pair<const wchar_t*, UINT> kLocalisedTexts[] = {
    {L"탐색", 123},        {L"CD ROM 열기", 122}, {L"필터 정보 보기", 121}, {L"오디오", 120},
    {L"자막 설정", 119},   {L"오디오 언어", 118}, {L"자막 언어", 117},      {L"비디오 각도", 116},
    {L"DVD 이동", 115},    {L"즐겨 찾기 설정", 114}, {L"영상 설정", 124},   {L"팬/스캔 설정", 127},
    {L"원본 비율 유지", 136}, {L"창 크기 조절", 141}, {L"오디오 선택", 143}, {L"언어 선택", 148},
};

// Greyed or enabled whenever PrepareMenu runs; the names in the next table are only handled when a
// popup opens, not for the message about the whole menu.
const wchar_t* const kVideoPopups[] = {L"영상 설정", L"팬/스캔 설정", L"자동 선택", L"창 크기 조절"};
const wchar_t* const kVideoPopupsOnOpen[] = {L"화면비율 자동선택", L"4 : 3 (일반 TV)", L"2.35 : 1 (시네마스코프)",
                                             L"1.85 : 1 (Wide TV)", L"16 : 9 (HDTV)", L"자막", L"화면 비율 설정"};

// Filters that get no item: the null text renderer, the subtitle overlay and the default renderer's helper.
const GUID kHiddenFilters[] = {
    {0x655D7613, 0xC26C, 0x4A25, {0xBB, 0xBD, 0x3C, 0x9C, 0x51, 0x61, 0x22, 0xCC}},
    {0xF1D0AFB7, 0xDE5F, 0x4171, {0xBA, 0x29, 0xAF, 0x4E, 0x16, 0x02, 0x59, 0xD2}},
    {0x48025243, 0x2D39, 0x11CE, {0x87, 0x5D, 0x00, 0x60, 0x8C, 0xB7, 0x80, 0x66}},
};
// Looked up first by BuildAudioSwitcherMenu; the other switcher is asked only when this one is not
// in the graph or offers no stream selection.
const GUID kAudioSwitcher = {0x18C16B08, 0x6497, 0x420E, {0xAD, 0x14, 0x22, 0xD2, 0x1C, 0x2C, 0xEA, 0xB7}};
const GUID kOtherSwitcher = {0xD3CD7858, 0x971A, 0x4838, {0xAC, 0xEC, 0x40, 0xCA, 0x5D, 0x52, 0x9D, 0xC8}};
// Tried in this order; the first one found in the graph with stream selection supplies the
// streams.
const GUID kSplitters[] = {
    {0xF07E245F, 0x5A1F, 0x4D1E, {0x8B, 0xFF, 0xDC, 0x31, 0xD8, 0x4A, 0x55, 0xAB}},
    {0x55DA30FC, 0xF16B, 0x49FC, {0xBA, 0xA5, 0xAE, 0x59, 0xFC, 0x65, 0xF8, 0x2D}},
};
// Parts of names, not whole names: the last entry greys every filter whose name holds a drive
// path, such as C:\film.avi.
const wchar_t* const kGrayedFilterNames[] = {L"OrvalonPlayer Audio Decoder", L"OrvalonPlayer Video Decoder",
                                             L"OrvalonPlayer Audio Processor", L"OrvaAC3Filter",
                                             L"Orva OggVorbis Decoder", L":\\"};

CString ItemText(HMENU menu, int position) {
  // Zeroed first, so a failed read gives an empty text. Longer texts are cut at 511 characters.
  wchar_t text[512] = {};
  ::GetMenuStringW(menu, position, text, 512, MF_BYPOSITION);
  return text;
}

void SetItemText(HMENU menu, int position, const CString& text) {
  MENUITEMINFOW info{};
  info.cbSize = sizeof(info);
  // Only the text is replaced; the item's id, state and popup stay as they are. The cast is needed
  // because the structure is also used for reading, but setting does not write through the
  // pointer.
  info.fMask = MIIM_STRING;
  info.dwTypeData = const_cast<wchar_t*>(text.GetString());
  ::SetMenuItemInfoW(menu, position, TRUE, &info);
}

void AttachPopup(HMENU menu, int position, HMENU popup) {
  MENUITEMINFOW info{};
  info.cbSize = sizeof(info);
  info.fMask = MIIM_SUBMENU;
  info.hSubMenu = popup;
  ::SetMenuItemInfoW(menu, position, TRUE, &info);
  // A popup without items greys its parent item, so a builder that has nothing to offer only needs
  // to leave its menu empty.
  const bool empty = !popup || ::GetMenuItemCount(popup) <= 0;
  ::EnableMenuItem(menu, position, MF_BYPOSITION | (empty ? MF_GRAYED : MF_ENABLED));
}

void Enable(HMENU menu, int position, bool on) {
  ::EnableMenuItem(menu, position, MF_BYPOSITION | (on ? MF_ENABLED : MF_GRAYED));
}

// Empties a member popup, or makes it on its first use.
HMENU Emptied(CMenu& popup) {
  // The handle can be dead although the member still holds it, since destroying a menu also
  // destroys the popups attached to it. It is then cleared so that a new popup can be made. Items
  // are removed rather than deleted, which leaves their own submenus alive for whoever keeps track
  // of them.
  if (!popup.m_hMenu || !::IsMenu(popup.m_hMenu)) {
    popup.m_hMenu = nullptr;
    popup.CreatePopupMenu();
  }
  while (popup.GetMenuItemCount() > 0) popup.RemoveMenu(0, MF_BYPOSITION);
  return popup;
}

CString Doubled(CString text) {
  // A single ampersand in a menu text would vanish and underline the next character: R&B has to be
  // passed as R&&B to be shown as R&B.
  text.Replace(L"&", L"&&");
  return text;
}

bool IsHiddenFilter(const CLSID& clsid) {
  for (const GUID& hidden : kHiddenFilters)
    if (clsid == hidden) return true;
  return false;
}

CLSID FilterClass(IBaseFilter* filter) {
  // The class id stays GUID_NULL when the filter fails to report one, so the comparisons made with
  // it simply do not match.
  CLSID clsid = GUID_NULL;
  filter->GetClassID(&clsid);
  return clsid;
}

IPin* FirstInputPin(IBaseFilter* filter) {
  CComPtr<IEnumPins> pins;
  if (FAILED(filter->EnumPins(&pins))) return nullptr;
  for (CComPtr<IPin> pin; pins->Next(1, &pin, nullptr) == S_OK; pin.Release()) {
    PIN_DIRECTION direction;
    // Detach hands the reference over to the caller, who must release it; null means that the
    // filter has no input pin or did not list its pins.
    if (SUCCEEDED(pin->QueryDirection(&direction)) && direction == PINDIR_INPUT) return pin.Detach();
  }
  return nullptr;
}

// The AVI decompressor's and ACM wrapper's item names carry their input format.
CString FilterItemName(IBaseFilter* filter) {
  CString name = GetFilterName(filter);
  if (static_cast<size_t>(name.GetLength()) > kFilterNameLimit) name = name.Left(40) + L"...";
  const CLSID clsid = FilterClass(filter);
  if (clsid != CLSID_AVIDec && clsid != CLSID_ACMWrapper) return name;
  CComPtr<IPin> input;
  // Stored directly in the smart pointer's member because FirstInputPin already returned an owned
  // reference; an assignment would add a second one that nobody releases.
  input.p = FirstInputPin(filter);
  AM_MEDIA_TYPE type{};
  // An unconnected pin has no media type, and the name is then returned without a suffix.
  if (!input || FAILED(input->ConnectionMediaType(&type))) return name;
  CString suffix;
  if (clsid == CLSID_AVIDec && type.formattype == FORMAT_VideoInfo && type.cbFormat >= sizeof(VIDEOINFOHEADER)) {
    // Values 0 to 3 are the bitmap compression constants and index the table. Larger ones are
    // four-character codes with the first character in the lowest byte: 0x34363248 gives H, 2, 6,
    // 4 and the suffix (H264). The format size was checked before this cast.
    const DWORD c = reinterpret_cast<VIDEOINFOHEADER*>(type.pbFormat)->bmiHeader.biCompression;
    const wchar_t* known[] = {L" (RGB)", L" (RLE8)", L" (RLE4)", L" (BITF)"};
    if (c < 4) suffix = known[c];
    else suffix.Format(L" (%c%c%c%c)", c & 0xFF, c >> 8 & 0xFF, c >> 16 & 0xFF, c >> 24 & 0xFF);
  } else if (clsid == CLSID_ACMWrapper && type.formattype == FORMAT_WaveFormatEx && type.cbFormat >= sizeof(WAVEFORMATEX)) {
    suffix.Format(L" (0x%04x)", reinterpret_cast<WAVEFORMATEX*>(type.pbFormat)->wFormatTag);
  }
  // ConnectionMediaType fills in a copy whose format block and object belong to the caller, so
  // both are given back once the suffix has been made.
  if (type.pbFormat) ::CoTaskMemFree(type.pbFormat);
  if (type.pUnk) type.pUnk->Release();
  return name + suffix;
}

// True when the object names at least one property page. The array of page ids is allocated for
// the caller and is freed here on the successful path.
bool HasPages(IUnknown* object) {
  CComQIPtr<ISpecifyPropertyPages> pages(object);
  CAUUID ids{};
  if (!pages || FAILED(pages->GetPages(&ids))) return false;
  const bool any = ids.cElems > 0;
  ::CoTaskMemFree(ids.pElems);
  return any;
}

// Streams of one stream-select interface appended to `popup` with ids from `nextId`: a separator where
// the group changes (not before the popup's first item), unnamed streams numbered.
void AppendStreams(HMENU popup, IAMStreamSelect* select, UINT& nextId,
                   std::vector<CComPtr<IAMStreamSelect>>& streams) {
  DWORD count = 0;
  if (FAILED(select->Count(&count))) return;
  DWORD previous_group = 0;
  // The ids run from 33100 to 33199 across all filters of one menu, because nextId is passed by
  // reference and goes on where the previous filter stopped.
  for (DWORD i = 0; i < count && nextId <= 33199; ++i) {
    DWORD flags = 0, group = 0;
    WCHAR* name = nullptr;
    if (FAILED(select->Info(i, nullptr, &flags, nullptr, &group, &name, nullptr, nullptr))) continue;
    CString text = name ? name : L"";
    if (name) ::CoTaskMemFree(name);
    // The number is the stream's place in its filter counted from 1, held at 999 at most.
    if (text.IsEmpty()) text.Format(L"%s %d", L"알수 없는 스트림", static_cast<int>(std::min<DWORD>(i + 1, 999)));
    if (i > 0 && group != previous_group && ::GetMenuItemCount(popup) > 0) ::AppendMenuW(popup, MF_SEPARATOR, 0, nullptr);
    previous_group = group;
    // One entry is stored for each item, so the entry at id - 33100 is the interface behind that
    // item. StreamOfItem depends on this pairing; the push and the id's increment must stay
    // together.
    streams.emplace_back(select);
    ::AppendMenuW(popup, MF_STRING, nextId++, Doubled(text));
  }
}

CString LanguageName(LCID lcid, int limit) {
  // A zero language id or a failed lookup gives an empty string, which the callers replace with
  // their own text for an unknown language.
  std::vector<wchar_t> text(limit + 1, 0);
  if (lcid && ::GetLocaleInfoW(lcid, LOCALE_SLANGUAGE, text.data(), limit)) return text.data();
  return CString();
}

}  // namespace

void CPlayerMainDlg::InitCommandsAndMenus() {
  context_menu_.LoadMenu(kContextMenuId);
  ::DragAcceptFiles(m_hWnd, TRUE);
}

// Works by running the builders again: while no media is loaded, those that read the graph stop
// right after emptying their menus, and the filter builder also drops its references to filters,
// pins and stream selectors. The bookmark menu does not depend on the load state and is filled
// anew.
void CPlayerMainDlg::EmptyGraphMenus() {
  BuildFilterMenu();
  BuildStreamMenu();
  BuildAudioSwitcherMenu();
  BuildAudioLanguageMenu();
  BuildSubtitleLanguageMenu();
  BuildAngleMenu();
  BuildDvdNavigationMenu();
  BuildBookmarkMenu();
}

bool CPlayerMainDlg::StreamOfItem(UINT id, CComPtr<IAMStreamSelect>& select, long& index) const {
  const size_t i = id - 33100;
  if (id < 33100 || i >= stream_selects_.size()) return false;
  // Walks back to the first entry of the same interface to turn the place in the list into an
  // index within that filter. With two streams of one filter followed by three of another, id
  // 33103 gives i = 3, first = 2 and index 1.
  size_t first = i;
  while (first > 0 && stream_selects_[first - 1] == stream_selects_[i]) --first;
  select = stream_selects_[i];
  index = static_cast<long>(i - first);
  return true;
}

void CPlayerMainDlg::OnContextMenu(CWnd*, CPoint) { ShowPopupAtCursor(ContextMenu()); }

bool CPlayerMainDlg::ShowPopupAtCursor(HMENU menu) {
  if (!menu) return false;
  // Timer 4 is stopped before the menu opens and is not started again here.
  KillTimer(4);
  POINT at;
  ::GetCursorPos(&at);
  ::TrackPopupMenu(menu, TPM_RIGHTBUTTON, at.x + 1, at.y + 1, 0, m_hWnd, nullptr);
  // TrackPopupMenu returns only after the menu has closed, so the layout and the repaint from here
  // on restore what the menu covered.
  LayoutChildren();
  if (m_graph->pCAP) {
    m_graph->pCAP->PaintFrame(true);
    m_graph->pCAP->InvalidateSubtitles();
  }
  return true;
}

LRESULT CPlayerMainDlg::OnInitMenuMessage(WPARAM wParam, LPARAM) {
  PrepareMenu(reinterpret_cast<HMENU>(wParam), false);
  return 0;
}

LRESULT CPlayerMainDlg::OnInitMenuPopupMessage(WPARAM wParam, LPARAM lParam) {
  PrepareMenu(reinterpret_cast<HMENU>(wParam), true);
  // The high word is set for the window's system menu, which needs no update of the player's
  // items. PrepareMenu runs first, so the rebuilt popups are already attached when the states are
  // set.
  if (!HIWORD(lParam)) UpdateMenuStates(ContextMenu());
  return 0;
}

// Goes over the items twice: first to translate, enable and attach popups, then to cut off the
// shortcut texts. Popups are recognised by their text, so a graph menu is built only when the menu
// that holds its item is about to open.
void CPlayerMainDlg::PrepareMenu(HMENU menu, bool popup) {
  if (!menu) return;
  const bool loaded = GetLoadState() == kMediaLoaded;
  const bool video = loaded && !IsAudioOnly();
  const int count = ::GetMenuItemCount(menu);
  for (int i = 0; i < count; ++i) {
    CString text = ItemText(menu, i);
    // The access key marker would make the comparisons below fail.
    text.Remove(L'&');
    for (const auto& localised : kLocalisedTexts)
      if (text == localised.first) {
        CString loaded_text;
        // Without a string in the resources the item keeps the text it has.
        if (loaded_text.LoadString(localised.second) && !loaded_text.IsEmpty()) {
          text = loaded_text;
          SetItemText(menu, i, text);
        }
      }
    if (text == L"탐색") Enable(menu, i, loaded);
    for (const wchar_t* name : kVideoPopups)
      if (text == name) Enable(menu, i, video);
    if (popup)
      for (const wchar_t* name : kVideoPopupsOnOpen)
        if (text == name) Enable(menu, i, video);
    // Stays null for an item without a built popup. In the chain below the comma runs the builder
    // before the menu's address is taken, so the popup is filled by the time AttachPopup counts
    // its items.
    CMenu* built = nullptr;
    if (text == L"CD ROM 열기") BuildDriveMenu(), built = &drive_menu_;
    else if (text == L"필터 정보 보기") BuildFilterMenu(), built = &filter_menu_;
    else if (text == L"오디오") BuildAudioSwitcherMenu(), built = &switcher_menu_;
    else if (text == L"오디오 선택") BuildStreamMenu(), built = &stream_menu_;
    else if (text == L"오디오 언어") BuildAudioLanguageMenu(), built = &audio_language_menu_;
    else if (text == L"자막 언어") BuildSubtitleLanguageMenu(), built = &subtitle_language_menu_;
    else if (text == L"비디오 각도") BuildAngleMenu(), built = &angle_menu_;
    else if (text == L"DVD 이동") BuildDvdNavigationMenu(), built = &dvd_menu_;
    else if (text == L"즐겨 찾기 설정") BuildBookmarkMenu(), built = &bookmark_menu_;
    if (built) AttachPopup(menu, i, *built);
    // Matched by its beginning: the item's text carries its key after a tab.
    if (!built && text.Find(L"언어 선택") == 0) {
      BuildSubtitleLanguagePopup(false);
      AttachPopup(menu, i, subtitle_language_popup_);
    }
  }
  for (int i = 0; i < count; ++i) {
    const UINT id = ::GetMenuItemID(menu, i);
    // Skips separators (0), items that open a popup (-1), and the title, chapter and bookmark
    // items, whose texts are made at run time.
    if (id == 0 || id == static_cast<UINT>(-1) || (id >= 33400 && id <= 33499) || (id >= 33800 && id <= 33899)) continue;
    const CString text = ItemText(menu, i);
    const int tab = text.Find(L'\t');
    // Keeps what stands before the tab: a text of Open, a tab and Ctrl+O becomes Open. A tab in
    // the very first place is left alone.
    if (tab > 0) SetItemText(menu, i, text.Left(tab));
  }
}

void CPlayerMainDlg::BuildDriveMenu() {
  HMENU popup = Emptied(drive_menu_);
  // While media is loading the popup stays empty, and so its parent item is greyed.
  if (GetLoadState() == kMediaLoading) return;
  // The letter itself is part of the item's id: D is 68, which gives 35035 + 68 = 35103. OpenDrive
  // subtracts the same base, so the two must change together.
  for (wchar_t letter = L'C'; letter <= L'Z'; ++letter) {
    CString root;
    root.Format(L"%c:\\", letter);
    if (::GetDriveTypeW(root) != DRIVE_CDROM) continue;
    CString label = GetDriveVolumeLabel(letter);
    if (label.IsEmpty()) label = L"CD-ROM 드라이브";
    CString text;
    text.Format(L"%s (%c:)", label.GetString(), letter);
    ::AppendMenuW(popup, MF_STRING, 35035 + letter, text);
  }
}

// Fills property_objects_ with each filter followed by those of its pins that have property pages,
// and gives out ids so that id - 33000 is the place in that list. ShowFilterProperties relies on
// this.
void CPlayerMainDlg::BuildFilterMenu() {
  HMENU popup = Emptied(filter_menu_);
  // The submenus made by the last run are destroyed only after Emptied has taken them out of the
  // menu; Emptied itself does not destroy them, so they would pile up without this list.
  for (HMENU built : built_popups_) ::DestroyMenu(built);
  built_popups_.clear();
  property_objects_.clear();
  stream_selects_.clear();
  disabled_items_.clear();
  CComPtr<IEnumFilters> filters;
  if (GetLoadState() != kMediaLoaded || !m_graph->pGB || FAILED(m_graph->pGB->EnumFilters(&filters))) return;
  // Two separate id ranges: property items from 33000, stream items from 33100.
  UINT property_id = 33000, stream_id = 33100;
  for (CComPtr<IBaseFilter> filter; filters->Next(1, &filter, nullptr) == S_OK; filter.Release()) {
    if (IsHiddenFilter(FilterClass(filter))) continue;
    const CString name = FilterItemName(filter);
    const size_t first = property_objects_.size();
    property_objects_.emplace_back(filter);
    bool pins_with_pages = false;
    CComPtr<IEnumPins> pins;
    if (SUCCEEDED(filter->EnumPins(&pins)))
      for (CComPtr<IPin> pin; pins->Next(1, &pin, nullptr) == S_OK; pin.Release())
        if (HasPages(pin)) {
          property_objects_.emplace_back(pin);
          pins_with_pages = true;
        }
    // The filter itself plus its pins with pages. A filter with two such pins at 33000 takes 33000
    // to 33002, and the next filter starts at 33003.
    const UINT span = static_cast<UINT>(property_objects_.size() - first);
    CComQIPtr<IAMStreamSelect, &IID_IAMStreamSelect> select(filter);
    DWORD streams = 0;
    // A filter that offers the interface but has no streams is treated as if it lacked it, so it
    // gets a plain item instead of an empty submenu.
    if (select && (FAILED(select->Count(&streams)) || streams == 0)) select.Release();
    if (pins_with_pages || select) {
      HMENU sub = ::CreatePopupMenu();
      if (select) AppendStreams(sub, select, stream_id, stream_selects_);
      built_popups_.push_back(sub);
      const bool usable = HasPages(filter) || pins_with_pages || select;
      ::AppendMenuW(popup, MF_POPUP | (usable ? MF_ENABLED : MF_GRAYED), reinterpret_cast<UINT_PTR>(sub), name);
    } else if (name.Find(L"OrvaTimeSync") >= 0) {
      // This filter gets no item, but its id is still listed as disabled and its place in the id
      // range stays taken.
      disabled_items_.push_back(property_id);
    } else {
      bool grayed = false;
      for (const wchar_t* part : kGrayedFilterNames) grayed = grayed || name.Find(part) >= 0;
      if (grayed) disabled_items_.push_back(property_id);
      ::AppendMenuW(popup, MF_STRING | (grayed ? MF_GRAYED : MF_ENABLED), property_id, name);
    }
    // Advances for a filter without an item too, since its object is in the list; otherwise every
    // later id would point at the wrong object.
    property_id += span;
    // Stops before a property id could reach the stream ids at 33100.
    if (property_id > 33099) break;
  }
}

// Puts the streams of all filters in one flat menu. It clears and refills the lists that
// BuildFilterMenu uses, with ids again from 33100, so StreamOfItem answers for whichever of the
// two menus was built last.
void CPlayerMainDlg::BuildStreamMenu() {
  HMENU popup = Emptied(stream_menu_);
  property_objects_.clear();
  stream_selects_.clear();
  CComPtr<IEnumFilters> filters;
  if (GetLoadState() != kMediaLoaded || !m_graph->pGB || FAILED(m_graph->pGB->EnumFilters(&filters))) return;
  UINT stream_id = 33100;
  for (CComPtr<IBaseFilter> filter; filters->Next(1, &filter, nullptr) == S_OK; filter.Release()) {
    if (IsHiddenFilter(FilterClass(filter))) continue;
    property_objects_.emplace_back(filter);
    if (CComQIPtr<IAMStreamSelect, &IID_IAMStreamSelect> select = filter) AppendStreams(popup, select, stream_id, stream_selects_);
  }
}

void CPlayerMainDlg::BuildAudioSwitcherMenu() {
  HMENU popup = Emptied(switcher_menu_);
  if (GetLoadState() != kMediaLoaded || !m_graph->pGB) return;
  CComQIPtr<IAMStreamSelect, &IID_IAMStreamSelect> select(FindFilterByClsid(kAudioSwitcher, m_graph->pGB));
  if (!select) select = FindFilterByClsid(kOtherSwitcher, m_graph->pGB);
  DWORD count = 0;
  if (!select || FAILED(select->Count(&count)) || count == 0) return;
  ::AppendMenuW(popup, MF_STRING, 33200, L"환경 설정");
  ::AppendMenuW(popup, MF_SEPARATOR, 0, nullptr);
  // Stream i gets the id 33201 + i, also when an earlier stream was skipped for a failed Info, so
  // the index can be read back from the id. The limit of 99 keeps the last id at 33299; 33200 is
  // the settings item.
  for (DWORD i = 0; i < count && i < 99; ++i) {
    WCHAR* name = nullptr;
    if (FAILED(select->Info(i, nullptr, nullptr, nullptr, nullptr, &name, nullptr, nullptr))) continue;
    ::AppendMenuW(popup, MF_STRING, 33201 + i, Doubled(name ? name : L""));
    if (name) ::CoTaskMemFree(name);
  }
}

// Appends the splitter's streams of one group: the callers ask for group 1 for audio, 2 for
// subtitles and 0 for the angle menu. Ids count the appended items, not the splitter's indexes: if
// only streams 1 and 2 are in the group, they get firstId and firstId + 1.
void CPlayerMainDlg::AppendSplitterStreams(HMENU popup, UINT firstId, DWORD group) {
  if (!m_graph->pGB) return;
  CComQIPtr<IAMStreamSelect, &IID_IAMStreamSelect> select;
  for (const GUID& splitter : kSplitters)
    if (!select) select = FindFilterByClsid(splitter, m_graph->pGB);
  DWORD count = 0;
  if (!select || FAILED(select->Count(&count))) return;
  UINT id = firstId;
  int appended = 0;
  for (DWORD i = 0; i < count && id < firstId + 100; ++i) {
    DWORD flags = 0, stream_group = 0;
    LCID lcid = 0;
    WCHAR* raw = nullptr;
    if (FAILED(select->Info(i, nullptr, &flags, &lcid, &stream_group, &raw, nullptr, nullptr))) continue;
    const CString name = raw ? raw : L"";
    if (raw) ::CoTaskMemFree(raw);
    if (stream_group != group) continue;
    CString text;
    // A name with this ending or part marks the entry that turns the group off, and it is shown
    // with a fixed text.
    if (name.Find(L" off") >= 0) {
      text = L"비 활성화";
    } else {
      CString language = LanguageName(lcid, 64);
      if (language.IsEmpty()) language.Format(L"알 수 없음 %d", appended);
      // Compared in capitals so that case does not matter. The language is added only if the name
      // lacks it: English 5.1 stays as it is, while Commentary becomes Commentary (English). A
      // stream without a name shows the language alone.
      CString upper_name = name, upper_language = language;
      upper_name.MakeUpper();
      upper_language.MakeUpper();
      text = name.IsEmpty() ? language
             : upper_name.Find(upper_language) >= 0 ? name
                                                    : name + L" (" + language + L")";
    }
    ::AppendMenuW(popup, MF_STRING | (flags ? MF_CHECKED : MF_UNCHECKED), id++, Doubled(text));
    ++appended;
  }
}

void CPlayerMainDlg::BuildAudioLanguageMenu() {
  HMENU popup = Emptied(audio_language_menu_);
  if (GetLoadState() != kMediaLoaded) return;
  // For files the splitter's streams are listed; the DVD interface below is used for discs only.
  // Any other source leaves the menu empty.
  if (GetPlaybackSource() == kSourceFile) return AppendSplitterStreams(popup, 33500, 1);
  if (GetPlaybackSource() != kSourceDvd || !m_graph->pDVDI) return;
  ULONG streams = 0, current = 0;
  LCID preferred = 0;
  if (FAILED(m_graph->pDVDI->GetCurrentAudio(&streams, &current))) return;
  m_graph->pDVDI->GetDefaultAudioLanguage(&preferred, nullptr);
  // The id is 33500 plus the disc's stream number, and the limit of 100 keeps it below the
  // subtitle ids at 33600.
  for (ULONG i = 0; i < streams && i < 100; ++i) {
    LCID lcid = 0;
    m_graph->pDVDI->GetAudioLanguage(i, &lcid);
    CString text = LanguageName(lcid, 256);
    if (text.IsEmpty()) text = L"알 수 없음";
    ::AppendMenuW(popup, MF_STRING | (i == current ? MF_CHECKED : 0), 33500 + i, text);
    // The disc's default language is marked as the menu's default item, which Windows draws in
    // bold; the check mark shows the current stream.
    if (lcid && lcid == preferred) ::SetMenuDefaultItem(popup, 33500 + i, FALSE);
  }
}

void CPlayerMainDlg::BuildSubtitleLanguageMenu() {
  HMENU popup = Emptied(subtitle_language_menu_);
  if (GetLoadState() != kMediaLoaded) return;
  if (GetPlaybackSource() == kSourceFile) return AppendSplitterStreams(popup, 33600, 2);
  if (GetPlaybackSource() != kSourceDvd || !m_graph->pDVDI) return;
  ULONG streams = 0, current = 0;
  BOOL disabled = FALSE;
  // A disc without subtitle streams leaves the menu empty, without even the item that switches
  // subtitles on.
  if (FAILED(m_graph->pDVDI->GetCurrentSubpicture(&streams, &current, &disabled)) || streams == 0) return;
  LCID preferred = 0;
  DVD_SUBPICTURE_LANG_EXT extension;
  m_graph->pDVDI->GetDefaultSubpictureLanguage(&preferred, &extension);
  ::AppendMenuW(popup, MF_STRING | (disabled ? 0 : MF_CHECKED), 33600, L"자막 활성화");
  ::AppendMenuW(popup, MF_SEPARATOR, 0, nullptr);
  // Streams start at 33601 because 33600 is the on and off item; 99 of them end at 33699, just
  // below the angle ids.
  for (ULONG i = 0; i < streams && i < 99; ++i) {
    LCID lcid = 0;
    m_graph->pDVDI->GetSubpictureLanguage(i, &lcid);
    CString text = LanguageName(lcid, 256);
    if (text.IsEmpty()) text = L"알 수 없음";
    ::AppendMenuW(popup, MF_STRING | (i == current ? MF_CHECKED : 0), 33601 + i, text);
    if (lcid && lcid == preferred) ::SetMenuDefaultItem(popup, 33601 + i, FALSE);
  }
}

void CPlayerMainDlg::BuildAngleMenu() {
  HMENU popup = Emptied(angle_menu_);
  if (GetLoadState() != kMediaLoaded) return;
  if (GetPlaybackSource() == kSourceFile) return AppendSplitterStreams(popup, 33700, 0);
  ULONG angles = 0, current = 0;
  if (GetPlaybackSource() != kSourceDvd || !m_graph->pDVDI || FAILED(m_graph->pDVDI->GetCurrentAngle(&angles, &current)) ||
      angles <= 1)
    return;
  // DVD angles count from 1, so angle 1 gets the id 33700. A disc with a single angle has returned
  // above, as there is nothing to choose.
  for (ULONG angle = 1; angle <= angles && angle <= 100; ++angle) {
    CString text;
    text.Format(L"앵글 %d", static_cast<int>(angle));
    ::AppendMenuW(popup, MF_STRING | (angle == current ? MF_CHECKED : 0), 33699 + angle, text);
  }
}

void CPlayerMainDlg::BuildDvdNavigationMenu() {
  HMENU popup = Emptied(dvd_menu_);
  if (GetLoadState() != kMediaLoaded || GetPlaybackSource() != kSourceDvd || !m_graph->pDVDI) return;
  ULONG volumes = 0, volume = 0, titles = 0, chapters = 0, prohibited = 0;
  DVD_DISC_SIDE side;
  DVD_PLAYBACK_LOCATION2 location{};
  if (FAILED(m_graph->pDVDI->GetDVDVolumeInfo(&volumes, &volume, &side, &titles)) ||
      FAILED(m_graph->pDVDI->GetCurrentLocation(&location)))
    return;
  // If this call fails the count stays 0 and only titles are listed; if the next one fails no item
  // is greyed.
  m_graph->pDVDI->GetNumberOfChapters(location.TitleNum, &chapters);
  m_graph->pDVDI->GetCurrentUOPS(&prohibited);
  // Titles and then chapters share the ids 33400 to 33499. With 5 titles they take 33400 to 33404
  // and chapter 1 gets 33405. OpenNavigationItem undoes this with the disc's title count, so the
  // order must stay.
  UINT id = 33400;
  for (ULONG title = 1; title <= titles && id <= 33499; ++title, ++id) {
    CString text;
    text.Format(L"타이틀 %d", static_cast<int>(title));
    ::AppendMenuW(popup, MF_STRING | (title == location.TitleNum ? MF_CHECKED : 0) | (prohibited & 0x4 ? MF_GRAYED : 0),
                  id, text);
  }
  // The chapters are those of the current title. The first one opens a new column, and bit 0x2 of
  // the disc's prohibited operations greys them, as 0x4 does for titles.
  for (ULONG chapter = 1; chapter <= chapters && id <= 33499; ++chapter, ++id) {
    CString text;
    text.Format(L"챕터 %d", static_cast<int>(chapter));
    ::AppendMenuW(popup, MF_STRING | (chapter == location.ChapterNum ? MF_CHECKED : 0) |
                             (prohibited & 0x2 ? MF_GRAYED : 0) | (chapter == 1 ? MF_MENUBREAK : 0),
                  id, text);
  }
}

void CPlayerMainDlg::BuildBookmarkMenu() {
  HMENU popup = Emptied(bookmark_menu_);
  ::AppendMenuW(popup, MF_STRING, 32988, L"현재 파일 추가    Alt + G");
  ::AppendMenuW(popup, MF_STRING, 32987, L"즐겨 찾기 구성    Alt + F");
  COrvalonPlayerAppSettings* settings = CurrentAppSettings();
  // The two fixed commands are there even without settings.
  if (!settings) return;
  CStringList entries;
  settings->GetBookmarks(kBookmarkFiles, entries);
  UINT id = 33800;
  // The id moves on for an entry without a text too, so that id - 33800 stays the place in the
  // stored list, where OpenBookmark looks it up.
  for (POSITION p = entries.GetHeadPosition(); p && id <= 33899; ++id) {
    const CString text = BookmarkMenuText(entries.GetNext(p));
    if (!text.IsEmpty()) ::AppendMenuW(popup, MF_STRING, id, text);
  }
  // Set after the two fixed commands, and only when the list held entries, so that no separator
  // ends the menu.
  if (id > 33800) ::InsertMenuW(popup, 2, MF_BYPOSITION | MF_SEPARATOR, 0, nullptr);
}

// An id past the list is a stale menu item: nothing is shown.
void CPlayerMainDlg::ShowFilterProperties(UINT id) {
  // An id below 33000 wraps to a very large number and is turned away by the same test as one past
  // the end.
  const size_t index = id - 33000;
  if (index >= property_objects_.size()) return;
  // Holds its own reference, so the object outlives a rebuild of the menu that clears the list
  // while the sheet is open.
  CComPtr<IUnknown> object = property_objects_[index];
  windows_->PropertySheet(this, object);
}
