/*
 * Plays ASF files as a DirectShow splitter. BuildOutputPins opens the reader, parses the header
 * and index into m_info and makes a pin for each stream with a usable media type. RepositionDemux
 * picks the packet to start from, and ReadPackets runs from there, joining payloads into objects
 * and passing them to Deliver. The packet buffer m_packetBytes and the file position are shared
 * between seeking and reading. Times in the file are in milliseconds and include the preroll,
 * which is taken off before samples leave.
 */
#include <splitters/asf/asf_splitter.h>

#include <app/core/diagnostics.h>
#include <splitters/headers/open_reader.h>

#include <dsutil/media_guids.h>

#include <mmreg.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

const CLSID CLSID_AsfSplitterFilter = {0xED9850F2, 0xE683, 0x4008, {0xA7, 0xCA, 0xA0, 0x8B, 0x4E, 0xEC, 0xF4, 0xD7}};
const CLSID CLSID_AsfSourceFilter = {0xC350D168, 0x8D27, 0x4435, {0x99, 0xF4, 0xF1, 0x9F, 0x08, 0x7C, 0xAF, 0x8E}};

namespace {

constexpr size_t kObjectHeaderBytes = 24;
constexpr size_t kDataObjectHeaderBytes = 50;
// Objects after the data that are looked at for an index, and the largest index read.
constexpr int kMaxTrailingObjects = 64;
constexpr uint64_t kMaxIndexBytes = 16u << 20;
// How far back from a seek's packet a key frame is looked for.
constexpr uint64_t kMaxKeySearchPackets = 8192;

// False means the stream gets no pin. Streams of unknown kind were already removed by ParseHeader,
// so whatever is not audio is video here.
bool MediaType(const asf::StreamInfo& s, CMediaType& mt) {
  mt.InitMediaType();
  mt.SetSampleSize(1);
  if (s.kind == asf::StreamKind::kAudio) {
    const auto* wfe = reinterpret_cast<const WAVEFORMATEX*>(s.format.data());
    mt.majortype = MEDIATYPE_Audio;
    mt.subtype = dsguid::FourccSubtype(wfe->wFormatTag);
    mt.formattype = FORMAT_WaveFormatEx;
    return mt.SetFormat(const_cast<BYTE*>(s.format.data()), ULONG(s.format.size())) != FALSE;
  }
  // The stored format already starts with a BITMAPINFOHEADER, so it replaces that member and may
  // run on past the structure with codec data.
  const size_t bytes = offsetof(VIDEOINFOHEADER, bmiHeader) + s.format.size();
  auto* vih = reinterpret_cast<VIDEOINFOHEADER*>(mt.AllocFormatBuffer(ULONG(bytes)));
  if (!vih) return false;
  memset(vih, 0, bytes);
  memcpy(&vih->bmiHeader, s.format.data(), s.format.size());
  vih->AvgTimePerFrame = s.averageTimePerFrame;
  const BITMAPINFOHEADER& bih = vih->bmiHeader;
  // A negative height marks a top-down picture; the rectangles need its size without the sign.
  vih->rcSource = vih->rcTarget = {0, 0, bih.biWidth, std::abs(bih.biHeight)};
  mt.majortype = MEDIATYPE_Video;
  mt.subtype = dsguid::FourccSubtype(bih.biCompression);
  mt.formattype = FORMAT_VideoInfo;
  // Compression 0 is uncompressed RGB, for which no pin is made.
  return bih.biCompression != 0;
}

}  // namespace

CAsfSplitterFilter::CAsfSplitterFilter(LPUNKNOWN outer, HRESULT* phr)
    : CAsfSplitterFilter(outer, phr, CLSID_AsfSplitterFilter) {}

CAsfSplitterFilter::CAsfSplitterFilter(LPUNKNOWN outer, HRESULT* phr, REFCLSID clsid)
    : CBaseSplitterFilter(L"CAsfSplitterFilter", outer, phr, clsid) {}

CAsfSplitterFilter::~CAsfSplitterFilter() {
  StopDemuxThread();  // it reads the file
  m_file.reset();
}

// Checks the first 30 bytes for the header's size before reading it whole. On any failure
// BuildOutputPins lets go of the file.
HRESULT CAsfSplitterFilter::ReadHeader() {
  const int64_t length = m_file->GetLength();
  BYTE start[30];
  if (m_file->ReadAt(0, start, sizeof(start)) != S_OK) {
    diag::Reject(L"asf", L"no ASF header object");
    return E_FAIL;
  }
  const uint64_t size = asf::HeaderObjectSize(start, sizeof(start));
  // The size is held to the limit before the sum is formed, so the addition and the cast cannot
  // overflow.
  if (!size || size > asf::kMaxHeaderBytes || int64_t(size + kDataObjectHeaderBytes) > length) {
    diag::Reject(L"asf", size ? L"header object of %llu bytes past the file or the limit" : L"no ASF header object",
                 static_cast<unsigned long long>(size));
    return E_FAIL;
  }
  std::vector<BYTE> header;
  try {
    // The data object's header follows directly, so both are read in one go.
    header.resize(size_t(size + kDataObjectHeaderBytes));
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  if (m_file->ReadAt(0, header.data(), int64_t(header.size())) != S_OK) return E_FAIL;
  std::wstring why;
  if (!asf::ParseHeader(header.data(), size_t(size), m_info, why)) {
    diag::Reject(L"asf", L"%ls", why.c_str());
    return E_FAIL;
  }
  if (m_info.encrypted) {
    diag::Reject(L"asf", L"content is DRM-protected and cannot be played");
    return E_FAIL;
  }
  // The data object starts where the header object ends, so the header's size is its offset in the
  // file.
  if (!asf::ParseDataObjectHeader(header.data() + size, kDataObjectHeaderBytes, size, uint64_t(length), m_info)) {
    diag::Reject(L"asf", L"no data object after the header");
    return E_FAIL;
  }
  return S_OK;
}

// Looks for a simple index behind the packets. Finding none is no error: the index stays empty and
// seeking searches the packets instead.
void CAsfSplitterFilter::ReadIndex() {
  const uint64_t length = uint64_t(m_file->GetLength());
  uint64_t at = m_info.dataEnd;
  for (int i = 0; i < kMaxTrailingObjects && at + kObjectHeaderBytes <= length; ++i) {
    BYTE head[kObjectHeaderBytes];
    GUID id{};
    uint64_t size = 0;
    // The minimum size makes sure the walk moves forward, and the check against the rest of the
    // file keeps `at` from passing its end.
    if (m_file->ReadAt(int64_t(at), head, sizeof(head)) != S_OK ||
        !asf::ReadObjectHeader(head, sizeof(head), id, size) || size < kObjectHeaderBytes || size > length - at)
      return;
    if (asf::IsSimpleIndex(id) && size <= kMaxIndexBytes) {
      std::vector<BYTE> index(static_cast<size_t>(size));
      if (m_file->ReadAt(int64_t(at), index.data(), int64_t(size)) == S_OK &&
          asf::ParseSimpleIndex(index.data(), index.size(), m_info))
        return;  // the first one: of the first video stream
    }
    at += size;
  }
}

uint64_t CAsfSplitterFilter::PacketCount() const {
  // A cut last packet is not counted: 10,000 bytes at 3200 each are 3 packets. ParseHeader has
  // made sure that the size is not 0, and ParseDataObjectHeader that the end is not before the
  // start.
  return (m_info.dataEnd - m_info.dataOffset) / m_info.packetSize;
}

HRESULT CAsfSplitterFilter::BuildOutputPins(IAsyncReader* reader) {
  CheckPointer(reader, E_POINTER);
  HRESULT hr = OpenReader(m_file, reader, kSequentialReadCacheBytes, false);
  if (FAILED(hr)) return hr;
  m_currentTime = 0;
  m_requestedStart = 0;
  m_duration = m_requestedStop = m_segmentStop = 0;
  hr = ReadHeader();
  if (FAILED(hr)) {
    m_file.reset();
    return hr;
  }
  // Sized once here, as the packets all have the same length; ReadPacketAt and ReadPackets both
  // fill it.
  m_packetBytes.assign(m_info.packetSize, 0);
  // Reading behind the packets needs the end of the file, so this waits for no download: an
  // incomplete file simply has no index.
  if (m_file->IsComplete()) ReadIndex();

  for (const asf::StreamInfo& s : m_info.streams) {
    CMediaType mt;
    // One stream without a usable type does not stop the others.
    if (!MediaType(s, mt)) continue;
    const bool audio = s.kind == asf::StreamKind::kAudio;
    hr = S_OK;
    auto* pin = new (std::nothrow)
        CBaseSplitterOutputPin(std::vector<CMediaType>{mt}, audio ? L"Audio" : L"Video", this, this, &hr);
    if (!pin) return E_OUTOFMEMORY;
    // A pin that failed to set itself up is dropped and the rest go on; the check below covers the
    // case that none is left.
    if (FAILED(hr))
      delete pin;
    else
      RegisterOutputPin(DWORD(s.number), pin);
  }
  if (!OutputPinCount()) {
    diag::Reject(L"asf", L"no audio or video stream");
    m_file.reset();
    return E_FAIL;
  }
  // A broadcast file's own duration is ignored in favour of the last packet.
  REFERENCE_TIME duration = m_info.broadcast ? 0 : m_info.Duration();
  if (duration <= 0 && PacketCount() > 0) {
    // A broadcast file's header holds no duration: the last packet's send time stands for it.
    asf::PacketInfo last;
    if (ReadPacketAt(PacketCount() - 1, last))
      duration = std::max<REFERENCE_TIME>(0, (int64_t(last.sendTime) - int64_t(m_info.preroll)) * 10000);
  }
  m_duration = m_requestedStop = m_segmentStop = duration;
  const std::pair<const wchar_t*, const std::wstring*> properties[] = {{L"TITL", &m_info.title},
                                                                       {L"AUTH", &m_info.author},
                                                                       {L"CPYR", &m_info.copyright},
                                                                       {L"DESC", &m_info.description}};
  for (const auto& [key, value] : properties)
    if (!value->empty()) SetProperty(key, value->c_str());
  return S_OK;
}

// Moves the file position and overwrites m_packetBytes, so payloads from an earlier call are no
// longer valid afterwards.
bool CAsfSplitterFilter::ReadPacketAt(uint64_t number, asf::PacketInfo& packet) {
  m_file->SeekTo(int64_t(m_info.dataOffset + number * m_info.packetSize));
  return m_file->ReadAlignedBytes(m_packetBytes.data(), int64_t(m_packetBytes.size())) == S_OK &&
         asf::ParsePacket(m_packetBytes.data(), m_packetBytes.size(), packet);
}

// Chooses the stream whose key frames guide a seek: the first video stream with a pin, or else the
// first stream with one. 0 means there is none.
int CAsfSplitterFilter::SeekStream() const {
  int first = 0;
  for (const asf::StreamInfo& s : m_info.streams) {
    if (!const_cast<CAsfSplitterFilter*>(this)->FindPinByTrack(DWORD(s.number))) continue;
    if (s.kind == asf::StreamKind::kVideo) return s.number;
    if (!first) first = s.number;
  }
  return first;
}

// Walks back to a packet in which a key frame of the chosen stream begins, no later than the
// target. Starting there lets the decoder build the picture at the target.
uint64_t CAsfSplitterFilter::KeyPacketAtOrBefore(uint64_t from, int64_t targetMs) {
  const int stream = SeekStream();
  asf::PacketInfo packet;
  // Counting from one above and lowering in the test visits packet 0 without wrapping: from 2 it
  // tries 2, 1, 0.
  for (uint64_t n = from + 1, steps = 0; n-- > 0 && steps < kMaxKeySearchPackets; ++steps) {
    if (!ReadPacketAt(n, packet)) continue;
    for (const asf::Payload& p : packet.payloads)
      if (p.stream == stream && p.keyFrame && p.objectOffset == 0 && p.presentation <= targetMs) return n;
  }
  // With nothing found within the limit, playback starts from the beginning of the file.
  return 0;
}

// Clears what belongs to the old position first: half-built objects would not fit the new packets,
// and video has to wait for a key frame again.
void CAsfSplitterFilter::RepositionDemux(REFERENCE_TIME rt) {
  m_assembler.Reset();
  m_waitingForKey.clear();
  for (const asf::StreamInfo& s : m_info.streams)
    if (s.kind == asf::StreamKind::kVideo) m_waitingForKey.insert(s.number);
  m_nextPacket = 0;
  const uint64_t packets = PacketCount();
  if (rt <= 0 || packets == 0) return;
  // The target in the file's own terms: 5 seconds, or 50,000,000, with a preroll of 3000 becomes
  // 8000 ms.
  const int64_t targetMs = rt / 10000 + int64_t(m_info.preroll);
  uint64_t from = 0;
  if (!m_info.index.empty()) {
    // Index entries are by presentation time with the preroll.
    const uint64_t entry = std::min<uint64_t>(
        uint64_t(rt + int64_t(m_info.preroll) * 10000) / uint64_t(m_info.indexInterval), m_info.index.size() - 1);
    // The index may name a packet that a cut file no longer has, so it is held to the last one
    // present.
    from = std::min<uint64_t>(m_info.index[size_t(entry)].packet, packets - 1);
  } else {
    // The last packet sent at or before the target; send times grow through the file.
    uint64_t low = 0, high = packets - 1;
    asf::PacketInfo packet;
    while (low < high) {
      // Rounded up, because `low = middle` would otherwise repeat for ever: with low 4 and high 5,
      // the middle must be 5. A packet that cannot be read counts as too late.
      const uint64_t middle = low + (high - low + 1) / 2;
      if (ReadPacketAt(middle, packet) && int64_t(packet.sendTime) <= targetMs)
        low = middle;
      else
        high = middle - 1;
    }
    from = low;
  }
  m_nextPacket = KeyPacketAtOrBefore(from, targetMs);
}

HRESULT CAsfSplitterFilter::Deliver(asf::MediaObject& object) {
  if (!FindPinByTrack(DWORD(object.stream))) return S_OK;
  // Until its first key frame, a video stream's objects are dropped, since they depend on pictures
  // that were not delivered.
  if (m_waitingForKey.count(object.stream)) {
    if (!object.keyFrame) return S_OK;
    m_waitingForKey.erase(object.stream);
  }
  const asf::StreamInfo* stream = m_info.Stream(object.stream);
  // An object whose size does not fit the spread is dropped without ending playback.
  if (stream && !asf::Descramble(*stream, object.data)) return S_OK;
  std::unique_ptr<Packet> packet = NewPayloadPacket(DWORD(object.stream), object.data.size());
  if (!packet) return E_OUTOFMEMORY;
  memcpy(packet->data(), object.data.data(), object.data.size());
  // Audio objects can be decoded on their own here, so each is marked as a sync point whatever its
  // flag says.
  packet->syncPoint = object.keyFrame || (stream && stream->kind == asf::StreamKind::kAudio);
  // At 8000 ms with a preroll of 3000, the sample starts at 50,000,000, which is 5 seconds.
  packet->start = (object.presentation - int64_t(m_info.preroll)) * 10000;
  // At least one unit long, as audio and streams without a frame time give 0.
  packet->stop = packet->start + std::max<REFERENCE_TIME>(1, stream ? stream->averageTimePerFrame : 0);
  return RoutePacket(std::move(packet));
}

bool CAsfSplitterFilter::ReadPackets() {
  HRESULT hr = S_OK;
  const uint64_t packets = PacketCount();
  asf::PacketInfo packet;
  std::vector<asf::MediaObject> objects;
  // A pending command ends the loop between packets, so a seek or stop need not wait for the end
  // of the file.
  while (SUCCEEDED(hr) && !IsCommandPending() && m_nextPacket < packets) {
    m_file->SeekTo(int64_t(m_info.dataOffset + m_nextPacket * m_info.packetSize));
    if (m_file->ReadAlignedBytes(m_packetBytes.data(), int64_t(m_packetBytes.size())) != S_OK) break;  // cut here
    // Moved on before parsing, so a damaged packet is passed over and not read again.
    ++m_nextPacket;
    if (!asf::ParsePacket(m_packetBytes.data(), m_packetBytes.size(), packet)) continue;
    objects.clear();
    // The payloads point into m_packetBytes, so they are copied into objects before the next read.
    // An object may be finished by a later packet.
    for (const asf::Payload& p : packet.payloads) m_assembler.Add(p, objects);
    for (asf::MediaObject& object : objects) {
      hr = Deliver(object);
      if (FAILED(hr)) break;
    }
  }
  return true;
}

CAsfSourceFilter::CAsfSourceFilter(LPUNKNOWN outer, HRESULT* phr)
    : CAsfSplitterFilter(outer, phr, CLSID_AsfSourceFilter) {
  // The base constructor has made an input pin by now; the source form goes without one and
  // otherwise shares the splitter's code.
  DeleteInputPin();
}
