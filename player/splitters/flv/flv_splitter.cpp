/*
 * Reads FLV tags one after another and turns their payloads into packets for an audio and a video
 * pin. BuildOutputPins opens the reader, checks the header, derives media types from early tags
 * and takes the duration from the tail. RepositionDemux then puts the file at a tag, and
 * ReadPackets goes on from there. They share m_file and its read position, so a loop that reads
 * into a payload works out the next tag's offset first and seeks there afterwards. A tag counts
 * here from the 4-byte size of the tag before it, which lets a seek walk backwards.
 */
#include <splitters/flv/flv_splitter.h>

#include <app/core/diagnostics.h>
#include <splitters/headers/open_reader.h>

#include <dsutil/media_guids.h>

#include <dvdmedia.h>
#include <mmreg.h>

#include <algorithm>
#include <cstring>
#include <new>

const CLSID CLSID_FlvSplitterFilter = {0x47E792CF, 0x0BBE, 0x4F7A, {0x85, 0x9C, 0x19, 0x4B, 0x07, 0x68, 0x65, 0x0A}};
const CLSID CLSID_FlvSourceFilter = {0xC9ECE7B3, 0x1D8E, 0x41F5, {0x9F, 0x24, 0xB2, 0x55, 0xDF, 0x16, 0xC0, 0x87}};

namespace {

// These tag types also serve as the track numbers under which pins are registered, looked up and
// sent packets.
constexpr BYTE kAudioTag = 8, kVideoTag = 9;
constexpr BYTE kAacFormat = 10, kAvcCodec = 7;
// The packet types of AAC and H.264 tags: the first tag holds the stream's configuration.
constexpr uint64_t kConfigurationPacket = 0, kMediaPacket = 1;
constexpr int64_t kWrapMs = int64_t(1) << 24;

// `left`: the tag's bytes after its one-byte header.
bool AudioType(CBaseSplitterFileEx& file, const FlvAudioTagHeader& a, int64_t left, CMediaType& mt) {
  if (a.format == kAacFormat)  // the rate and channel bits say 44.1 kHz stereo: the configuration tells
    return left > 1 && file.ReadBits(8) == kConfigurationPacket && file.ReadAacSpecificConfig(left - 1, &mt);
  mt.InitMediaType();
  mt.majortype = MEDIATYPE_Audio;
  mt.formattype = FORMAT_WaveFormatEx;
  mt.SetSampleSize(1);
  auto* wfe = reinterpret_cast<WAVEFORMATEX*>(mt.AllocFormatBuffer(sizeof(WAVEFORMATEX)));
  if (!wfe) return false;
  memset(wfe, 0, sizeof(WAVEFORMATEX));
  // The 2-bit rate doubles with each step: 0 gives 5512 Hz, 1 gives 11025, 2 gives 22050 and 3
  // gives 44100.
  wfe->nSamplesPerSec = DWORD(44100 * (1 << a.rate) / 8);
  wfe->wBitsPerSample = WORD(8 * a.size + 8);
  wfe->nChannels = WORD(a.type + 1);
  if (a.format == 0) {
    wfe->wFormatTag = WAVE_FORMAT_PCM;
    mt.subtype = dsguid::FourccSubtype(1);
  } else if (a.format == 2) {
    wfe->wFormatTag = 0x55;
    mt.subtype = dsguid::FourccSubtype(0x55);
    MpegAudioHeader h;
    CMediaType frame;
    // If the frame header can't be parsed, the type built from the tag's own bits stays.
    if (file.ReadMpegAudioHeader(h, 4, false, &frame)) mt = frame;
  }
  // Any other format leaves the subtype at GUID_NULL, so the stream gets no pin.
  return mt.subtype != GUID_NULL;
}

bool VideoType(CBaseSplitterFileEx& file, const FlvVideoTagHeader& v, int64_t left, CMediaType& mt) {
  if (v.codec == kAvcCodec) {
    // The packet type and a composition time come before the AVCDecoderConfigurationRecord.
    if (left <= 4 || file.ReadBits(8) != kConfigurationPacket) return false;
    file.ReadBits(24);
    AvcHeader h;
    return file.ReadAvcConfigurationRecord(h, left - 4, &mt);
  }
  mt.InitMediaType();
  mt.majortype = MEDIATYPE_Video;
  mt.formattype = FORMAT_VideoInfo;
  mt.SetSampleSize(1);
  auto* vih = reinterpret_cast<VIDEOINFOHEADER*>(mt.AllocFormatBuffer(sizeof(VIDEOINFOHEADER)));
  if (!vih) return false;
  memset(vih, 0, sizeof(VIDEOINFOHEADER));
  if (v.codec == 2) {
    // This picture header isn't byte aligned: 17 bits that must equal 1, 13 skipped, then a 3-bit
    // size code. Codes 0 and 1 are followed by explicit sizes, width first; code 7 leaves both at
    // zero and is refused below.
    if (file.ReadBits(17) != 1) return false;
    file.ReadBits(13);
    DWORD width = 0, height = 0;
    switch (file.ReadBits(3)) {
      case 0: width = DWORD(file.ReadBits(8)), height = DWORD(file.ReadBits(8)); break;
      case 1: width = DWORD(file.ReadBits(16)), height = DWORD(file.ReadBits(16)); break;
      case 2: width = 352, height = 288; break;
      case 3: width = 176, height = 144; break;
      case 4: width = 128, height = 96; break;
      case 5: width = 320, height = 240; break;
      case 6: width = 160, height = 120; break;
      default: break;
    }
    if (!width || !height) return false;
    vih->bmiHeader.biWidth = LONG(width);
    vih->bmiHeader.biHeight = LONG(height);
    vih->bmiHeader.biCompression = MAKEFOURCC('F', 'L', 'V', '1');
    mt.subtype = dsguid::FourccSubtype(MAKEFOURCC('F', 'L', 'V', '1'));
    return true;
  }
  if (v.codec == 4 || v.codec == 5) {
    // Codec 5 has three more bytes than codec 4 before the byte both skip. ReadPackets drops the
    // same 4 or 1 bytes from each frame.
    if (v.codec == 5) file.ReadBits(24);
    file.ReadBits(8);
    // The mask ignores all but the first byte's top bit, which must be clear, and the second
    // byte's upper seven bits, so the second byte must be 0x46 or 0x47.
    if ((file.ReadBits(16) & 0x80FE) != 0x0046) return false;
    // Sizes count blocks of 16 pixels, height before width: bytes 15 and 20 mean 320x240. The
    // order of these declarations is the order of the reads.
    const LONG codedHeight = LONG(file.ReadBits(8) * 16), codedWidth = LONG(file.ReadBits(8) * 16);
    const LONG displayHeight = LONG(file.ReadBits(8) * 16), displayWidth = LONG(file.ReadBits(8) * 16);
    BITMAPINFOHEADER* bmi = &vih->bmiHeader;
    // A display size that differs from the coded one needs the larger header for its aspect ratio.
    // Allocating that replaces the format block, so vih is stale from then on and bmi must point
    // into the new one.
    if ((displayWidth && displayWidth != codedWidth) || (displayHeight && displayHeight != codedHeight)) {
      auto* vih2 = reinterpret_cast<VIDEOINFOHEADER2*>(mt.AllocFormatBuffer(sizeof(VIDEOINFOHEADER2)));
      if (!vih2) return false;
      memset(vih2, 0, sizeof(VIDEOINFOHEADER2));
      vih2->dwPictAspectRatioX = DWORD(displayWidth);
      vih2->dwPictAspectRatioY = DWORD(displayHeight);
      mt.formattype = FORMAT_VideoInfo2;
      bmi = &vih2->bmiHeader;
    }
    bmi->biWidth = codedWidth;
    bmi->biHeight = codedHeight;
    bmi->biCompression = MAKEFOURCC('F', 'L', 'V', '4');
    mt.subtype = dsguid::FourccSubtype(MAKEFOURCC('F', 'L', 'V', '4'));
    return true;
  }
  return false;
}

}  // namespace

CFlvSplitterFilter::CFlvSplitterFilter(LPUNKNOWN outer, HRESULT* phr)
    : CFlvSplitterFilter(outer, phr, CLSID_FlvSplitterFilter) {}

CFlvSplitterFilter::CFlvSplitterFilter(LPUNKNOWN outer, HRESULT* phr, REFCLSID clsid)
    : CBaseSplitterFilter(L"CFlvSplitterFilter", outer, phr, clsid) {}

CFlvSplitterFilter::~CFlvSplitterFilter() {
  StopDemuxThread();  // it reads the file
  m_file.reset();
}

int64_t CFlvSplitterFilter::BytesLeft() {
  return std::max<int64_t>(0, m_file->GetLength() - m_file->GetPosition());
}

bool CFlvSplitterFilter::ReadTagHeader(FlvTagHeader& h) {
  // 15 bytes are the previous tag's size (4) and the tag header (11). The lone size field that
  // ends a file is too short for this, which ends the loops that walk the tags.
  if (BytesLeft() < 15) return false;
  h.previousSize = DWORD(m_file->ReadBits(32));
  h.type = BYTE(m_file->ReadBits(8));
  h.dataSize = DWORD(m_file->ReadBits(24));
  const DWORD low = DWORD(m_file->ReadBits(24));
  const DWORD extension = DWORD(m_file->ReadBits(8));
  m_file->ReadBits(24);  // stream id
  // The byte after the 24-bit time holds its upper bits: times past 4.6 hours need it.
  h.timeStamp = extension << 24 | low;
  // False also means a payload cut off by the end of the file; the fields are filled in and the
  // position has moved past the header by then.
  return BytesLeft() >= int64_t(h.dataSize);
}

bool CFlvSplitterFilter::ReadAudioTagHeader(FlvAudioTagHeader& h) {
  if (BytesLeft() < 1) return false;
  // For example, 0x2F gives format 2, rate 3, size 1 and type 1, which AudioType reads as 44100
  // Hz, 16 bits, stereo.
  h.format = BYTE(m_file->ReadBits(4));
  h.rate = BYTE(m_file->ReadBits(2));
  h.size = BYTE(m_file->ReadBits(1));
  h.type = BYTE(m_file->ReadBits(1));
  return true;
}

bool CFlvSplitterFilter::ReadVideoTagHeader(FlvVideoTagHeader& h) {
  if (BytesLeft() < 1) return false;
  h.frameType = BYTE(m_file->ReadBits(4));
  h.codec = BYTE(m_file->ReadBits(4));
  return true;
}

HRESULT CFlvSplitterFilter::BuildOutputPins(IAsyncReader* reader) {
  CheckPointer(reader, E_POINTER);
  HRESULT hr = OpenReader(m_file, reader, kSequentialReadCacheBytes, false);
  if (FAILED(hr)) return hr;
  m_currentTime = 0;
  m_requestedStart = 0;
  m_duration = m_requestedStop = m_segmentStop = 0;

  if (BytesLeft() < 9 || m_file->ReadBits(24) != 0x464C56 || m_file->ReadBits(8) != 1) {
    diag::Reject(L"flv", L"no FLV header of version 1");
    m_file.reset();
    return E_FAIL;
  }
  // The flags byte is skipped: the tags actually found decide which pins exist.
  m_file->ReadBits(8);
  m_dataOffset = DWORD(m_file->ReadBits(32));
  m_file->SeekTo(m_dataOffset);

  bool wantAudio = true, wantVideo = true;
  FlvTagHeader tag;
  // The first tag of each kind settles its stream, whether or not it yields a type. Pins are
  // registered in the order the streams appear in the file.
  for (int i = 0; i < 100 && (wantAudio || wantVideo) && ReadTagHeader(tag); ++i) {
    const int64_t next = m_file->GetPosition() + tag.dataSize;
    CMediaType mt;
    const wchar_t* name = nullptr;
    bool usable = false;
    if (tag.type == kAudioTag && wantAudio) {
      wantAudio = false;
      name = L"Audio";
      FlvAudioTagHeader a;
      usable = ReadAudioTagHeader(a) && AudioType(*m_file, a, next - m_file->GetPosition(), mt);
    } else if (tag.type == kVideoTag && wantVideo) {
      wantVideo = false;
      name = L"Video";
      FlvVideoTagHeader v;
      usable = ReadVideoTagHeader(v) && v.frameType == 1 && VideoType(*m_file, v, next - m_file->GetPosition(), mt);
    }
    if (usable) {
      hr = S_OK;
      auto* pin = new (std::nothrow) CBaseSplitterOutputPin(std::vector<CMediaType>{mt}, name, this, this, &hr);
      if (!pin) return E_OUTOFMEMORY;
      if (FAILED(hr)) delete pin;
      else RegisterOutputPin(tag.type, pin);
    }
    m_file->SeekTo(next);
  }

  // The duration is the latest tag time in the last 64 KB. For an incomplete file it stays 0, and
  // RepositionDemux then starts from the first tag.
  if (m_file->IsComplete()) {
    int64_t start = std::max<int64_t>(m_dataOffset, m_file->GetLength() - 65536);
    if (SyncToTag(start)) {
      REFERENCE_TIME duration = 0;
      while (ReadTagHeader(tag)) {
        const int64_t next = m_file->GetPosition() + tag.dataSize;
        FlvAudioTagHeader a;
        FlvVideoTagHeader v;
        if ((tag.type == kAudioTag && ReadAudioTagHeader(a)) || (tag.type == kVideoTag && ReadVideoTagHeader(v)))
          duration = std::max<REFERENCE_TIME>(duration, REFERENCE_TIME(tag.timeStamp) * 10000);
        m_file->SeekTo(next);
      }
      m_duration = m_requestedStop = m_segmentStop = duration;
    }
  }
  if (!OutputPinCount()) {
    diag::Reject(L"flv", L"no usable audio or video tag among the first 100");
    return E_FAIL;
  }
  return S_OK;
}

// Finds a tag at or after `position` by looking for a type byte and checking the size repeated
// after the payload. On success both `position` and the file stand at the size field before that
// tag; on failure neither is meaningful.
bool CFlvSplitterFilter::SyncToTag(int64_t& position) {
  const int64_t length = m_file->GetLength();
  for (;;) {
    m_file->SeekTo(position);
    int64_t left = BytesLeft();
    if (left < 11) return false;
    bool found = false;
    for (; left > 0; --left) {
      const BYTE b = BYTE(m_file->ReadBits(8));
      if (b == kAudioTag || b == kVideoTag) {
        found = true;
        break;
      }
    }
    if (!found) return false;
    // Just past the candidate byte, so a rejected candidate resumes the scan there and the loop
    // always advances.
    position = m_file->GetPosition();
    const int64_t dataSize = int64_t(m_file->ReadBits(24));
    m_file->ReadBits(24);
    m_file->ReadBits(32);
    const int64_t end = m_file->GetPosition() + dataSize;
    if (end > length) continue;
    m_file->SeekTo(end);
    // With the type byte at 1000 and 17 bytes of payload, the tag ends at 1028, where 28 must
    // stand; the result is 996. A tag that ends exactly with the file has no size to compare.
    if (end == length || (BytesLeft() >= 4 && int64_t(m_file->ReadBits(32)) == dataSize + 11)) {
      position -= 5;
      m_file->SeekTo(position);
      return true;
    }
  }
}

// Only a drop of more than half the 24-bit range counts as a wrap, so small steps back between
// interleaved streams pass unchanged. After 16777116, a tag at 100 becomes 16777316.
REFERENCE_TIME CFlvSplitterFilter::UnwrappedTime(DWORD milliseconds) {
  int64_t ms = int64_t(milliseconds) + m_wrapBase;
  // A writer that leaves the extension byte 0 starts again from 0 after 2^24 ms.
  while (ms + kWrapMs / 2 < m_lastTimeMs) {
    m_wrapBase += kWrapMs;
    ms += kWrapMs;
  }
  m_lastTimeMs = ms;
  return REFERENCE_TIME(ms) * 10000;
}

void CFlvSplitterFilter::RepositionDemux(REFERENCE_TIME rt) {
  m_wrapBase = 0;
  // UnwrappedTime compares the first tag after the seek with the target, not with the time played
  // before it.
  m_lastTimeMs = rt > 0 ? rt / 10000 : 0;
  if (m_duration <= 0 || rt <= 0) {
    m_file->SeekTo(m_dataOffset);
    return;
  }
  const bool needAudio = FindPinByTrack(kAudioTag) != nullptr, needVideo = FindPinByTrack(kVideoTag) != nullptr;
  const int64_t length = m_file->GetLength();
  // A first guess that assumes an even bit rate. The product is taken in double because file
  // length times 100 ns units can overflow 64 bits.
  int64_t position = m_dataOffset + int64_t(double(length - m_dataOffset) * rt / m_duration);
  if (!SyncToTag(position)) {
    m_file->SeekTo(m_dataOffset);
    return;
  }
  FlvTagHeader tag;
  // Walks forward to the first tag at or past the target, then steps back over its 15 header bytes
  // so that it can be read again.
  while (ReadTagHeader(tag)) {
    if (REFERENCE_TIME(tag.timeStamp) * 10000 < rt) {
      m_file->SeekTo(m_file->GetPosition() + tag.dataSize);
    } else {
      m_file->SeekTo(m_file->GetPosition() - 15);
      break;
    }
  }
  // Walks backwards until each connected kind of stream has a tag at or before the target; for
  // video it must be a key frame, since decoding can't begin elsewhere.
  bool audio = needAudio, video = needVideo;
  while (m_file->GetPosition() >= int64_t(m_dataOffset)) {
    if (!audio && !video) return;
    if (!ReadTagHeader(tag)) break;
    // Must be computed before the codec bytes are read, as they move the position. A tag at 1000
    // whose previous size is 28 leaves the position at 1015, and 1015 - 28 - 19 = 968 is where the
    // previous tag starts.
    const int64_t previous = m_file->GetPosition() - int64_t(tag.previousSize) - 19;
    if (REFERENCE_TIME(tag.timeStamp) * 10000 <= rt) {
      FlvAudioTagHeader a;
      FlvVideoTagHeader v;
      if (tag.type == kAudioTag && ReadAudioTagHeader(a)) audio = false;
      if (tag.type == kVideoTag && ReadVideoTagHeader(v) && v.frameType == 1) video = false;
    }
    if (previous < 0) break;
    m_file->SeekTo(previous);
  }
  if (audio || video) m_file->SeekTo(m_dataOffset);
}

// Stops at a pending command, the end of the data, a failed read or a failed delivery, and returns
// true in each case.
bool CFlvSplitterFilter::ReadPackets() {
  HRESULT hr = S_OK;
  FlvTagHeader tag;
  while (SUCCEEDED(hr) && !IsCommandPending()) {
    if (BytesLeft() <= 0 || !ReadTagHeader(tag)) break;
    const int64_t next = m_file->GetPosition() + tag.dataSize;
    FlvAudioTagHeader a;
    FlvVideoTagHeader v;
    bool sync = false, take = false;
    int64_t compositionMs = 0;  // H.264: the picture shows this long after the tag's (decoding) time
    if (tag.type == kAudioTag && ReadAudioTagHeader(a)) {
      take = sync = true;
      // The configuration went into the media type.
      if (a.format == kAacFormat) take = BytesLeft() > 0 && m_file->ReadBits(8) == kMediaPacket;
    } else if (tag.type == kVideoTag && ReadVideoTagHeader(v)) {
      take = true;
      sync = v.frameType == 1;
      if (v.codec == 4) m_file->ReadBits(8);
      if (v.codec == 5) m_file->ReadBits(32);
      if (v.codec == kAvcCodec) {
        // The configuration went into the media type; the end of the sequence carries nothing.
        take = BytesLeft() >= 4 && m_file->ReadBits(8) == kMediaPacket;
        compositionMs = int64_t(m_file->ReadBits(24));
        // 0xFFFFD8, for example, becomes -40 ms.
        if (compositionMs & 0x800000) compositionMs -= 0x1000000;  // signed
      }
    }
    if (take && next > m_file->GetPosition()) {
      std::unique_ptr<Packet> packet = NewPayloadPacket(tag.type, size_t(next - m_file->GetPosition()));
      if (!packet) break;
      packet->syncPoint = sync;
      // The offset is added after unwrapping, so reordered pictures don't disturb the wrap
      // detection, which follows decoding times.
      packet->start = UnwrappedTime(tag.timeStamp) + compositionMs * 10000;
      // The tag holds no duration, so the packet gets the shortest span, 100 ns.
      packet->stop = packet->start + 1;
      if (m_file->ReadAlignedBytes(packet->data(), int64_t(packet->size())) != S_OK) break;
      hr = RoutePacket(std::move(packet));
    }
    // Also passes over script tags, configurations and whatever part of a payload wasn't read.
    m_file->SeekTo(next);
  }
  return true;
}

// Demultiplexes exactly as the splitter does, but has no input pin to connect upstream.
CFlvSourceFilter::CFlvSourceFilter(LPUNKNOWN outer, HRESULT* phr)
    : CFlvSplitterFilter(outer, phr, CLSID_FlvSourceFilter) {
  DeleteInputPin();
}
