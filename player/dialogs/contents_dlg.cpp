/*
 * Gathers facts about the opened media and shows them in a dialog. SetMedia holds the graph and
 * presenter while it reads type, size, duration, video size, folder and streams, then releases
 * them and refreshes the controls. FillStreams walks the graph's filters and lists the output pins
 * of those that DeliversStreams accepts. The texts live in members, so they can be filled before
 * the window exists. A value that cannot be found leaves its line as it was; ClearInfo puts the
 * dashes back.
 */
#include <dialogs/contents_dlg.h>

#include <afx_ddx.h>
#include <app/core/file_type_lookup.h>
#include <atl_coll.h>
#include <dsutil/media_type_names.h>
#include <subtitles/subpic/allocator_presenter.h>

#include <vector>

BEGIN_MESSAGE_MAP(CContentsDlg, CDialog)
ON_WM_CTLCOLOR()
END_MESSAGE_MAP()

namespace {

// {6B6D0800-9ADA-11D0-A520-00A0D10129C0}: the Windows Media source filter.
const CLSID kWindowsMediaSource = {0x6B6D0800, 0x9ADA, 0x11D0, {0xA5, 0x20, 0x00, 0xA0, 0xD1, 0x01, 0x29, 0xC0}};
const int kIconId = 11260;

// Taking the pointer by reference lets it be nulled, so a second call does nothing.
template <class T>
void SafeRelease(T*& p) {
  if (p) p->Release();
  p = nullptr;
}

// The returned pins carry references that the caller gives back with ReleaseAll. Pins of the other
// direction are released here at once.
std::vector<IPin*> Pins(IBaseFilter* filter, PIN_DIRECTION direction) {
  std::vector<IPin*> pins;
  IEnumPins* e = nullptr;
  if (FAILED(filter->EnumPins(&e)) || !e) return pins;
  IPin* pin = nullptr;
  while (e->Next(1, &pin, nullptr) == S_OK) {
    PIN_DIRECTION d;
    if (SUCCEEDED(pin->QueryDirection(&d)) && d == direction) pins.push_back(pin);
    else pin->Release();
  }
  e->Release();
  return pins;
}

void ReleaseAll(std::vector<IPin*>& pins) {
  for (IPin* p : pins) p->Release();
  pins.clear();
}

// The major type of the pin's connection; GUID_NULL when it is absent or not connected.
GUID ConnectedMajor(IPin* pin) {
  AM_MEDIA_TYPE type{};
  if (!pin || FAILED(pin->ConnectionMediaType(&type))) return GUID_NULL;
  const GUID major = type.majortype;
  // ConnectionMediaType leaves the format block and pUnk to the caller, so both are released after
  // the major type is copied.
  if (type.cbFormat && type.pbFormat) CoTaskMemFree(type.pbFormat);
  if (type.pUnk) type.pUnk->Release();
  return major;
}

CLSID UpstreamFilterClass(IPin* input) {
  CLSID clsid = GUID_NULL;
  IPin* other = nullptr;
  if (!input || FAILED(input->ConnectedTo(&other)) || !other) return clsid;
  PIN_INFO info{};
  if (SUCCEEDED(other->QueryPinInfo(&info)) && info.pFilter) {
    info.pFilter->GetClassID(&clsid);
    // QueryPinInfo adds a reference to the filter it reports, and it must be released even where
    // only the name is wanted, as in PinName.
    info.pFilter->Release();
  }
  other->Release();
  return clsid;
}

// Splitters of a byte stream, sources that deliver streams themselves, and what the Windows Media source feeds.
bool DeliversStreams(IBaseFilter* filter) {
  std::vector<IPin*> inputs = Pins(filter, PINDIR_INPUT), outputs = Pins(filter, PINDIR_OUTPUT);
  const GUID firstOut = outputs.empty() ? GUID_NULL : ConnectedMajor(outputs[0]);
  bool taken = false;
  if (!inputs.empty()) {
    // Only the first input and first output decide. A splitter with a byte stream in and video out
    // is taken; a decoder with compressed video in is not.
    taken = UpstreamFilterClass(inputs[0]) == kWindowsMediaSource ||
            (ConnectedMajor(inputs[0]) == MEDIATYPE_Stream && firstOut != MEDIATYPE_Stream);
  } else {
    // Without inputs the filter is a source: one that sends out a raw byte stream is left to the
    // splitter behind it.
    taken = firstOut != MEDIATYPE_Stream;
  }
  ReleaseAll(inputs);
  ReleaseAll(outputs);
  return taken;
}

CString PinName(IPin* pin) {
  PIN_INFO info{};
  if (FAILED(pin->QueryPinInfo(&info))) return CString();
  if (info.pFilter) info.pFilter->Release();
  return CString(info.achName);
}

CString Joined(const CStringList& lines) {
  CString text;
  for (POSITION pos = lines.GetHeadPosition(); pos;) {
    text += lines.GetNext(pos);
    if (pos) text += L"\n";
  }
  // A multiline edit control needs CR LF to break a line. Replacing at the end also converts
  // breaks inside the single lines.
  text.Replace(L"\n", L"\r\n");
  return text;
}

}  // namespace

CContentsDlg::CContentsDlg(CWnd* parent) : CDialog(176, parent) { ResetLines(); }

CContentsDlg::~CContentsDlg() {
  Release();
  if (m_typeIcon) DestroyIcon(m_typeIcon);
}

void CContentsDlg::ResetLines() {
  m_fileName.Empty();
  for (CString* line : {&m_type, &m_size, &m_duration, &m_videoCodec, &m_frameRate, &m_videoSize, &m_audioBitRate,
                        &m_samplingRate, &m_audioCodec, &m_videoDetails, &m_audioDetails, &m_folder})
    *line = L"-";
}

void CContentsDlg::DoDataExchange(CDataExchange* dx) {
  CDialog::DoDataExchange(dx);
  DDX_Text(dx, 1088, m_fileName);
  DDX_Text(dx, 1097, m_type);
  DDX_Text(dx, 1098, m_size);
  DDX_Text(dx, 1099, m_duration);
  DDX_Text(dx, 1102, m_videoCodec);
  DDX_Text(dx, 1096, m_frameRate);
  DDX_Text(dx, 1093, m_videoSize);
  DDX_Text(dx, 3015, m_audioBitRate);
  DDX_Text(dx, 3016, m_samplingRate);
  DDX_Text(dx, 3017, m_audioCodec);
  DDX_Text(dx, 1103, m_videoDetails);
  DDX_Text(dx, 1104, m_audioDetails);
}

BOOL CContentsDlg::OnInitDialog() {
  CDialog::OnInitDialog();
  CRect place(127, 54, 127 + 22, 54 + 22);
  m_icon.Create(L"STATIC", L"", WS_CHILD | WS_VISIBLE | SS_ICON, place, this, kIconId);
  // SetTypeIcon may have run before this window existed, so an icon loaded then is put in place
  // now.
  if (m_typeIcon) m_icon.SendMessage(STM_SETICON, WPARAM(m_typeIcon));
  return TRUE;
}

HBRUSH CContentsDlg::OnCtlColor(CDC* dc, CWnd* window, UINT type) {
  // Only the icon's control gets a black background; other controls keep the default colours.
  if (window && window->GetSafeHwnd() && ::GetDlgCtrlID(window->GetSafeHwnd()) == kIconId)
    return HBRUSH(GetStockObject(BLACK_BRUSH));
  return CDialog::OnCtlColor(dc, window, type);
}

CString CContentsDlg::FormatSize(LONGLONG bytes) {
  static const wchar_t* units[] = {L"B", L"KB", L"MB", L"GB"};
  LONGLONG number = bytes;
  int unit = 0;
  // A unit is left only above 10240, so 10240 stays 10240B while 10241 becomes 10KB. For 20000000
  // bytes the first division gives 19531, the second 19, shown as 19MB. Fractions are cut off and
  // GB is the largest unit.
  if (number > 10240) {
    number /= 1024;
    unit = 1;
    while (number > 10240 && unit < 3) {
      number /= 1024;
      ++unit;
    }
  }
  CString text;
  text.Format(L"%I64d%s (%I64d bytes)", number, units[unit], bytes);
  return text;
}

void CContentsDlg::Hold(IGraphBuilder* graph, ISubPicAllocatorPresenter* presenter) {
  // The new references are taken before the old ones go, because both may be the same object and
  // the release could otherwise destroy it.
  if (graph) graph->AddRef();
  if (presenter) presenter->AddRef();
  Release();
  m_graph = graph;
  m_presenter = presenter;
}

void CContentsDlg::Release() {
  SafeRelease(m_graph);
  SafeRelease(m_presenter);
}

void CContentsDlg::Refresh() {
  if (m_hWnd) UpdateData(FALSE);
}

void CContentsDlg::SetTypeIcon(const CString& key) {
  HICON icon = LoadFileTypeIcon(key, false);
  // On failure the previous icon stays. A loaded icon belongs to the dialog and is destroyed on
  // replacement or in the destructor.
  if (!icon) return;
  if (m_typeIcon) DestroyIcon(m_typeIcon);
  m_typeIcon = icon;
  if (m_icon.GetSafeHwnd()) m_icon.SendMessage(STM_SETICON, WPARAM(m_typeIcon));
}

void CContentsDlg::FillVideoSize() {
  SIZE size{};
  // The presenter's answer is preferred. Without one, the filters are asked for IBasicVideo until
  // one reports a positive width and height.
  if (m_presenter) {
    size = m_presenter->QueryVideoSize(false);
  } else if (m_graph) {
    IEnumFilters* e = nullptr;
    IBaseFilter* filter = nullptr;
    if (SUCCEEDED(m_graph->EnumFilters(&e)) && e) {
      // The size is tested before Next, so no further filter is fetched that would then miss its
      // release.
      while ((size.cx <= 0 || size.cy <= 0) && e->Next(1, &filter, nullptr) == S_OK) {
        IBasicVideo* video = nullptr;
        long w = 0, h = 0;
        if (SUCCEEDED(filter->QueryInterface(IID_IBasicVideo, reinterpret_cast<void**>(&video))) && video) {
          if (SUCCEEDED(video->GetVideoSize(&w, &h))) size = SIZE{w, h};
          video->Release();
        }
        filter->Release();
      }
      e->Release();
    }
  }
  if (size.cx > 0 && size.cy > 0) m_videoSize.Format(L"%d x %d", int(size.cx), int(size.cy));
}

void CContentsDlg::SetMedia(int kind, const CString& path, IGraphBuilder* graph, ISubPicAllocatorPresenter* presenter) {
  // Other kinds, a null graph and a file without a path are ignored, and the lines shown stay
  // untouched.
  if ((kind != kMediaFile && kind != kMediaDvd) || !graph) return;
  if (kind == kMediaFile && path.IsEmpty()) return;
  Hold(graph, presenter);
  CString key;
  if (kind == kMediaDvd) {
    m_fileName = L"DVD 기본 장치";
    key = L".vob";
  } else {
    m_fileName = path;
    const int scheme = path.Find(L"://");
    CString schemeText = scheme > 0 ? path.Left(scheme) : CString();
    schemeText.MakeLower();
    // Local paths and file URLs are looked up by extension, so D:\clip.avi gives .avi, and a name
    // without a dot gives a single dot. Other URLs are looked up by their scheme.
    if (scheme <= 0 || schemeText == L"file") {
      const int dot = path.ReverseFind(L'.');
      key = dot >= 0 ? path.Mid(dot) : CString(L".");
    } else {
      key = path.Left(scheme);
    }
  }
  CString description;
  m_type = GetFileTypeDescription(key, description) && !description.IsEmpty() ? description : CString(L"-");
  SetTypeIcon(kind == kMediaDvd ? CString(L".ifo") : key);
  if (kind == kMediaFile) {
    WIN32_FILE_ATTRIBUTE_DATA data{};
    // This fails for most URLs, which leaves the size line alone. The high half is widened before
    // the shift: high 1 and low 0 make 4294967296 bytes.
    if (GetFileAttributesExW(path, GetFileExInfoStandard, &data) && !(data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
      m_size = FormatSize((LONGLONG(data.nFileSizeHigh) << 32) | data.nFileSizeLow);
    IMediaSeeking* seeking = nullptr;
    LONGLONG duration = 0;
    if (SUCCEEDED(graph->QueryInterface(IID_IMediaSeeking, reinterpret_cast<void**>(&seeking))) && seeking) {
      if (SUCCEEDED(seeking->GetDuration(&duration)) && duration > 0) {
        // DirectShow counts time in units of 100 nanoseconds by default, so 37250000000 is 3725
        // seconds and reads 01:02:05.
        const LONGLONG seconds = duration / 10000000;
        m_duration.Format(L"%02d:%02d:%02d", int(seconds / 3600), int(seconds / 60 % 60), int(seconds % 60));
      }
      seeking->Release();
    }
  }
  FillVideoSize();
  if (kind == kMediaFile) {
    const int cut = path.ReverseFind(L'\\') > path.ReverseFind(L'/') ? path.ReverseFind(L'\\') : path.ReverseFind(L'/');
    if (cut >= 0) {
      m_folder = path.Left(cut);
      // For D:\clip.avi the cut leaves D:, which Windows takes as the current directory of that
      // drive; the backslash makes it the root.
      if (m_folder.GetLength() == 2 && m_folder[1] == L':') m_folder += L'\\';
      m_fileName = path.Mid(cut + 1);
    }
  }
  FillStreams();
  // This has to follow FillVideoSize and FillStreams, which read the held pointers. Afterwards the
  // dialog no longer keeps the graph alive.
  Release();
  Refresh();
}

void CContentsDlg::FillStreams() {
  CStringList video, audio;
  IEnumFilters* e = nullptr;
  if (!m_graph || FAILED(m_graph->EnumFilters(&e)) || !e) return;
  IBaseFilter* filter = nullptr;
  while (e->Next(1, &filter, nullptr) == S_OK) {
    CLSID clsid = GUID_NULL;
    filter->GetClassID(&clsid);
    // The Windows Media source itself is passed over, because DeliversStreams accepts the filter
    // it feeds.
    if (clsid != kWindowsMediaSource && DeliversStreams(filter)) {
      std::vector<IPin*> outputs = Pins(filter, PINDIR_OUTPUT);
      for (IPin* pin : outputs) {
        AM_MEDIA_TYPE type{};
        // A pin that is not connected has no type and nothing to free.
        if (FAILED(pin->ConnectionMediaType(&type))) continue;
        const CString description = DescribeMediaType(type, m_graph);
        const MediaTypeSummary summary = FillMediaTypeSummary(type, m_graph);
        // The type is freed only after both descriptions are made from it.
        if (type.cbFormat && type.pbFormat) CoTaskMemFree(type.pbFormat);
        if (type.pUnk) type.pUnk->Release();
        if (description.IsEmpty()) continue;
        const CString name = PinName(pin);
        const CString line = description + L" [" + name + L"]";
        // A stream counts as video if its description or pin name holds this text, and as audio
        // otherwise. The details list every such stream, while the single lines keep the values of
        // the last one.
        if (description.Find(L"비디오 핀정보") >= 0 || name.Find(L"비디오 핀정보") >= 0) {
          video.AddTail(line);
          m_frameRate = summary.rateText;
          m_videoCodec = summary.codecName;
        } else {
          audio.AddTail(line);
          m_audioBitRate = summary.rateText;
          const int hz = summary.formatText.Find(L"Hz");
          // A text such as 48000Hz 2ch is cut after the unit and leaves 48000Hz.
          m_samplingRate = hz >= 0 ? summary.formatText.Left(hz + 2) : summary.formatText;
          m_audioCodec = summary.codecName;
        }
      }
      ReleaseAll(outputs);
    }
    filter->Release();
  }
  e->Release();
  if (!video.IsEmpty()) m_videoDetails = Joined(video);
  if (!audio.IsEmpty()) m_audioDetails = Joined(audio);
}

void CContentsDlg::SetInfoText(int kind, const CString& text) {
  // Updates are dropped while the dialog is hidden, and an empty text never clears a line.
  if (!m_hWnd || !IsWindowVisible() || text.IsEmpty()) return;
  switch (kind) {
    case kInfoFrameRate: m_frameRate = text; break;
    case kInfoVideoCodec: m_videoCodec = text; break;
    case kInfoVideoDetails: m_videoDetails = text; break;
    case kInfoAudioDetails: m_audioDetails = text; break;
    default: return;
  }
  Refresh();
}

void CContentsDlg::ClearInfo() {
  ResetLines();
  Release();
  Refresh();
}
