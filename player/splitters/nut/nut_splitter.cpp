/*
 * Turns the video streams of a parsed NUT file into output pins and its frames into timed packets.
 * BuildOutputPins opens the file and registers pins by stream id; ReadPackets then walks the file
 * from byte 0 and routes frames by that same id. The stream list in m_file is shared state:
 * reading changes each stream's high time stamp, and RepositionDemux clears it.
 */
#include <splitters/nut/nut_splitter.h>

#include <app/core/diagnostics.h>
#include <dsutil/media_guids.h>
#include <splitters/headers/open_reader.h>

#include <dvdmedia.h>

#include <cstring>
#include <new>
#include <set>

const CLSID CLSID_NutSplitterFilter = {0x90514D6A, 0x76B7, 0x4405, {0x88, 0xA8, 0xB4, 0xB1, 0xEF, 0x60, 0x61, 0xC6}};
const CLSID CLSID_NutSourceFilter = {0x918B5A9F, 0xDFED, 0x4532, {0x83, 0xA9, 0x9B, 0x16, 0xD8, 0x3E, 0xD7, 0x3F}};

namespace {

// As the AVI splitter: a file cannot make more pins than a player can show.
constexpr size_t kMaxOutputPins = 100;

// Sets only these four fields, so the caller must zero the block first.
void FillBitmap(BITMAPINFOHEADER* bmi, const nut::Stream& s) {
  bmi->biSize = sizeof(BITMAPINFOHEADER);
  bmi->biWidth = LONG(s.width);
  bmi->biHeight = LONG(s.height);
  bmi->biCompression = s.Fourcc();
}

// Call only for a stream that is Timed(), since the denominator divides here. A time base of 1/25
// gives 400,000 units a frame, 2/30 gives 666,666.
std::vector<CMediaType> VideoTypes(const nut::Stream& s) {
  std::vector<CMediaType> types;
  const REFERENCE_TIME frame = REFERENCE_TIME(10000000 * s.timeBaseNumerator / s.timeBaseDenominator);
  CMediaType mt;
  mt.InitMediaType();
  mt.majortype = MEDIATYPE_Video;
  mt.subtype = dsguid::FourccSubtype(s.Fourcc());
  if (s.sampleWidth && s.sampleHeight) {
    mt.formattype = FORMAT_VideoInfo2;
    auto* vih2 = reinterpret_cast<VIDEOINFOHEADER2*>(mt.AllocFormatBuffer(sizeof(VIDEOINFOHEADER2)));
    if (vih2) {
      memset(vih2, 0, sizeof(VIDEOINFOHEADER2));
      vih2->dwBitRate = DWORD(s.averageBitRate);
      vih2->AvgTimePerFrame = frame;
      vih2->dwPictAspectRatioX = DWORD(s.sampleWidth);
      vih2->dwPictAspectRatioY = DWORD(s.sampleHeight);
      FillBitmap(&vih2->bmiHeader, s);
      types.push_back(mt);
    }
  }
  // Offered for every stream, after the aspect-ratio type if there is one. The list is therefore
  // empty only when allocation failed.
  mt.formattype = FORMAT_VideoInfo;
  auto* vih = reinterpret_cast<VIDEOINFOHEADER*>(mt.AllocFormatBuffer(sizeof(VIDEOINFOHEADER)));
  if (vih) {
    memset(vih, 0, sizeof(VIDEOINFOHEADER));
    vih->dwBitRate = DWORD(s.averageBitRate);
    vih->AvgTimePerFrame = frame;
    FillBitmap(&vih->bmiHeader, s);
    types.push_back(mt);
  }
  return types;
}

}  // namespace

CNutSplitterFilter::CNutSplitterFilter(LPUNKNOWN outer, HRESULT* phr)
    : CNutSplitterFilter(outer, phr, CLSID_NutSplitterFilter) {}

CNutSplitterFilter::CNutSplitterFilter(LPUNKNOWN outer, HRESULT* phr, REFCLSID clsid)
    : CBaseSplitterFilter(L"CNutSplitterFilter", outer, phr, clsid) {}

CNutSplitterFilter::~CNutSplitterFilter() {
  StopDemuxThread();  // it reads the file
  m_file.reset();
}

HRESULT CNutSplitterFilter::BuildOutputPins(IAsyncReader* reader) {
  CheckPointer(reader, E_POINTER);
  HRESULT hr = OpenReader(m_file, reader);
  if (FAILED(hr)) return hr;
  m_duration = m_segmentStop = m_requestedStop = m_requestedStart = 0;
  m_currentTime = 0;

  std::set<uint64_t> pinned;
  for (const nut::Stream& s : m_file->m_streams) {
    if (s.streamClass != nut::kVideoClass) continue;
    if (!s.Timed()) {
      diag::Reject(L"nut", L"video stream %llu has a time base denominator of 0", (unsigned long long)s.id);
      continue;
    }
    // One pin a stream id: a repeated stream header cannot take over another pin.
    if (s.id > 0xFFFFFFFFull || pinned.count(s.id)) continue;
    if (OutputPinCount() >= kMaxOutputPins) {
      diag::Reject(L"nut", L"video streams after the first %zu get no pin", kMaxOutputPins);
      break;
    }
    // Taken before the pin exists: if its creation fails, a later header with the same id is not
    // tried either.
    pinned.insert(s.id);
    std::vector<CMediaType> types = VideoTypes(s);
    if (types.empty()) return E_OUTOFMEMORY;
    hr = S_OK;
    auto* pin = new (std::nothrow) CBaseSplitterOutputPin(types, L"Video", this, this, &hr);
    if (!pin) return E_OUTOFMEMORY;
    if (FAILED(hr)) {
      delete pin;
      continue;
    }
    RegisterOutputPin(DWORD(s.id), pin);
  }
  m_duration = m_segmentStop = m_requestedStop = m_requestedStart = 0;
  m_currentTime = 0;
  if (!OutputPinCount()) {
    diag::Reject(L"nut", L"no video stream");
    return E_FAIL;
  }
  return S_OK;
}

bool CNutSplitterFilter::PrepareDemux() {
  if (!m_file) return false;
  m_file->SeekTo(0);
  return true;
}

void CNutSplitterFilter::RepositionDemux(REFERENCE_TIME) {
  if (!m_file) return;
  // Frames without a new high stamp rely on the last one. A leftover 2 with a shift of 7 would
  // move the first frame from stamp 0 to 256.
  for (nut::Stream& s : m_file->m_streams) s.highTimeStamp = 0;
  m_file->SeekTo(0);
}

bool CNutSplitterFilter::ReadPackets() {
  if (!m_file) return true;
  CNutFile& f = *m_file;
  bool keyFrame = false;
  HRESULT hr = S_OK;
  while (SUCCEEDED(hr) && !IsCommandPending() && f.GetPosition() < f.GetLength()) {
    // The top bit tells the two apart: every start code has it set, a frame's flag byte has it
    // clear.
    if (f.ReadBits(1, true) == 1) {
      if (f.GetLength() - f.GetPosition() < 8) break;
      if (f.ReadBits(64) == nut::kKeyFrame) {
        // Nothing follows this code, so no packet header is read; the mark waits for the next
        // frame.
        keyFrame = true;
        continue;
      }
      const int64_t end = f.ReadPacketHeader();
      if (end < 0) break;
      f.SeekTo(end);
      continue;
    }
    // The flag byte, high bit first: 0x1A has a checksum, a new high stamp and subpacket type 1.
    f.ReadBits(1);
    f.ReadBits(2);  // priority
    const bool checksum = f.ReadBits(1) != 0, newHigh = f.ReadBits(1) != 0;
    const int subpacket = int(f.ReadBits(2));
    f.ReadBits(1);
    const int64_t end = f.ReadPacketHeader();
    if (end < 0) break;
    const uint64_t id = f.ReadUnsigned();
    auto stream = std::find_if(f.m_streams.begin(), f.m_streams.end(),
                               [id](const nut::Stream& s) { return s.id == id; });
    if (stream != f.m_streams.end() && stream->Timed()) {
      // Kept even if the frame is dropped below, because later frames of the stream build on it.
      // It precedes the low stamp in the file.
      if (newHigh) stream->highTimeStamp = f.ReadUnsigned();
      const int64_t low = f.ReadSigned();
      // What is left of the packet, without the unverified checksum. It is negative when the
      // numbers ran past the packet's end, and the frame is then dropped.
      const int64_t data = end - f.GetPosition() - (checksum ? 4 : 0);
      if (subpacket == 1 && data >= 0) {
        std::unique_ptr<Packet> packet = NewPayloadPacket(DWORD(id), size_t(data));
        if (!packet) break;
        packet->syncPoint = keyFrame;
        packet->start = CNutFile::FrameTime(*stream, low);
        // Cannot overflow, as FrameTime stops at INT64_MAX - 1.
        packet->stop = packet->start + 1;
        if (f.ReadAlignedBytes(packet->data(), data) != S_OK) break;
        hr = RoutePacket(std::move(packet));
      }
      // Any frame of a known, timed stream uses up the mark, even one of another subpacket type.
      keyFrame = false;
    }
    // Goes by the forward pointer, so a dropped or partly read frame does not upset the next.
    f.SeekTo(end);
  }
  return true;
}

CNutSourceFilter::CNutSourceFilter(LPUNKNOWN outer, HRESULT* phr)
    : CNutSplitterFilter(outer, phr, CLSID_NutSourceFilter) {
  DeleteInputPin();
}
