/*
 * Splits a RoQ file into timed video and audio packets without decoding it. Opening walks the
 * chunk headers once, which yields the pins, the duration and an index of codebook positions with
 * the frame and audio counts reached there. Delivery starts from the index entry that PrepareDemux
 * or RepositionDemux chose and restores those counts, so packet times continue correctly from any
 * entry. Both walks bound every chunk by the file length taken at open and end at the first header
 * that does not fit.
 */
#include <splitters/roq/roq_splitter.h>

#include <splitters/roq/roq_chunk.h>

#include <app/core/diagnostics.h>
#include <dsutil/media_guids.h>

#include <mmreg.h>

#include <cstring>
#include <new>

const CLSID CLSID_RoQSplitterFilter = {0xC73DF7C1, 0x21F2, 0x44C7, {0xA4, 0x30, 0xD3, 0x5F, 0xB9, 0xBB, 0x29, 0x8F}};
const CLSID CLSID_RoQSourceFilter = {0x02B8E5C2, 0x4E1F, 0x45D3, {0x9A, 0x8E, 0xB8, 0xF1, 0xED, 0xE6, 0xDE, 0x09}};

namespace {

// These numbers register the pins and also mark the packets, so both uses must agree.
constexpr DWORD kVideoTrack = 0, kAudioTrack = 1;
// The open walks the chunk headers, kilobytes apart: a small fill brings the next few in one read without
// copying much of the payloads between them (one read a header cost more than the rest of the open).
constexpr int kWalkCacheBytes = 4096;
constexpr BYTE kFileHeaderBytes[8] = {0x84, 0x10, 0xFF, 0xFF, 0xFF, 0xFF, 0x1E, 0x00};

// Times are taken from counts, never summed per chunk, so that a seek's times match the play from the start.
REFERENCE_TIME FrameTime(LONGLONG frames) { return frames * 10000000 / roq::kFramesPerSecond; }
// Audio is counted in half samples (a stereo byte, half a mono byte): 44,100 of them a second.
REFERENCE_TIME AudioTime(LONGLONG halfSamples) { return halfSamples * 10000000 / (2 * roq::kAudioRate); }
LONGLONG HalfSamples(const roq::ChunkHeader& chunk) {
  // A stereo byte is a sample for one channel and a mono byte is a whole sample, so 44,100 stereo
  // bytes or 22,050 mono bytes last one second.
  return LONGLONG(chunk.size) * (chunk.id == roq::kStereoAudio ? 1 : 2);
}

// The header's payload must lie inside the file and within the chunk bound.
bool AcceptHeader(const BYTE* bytes, LONGLONG length, LONGLONG position, roq::ChunkHeader* header) {
  *header = roq::ParseChunkHeader(bytes);
  // Callers make sure that the header itself lies in the file, so the difference is not negative:
  // at position 900 of 1000 bytes, the payload may be at most 92.
  if (header->size > roq::kMaxChunkPayload ||
      LONGLONG(header->size) > length - position - LONGLONG(roq::kChunkHeaderSize)) {
    diag::Reject(L"roq", L"chunk 0x%04X at %lld claims %u bytes, past the end of the file or the chunk bound",
                 header->id, (long long)position, header->size);
    return false;
  }
  return true;
}

// False covers the end of the file, a failed read and a refused header alike; callers take each as
// the end of the chunks.
bool ReadHeader(CBaseSplitterFile& file, LONGLONG length, LONGLONG position, roq::ChunkHeader* header) {
  BYTE bytes[roq::kChunkHeaderSize];
  if (position < 0 || position + LONGLONG(sizeof bytes) > length) return false;
  if (file.ReadAt(position, bytes, sizeof bytes) != S_OK) return false;
  return AcceptHeader(bytes, length, position, header);
}

CMediaType VideoType(WORD width, WORD height) {
  CMediaType mt;
  mt.InitMediaType();
  mt.majortype = MEDIATYPE_Video;
  mt.subtype = dsguid::FourccSubtype(MAKEFOURCC('R', 'o', 'Q', 'V'));
  mt.formattype = FORMAT_VideoInfo;
  mt.SetSampleSize(1);
  auto* vih = reinterpret_cast<VIDEOINFOHEADER*>(mt.AllocFormatBuffer(sizeof(VIDEOINFOHEADER)));
  // If the allocation fails, the type goes back without a format block, which AddPin reports as
  // out of memory.
  if (vih) {
    memset(vih, 0, sizeof(VIDEOINFOHEADER));
    vih->AvgTimePerFrame = 10000000 / roq::kFramesPerSecond;
    vih->bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    vih->bmiHeader.biWidth = width;
    vih->bmiHeader.biHeight = height;
    vih->bmiHeader.biCompression = MAKEFOURCC('R', 'o', 'Q', 'V');
  }
  return mt;
}

CMediaType AudioType(WORD channels) {
  CMediaType mt;
  mt.InitMediaType();
  mt.majortype = MEDIATYPE_Audio;
  mt.subtype = dsguid::FourccSubtype(MAKEFOURCC('R', 'o', 'Q', 'A'));
  mt.formattype = FORMAT_WaveFormatEx;
  mt.SetSampleSize(1);
  auto* wfe = reinterpret_cast<WAVEFORMATEX*>(mt.AllocFormatBuffer(sizeof(WAVEFORMATEX)));
  if (wfe) {
    memset(wfe, 0, sizeof(WAVEFORMATEX));
    wfe->wFormatTag = 0x6F52;
    wfe->nChannels = channels;
    wfe->nSamplesPerSec = roq::kAudioRate;
    // This is the width after decoding; in the file a sample takes one byte. The block size and
    // byte rate stay 0, and the audio decoder works out its own for its output.
    wfe->wBitsPerSample = 16;
  }
  return mt;
}

}  // namespace

CRoQSplitterFilter::CRoQSplitterFilter(LPUNKNOWN outer, HRESULT* phr)
    : CRoQSplitterFilter(outer, phr, CLSID_RoQSplitterFilter) {}

CRoQSplitterFilter::CRoQSplitterFilter(LPUNKNOWN outer, HRESULT* phr, REFCLSID clsid)
    : CBaseSplitterFilter(L"CRoQSplitterFilter", outer, phr, clsid) {}

CRoQSplitterFilter::~CRoQSplitterFilter() {
  // Members are destroyed before the base class destructor runs, so leaving the stop to it would
  // be too late.
  StopDemuxThread();  // it reads through the file and the index
  m_index.clear();
  m_file.reset();
}

HRESULT CRoQSplitterFilter::AddPin(DWORD trackId, const CMediaType& type, LPCWSTR name) {
  if (!type.Format()) return E_OUTOFMEMORY;
  HRESULT hr = S_OK;
  auto* pin = new (std::nothrow) CBaseSplitterOutputPin(std::vector<CMediaType>{type}, name, this, this, &hr);
  if (!pin) return E_OUTOFMEMORY;
  // Until it is registered the pin belongs to this method, which therefore deletes one whose
  // constructor reported an error.
  if (FAILED(hr)) {
    delete pin;
    return hr;
  }
  return RegisterOutputPin(trackId, pin);
}

HRESULT CRoQSplitterFilter::BuildOutputPins(IAsyncReader* reader) {
  CheckPointer(reader, E_POINTER);
  // Everything from an earlier open is dropped first, so a failed open cannot leave an index that
  // belongs to another file.
  m_file.reset();
  m_index.clear();
  m_current = 0;
  m_duration = m_segmentStop = m_requestedStop = 0;
  m_currentTime = 0;
  m_requestedStart = 0;

  LONGLONG total = 0, available = 0;
  BYTE head[roq::kChunkHeaderSize];
  if (FAILED(reader->Length(&total, &available)) || total < LONGLONG(sizeof head) ||
      reader->SyncRead(0, LONG(sizeof head), head) != S_OK || memcmp(head, kFileHeaderBytes, sizeof head) != 0) {
    diag::Reject(L"roq", L"no RoQ file header chunk");
    return E_FAIL;
  }
  m_length = total;
  HRESULT hr = S_OK;
  m_file.reset(new (std::nothrow) CBaseSplitterFile(reader, &hr, kWalkCacheBytes, false));
  if (!m_file) return E_OUTOFMEMORY;
  if (FAILED(hr)) {
    m_file.reset();
    return hr;
  }
  CBaseSplitterFile& file = *m_file;

  LONGLONG frames = 0, halfSamples = 0;
  WORD width = 0, height = 0;
  bool videoPin = false, audioPin = false;
  roq::ChunkHeader chunk;
  // The walk starts behind the file header chunk. A damaged or cut-off chunk ends it without an
  // error, and what was found up to there stays playable.
  for (LONGLONG position = roq::kChunkHeaderSize; ReadHeader(file, m_length, position, &chunk);
       position += roq::kChunkHeaderSize + chunk.size) {
    if (chunk.id == roq::kPictureInfo) {
      BYTE info[8];
      if (chunk.size < sizeof info ||
          file.ReadAt(position + roq::kChunkHeaderSize, info, sizeof info) != S_OK)
        break;
      // The size is two little-endian words: 40 01 F0 00 gives 320x240.
      const WORD w = WORD(info[0] | info[1] << 8), h = WORD(info[2] | info[3] << 8);
      if (!w || !h) {
        diag::Reject(L"roq", L"picture information with a zero dimension");
        break;
      }
      width = w, height = h;
    } else if (chunk.id == roq::kCodebook || chunk.id == roq::kFrame) {
      // The pin needs a picture size, so it waits for picture information. Its type is fixed once
      // made; later information chunks do not change it.
      if (!videoPin && width) {
        hr = AddPin(kVideoTrack, VideoType(width, height), L"Video");
        if (FAILED(hr)) return hr;
        videoPin = true;
      }
      // Times count frame chunks: a frame that reuses the codebook before it lasts as long as any.
      if (chunk.id == roq::kCodebook)
        m_index.push_back({FrameTime(frames), AudioTime(halfSamples), position, frames, halfSamples});
      else
        ++frames;
    } else if (chunk.id == roq::kMonoAudio || chunk.id == roq::kStereoAudio) {
      // The first audio chunk sets the channel count of the pin.
      const WORD channels = chunk.id == roq::kStereoAudio ? 2 : 1;
      if (!audioPin) {
        hr = AddPin(kAudioTrack, AudioType(channels), L"Audio");
        if (FAILED(hr)) return hr;
        audioPin = true;
      }
      halfSamples += HalfSamples(chunk);
    }
  }
  // The duration comes from the number of frame chunks; the audio length does not enter into it.
  m_duration = m_segmentStop = m_requestedStop = FrameTime(frames);
  // Playing reads every chunk: the small ones come from the cache, many to a read.
  if (!m_file->SetCacheSize(kSequentialReadCacheBytes)) return E_OUTOFMEMORY;
  if (!OutputPinCount()) {
    diag::Reject(L"roq", L"no video or audio chunk");
    return E_FAIL;
  }
  return S_OK;
}

bool CRoQSplitterFilter::PrepareDemux() {
  m_current = 0;
  return true;
}

void CRoQSplitterFilter::RepositionDemux(REFERENCE_TIME start) {
  m_current = 0;
  if (start <= 0) return;
  // Index times never decrease, so the scan can stop at the first later one. With codebooks at 0,
  // 1 and 2 seconds, a start of 1.5 picks the one at 1. Of several at the same time, the last is
  // taken.
  for (size_t i = 0; i < m_index.size() && m_index[i].videoTime <= start; ++i) m_current = i;
}

// Progress is kept in local variables and m_current is not moved, so another call would begin at
// the same index entry.
bool CRoQSplitterFilter::ReadPackets() {
  if (m_current >= m_index.size() || !m_file) return true;
  const IndexEntry& entry = m_index[m_current];
  LONGLONG frames = entry.frames, halfSamples = entry.halfSamples;
  LONGLONG position = entry.position;
  roq::ChunkHeader chunk;
  if (!ReadHeader(*m_file, m_length, position, &chunk)) return true;
  // Checking between chunks lets a waiting command interrupt delivery without cutting a packet
  // short.
  while (!IsCommandPending()) {
    const bool video = chunk.id == roq::kCodebook || chunk.id == roq::kFrame;
    const bool audio = chunk.id == roq::kMonoAudio || chunk.id == roq::kStereoAudio;
    if (video || audio) {
      const DWORD track = video ? kVideoTrack : kAudioTrack;
      const size_t bytes = roq::kChunkHeaderSize + chunk.size;
      const LONGLONG next = position + LONGLONG(bytes);
      // The next chunk's header comes with this chunk's bytes: one read a chunk, not two.
      const bool withNext = next + LONGLONG(roq::kChunkHeaderSize) <= m_length;
      // For a 100-byte payload at position 500, the chunk takes 108 bytes and the read 116, the
      // last 8 being the header at 608. The last chunk may have no room for that and is read
      // alone.
      std::unique_ptr<Packet> packet = NewPayloadPacket(track, bytes + (withNext ? roq::kChunkHeaderSize : 0));
      if (!packet || m_file->ReadAt(position, packet->data(), int64_t(packet->size())) != S_OK) break;
      roq::ChunkHeader following;
      const bool haveNext = withNext && AcceptHeader(packet->data() + bytes, m_length, next, &following);
      // The extra header is parsed before this cut, which leaves just the chunk for the decoder.
      packet->resize(bytes);
      packet->trackId = track;
      if (video) {
        packet->syncPoint = frames == 0;
        packet->start = FrameTime(frames);
        // Counting between the two times gives a frame its duration. A codebook does not count, so
        // it starts and stops at the time of the frame that follows it.
        if (chunk.id == roq::kFrame) ++frames;
        packet->stop = FrameTime(frames);
      } else {
        // Each audio chunk carries its own start predictor, so decoding can begin at any of them.
        packet->syncPoint = TRUE;
        packet->start = AudioTime(halfSamples);
        halfSamples += HalfSamples(chunk);
        packet->stop = AudioTime(halfSamples);
      }
      RoutePacket(std::move(packet));
      // The test comes after the packet is routed, so a good chunk is still delivered when the one
      // behind it is refused.
      if (!haveNext) break;
      position = next;
      chunk = following;
      continue;
    }
    // Other chunks are stepped over by reading their headers alone.
    position += roq::kChunkHeaderSize + chunk.size;
    if (!ReadHeader(*m_file, m_length, position, &chunk)) break;
  }
  return true;
}

CRoQSourceFilter::CRoQSourceFilter(LPUNKNOWN outer, HRESULT* phr)
    : CRoQSplitterFilter(outer, phr, CLSID_RoQSourceFilter) {
  // The source variant shares all the demuxing and differs in its class id and in having no input
  // pin.
  DeleteInputPin();
}
