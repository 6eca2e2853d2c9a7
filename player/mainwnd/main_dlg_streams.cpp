// Stream, angle and DVD menu selection: files through the stream-select interface of the splitter or the
// audio switcher, DVDs through the navigator.
#include <mainwnd/player_main_dlg.h>

#include <app/settings/player_settings.h>
#include <dsutil/ds_util.h>
#include <filters/switcher/audio_switcher.h>

#include "main_window_panels.h"

namespace {

// The splitters whose streams are chosen by group: 0 video, 1 audio, 2 subtitle.
const CLSID kGroupSplitter = {0xF07E245F, 0x5A1F, 0x4D1E, {0x8B, 0xFF, 0xDC, 0x31, 0xD8, 0x4A, 0x55, 0xAB}};
const wchar_t kOtherGroupSplitter[] = L"{55DA30FC-F16B-49fc-BAA5-AE59FC65F82D}";
const wchar_t kOtherStreamSwitcher[] = L"{D3CD7858-971A-4838-ACEC-40CA5D529DC8}";
constexpr long kGroupVideo = 0, kGroupAudio = 1, kGroupSubtitle = 2;

struct StreamInfo {
  DWORD flags = 0, group = 0;
  LCID lcid = 0;
  CString name;
};

// Fills info from stream i and returns false if the call fails. The name is allocated by the
// filter and becomes the caller's, so it is copied into the CString and then released; a null name
// reads as an empty one.
bool ReadStream(IAMStreamSelect* select, long i, StreamInfo& info) {
  WCHAR* name = nullptr;
  if (FAILED(select->Info(i, nullptr, &info.flags, &info.lcid, &info.group, &name, nullptr, nullptr))) return false;
  info.name = name ? name : L"";
  if (name) ::CoTaskMemFree(name);
  return true;
}

// A null interface or a failed call counts as zero streams. Callers rely on this: their loops
// simply do not run, so they need no null check of their own.
long StreamCount(IAMStreamSelect* select) {
  DWORD count = 0;
  return select && SUCCEEDED(select->Count(&count)) ? static_cast<long>(count) : 0;
}

// The interface's header gives it no uuid of its own here: queried by its IID.
CComPtr<IAMStreamSelect> StreamSelectOf(IBaseFilter* filter) {
  CComPtr<IAMStreamSelect> select;
  // A null filter or a refused interface leaves select null, which StreamCount then turns into
  // zero.
  if (filter) filter->QueryInterface(IID_IAMStreamSelect, reinterpret_cast<void**>(&select));
  return select;
}

bool Enabled(DWORD flags) { return (flags & (AMSTREAMSELECTINFO_ENABLED | AMSTREAMSELECTINFO_EXCLUSIVE)) != 0; }

}  // namespace

CComPtr<IAMStreamSelect> CPlayerMainDlg::SplitterStreamSelect() {
  IBaseFilter* splitter = FindFilterByClsid(kGroupSplitter, m_graph->pGB);
  // The second splitter is looked up only when the first is not in the graph; with neither, the
  // result is a null interface.
  if (!splitter) splitter = FindFilterByClsidString(kOtherGroupSplitter, m_graph->pGB);
  return StreamSelectOf(splitter);
}

// Enables the n-th stream of a group, counting from 0 over the named streams of that group only.
// With streams video, audio, audio and n = 1 in the audio group, index 1 lowers n to 0 and index 2
// is enabled. An n past the last match, or a negative one, enables nothing.
void CPlayerMainDlg::SelectSplitterStream(int n, int group) {
  CComPtr<IAMStreamSelect> select = SplitterStreamSelect();
  const long count = StreamCount(select);
  for (long i = 0; i < count; ++i) {
    StreamInfo info;
    if (!ReadStream(select, i, info) || info.name.IsEmpty() || static_cast<int>(info.group) != group) continue;
    if (n-- == 0) {
      select->Enable(i, AMSTREAMSELECTENABLE_ENABLE);
      return;
    }
  }
}

// Returns true for an id that belongs to this family, even when the handler finds nothing to
// switch; false lets the caller try elsewhere. The order of the tests matters, because the DVD
// range below overlaps the splitter ids.
bool CPlayerMainDlg::OnStreamCommand(UINT id) {
  if (id >= 33100 && id <= 33199) {
    SelectStreamByListEntry(id);
  } else if (id >= 33500 && id <= 33799) {
    SelectStreamByPopupIndex(id);
  } else if (id == 35302 || id == 35303) {
    StepAudioStream(id);
  } else if (id == 35306 || id == 35307 || id == 35310 || id == 35311) {
    StepSplitterStream(id);
  } else if (id >= 35304 && id <= 35316 && id != 35308 && id != 35309) {
    // The splitter ids were taken by the branch above, so only 35304, 35305 and 35312 to 35316
    // arrive here.
    StepDvdStream(id);
  } else if (id >= 922 && id <= 927) {
    ShowDvdMenu(id);
  } else if (id >= 978 && id <= 984) {
    NavigateDvdMenu(id);
  } else {
    return false;
  }
  return true;
}

// The list has one entry for each stream, and the streams of one filter sit next to each other
// with the same interface pointer. The index within the filter is the distance to the first entry
// of that run: for entries A, A, A, B, B, id 33104 gives index 4, first 3, and so stream 1 of B.
void CPlayerMainDlg::SelectStreamByListEntry(UINT id) {
  const size_t index = id - 33100;
  // An id the list does not hold is the menu's fault, not the user's: nothing happens.
  if (index >= stream_selects_.size()) return;
  CComPtr<IAMStreamSelect> select = stream_selects_[index];
  size_t first = index;
  while (first > 0 && stream_selects_[first - 1] == select) --first;
  if (!select || FAILED(select->Enable(static_cast<long>(index - first), AMSTREAMSELECTENABLE_ENABLE)))
    ::MessageBeep(MB_OK);
  // The bar is laid out again whether or not the stream could be enabled.
  if (panels_) panels_->Bar().RefreshLayout(TRUE);
}

void CPlayerMainDlg::SelectStreamByPopupIndex(UINT id) {
  // Three blocks of a hundred ids: audio from 33500, subtitles from 33600, video or angles from
  // 33700. Id 33612 has base 33600 and, for a file, means entry 12 of the subtitle group.
  const int base = id < 33600 ? 33500 : id < 33700 ? 33600 : 33700;
  if (GetPlaybackSource() == kSourceFile) {
    SelectSplitterStream(static_cast<int>(id) - base, base == 33500 ? kGroupAudio : base == 33600 ? kGroupSubtitle
                                                                                                 : kGroupVideo);
    return;
  }
  if (GetPlaybackSource() != kSourceDvd || !m_graph->pDVDC) return;
  IDvdControl2* dvd = m_graph->pDVDC;
  if (base == 33500) {
    dvd->SelectAudioStream(id - 33500, DVD_CMD_FLAG_Block, nullptr);
  } else if (base == 33700) {
    // DVD angles count from 1, unlike audio and subpicture streams, so 33700 selects angle 1.
    dvd->SelectAngle(id - 33699, DVD_CMD_FLAG_Block, nullptr);
  } else {
    ULONG available = 0, current = 0;
    BOOL disabled = FALSE;
    // The first id of the block is the on/off switch. The current "disabled" value is passed as
    // the new "on" state, which reverses it: disabled TRUE turns the subpicture on.
    if (id == 33600) {
      if (m_graph->pDVDI && SUCCEEDED(m_graph->pDVDI->GetCurrentSubpicture(&available, &current, &disabled)))
        dvd->SetSubpictureState(disabled, DVD_CMD_FLAG_Block, nullptr);
    } else {
      // The switch takes up 33600, so stream 0 is 33601. Choosing a stream also turns the display
      // on, as it may have been off.
      dvd->SelectSubpictureStream(id - 33601, DVD_CMD_FLAG_Block, nullptr);
      dvd->SetSubpictureState(TRUE, DVD_CMD_FLAG_Block, nullptr);
    }
  }
}

// Moves to the next (35302) or previous (35303) stream of the audio switcher, wrapping at both
// ends. With fewer than two streams there, which includes having no switcher at all, the command
// is sent on under another id.
void CPlayerMainDlg::StepAudioStream(UINT id) {
  if (GetLoadState() != kMediaLoaded) return;
  IBaseFilter* source = FindFilterByClsid(CLSID_AudioSwitcher, m_graph->pGB);
  if (!source) source = FindFilterByClsidString(kOtherStreamSwitcher, m_graph->pGB);
  CComPtr<IAMStreamSelect> select = StreamSelectOf(source);
  const long n = StreamCount(select);
  if (n < 2) {
    // One stream here: the splitter's or the DVD's own streams may still be switched.
    if (GetPlaybackSource() == kSourceFile) SendMessage(WM_COMMAND, id + 4);
    // The offsets keep the direction: 35302 becomes 35306 for a file or 35304 for a DVD, and 35303
    // becomes 35307 or 35305.
    if (GetPlaybackSource() == kSourceDvd) SendMessage(WM_COMMAND, id + 2);
    return;
  }
  for (long i = 0; i < n; ++i) {
    StreamInfo info;
    if (!ReadStream(select, i, info) || !Enabled(info.flags)) continue;
    // Adding n before subtracting 1 keeps the remainder from going negative: with n = 3 and i = 0,
    // the previous stream is 2.
    select->Enable(id == 35302 ? (i + 1) % n : (i + n - 1) % n, AMSTREAMSELECTENABLE_ENABLE);
    return;
  }
}

// Steps through the audio or subtitle streams of the splitter. Streams of other groups may lie
// between them, so the group's indices are collected first and the step is taken within that list.
void CPlayerMainDlg::StepSplitterStream(UINT id) {
  if (GetLoadState() != kMediaLoaded) return;
  CComPtr<IAMStreamSelect> select = SplitterStreamSelect();
  const DWORD group = id == 35306 || id == 35307 ? kGroupAudio : kGroupSubtitle;
  const bool next = id == 35306 || id == 35310;
  std::vector<long> streams;
  long enabled = -1;
  const long count = StreamCount(select);
  for (long i = 0; i < count; ++i) {
    StreamInfo info;
    if (!ReadStream(select, i, info) || info.group != group) continue;
    // This is a position in streams, not a stream index. If the group's indices are 2, 4 and 5 and
    // 5 is enabled, the position is 2, and the next step gives (2 + 1) % 3 = 0, which is stream 2.
    if (Enabled(info.flags)) enabled = static_cast<long>(streams.size());
    streams.push_back(i);
  }
  const long c = static_cast<long>(streams.size());
  // With no enabled stream there is no place to step from, and a single stream has no neighbour.
  if (c < 2 || enabled < 0) return;
  select->Enable(streams[next ? (enabled + 1) % c : (enabled + c - 1) % c], AMSTREAMSELECTENABLE_ENABLE);
}

void CPlayerMainDlg::StepDvdStream(UINT id) {
  if (GetLoadState() != kMediaLoaded || !m_graph->pDVDC || !m_graph->pDVDI) return;
  IDvdControl2* dvd = m_graph->pDVDC;
  IDvdInfo2* info = m_graph->pDVDI;
  ULONG n = 0, c = 0;
  BOOL disabled = FALSE;
  switch (id) {
    case 35304:
    case 35305:
      // n is the number of streams and c the current one, counted from 0. With n = 3 and c = 2,
      // the next is 0.
      if (SUCCEEDED(info->GetCurrentAudio(&n, &c)) && n > 1)
        dvd->SelectAudioStream(id == 35304 ? (c + 1) % n : (c + n - 1) % n, DVD_CMD_FLAG_Block, nullptr);
      break;
    case 35312:
    case 35313:
      if (SUCCEEDED(info->GetCurrentSubpicture(&n, &c, &disabled)) && n > 1)
        dvd->SelectSubpictureStream(id == 35312 ? (c + 1) % n : (c + n - 1) % n, DVD_CMD_FLAG_Block, nullptr);
      break;
    case 35314:
      // Passing the "disabled" value as the new state reverses the display, as in
      // SelectStreamByPopupIndex.
      if (SUCCEEDED(info->GetCurrentSubpicture(&n, &c, &disabled)))
        dvd->SetSubpictureState(disabled, DVD_CMD_FLAG_Block, nullptr);
      break;
    case 35315:
    case 35316:
      // Angles run from 1 to n, so the remainder formula does not fit: with n = 3, angle 3 steps
      // on to 1 and angle 1 steps back to 3.
      if (SUCCEEDED(info->GetCurrentAngle(&n, &c)) && n > 1)
        dvd->SelectAngle(id == 35315 ? (c >= n ? 1 : c + 1) : (c <= 1 ? n : c - 1), DVD_CMD_FLAG_Block, nullptr);
      break;
    default:
      break;
  }
}

void CPlayerMainDlg::ShowDvdMenu(UINT id) {
  if (GetLoadState() != kMediaLoaded || GetPlaybackSource() != kSourceDvd || !m_graph->pDVDC) return;
  m_iSpeedLevel = 0;
  // SendMessage returns only after the play command has been handled, so playback is asked for
  // before the menu is.
  if (QueryGraphState() != State_Running) SendMessage(WM_COMMAND, kCmdPlay);
  // Ids 922 to 927 map straight onto the DVD_MENU_ID values 2 (title) to 7 (chapter).
  m_graph->pDVDC->ShowMenu(static_cast<DVD_MENU_ID>(id - 920), DVD_CMD_FLAG_Flush | DVD_CMD_FLAG_Block, nullptr);
}

void CPlayerMainDlg::NavigateDvdMenu(UINT id) {
  if (GetPlaybackSource() != kSourceDvd || !m_graph->pDVDC) return;
  IDvdControl2* dvd = m_graph->pDVDC;
  switch (id) {
    case 978: dvd->SelectRelativeButton(DVD_Relative_Left); break;
    case 979: dvd->SelectRelativeButton(DVD_Relative_Right); break;
    case 980: dvd->SelectRelativeButton(DVD_Relative_Upper); break;
    case 981: dvd->SelectRelativeButton(DVD_Relative_Lower); break;
    case 982: dvd->ActivateButton(); break;
    case 983: dvd->ReturnFromSubmenu(DVD_CMD_FLAG_Flush | DVD_CMD_FLAG_Block, nullptr); break;
    // OnStreamCommand passes only 978 to 984, so this branch is 984: back from the menu to the
    // film.
    default: dvd->Resume(DVD_CMD_FLAG_Flush | DVD_CMD_FLAG_Block, nullptr); break;
  }
}

// Removes filters that have pins but no connection, one for each pass, until a pass removes none.
// Sources, the two capture filters and filters without pins stay, since they may rightly stand
// unconnected.
void CPlayerMainDlg::RemoveUnconnectedFilters() {
  IGraphBuilder* graph = m_graph->pGB;
  if (!graph) return;
  for (bool removed = true; removed;) {
    removed = false;
    CComPtr<IEnumFilters> filters;
    if (FAILED(graph->EnumFilters(&filters)) || !filters) return;
    // The test of removed comes before Next, so a stale enumerator is not used again. The Release
    // in the loop step also runs after continue; Next needs an empty pointer to write into.
    for (CComPtr<IBaseFilter> filter; !removed && filters->Next(1, &filter, nullptr) == S_OK; filter.Release()) {
      CComPtr<IAMFilterMiscFlags> misc;
      CComPtr<IFileSourceFilter> file;
      if ((SUCCEEDED(filter->QueryInterface(IID_IAMFilterMiscFlags, reinterpret_cast<void**>(&misc))) && misc &&
           (misc->GetMiscFlags() & AM_FILTER_MISC_FLAGS_IS_SOURCE)) ||
          filter == capture_.videoFilter || filter == capture_.audioFilter ||
          SUCCEEDED(filter->QueryInterface(IID_IFileSourceFilter, reinterpret_cast<void**>(&file))))
        continue;
      int inputs = 0, outputs = 0, connectedInputs = 0, connectedOutputs = 0;
      if (CountPins(filter, inputs, outputs, connectedInputs, connectedOutputs) > 0 &&
          connectedInputs + connectedOutputs == 0) {
        graph->RemoveFilter(filter);
        removed = true;  // the enumeration is stale: start again
      }
    }
  }
}

namespace {

// Whether `name` is longer than `prefix` and begins with it, ignoring case; the rest after it.
bool NamedAfter(const CString& name, const wchar_t* prefix, CString* rest) {
  const int n = static_cast<int>(wcslen(prefix));
  // Equal length fails too: "Sound" alone is refused, "Sound 1" passes.
  if (name.GetLength() <= n || name.Left(n).CompareNoCase(prefix) != 0) return false;
  if (rest) *rest = name.Mid(n);
  return true;
}

// Only the primary language counts, so US English (0x0409) and British English (0x0809) match.
bool SameLanguage(LCID a, LCID b) { return PRIMARYLANGID(LANGIDFROMLCID(a)) == PRIMARYLANGID(LANGIDFROMLCID(b)); }

}  // namespace

// Enables, in each matching splitter, the first audio and the first subtitle stream in the
// preferred language. Unconnected filters are cleared before the choice and again after it, when
// the connections may have changed.
void CPlayerMainDlg::SelectDefaultOgmStreams() {
  RemoveUnconnectedFilters();
  const COrvalonPlayerAppSettings* settings = CurrentAppSettings();
  // Marks a choice as made, so later streams in the same language do not replace it.
  const LCID none = static_cast<LCID>(-1);
  CComPtr<IEnumFilters> filters;
  if (m_graph->pGB && SUCCEEDED(m_graph->pGB->EnumFilters(&filters)) && filters) {
    for (CComPtr<IBaseFilter> filter; filters->Next(1, &filter, nullptr) == S_OK; filter.Release()) {
      if (GetFilterClsid(filter) != kGroupSplitter) continue;
      CComPtr<IAMStreamSelect> select = StreamSelectOf(filter);
      if (!select) continue;
      // A setting of zero means no preference and falls back to the user's locale. Both values are
      // set afresh for each splitter.
      LCID audio = settings && settings->DVDAudio ? settings->DVDAudio : ::GetUserDefaultLCID();
      LCID subtitle = settings && settings->DVDSubtitle ? settings->DVDSubtitle : ::GetUserDefaultLCID();
      const long count = StreamCount(select);
      for (long i = 0; i < count; ++i) {
        StreamInfo info;
        if (!ReadStream(select, i, info)) continue;
        CString rest;
        // The language is given up only once Enable succeeds; after a failure the next matching
        // stream is tried.
        if (audio != none && SameLanguage(info.lcid, audio) && NamedAfter(info.name, L"Sound", nullptr) &&
            SUCCEEDED(select->Enable(i, AMSTREAMSELECTENABLE_ENABLE)))
          audio = none;
        // A stream named "Subtitle off" is passed over, because enabling it would count as the
        // choice and leave no subtitles.
        if (subtitle != none && SameLanguage(info.lcid, subtitle) && NamedAfter(info.name, L"Subtitle", &rest) &&
            rest.Trim().CompareNoCase(L"off") != 0 && SUCCEEDED(select->Enable(i, AMSTREAMSELECTENABLE_ENABLE)))
          subtitle = none;
      }
    }
  }
  RemoveUnconnectedFilters();
}
