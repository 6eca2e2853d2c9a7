#include <splitters/mp4/mp4_splitter.h>

#include "mp4_media_types.h"
#include "mp4_splitter_file.h"
#include "tx3g_dialogue.h"

#include <app/core/diagnostics.h>
#include <dsutil/ds_util.h>
#include <dsutil/media_guids.h>
#include <dsutil/video_rotation.h>
#include <splitters/headers/open_reader.h>

#include <mmreg.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <string>

const CLSID CLSID_MP4SplitterFilter = {0x61F47056, 0xE400, 0x43D3, {0xAF, 0x1E, 0xAB, 0x7D, 0xFF, 0xD4, 0xC4, 0xAD}};
const CLSID CLSID_MP4SourceFilter = {0x3CCC052E, 0xBDEE, 0x408A, {0xBE, 0xA7, 0x90, 0x91, 0x4E, 0xF2, 0x96, 0x4B}};

namespace {

// Larger samples are taken as broken tables and skipped (an uncompressed 4K frame is a quarter of it).
constexpr AP4_UI32 kMaxSampleBytes = 128u << 20;

// Tracks given pins; a file of tens of thousands of tracks would otherwise get as many pins.
constexpr size_t kMaxServedTracks = 100;

constexpr AP4_UI32 T(const char (&s)[5]) { return AP4_ATOM_TYPE(s[0], s[1], s[2], s[3]); }

std::wstring Widen(const std::string& s, UINT codePage) {
  if (s.empty()) return {};
  const int n = MultiByteToWideChar(codePage, 0, s.data(), int(s.size()), nullptr, 0);
  std::wstring out(size_t(std::max(n, 0)), L'\0');
  if (n > 0) MultiByteToWideChar(codePage, 0, s.data(), int(s.size()), &out[0], n);
  return out;
}

std::string Utf8(const std::wstring& s) {
  if (s.empty()) return {};
  const int n = WideCharToMultiByte(CP_UTF8, 0, s.data(), int(s.size()), nullptr, 0, nullptr, nullptr);
  std::string out(size_t(std::max(n, 0)), '\0');
  if (n > 0) WideCharToMultiByte(CP_UTF8, 0, s.data(), int(s.size()), &out[0], n, nullptr, nullptr);
  return out;
}

// Clamped where the conversion to an integer would be undefined (times of tens of thousands of years).
REFERENCE_TIME ToReferenceTime(double time, AP4_UI32 timeScale) {
  return REFERENCE_TIME(std::clamp(10000000.0 / timeScale * time, -9e18, 9e18));
}

// Where the edit list puts a sample in the presentation: packets, seeking and key frames agree on it.
REFERENCE_TIME PresentationTime(const AP4_Track& track, AP4_UI64 compositionTime) {
  return ToReferenceTime(double(compositionTime) + double(track.GetPresentationOffset()), track.GetMediaTimeScale());
}

// The presentation's end by the edit list; none without one.
REFERENCE_TIME PresentationEnd(const AP4_Track& track) {
  const AP4_SI64 end = track.GetPresentationEnd();
  return end < 0 ? LLONG_MAX : ToReferenceTime(double(end), track.GetMediaTimeScale());
}

// One past the last sample, in decoding order, that is shown before the edit list's end: those after
// it show only past the end. Pictures reordered around the end still go out with what refers to them.
AP4_Cardinal EndOfShownSamples(const AP4_Track& track) {
  const REFERENCE_TIME end = PresentationEnd(track);
  AP4_Cardinal count = track.GetSampleCount();
  AP4_Sample s;
  while (count > 0 && AP4_SUCCEEDED(track.GetSample(count - 1, s)) && PresentationTime(track, s.GetCts()) >= end)
    --count;
  return count;
}

// Degrees clockwise the track header turns the picture by (0 for anything but a right-angle turn).
int RightAngleRotation(const AP4_Track& track) {
  const auto* tkhd = dynamic_cast<const AP4_TkhdAtom*>(track.GetTrakAtom()->GetChild(T("tkhd")));
  return tkhd ? tkhd->GetRightAngleRotation() : 0;
}

// Sync when every sample of the track is, else when the list names the sample.
bool IsSyncSample(const std::vector<AP4_UI32>* sync, AP4_Ordinal index) {
  if (!sync) return true;
  return std::binary_search(sync->begin(), sync->end(), AP4_UI64(index) + 1,
                            [](AP4_UI64 a, AP4_UI64 b) { return a < b; });
}

// The block alignment of sound stored a byte a sample; 1 when the format gives none.
WORD ByteSampleAlignment(CBaseSplitterOutputPin& pin) {
  const CMediaType& mt = pin.CurrentMediaType();
  if (mt.formattype != FORMAT_WaveFormatEx || mt.FormatLength() < sizeof(WAVEFORMATEX)) return 1;
  return std::max<WORD>(reinterpret_cast<const WAVEFORMATEX*>(mt.Format())->nBlockAlign, 1);
}

// PCM that QuickTime stores a frame a sample (sowt, twos, in24, ...): a packet a frame would be tens of
// thousands of packets a second, more than a renderer keeps up with.
bool IsFramePcm(CBaseSplitterOutputPin& pin) {
  const GUID& subtype = pin.CurrentMediaType().subtype;
  if (subtype == MEDIASUBTYPE_PCM) return true;
  for (DWORD code : {MAKEFOURCC('s', 'o', 'w', 't'), MAKEFOURCC('t', 'w', 'o', 's'), MAKEFOURCC('i', 'n', '2', '4'),
                     MAKEFOURCC('i', 'n', '3', '2'), MAKEFOURCC('f', 'l', '3', '2'), MAKEFOURCC('f', 'l', '6', '4'),
                     MAKEFOURCC('l', 'p', 'c', 'm'), MAKEFOURCC('r', 'a', 'w', ' ')})
    if (subtype == dsguid::FourccSubtype(code)) return true;
  return false;
}

// Frames that follow one another in the file join into a packet of about this long.
constexpr REFERENCE_TIME kPcmPacketTime = 500000;
// A frame of eight channels of 64-bit samples; anything larger is no PCM frame.
constexpr AP4_Size kMaxPcmFrameBytes = 64;

bool Served(AP4_Track::Type type) {
  return type == AP4_Track::TYPE_AUDIO || type == AP4_Track::TYPE_VIDEO || type == AP4_Track::TYPE_TEXT ||
         type == AP4_Track::TYPE_SUBP;
}

// The track's pin when it takes packets.
CBaseSplitterOutputPin* ConnectedPin(CBaseSplitterFilter& filter, DWORD id) {
  CBaseSplitterOutputPin* pin = filter.FindPinByTrack(id);
  return pin && pin->IsConnected() ? pin : nullptr;
}

std::string Printf(const char* format, int a, int b, int c = 0, int d = 0, int e = 0, int f = 0) {
  char buffer[96];
  const int n = snprintf(buffer, sizeof buffer, format, a, b, c, d, e, f);
  return std::string(buffer, n > 0 ? size_t(std::min<int>(n, sizeof buffer - 1)) : 0);
}

// The background box of a timed-text line with an opaque background.
std::string BackgroundLine(const RECT& box, const AP4_UI08 (&rgba)[4]) {
  const int w = box.right - box.left, h = box.bottom - box.top;
  return Printf("0,-1,Text,,0,0,0,0,,{\\an7\\pos(%d,%d)", box.left, box.top) +
         Printf("\\1c%02x%02x%02x\\1a%02x\\bord0\\shad0}{\\p1}", rgba[2], rgba[1], rgba[0], 255 - rgba[3]) +
         Printf("m %d %d l %d %d l %d %d", 0, 0, w, 0, w, h) + Printf(" l %d %d {\\p0}", 0, h);
}

// The text of a sample: UTF-16 big-endian after a byte-order mark (kept), else the bytes as they are.
std::string SampleText(const BYTE* text, size_t length) {
  if (length >= 2 && text[0] == 0xFE && text[1] == 0xFF) {
    std::wstring wide(length / 2, L'\0');
    for (size_t i = 0; i < wide.size(); ++i) wide[i] = wchar_t(text[2 * i] << 8 | text[2 * i + 1]);
    return Utf8(wide);
  }
  return std::string(reinterpret_cast<const char*>(text), length);
}

std::unique_ptr<Packet> TimedTwin(const Packet& of, DWORD trackId, const std::string& payload) {
  auto packet = std::make_unique<Packet>();
  packet->trackId = trackId;
  packet->start = of.start, packet->stop = of.stop;
  packet->syncPoint = of.syncPoint;
  packet->CopyPayload(payload.data(), payload.size());
  return packet;
}

}  // namespace

CMP4SplitterFilter::CMP4SplitterFilter(LPUNKNOWN outer, HRESULT* phr)
    : CMP4SplitterFilter(outer, phr, CLSID_MP4SplitterFilter) {}

CMP4SplitterFilter::CMP4SplitterFilter(LPUNKNOWN outer, HRESULT* phr, REFCLSID clsid)
    : CBaseSplitterFilter(L"CMP4SplitterFilter", outer, phr, clsid) {}

CMP4SplitterFilter::~CMP4SplitterFilter() {
  StopDemuxThread();  // it reads the file
  m_file.reset();
}

HRESULT CMP4SplitterFilter::BuildOutputPins(IAsyncReader* reader) {
  CheckPointer(reader, E_POINTER);
  m_cursors.clear();
  HRESULT hr = OpenReader(m_file, reader);
  if (FAILED(hr)) return hr;
  m_duration = m_currentTime = 0;
  m_requestedStart = m_requestedStop = m_segmentStop = 0;
  m_frame = {640, 480};

  size_t ignoredTracks = 0;
  for (AP4_Track* track : m_file->GetMovie()->GetTracks()) {
    const DWORD id = track->GetId();
    AP4_Sample first;
    if (!Served(track->GetType()) || AP4_FAILED(track->GetSample(0, first)) ||
        first.GetDescriptionIndex() == 0xFFFFFFFF)
      continue;
    // Two tracks under one id would share a pin and a cursor: the first keeps it.
    if (m_cursors.count(id) || FindPinByTrack(id)) continue;
    if (m_cursors.size() >= kMaxServedTracks) {
      ++ignoredTracks;
      continue;
    }
    Mp4TrackNames names{Widen(track->GetTrackName(), CP_UTF8), track->GetTrackLanguage()};
    std::vector<CMediaType> types = BuildMp4TrackMediaTypes(*track, names, *m_file, m_frame);
    if (types.empty()) continue;

    m_duration = std::max<REFERENCE_TIME>(m_duration, REFERENCE_TIME(track->GetDurationMs()) * 10000);
    std::wstring pinName = names.name;
    if (pinName.empty()) {
      wchar_t numbered[32];
      swprintf(numbered, 32, L"Output %u", unsigned(id));
      pinName = numbered;
    }
    const std::wstring language = Widen(names.language, CP_ACP);
    if (!language.empty() && language != L"und") pinName += L" (" + language + L")";
    for (const CMediaType& mt : types) {
      BITMAPINFOHEADER bih;
      if (ExtractBitmapInfoHeader(&mt, &bih)) m_frame = {bih.biWidth, std::abs(bih.biHeight)};
    }

    auto addPin = [&](const std::vector<CMediaType>& offered, const std::wstring& name, const std::wstring& trackName,
                      DWORD pinId) {
      HRESULT pinResult = S_OK;
      auto* pin = new (std::nothrow) CBaseSplitterOutputPin(offered, name.c_str(), this, this, &pinResult);
      if (!pin) return E_OUTOFMEMORY;
      if (FAILED(pinResult)) {
        delete pin;
        return pinResult;
      }
      if (!trackName.empty()) pin->SetProperty(L"NAME", trackName.c_str());
      if (!language.empty()) pin->SetProperty(L"LANG", language.c_str());
      if (const int degrees = track->GetType() == AP4_Track::TYPE_VIDEO ? RightAngleRotation(*track) : 0)
        pin->SetProperty(kVideoRotationProperty, std::to_wstring(degrees).c_str());
      return RegisterOutputPin(pinId, pin);
    };
    if (FAILED(addPin(types, pinName, names.name, id))) continue;
    TrackCursor& cursor = m_cursors[id];
    cursor.track = track;
    cursor.sync = track->GetSyncSampleNumbers();
    cursor.end = EndOfShownSamples(*track);

    if (types.size() == 1 && types[0].subtype == dsguid::SubtypeSsaScript) {
      CMediaType plain = types[0];
      plain.subtype = dsguid::SubtypeUtf8;
      plain.ReallocFormatBuffer(sizeof(SubtitleInfoBlock));
      auto* si = reinterpret_cast<SubtitleInfoBlock*>(plain.Format());
      std::wstring twinName = std::wstring(si->TrackName) + L" (plain text)";
      twinName.resize(std::min<size_t>(twinName.size(), 255));
      wcsncpy(si->TrackName, twinName.c_str(), 256);
      addPin({plain}, pinName + L" (plain text)", names.name.empty() ? L"" : names.name + L" (plain text)",
             id ^ kPlainTextTwin);
    }
  }

  if (ignoredTracks)
    diag::Reject(L"mp4", L"%zu tracks beyond the first %zu are ignored", ignoredTracks, kMaxServedTracks);
  ReadChaptersAndMetadata();
  m_requestedStop = m_segmentStop = m_duration;
  if (!OutputPinCount()) {
    diag::Reject(L"mp4", L"no audio, video, text or subpicture track with a media type");
    return E_FAIL;
  }
  return S_OK;
}

void CMP4SplitterFilter::ReadChaptersAndMetadata() {
  AP4_ContainerAtom* moov = m_file->GetMovie()->GetMoovAtom();
  if (auto* chpl = dynamic_cast<AP4_ChplAtom*>(moov->FindChild("udta/chpl"))) {
    for (const AP4_ChplAtom::Chapter& c : chpl->GetChapters())
      AddChapter(REFERENCE_TIME(c.start), Widen(c.name, 1252).c_str());
    SortChapters();
  }
  auto* ilst = dynamic_cast<AP4_ContainerAtom*>(moov->FindChild("udta/meta/ilst"));
  if (!ilst) return;
  std::wstring track, artist, album, comment, year, genre, title, tool, writer;
  for (const auto& child : ilst->GetChildren()) {
    auto* item = dynamic_cast<AP4_ContainerAtom*>(child.get());
    auto* data = item ? dynamic_cast<AP4_DataAtom*>(item->GetChild(T("data"))) : nullptr;
    if (!data) continue;
    const std::vector<AP4_Byte>& bytes = data->GetData();
    if (item->GetType() == T("trkn")) {
      if (bytes.size() < 4) continue;
      const int number = bytes[2] << 8 | bytes[3];
      wchar_t text[16] = L"";
      if (number > 0) swprintf(text, 16, number < 100 ? L"%02d" : L"%d", number);
      track = text;
      continue;
    }
    const std::wstring value = Widen(std::string(bytes.begin(), bytes.end()), CP_UTF8);
    switch (item->GetType()) {
      case 0xA9415254: artist = value; break;   // ©ART
      case 0xA9616C62: album = value; break;    // ©alb
      case 0xA9636D74: comment = value; break;  // ©cmt
      case 0xA9646179: year = value; break;     // ©day
      case 0xA967656E: genre = value; break;    // ©gen
      case 0xA96E616D: title = value; break;    // ©nam
      case 0xA9746F6F: tool = value; break;     // ©too
      case 0xA9777274: writer = value; break;   // ©wrt
      default: break;
    }
  }
  if (!title.empty()) {
    if (!track.empty()) title = track + L" - " + title;
    if (!album.empty()) title = album + L" - " + title;
    if (!year.empty()) title += L" - " + year;
    if (!genre.empty()) title += L" - " + genre;
    SetProperty(L"TITL", title.c_str());
  }
  if (!artist.empty()) SetProperty(L"AUTH", artist.c_str());
  else if (!writer.empty()) SetProperty(L"AUTH", writer.c_str());
  if (!tool.empty()) SetProperty(L"APPL", tool.c_str());
  if (!comment.empty()) SetProperty(L"DESC", comment.c_str());
}

bool CMP4SplitterFilter::PrepareDemux() {
  for (auto& entry : m_cursors) {
    TrackCursor& cursor = entry.second;
    cursor.index = 0;
    cursor.time = 0;
    AP4_Sample s;
    if (AP4_SUCCEEDED(cursor.track->GetSample(0, s))) cursor.time = s.GetCts();
  }
  return true;
}

void CMP4SplitterFilter::RepositionDemux(REFERENCE_TIME start) {
  const AP4_UI32 ms = AP4_UI32(std::min<REFERENCE_TIME>(std::max<REFERENCE_TIME>(start, 0) / 10000, 0xFFFFFFFF));
  for (auto& entry : m_cursors) {
    TrackCursor& cursor = entry.second;
    AP4_Track* track = cursor.track;
    // From the start, every sample: the ones an edit list puts before 0 prime the decoder.
    AP4_Ordinal index = 0;
    if (start > 0 && AP4_FAILED(track->GetSampleIndexForTimeStampMs(ms, index))) index = 0;
    AP4_Sample s;
    if (track->GetType() == AP4_Track::TYPE_AUDIO && AP4_SUCCEEDED(track->GetSample(index, s)) && s.GetSize() == 1) {
      if (CBaseSplitterOutputPin* pin = FindPinByTrack(entry.first)) index -= index % ByteSampleAlignment(*pin);
    }
    cursor.index = index;
    cursor.time = AP4_SUCCEEDED(track->GetSample(index, s)) ? s.GetCts() : 0;
    if (cursor.sync && !cursor.sync->empty()) {
      // The last sync sample not after the index (by binary search: the numbers are sorted).
      const std::vector<AP4_UI32>& e = *cursor.sync;
      auto it = std::upper_bound(e.begin(), e.end(), AP4_UI64(index) + 1,
                                 [](AP4_UI64 v, AP4_UI32 entry) { return v < entry; });
      cursor.index = (it == e.begin() ? e.front() : *(it - 1)) - 1;
    }
  }
}

bool CMP4SplitterFilter::ReadPackets() {
  HRESULT hr = S_OK;
  while (SUCCEEDED(hr) && !IsCommandPending()) {
    DWORD chosen = 0;
    TrackCursor* next = nullptr;
    CBaseSplitterOutputPin* nextPin = nullptr;
    REFERENCE_TIME earliest = 0;
    for (auto& [id, cursor] : m_cursors) {
      if (cursor.index >= cursor.end) continue;
      CBaseSplitterOutputPin* pin = ConnectedPin(*this, id);
      if (!pin) continue;
      const REFERENCE_TIME t = PresentationTime(*cursor.track, cursor.time);
      if (!next || t < earliest) chosen = id, next = &cursor, nextPin = pin, earliest = t;
    }
    if (!next) break;
    const AP4_Track* nextTrack = next->track;
    bool trackEnds = false;
    hr = DeliverSample(chosen, *next, nextPin, trackEnds);
    if (trackEnds) {
      next->index = next->end;
      continue;
    }
    AP4_Sample s;
    if (AP4_SUCCEEDED(nextTrack->GetSample(++next->index, s))) next->time = s.GetCts();
  }
  return true;
}

HRESULT CMP4SplitterFilter::DeliverSample(DWORD id, TrackCursor& cursor, CBaseSplitterOutputPin* pin,
                                          bool& trackEnds) {
  const AP4_Track& track = *cursor.track;
  AP4_Sample s;
  if (AP4_FAILED(track.GetSample(cursor.index, s))) {
    trackEnds = true;
    return S_OK;
  }
  const AP4_UI32 scale = track.GetMediaTimeScale();
  const AP4_Track::Type type = track.GetType();
  const bool sync = IsSyncSample(cursor.sync, cursor.index);
  std::unique_ptr<Packet> packet;
  AP4_DataBuffer data;
  if (type == AP4_Track::TYPE_AUDIO && s.GetSize() == 1) {
    // Sound stored a byte a sample: blocks of the format's alignment, or of 1200 bytes. A block
    // cut short by a failed read goes out as it is; the next starts at the failed byte (never
    // back at the block's start: that re-read the same bytes for ever).
    const WORD align = ByteSampleAlignment(*pin);
    const DWORD block = align > 1 ? align : 1200;
    packet = std::make_unique<Packet>();
    packet->reserve(block);
    for (DWORD i = cursor.index; i < cursor.end && packet->size() < block; ++i) {
      BYTE byte = 0;
      data.SetBuffer(&byte, 1);
      if (AP4_FAILED(track.GetSample(i, s)) || s.GetSize() != 1 || AP4_FAILED(track.ReadSampleData(s, data))) break;
      if (packet->empty()) {
        packet->start = PresentationTime(track, s.GetCts());
        packet->stop = packet->start;
      }
      packet->stop += ToReferenceTime(s.GetDuration(), scale);
      packet->push_back(byte);
      cursor.index = i;
    }
    if (packet->empty()) {
      trackEnds = true;  // its bytes lie past the end of the file
      return S_OK;
    }
  } else {
    if (type == AP4_Track::TYPE_AUDIO && s.GetSize() <= kMaxPcmFrameBytes && IsFramePcm(*pin)) {
      const AP4_Size frame = s.GetSize();
      REFERENCE_TIME length = ToReferenceTime(s.GetDuration(), scale);
      AP4_Sample n;
      for (AP4_Ordinal i = cursor.index + 1; i < cursor.end && length < kPcmPacketTime; ++i) {
        if (AP4_FAILED(track.GetSample(i, n)) || n.GetSize() != frame ||
            n.GetOffset() != s.GetOffset() + s.GetSize() || n.GetDescriptionIndex() != s.GetDescriptionIndex())
          break;
        s.m_size += n.GetSize();
        s.m_duration += n.GetDuration();
        length += ToReferenceTime(n.GetDuration(), scale);
        cursor.index = i;
      }
    }
    // Checked before anything is allocated: a size the file cannot hold is a broken table.
    if (s.GetOffset() > AP4_UI64(m_file->GetLength()) || s.GetSize() > m_file->GetLength() - int64_t(s.GetOffset())) {
      trackEnds = true;
      return S_OK;
    }
    if (s.GetSize() > kMaxSampleBytes) return S_OK;
    packet = NewPayloadPacket(id, s.GetSize());
    if (!packet) return S_OK;  // out of memory: this sample is skipped
    data.SetBuffer(packet->data(), AP4_Size(packet->size()));
    const AP4_Result r = track.ReadSampleData(s, data);
    if (r == AP4_ERROR_OUT_OF_RANGE) {
      trackEnds = true;  // the tables point past the end of the file
      return S_OK;
    }
    if (AP4_FAILED(r)) return S_OK;
    packet->start = PresentationTime(track, s.GetCts());
    packet->stop = packet->start + ToReferenceTime(s.GetDuration(), scale);
  }
  // The last sample shown ends where the edit list does (the sound decoders cut their output there).
  const REFERENCE_TIME end = PresentationEnd(track);
  if (packet->start < end && packet->stop > end) packet->stop = end;
  packet->trackId = id;
  packet->syncPoint = sync;
  if (type == AP4_Track::TYPE_TEXT) return DeliverText(track, std::move(packet), pin, s.GetDescriptionIndex());
  return RoutePacket(std::move(packet));
}

HRESULT CMP4SplitterFilter::DeliverText(const AP4_Track& track, std::unique_ptr<Packet> packet,
                                        CBaseSplitterOutputPin* pin, DWORD descriptionIndex) {
  const std::vector<BYTE> sample(packet->begin(), packet->end());
  packet->clear();
  if (sample.size() <= 2) return RoutePacket(std::move(packet));
  const size_t length = size_t(sample[0]) << 8 | sample[1];
  if (length > sample.size() - 2) return RoutePacket(std::move(packet));
  const std::string text = SampleText(&sample[2], length);
  std::string dialogue = text, plain, background;
  if (pin->CurrentMediaType().subtype == dsguid::SubtypeSsaScript) {
    dialogue = "0,0,Text,,0000,0000,0000,0000,," + text;
    plain = text;
    auto* stsd = dynamic_cast<AP4_StsdAtom*>(track.GetTrakAtom()->FindChild("mdia/minf/stbl/stsd"));
    auto* entry = stsd ? dynamic_cast<AP4_Tx3gSampleEntry*>(stsd->GetSampleEntry(descriptionIndex)) : nullptr;
    if (entry) {
      const AP4_Tx3gDescription& d = entry->GetDescription();
      std::wstring font = L"Arial";
      if (const AP4_FtabAtom* ftab = entry->GetFtabAtom()) {
        if (const std::string* name = ftab->LookupFont(d.defaultStyle.fontId)) font = Widen(*name, CP_UTF8);
      }
      Tx3gLayout layout;
      layout.frameWidth = m_frame.cx, layout.frameHeight = m_frame.cy;
      if (auto* tkhd = dynamic_cast<AP4_TkhdAtom*>(track.GetTrakAtom()->GetChild(T("tkhd")))) {
        layout.translationX = tkhd->GetTranslationX() / 65536;
        layout.translationY = tkhd->GetTranslationY() / 65536;
      }
      layout.durationMs = int(std::min<REFERENCE_TIME>((packet->stop - packet->start) / 10000, INT_MAX));
      RECT box;
      const size_t used = 2 + length;
      dialogue = Utf8(BuildTx3gDialogue(Widen(text, CP_UTF8), d, font, sample.data() + used, sample.size() - used,
                                        layout, box));
      if (d.backgroundColor[3] != 0) background = BackgroundLine(box, d.backgroundColor);
    }
  }
  std::string line;
  line.reserve(dialogue.size());
  for (char c : dialogue) {
    if (c == '\r') continue;
    if (c == '\n') line += "\\N";
    else line += c;
  }
  packet->CopyPayload(line.data(), line.size());
  if (!background.empty()) RoutePacket(TimedTwin(*packet, packet->trackId, background));
  if (!plain.empty()) RoutePacket(TimedTwin(*packet, packet->trackId ^ kPlainTextTwin, plain));
  return RoutePacket(std::move(packet));
}

const AP4_Track* CMP4SplitterFilter::FirstVideoTrackWithSyncSamples() const {
  for (const auto& entry : m_cursors) {
    const TrackCursor& cursor = entry.second;
    if (cursor.track->GetType() == AP4_Track::TYPE_VIDEO && cursor.sync) return cursor.track;
  }
  return nullptr;
}

STDMETHODIMP CMP4SplitterFilter::CountKeyFrames(UINT* count) {
  CheckPointer(count, E_POINTER);
  if (!m_file) return E_UNEXPECTED;
  const AP4_Track* track = FirstVideoTrackWithSyncSamples();
  if (!track) return E_FAIL;
  *count = UINT(track->GetSyncSampleNumbers()->size());
  return S_OK;
}

STDMETHODIMP CMP4SplitterFilter::GetKeyFrameTimes(const GUID* format, REFERENCE_TIME* times, UINT* count) {
  CheckPointer(format, E_POINTER);
  CheckPointer(times, E_POINTER);
  CheckPointer(count, E_POINTER);
  if (!m_file) return E_UNEXPECTED;
  if (*format != TIME_FORMAT_MEDIA_TIME) return E_INVALIDARG;
  const AP4_Track* track = FirstVideoTrackWithSyncSamples();
  if (!track) return E_FAIL;
  const UINT room = *count;
  UINT written = 0;
  for (AP4_UI32 entry : *track->GetSyncSampleNumbers()) {
    AP4_Sample s;
    if (written >= room) break;
    if (entry == 0 || AP4_FAILED(track->GetSample(entry - 1, s)) || track->GetMediaTimeScale() == 0) continue;
    times[written++] = PresentationTime(*track, s.GetCts());
  }
  *count = written;
  return S_OK;
}

CMP4SourceFilter::CMP4SourceFilter(LPUNKNOWN outer, HRESULT* phr)
    : CMP4SplitterFilter(outer, phr, CLSID_MP4SourceFilter) {
  DeleteInputPin();
}
