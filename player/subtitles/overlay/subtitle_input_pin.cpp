/*
 * Takes subtitle samples from an upstream pin and turns them into entries of a subtitle stream. On
 * connection the media type decides between a text stream and a VobSub stream, which is announced
 * through AddSubStream and kept in m_provider with one reference. Receive then feeds each sample
 * to that stream and has the queued subpictures from its start time on dropped; NewSegment empties
 * the stream, and a disconnect or a replacing connection removes it. DVD palette, highlight and
 * composite settings arrive separately as properties. Where both locks are needed, m_receiveLock
 * is taken before m_providerLock, and invalidation happens after both are released.
 */
#include "subtitle_input_pin.h"

#include <algorithm>
#include <vector>

#include <app/core/diagnostics.h>
#include <dsutil/ds_util.h>
#include <dsutil/media_guids.h>
#include <subtitles/render/rendered_text_subtitle.h>
#include <subtitles/vobsub/vob_sub_stream.h>

#include "subtitle_samples.h"

namespace {

// The second ASS form, whose event lines carry a bottom margin.
constexpr GUID kSubtypeAss2 = {0x370689E7, 0xB226, 0x4F67, {0x97, 0x8D, 0xF1, 0x0B, 0xC1, 0xA9, 0xC6, 0xAE}};
// The form a FOURCC-based subtype takes when its code is 0; IsTextType accepts it like GUID_NULL.
constexpr GUID kSubtypeTextNull = {0x00000000, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};

bool IsTextType(const CMediaType& mt) {
  return mt.majortype == MEDIATYPE_Text && (mt.subtype == GUID_NULL || mt.subtype == kSubtypeTextNull);
}

// The subpicture stream of a DVD or a program stream: the same packets as a VobSub track, without its
// header (the subpicture's own default palette and size).
bool IsDvdSubpictureType(const CMediaType& mt) {
  return mt.subtype == MEDIASUBTYPE_DVD_SUBPICTURE &&
         (mt.majortype == MEDIATYPE_Video || mt.majortype == MEDIATYPE_MPEG2_PES ||
          mt.majortype == MEDIATYPE_DVD_ENCRYPTED_PACK);
}

bool IsSubtitleTextSubtype(const GUID& subtype) {
  return subtype == dsguid::SubtypeUtf8 || subtype == dsguid::SubtypeSsa || subtype == dsguid::SubtypeAss ||
         subtype == kSubtypeAss2;
}

// SubtypeUtf8 is left out because its samples are bare text, while these carry event lines with
// style, layer and margins.
bool IsSsaSubtype(const GUID& subtype) {
  return subtype == dsguid::SubtypeSsa || subtype == dsguid::SubtypeAss || subtype == kSubtypeAss2;
}

CString TrimmedAnsi(const BYTE* data, size_t length) {
  CStringA text(reinterpret_cast<const char*>(data), static_cast<int>(length));
  text.Replace("\r\n", "\n");
  text.Trim();
  return overlay::AnsiBytesAsText(reinterpret_cast<const BYTE*>(text.GetString()), text.GetLength());
}

// The copy gives the sample bytes the terminator they may lack. Conversion goes by that
// terminator, so text after a zero byte is dropped.
CString TrimmedUtf8(const BYTE* data, size_t length) {
  CStringA bytes(reinterpret_cast<const char*>(data), static_cast<int>(length));
  CString text = Utf8ToWide(bytes.GetString());
  text.Trim();
  return text;
}

// Null for a missing provider, a failed class query or another class. The class check is what
// makes the cast valid, and callers treat a provider refused here as a CVobSubStream. No reference
// is added.
CRenderedTextSubtitle* TextProvider(ISubStream* provider) {
  CLSID clsid;
  if (!provider || FAILED(provider->GetClassID(&clsid)) || clsid != kRenderedTextSubtitleClass) return nullptr;
  return static_cast<CRenderedTextSubtitle*>(provider);
}

}  // namespace

CSubtitleInputPin::CSubtitleInputPin(CBaseFilter* filter, CCritSec* filterLock, CCritSec* providerLock, HRESULT* phr)
    : CBaseInputPin(L"CSubtitleInputPin", filter, filterLock, phr, L"Input"), m_providerLock(providerLock) {
  // Lets the base class accept a new connection while the graph is running, which
  // ReceiveConnection relies on to swap streams during playback.
  SetReconnectWhenActive(TRUE);
}

// Only the pin's own reference goes here; taking the stream off the filter is the work of
// DropProvider at disconnect.
CSubtitleInputPin::~CSubtitleInputPin() {
  if (m_provider) m_provider->Release();
}

STDMETHODIMP CSubtitleInputPin::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
  CheckPointer(ppv, E_POINTER);
  if (riid == IID_IKsPropertySet) return GetInterface(static_cast<IKsPropertySet*>(this), ppv);
  return CBaseInputPin::NonDelegatingQueryInterface(riid, ppv);
}

// The one mapping from property id to field and size, shared by QuerySupported, Set and Get so
// that they agree. It takes no lock: callers must hold m_receiveLock before they touch the field
// itself.
void* CSubtitleInputPin::DvdProperty(REFGUID set, DWORD id, DWORD& bytes) {
  bytes = 0;
  if (set != AM_KSPROPSETID_DvdSubPic) return nullptr;
  switch (id) {
    case AM_PROPERTY_DVDSUBPIC_PALETTE: bytes = sizeof(m_dvdPalette); return &m_dvdPalette;
    case AM_PROPERTY_DVDSUBPIC_HLI: bytes = sizeof(m_dvdHighlight); return &m_dvdHighlight;
    case AM_PROPERTY_DVDSUBPIC_COMPOSIT_ON: bytes = sizeof(m_dvdComposite); return &m_dvdComposite;
    default: return nullptr;
  }
}

STDMETHODIMP CSubtitleInputPin::QuerySupported(REFGUID set, DWORD id, DWORD* support) {
  CheckPointer(support, E_POINTER);
  *support = 0;
  if (set != AM_KSPROPSETID_DvdSubPic) return E_PROP_SET_UNSUPPORTED;
  DWORD bytes;
  // Reported whatever the connection is; Set still refuses while the pin is unconnected or carries
  // no DVD subpictures.
  if (!DvdProperty(set, id, bytes)) return E_PROP_ID_UNSUPPORTED;
  *support = KSPROPERTY_SUPPORT_GET | KSPROPERTY_SUPPORT_SET;
  return S_OK;
}

STDMETHODIMP CSubtitleInputPin::Set(REFGUID set, DWORD id, void*, DWORD, void* data, DWORD bytes) {
  if (set != AM_KSPROPSETID_DvdSubPic) return E_PROP_SET_UNSUPPORTED;
  DWORD need;
  void* field = DvdProperty(set, id, need);
  if (!field) return E_PROP_ID_UNSUPPORTED;
  CheckPointer(data, E_POINTER);
  // A larger buffer is accepted, and only the first need bytes are used.
  if (bytes < need) return E_INVALIDARG;
  ISubStream* provider = nullptr;
  {
    CAutoLock receive(&m_receiveLock);
    // Tested before the type, since m_mt describes a stream only while connected.
    if (!IsConnected()) return VFW_E_NOT_CONNECTED;
    if (!IsDvdSubpictureType(m_mt)) return E_PROP_SET_UNSUPPORTED;
    memcpy(field, data, need);
    if (id == AM_PROPERTY_DVDSUBPIC_PALETTE) m_dvdPaletteSet = true;
    ApplyDvdProperties();
    provider = m_provider;
    // Taken under the lock so that the stream outlives a disconnect that comes between here and
    // the invalidation below.
    if (provider) provider->AddRef();
  }
  // What is queued was drawn with the old colours or highlight.
  if (provider) {
    // A start of -1 lies before time 0, so subpictures from the very beginning are dropped too.
    InvalidateSubtitle(-1, provider);
    provider->Release();
  }
  return S_OK;
}

// Answers from the stored fields, so it works without a connection and returns what was last set.
STDMETHODIMP CSubtitleInputPin::Get(REFGUID set, DWORD id, void*, DWORD, void* data, DWORD bytes, DWORD* returned) {
  if (set != AM_KSPROPSETID_DvdSubPic) return E_PROP_SET_UNSUPPORTED;
  DWORD need;
  const void* field = DvdProperty(set, id, need);
  if (!field) return E_PROP_ID_UNSUPPORTED;
  CheckPointer(data, E_POINTER);
  if (bytes < need) return E_INVALIDARG;
  CAutoLock receive(&m_receiveLock);
  memcpy(data, field, need);
  if (returned) *returned = need;
  return S_OK;
}

// Rebuilds the stream's palette, highlight and composite state from all stored fields on each
// call, so the order in which properties arrive does not matter. Set calls it with m_receiveLock
// held.
void CSubtitleInputPin::ApplyDvdProperties() {
  CAutoLock providers(m_providerLock);
  if (!m_provider || !IsDvdSubpictureType(m_mt)) return;
  auto* stream = static_cast<CVobSubStream*>(m_provider);
  // Until a palette has been given the stream keeps its own, rather than getting sixteen zero
  // entries.
  if (m_dvdPaletteSet) {
    uint32_t palette[16];
    for (int i = 0; i < 16; ++i) {
      const AM_DVD_YUV& e = m_dvdPalette.sppal[i];
      // Y goes to bits 16 to 23, U to 8 to 15 and V to the low byte: Y 0x10, U 0x80, V 0x80 give
      // 0x00108080.
      palette[i] = uint32_t(e.Y) << 16 | uint32_t(e.U) << 8 | e.V;
    }
    stream->SetPalette(palette);
  }
  const AM_PROPERTY_SPHLI& h = m_dvdHighlight;
  // A highlight that is switched off or has its edges reversed removes the one the stream had.
  if (h.HLISS && h.StartX <= h.StopX && h.StartY <= h.StopY) {
    // Pixel codes: background, pattern, emphasis 1, emphasis 2.
    const AM_COLCON& c = h.ColCon;
    VobSubHighlight highlight;
    // The stop coordinates are inclusive while the right and bottom of a rectangle are not:
    // columns 100 to 199 become left 100, right 200.
    highlight.rect = {h.StartX, h.StartY, LONG(h.StopX) + 1, LONG(h.StopY) + 1};
    const BYTE colours[4] = {c.backcol, c.patcol, c.emph1col, c.emph2col};
    const BYTE contrasts[4] = {c.backcon, c.patcon, c.emph1con, c.emph2con};
    // Contrast goes into the high four bits and colour into the low four: contrast 15 with colour
    // 3 gives 0xF3.
    for (int k = 0; k < 4; ++k) highlight.pixelValues[k] = BYTE(contrasts[k] << 4 | colours[k]);
    stream->SetHighlight(&highlight);
  } else {
    stream->SetHighlight(nullptr);
  }
  stream->SetComposite(m_dvdComposite != FALSE);
}

// Has to stay in step with CreateProvider, whose last branch takes whatever is neither text nor
// DVD as a VobSub track; a type accepted here needs a matching branch there.
HRESULT CSubtitleInputPin::CheckMediaType(const CMediaType* type) {
  if (!type) return E_POINTER;
  if (IsTextType(*type) || IsDvdSubpictureType(*type)) return S_OK;
  if (type->majortype == dsguid::MediaTypeSubtitle &&
      (IsSubtitleTextSubtype(type->subtype) || type->subtype == dsguid::SubtypeVobSub))
    return S_OK;
  return E_FAIL;
}

// Builds the stream for m_mt completely before touching the old one, so each failing return leaves
// m_provider as it was.
HRESULT CSubtitleInputPin::CreateProvider(IPin* receivePin) {
  const CMediaType& mt = m_mt;
  ISubStream* provider = nullptr;
  if (IsTextType(mt)) {
    auto* rts = new (std::nothrow) CRenderedTextSubtitle(m_providerLock);
    if (!rts) return E_FAIL;
    rts->m_name = GetPinName(receivePin) + L" (embeded)";
    rts->m_screenSize = {384, 288};
    rts->EnsureDefaultStyle(DEFAULT_CHARSET);
    provider = rts;
  } else if (IsDvdSubpictureType(mt)) {
    auto* vobsub = new (std::nothrow) CVobSubStream(m_providerLock);
    if (!vobsub) return E_FAIL;
    // This kind of connection has no header to pass on, hence the null pointer and length 0.
    vobsub->Open(std::wstring((GetPinName(receivePin) + L" (embeded)").GetString()), nullptr, 0);
    provider = vobsub;
  } else {
    overlay::SubtitleTrack track;
    if (!overlay::ReadSubtitleTrack(mt.pbFormat, mt.cbFormat, track)) {
      diag::Reject(L"subtitle input", L"format block of %u bytes is shorter than the subtitle record",
                   static_cast<unsigned>(mt.cbFormat));
      return E_FAIL;
    }
    CString name = LanguageNameFromIso6392(track.isoLanguage);
    // An unknown language code falls back to English, and a track name follows in brackets: no
    // known language and the track name Signs give "English (Signs)".
    if (name.IsEmpty()) name = L"English";
    if (!track.trackName.IsEmpty()) name += L" (" + track.trackName + L")";
    if (IsSubtitleTextSubtype(mt.subtype)) {
      auto* rts = new (std::nothrow) CRenderedTextSubtitle(m_providerLock);
      if (!rts) return E_FAIL;
      rts->m_name = name;
      rts->m_screenSize = {384, 288};
      rts->EnsureDefaultStyle(DEFAULT_CHARSET);
      std::vector<BYTE> header = overlay::TextHeaderWithMark(mt.pbFormat, mt.cbFormat);
      // Without a header the stream keeps just the default style set above.
      if (!header.empty()) rts->OpenFromMemory(header.data(), static_cast<int>(header.size()), DEFAULT_CHARSET, name);
      provider = rts;
    } else {
      auto* vobsub = new (std::nothrow) CVobSubStream(m_providerLock);
      if (!vobsub) return E_FAIL;
      vobsub->Open(std::wstring(name.GetString()), track.header.data(), static_cast<int>(track.header.size()));
      provider = vobsub;
    }
  }
  provider->AddRef();
  DropProvider();
  m_provider = provider;
  {
    // A new connection starts without what the last one was told.
    CAutoLock receive(&m_receiveLock);
    m_dvdPalette = {};
    m_dvdPaletteSet = false;
    m_dvdHighlight = {};
    m_dvdComposite = TRUE;
  }
  // Comes last, once the stream is filled, referenced and stored, and with m_receiveLock released.
  AddSubStream(m_provider);
  return S_OK;
}

// Takes the stream off the filter before giving up the pin's reference. Clearing m_provider makes
// a repeated call harmless, which matters because connecting, disconnecting and replacing a
// connection all come through here.
void CSubtitleInputPin::DropProvider() {
  if (!m_provider) return;
  RemoveSubStream(m_provider);
  m_provider->Release();
  m_provider = nullptr;
}

// The base classes have set m_mt by now, and CreateProvider depends on it. Exceptions, such as a
// failed allocation, become E_FAIL because they must not cross a COM call.
HRESULT CSubtitleInputPin::CompleteConnect(IPin* receivePin) {
  HRESULT hr = E_FAIL;
  try {
    hr = CreateProvider(receivePin);
  } catch (...) {
    hr = E_FAIL;
  }
  if (FAILED(hr)) return E_FAIL;
  return CBaseInputPin::CompleteConnect(receivePin);
}

HRESULT CSubtitleInputPin::BreakConnect() {
  DropProvider();
  return CBaseInputPin::BreakConnect();
}

STDMETHODIMP CSubtitleInputPin::ReceiveConnection(IPin* connector, const AM_MEDIA_TYPE* type) {
  {
    CAutoLock lock(m_pLock);
    // The base class refuses a connection while m_Connected is set, so the old peer's stream and
    // reference are given up by hand first.
    if (m_Connected) {
      // A new connection replaces the old one without a disconnect.
      DropProvider();
      m_Connected->Release();
      m_Connected = nullptr;
    }
  }
  return CBaseInputPin::ReceiveConnection(connector, type);
}

STDMETHODIMP CSubtitleInputPin::NewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate) {
  CAutoLock receive(&m_receiveLock);
  // The rest of an unfinished subpicture belongs to the old segment and must not be joined to new
  // data.
  m_unit.clear();
  {
    CAutoLock providers(m_providerLock);
    if (CRenderedTextSubtitle* rts = TextProvider(m_provider)) {
      rts->RemoveAll();
      // The segments are derived from the entries, so they are rebuilt after the removal, before
      // the change is announced.
      rts->CreateSegments();
      rts->NotifyChanged();
    } else if (m_provider) {
      static_cast<CVobSubStream*>(m_provider)->RemoveAll();
    }
  }
  // The base class stores start as m_tStart, which Receive adds to sample times. Still holding
  // m_receiveLock keeps a sample from pairing the new offset with the old entries.
  return CBaseInputPin::NewSegment(start, stop, rate);
}

// The caller gets its own reference and must release it; the result is null while there is no
// stream.
ISubStream* CSubtitleInputPin::GetSubStream() {
  CAutoLock lock(m_pLock);
  if (m_provider) m_provider->AddRef();
  return m_provider;
}

// Adds one sample to the stream in the way its media type asks for, and returns true when
// something went in, which is what makes Receive invalidate. The caller holds m_receiveLock.
bool CSubtitleInputPin::AddSample(const BYTE* data, size_t length, REFERENCE_TIME start, REFERENCE_TIME stop) {
  // There are 10000 units of 100 ns in a millisecond: 15000000 becomes 1500, and fractions are cut
  // off.
  const int startMs = static_cast<int>(start / 10000), stopMs = static_cast<int>(stop / 10000);
  const CMediaType& mt = m_mt;
  CAutoLock providers(m_providerLock);
  bool added = false;
  if (CRenderedTextSubtitle* rts = TextProvider(m_provider)) {
    auto add = [&](const CString& text, bool unicode, int from, int to) {
      if (rts->Add(text, unicode, from, to) >= 0) added = true;
    };
    if (IsTextType(mt)) {
      std::vector<overlay::GabRecord> records;
      switch (overlay::ReadGabRecords(data, length, records)) {
        case overlay::GabKind::Gab1:
          // Even tags carry the stream's name and odd ones a timed text; tags 0 and 1 are ANSI, 2
          // and 3 wide. These texts bring their own times, so those of the sample are not used.
          for (const auto& r : records) {
            overlay::TimedText timed;
            if (r.tag == 0) rts->m_name = overlay::AnsiBytesAsText(r.data, r.size);
            if (r.tag == 2) rts->m_name = overlay::WideText(r.data, r.size);
            if ((r.tag == 1 || r.tag == 3) && overlay::ReadTimedText(r, timed))
              add(timed.text, r.tag == 3, timed.start, timed.stop);
          }
          break;
        case overlay::GabKind::Gab2:
          for (const auto& r : records) {
            if (r.tag == 2) rts->m_name = overlay::WideText(r.data, r.size);
            // Tag 4 holds a whole subtitle file, opened under the current name, so a name record
            // only affects files that follow it. The size test guards the cast to int.
            if (r.tag == 4 && r.size <= INT_MAX &&
                rts->OpenFromMemory(r.data, static_cast<int>(r.size), DEFAULT_CHARSET, rts->m_name))
              added = true;
          }
          break;
        case overlay::GabKind::None:
          // A single byte or a leading zero means an empty text, so nothing is added.
          if (length > 1 && data[0] != 0) {
            CString text = TrimmedAnsi(data, length);
            if (!text.IsEmpty()) add(text, false, startMs, stopMs);
          }
          break;
      }
    } else if (mt.subtype == dsguid::SubtypeUtf8) {
      CString text = TrimmedUtf8(data, length);
      if (!text.IsEmpty()) add(text, true, startMs, stopMs);
    } else if (IsSsaSubtype(mt.subtype)) {
      overlay::SsaEvent event;
      // The line supplies style, margins, layer and read order, while the times come from the
      // sample.
      if (overlay::ReadSsaEvent(TrimmedUtf8(data, length), mt.subtype == kSubtypeAss2, event) &&
          !event.text.IsEmpty() &&
          rts->Add(event.text, true, startMs, stopMs, CString(), event.style, event.actor, event.effect, event.margins,
                   event.layer, event.readOrder) >= 0)
        added = true;
    }
    // Once per sample, however many records it held; a sample that only changed the name announces
    // nothing.
    if (added) rts->NotifyChanged();
  } else if (m_provider && (mt.subtype == dsguid::SubtypeVobSub || IsDvdSubpictureType(mt)) && length <= INT_MAX) {
    static_cast<CVobSubStream*>(m_provider)->AddPacket(start, stop, data, static_cast<int>(length));
    added = true;
  }
  return added;
}

// Joins the pieces of a DVD subpicture in m_unit and returns it once whole, or null while more is
// needed. The result points at m_unit itself, so the caller must use it under m_receiveLock and
// clear it afterwards; otherwise the next untimed sample would be appended to it.
const std::vector<BYTE>* CSubtitleInputPin::GatherUnit(const BYTE* data, size_t length, bool timed,
                                                        REFERENCE_TIME& start, REFERENCE_TIME& stop) {
  // A timed sample begins a unit (one left unfinished is dropped); an untimed one continues it.
  if (timed || m_unit.empty()) {
    m_unit.assign(data, data + length);
    m_unitStart = start;
    m_unitStop = stop;
  } else {
    // A 16-bit size cannot exceed 65535, so growth stops there: with 65000 bytes held, at most 535
    // more are taken.
    m_unit.insert(m_unit.end(), data, data + std::min(length, size_t(0xFFFF) - std::min(m_unit.size(), size_t(0xFFFF))));
  }
  // The first two bytes give the total size, high byte first: 0x04 0x10 means 1040 bytes, and the
  // unit waits until that many have come.
  const size_t size = m_unit.size() >= 2 ? size_t(m_unit[0] << 8 | m_unit[1]) : 0;
  if (m_unit.size() < 2 || m_unit.size() < size) return nullptr;
  // Whole (a size of 0 or less than what came is passed on as it is, to be refused by its stream).
  if (size >= 4) m_unit.resize(size);
  // The piece that completes the unit may have no time, so the times of the first piece are handed
  // back.
  start = m_unitStart;
  stop = m_unitStop;
  return &m_unit;
}

STDMETHODIMP CSubtitleInputPin::Receive(IMediaSample* sample) {
  HRESULT hr = CBaseInputPin::Receive(sample);
  if (hr != S_OK) return hr;  // S_FALSE while flushing: the sample is not taken
  try {
    REFERENCE_TIME start = 0, stop = 0;
    bool added = false;
    ISubStream* provider = nullptr;
    {
      CAutoLock receive(&m_receiveLock);
      // A sample with a start but no stop time still counts as timed and so begins a new unit.
      const bool timed = sample->GetTime(&start, &stop) != VFW_E_SAMPLE_TIME_NOT_SET;
      // Sample times count from the start of the segment: 2 s into a segment that starts at 60 s
      // becomes 62 s.
      start += m_tStart;
      stop += m_tStart;
      BYTE* data = nullptr;
      const long length = sample->GetActualDataLength();
      // An empty sample is skipped with S_OK, so the upstream filter keeps delivering.
      if (FAILED(sample->GetPointer(&data)) || !data || length <= 0) return S_OK;
      if (IsDvdSubpictureType(m_mt)) {
        const std::vector<BYTE>* unit = GatherUnit(data, static_cast<size_t>(length), timed, start, stop);
        if (!unit) return S_OK;
        added = AddSample(unit->data(), unit->size(), start, stop);
        m_unit.clear();
      } else {
        added = AddSample(data, static_cast<size_t>(length), start, stop);
      }
      if (added && m_provider) {
        provider = m_provider;
        // Keeps the stream alive for the call below, which runs after m_receiveLock is released.
        provider->AddRef();
      }
    }
    if (provider) {
      // Subpictures before start cannot show the new entry, so only those from there on are
      // dropped.
      InvalidateSubtitle(start, provider);
      provider->Release();
    }
  } catch (...) {
    return E_FAIL;
  }
  return S_OK;
}
