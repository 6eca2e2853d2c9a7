/*
 * Decodes RealAudio to PCM in a DirectShow transform filter by calling into a codec library loaded
 * at run time. CheckInputType loads the library, and InitCodec opens an instance and fills
 * m_header from the input's format block. StartStreaming then sizes m_block from m_header. Receive
 * gathers samples there until a block is full, reorders its bytes for the codecs that need it, and
 * passes it to DecodeFrames, which decodes frame by frame and stamps the PCM from m_blockTime.
 * Samples of the AAC types skip the gathering.
 */
#include <splitters/realmedia/realaudio_decoder.h>

#include "real_codec_library.h"

#include <app/core/diagnostics.h>
#include <dsutil/media_guids.h>

#include <mmreg.h>

#include <algorithm>
#include <cstring>
#include <new>

const CLSID CLSID_RealAudioDecoder = {0x941A4793, 0xA705, 0x4312, {0x8D, 0xFC, 0xC1, 0x1C, 0xA0, 0x5F, 0x39, 0x7E}};

namespace {

const GUID kAacWave = dsguid::FourccSubtype(0x00FF);

const DWORD kCodes[] = {MAKEFOURCC('1', '4', '_', '4'), MAKEFOURCC('2', '8', '_', '8'), MAKEFOURCC('A', 'T', 'R', 'C'),
                        MAKEFOURCC('C', 'O', 'O', 'K'), MAKEFOURCC('D', 'N', 'E', 'T'), MAKEFOURCC('S', 'I', 'P', 'R'),
                        MAKEFOURCC('R', 'A', 'A', 'C'), MAKEFOURCC('R', 'A', 'C', 'P')};

bool IsRealAudio(const CMediaType* type) {
  if (type->majortype != MEDIATYPE_Audio) return false;
  if (type->subtype == kAacWave) return true;
  for (DWORD c : kCodes)
    if (type->subtype == dsguid::FourccSubtype(c)) return true;
  return false;
}

bool IsAac(const GUID& s) {
  return s == kAacWave || s == dsguid::FourccSubtype(MAKEFOURCC('R', 'A', 'A', 'C')) ||
         s == dsguid::FourccSubtype(MAKEFOURCC('R', 'A', 'C', 'P'));
}

const WAVEFORMATEX* Wave(const CMediaType& mt) {
  return mt.formattype == FORMAT_WaveFormatEx && mt.cbFormat >= sizeof(WAVEFORMATEX) && mt.pbFormat
             ? reinterpret_cast<const WAVEFORMATEX*>(mt.pbFormat)
             : nullptr;
}

#pragma pack(push, 1)
struct FormatInfo {
  uint32_t sampleRate;
  uint16_t bitsPerSample, channels, quality;
  uint32_t subPacketSize, codedFrameSize, opaqueLength;
  BYTE* opaque;
};
#pragma pack(pop)
// The integers take 4 + 6 + 12 = 22 bytes and the pointer 4, so this holds in a 32-bit build; an
// 8-byte pointer would make 30.
static_assert(sizeof(FormatInfo) == 26);

// Pairs among the 96 equal runs of nibbles in a block. No run appears twice, so the order of the
// pairs does not matter.
const BYTE kSiprSwaps[38][2] = {{0, 63},  {1, 22},  {2, 44},  {3, 90},  {5, 81},  {7, 31},  {8, 86},  {9, 58},
                                {10, 36}, {12, 68}, {13, 39}, {14, 73}, {15, 53}, {16, 69}, {17, 57}, {19, 88},
                                {20, 34}, {21, 71}, {24, 46}, {25, 94}, {26, 54}, {28, 75}, {29, 50}, {32, 70},
                                {33, 92}, {35, 74}, {38, 85}, {40, 56}, {42, 87}, {43, 65}, {45, 59}, {48, 79},
                                {49, 93}, {51, 89}, {55, 95}, {61, 76}, {67, 83}, {77, 80}};

// Even k is the low half of byte k / 2, odd k the high half: in 0xA5, nibble 0 is 5 and nibble 1
// is 0xA.
int Nibble(const BYTE* b, size_t k) { return k & 1 ? b[k / 2] >> 4 : b[k / 2] & 0x0F; }
void SetNibble(BYTE* b, size_t k, int v) {
  b[k / 2] = BYTE(k & 1 ? (b[k / 2] & 0x0F) | v << 4 : (b[k / 2] & 0xF0) | v);
}

// One block of sub-packet rows; the buffer holds two.
uint64_t BlockBytes(const RMAudioHeader& h) { return uint64_t(h.subPacketHeight) * h.codedFrameSize; }

}  // namespace

// Works in place on runs of size / 48 nibbles. With size 96 a run is 2 nibbles, so the pair {1,
// 22} exchanges nibbles 2 and 3 with 44 and 45, that is byte 1 with byte 22. Bytes past the last
// multiple of 48 stay as they are.
void SwapSiprNibbles(BYTE* block, size_t size) {
  const size_t n = size / 48;
  for (const auto& pair : kSiprSwaps) {
    const size_t a = pair[0] * n, b = pair[1] * n;
    for (size_t i = 0; i < n; ++i) {
      const int x = Nibble(block, a + i), y = Nibble(block, b + i);
      SetNibble(block, a + i, y);
      SetNibble(block, b + i, x);
    }
  }
}

// The two buffers must not overlap and must both hold h * frameSize bytes. subPacketSize divides
// below, so it must not be 0; Receive checks that first.
void DeinterleaveSubPackets(const BYTE* in, BYTE* out, int h, int frameSize, int subPacketSize) {
  const size_t size = size_t(h) * frameSize, s = size_t(subPacketSize);
  const int perRow = frameSize / subPacketSize;
  const BYTE* p = in;
  for (int i = 0; i < h; ++i) {
    for (int j = 0; j < perRow; ++j, p += s) {
      // Even rows fill the first half of a group of h slots and odd rows the second. With h = 4
      // and two sub-packets per row, rows 0 to 3 start at slots 0, 2, 1 and 3, and their second
      // sub-packets go to 4, 6, 5 and 7. Rounding up leaves room for the extra even row when h is
      // odd.
      const size_t slot = size_t(j) * h + size_t((h + 1) / 2) * (i & 1) + size_t(i / 2);
      if ((slot + 1) * s <= size && p + s <= in + size) memcpy(out + slot * s, p, s);
    }
    p = in + size_t(i + 1) * frameSize;  // a row's bytes past its whole sub-packets are not moved
  }
}

CRealAudioDecoder::CRealAudioDecoder(LPUNKNOWN outer, HRESULT* phr)
    : CTransformFilter(L"CRealAudioDecoder", outer, CLSID_RealAudioDecoder) {
  if (phr) *phr = S_OK;
}

CRealAudioDecoder::~CRealAudioDecoder() { FreeLibrary(); }

void CRealAudioDecoder::FreeInstance() {
  if (m_instance) {
    if (m_freeDecoder) m_freeDecoder(m_instance);
    if (m_close) m_close(m_instance);
  }
  m_instance = 0;
}

// The instance goes first, because the functions that free it lie in the library. Clearing the
// pointers keeps a later call from reaching unloaded code.
void CRealAudioDecoder::FreeLibrary() {
  FreeInstance();
  if (m_library) ::FreeLibrary(m_library);
  m_library = nullptr;
  m_close = m_freeDecoder = nullptr;
  m_decode = nullptr;
  m_flush = m_getFlavorProperty = nullptr;
  m_initDecoder = nullptr;
  m_open = nullptr;
  m_open2 = nullptr;
  m_setFlavor = nullptr;
  m_setAccessPath = nullptr;
  m_folder.clear();
}

// Accepting a type has a lasting effect: the library stays loaded and the codec initialised for it
// until a later proposal replaces them. Once the input is connected, a RealAudio type is accepted
// without touching the codec.
HRESULT CRealAudioDecoder::CheckInputType(const CMediaType* type) {
  if (!IsRealAudio(type)) return VFW_E_TYPE_NOT_ACCEPTED;
  if (m_pInput->IsConnected()) return S_OK;
  FreeLibrary();
  // For types other than AAC the first field of the subtype is the four-character code, first
  // character in the low byte. COOK therefore looks for COOK.dll and then COOK3260.dll.
  const DWORD code = IsAac(type->subtype) ? MAKEFOURCC('R', 'A', 'A', 'C') : type->subtype.Data1;
  const wchar_t name[5] = {wchar_t(code & 0xFF), wchar_t(code >> 8 & 0xFF), wchar_t(code >> 16 & 0xFF),
                           wchar_t(code >> 24), 0};
  std::wstring loaded;
  m_library = LoadRealCodecLibrary(ReadRealCodecFolders(),
                                   {std::wstring(name) + L".dll", std::wstring(name) + L"3260.dll"}, &loaded);
  if (!m_library) {
    diag::Reject(L"realaudio", L"no %ls codec library in the registered codec folders", name);
    return VFW_E_TYPE_NOT_ACCEPTED;
  }
  auto entry = [this](const char* name) { return reinterpret_cast<void*>(GetProcAddress(m_library, name)); };
  m_close = reinterpret_cast<CloseFn>(entry("RACloseCodec"));
  m_decode = reinterpret_cast<DecodeFn>(entry("RADecode"));
  m_flush = GetProcAddress(m_library, "RAFlush");
  m_freeDecoder = reinterpret_cast<CloseFn>(entry("RAFreeDecoder"));
  m_getFlavorProperty = GetProcAddress(m_library, "RAGetFlavorProperty");
  m_initDecoder = reinterpret_cast<InitFn>(entry("RAInitDecoder"));
  m_open = reinterpret_cast<OpenFn>(entry("RAOpenCodec"));
  m_open2 = reinterpret_cast<Open2Fn>(entry("RAOpenCodec2"));
  m_setFlavor = reinterpret_cast<FlavorFn>(entry("RASetFlavor"));
  m_setAccessPath = reinterpret_cast<AccessPathFn>(entry("RASetDLLAccessPath"));
  // RAFlush, RASetFlavor and RASetDLLAccessPath may be absent; the last two are tested before use.
  // One open function is enough, since InitCodec takes RAOpenCodec2 if present and RAOpenCodec
  // otherwise.
  if (!m_close || !m_decode || !m_freeDecoder || !m_getFlavorProperty || !m_initDecoder || (!m_open && !m_open2)) {
    diag::Reject(L"realaudio", L"the codec library lacks an entry point");
    FreeLibrary();
    return VFW_E_TYPE_NOT_ACCEPTED;
  }
  char folder[MAX_PATH + 1] = {};
  WideCharToMultiByte(CP_ACP, 0, loaded.c_str(), -1, folder, MAX_PATH, nullptr, nullptr);
  m_folder = folder;
  // Keeps the trailing separator. Without one in the string, npos + 1 wraps to 0 and the folder
  // becomes empty.
  m_folder.resize(m_folder.find_last_of("\\/") + 1);
  if (m_setAccessPath) m_setAccessPath(("DT_Codecs=" + m_folder).c_str());
  return SUCCEEDED(InitCodec(type)) ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
}

// A failure after the open leaves m_instance set; the next FreeInstance closes it, so the caller
// has nothing to clean up.
HRESULT CRealAudioDecoder::InitCodec(const CMediaType* type) {
  FreeInstance();
  // For the plain AAC wave type the header stays zero, which gives flavour 0 and a block of 0
  // bytes.
  memset(&m_header, 0, sizeof m_header);
  const WAVEFORMATEX* wfe = Wave(*type);
  if (!wfe) return E_FAIL;
  HRESULT hr = m_open2 ? m_open2(&m_instance, m_folder.c_str()) : m_open(&m_instance);
  if (FAILED(hr)) {
    m_instance = 0;
    return hr;
  }
  FormatInfo info = {wfe->nSamplesPerSec, WORD(wfe->wBitsPerSample ? wfe->wBitsPerSample : 16), wfe->nChannels, 100,
                     0, 0, 0, nullptr};
  // 18 is the size of WAVEFORMATEX itself, so a cbSize of 18 is read as no extra bytes.
  const size_t extra = wfe->cbSize == 18 ? 0 : wfe->cbSize;
  const BYTE* block = type->pbFormat;
  const size_t length = type->cbFormat;
  std::vector<BYTE> opaque;
  if (type->subtype == kAacWave) {
    // The extra bytes are trusted only within the format block.
    const size_t have = std::min(extra, length - sizeof(WAVEFORMATEX));
    // The configuration is passed with a leading byte 2, the form that RealAudioTypes recognises
    // in a stream's codec data and strips.
    opaque.push_back(2);
    opaque.insert(opaque.end(), block + sizeof(WAVEFORMATEX), block + sizeof(WAVEFORMATEX) + have);
  } else {
    if (length <= 18 + extra) return E_FAIL;
    size_t at = 18 + extra;
    // The search for .ra starts after the wave header and its extra bytes and stops 4 bytes from
    // the end. Without a match at most 4 bytes remain at found, too few for the header, and the
    // size test below fails.
    const size_t window = length > extra + 22 ? length - extra - 22 : 0;
    size_t found = at + window;
    for (size_t i = 0; i < window && at + i + 3 <= length; ++i) {
      if (memcmp(block + at + i, ".ra", 3) == 0) {
        found = at + i;
        break;
      }
    }
    at = found;
    if (at + sizeof(RMAudioHeader) > length) return E_FAIL;
    memcpy(&m_header, block + at, sizeof m_header);
    SwapAudioHeader(m_header);
    size_t p = at;
    if (m_header.headerVersion == 4) {
      p += sizeof(RMAudioHeader4);
      for (int code = 0; code < 2; ++code) {
        if (p >= length) return E_FAIL;
        // Version 4 has two strings here, each a length byte and that many characters. With 4
        // characters in both, p moves 5 + 5 bytes and then the 3 that follow.
        p += 1 + block[p];
      }
      p += 3;
    } else if (m_header.headerVersion == 5) {
      p += sizeof(RMAudioHeader5) + 4;
    } else {
      return E_FAIL;
    }
    // The opaque data and its length must lie within the format block.
    if (p + 4 > length) return E_FAIL;
    uint32_t opaqueLength = 0;
    memcpy(&opaqueLength, block + p, 4);
    if (opaqueLength > length - p - 4) return E_FAIL;
    opaque.assign(block + p + 4, block + p + 4 + opaqueLength);
    if (BlockBytes(m_header) > kMaxBlockBytes) {
      diag::Reject(L"realaudio", L"a block of %u rows of %u bytes", unsigned(m_header.subPacketHeight),
                   unsigned(m_header.codedFrameSize));
      return E_FAIL;
    }
    info.subPacketSize = m_header.subPacketSize;
    info.codedFrameSize = m_header.codedFrameSize;
  }
  info.opaqueLength = uint32_t(opaque.size());
  // A borrowed pointer: opaque must stay alive and unchanged until m_initDecoder returns.
  info.opaque = opaque.data();
  if (FAILED(hr = m_initDecoder(m_instance, &info))) return hr;
  if (m_setFlavor && FAILED(hr = m_setFlavor(m_instance, m_header.flavour))) return hr;
  return S_OK;
}

HRESULT CRealAudioDecoder::CheckTransform(const CMediaType* in, const CMediaType* out) {
  return IsRealAudio(in) && out->majortype == MEDIATYPE_Audio && out->subtype == MEDIASUBTYPE_PCM
             ? S_OK
             : VFW_E_TYPE_NOT_ACCEPTED;
}

// With 3 to 6 channels there are two choices, WAVEFORMATEXTENSIBLE with a speaker mask and then
// plain PCM; other counts have plain PCM alone.
HRESULT CRealAudioDecoder::GetMediaType(int position, CMediaType* type) {
  if (!m_pInput->IsConnected()) return E_UNEXPECTED;
  if (position < 0) return E_INVALIDARG;
  const CMediaType& input = m_pInput->CurrentMediaType();
  const WAVEFORMATEX* in = Wave(input);
  if (!in) return E_UNEXPECTED;
  const WORD channels = in->nChannels, bits = in->wBitsPerSample ? in->wBitsPerSample : 16;
  const bool extensible = channels >= 3 && channels <= 6;
  if (position > (extensible ? 1 : 0)) return VFW_S_NO_MORE_ITEMS;
  *type = input;
  type->subtype = MEDIASUBTYPE_PCM;
  WAVEFORMATEXTENSIBLE wfx = {};
  WAVEFORMATEX& wfe = wfx.Format;
  wfe.wFormatTag = WAVE_FORMAT_PCM;
  wfe.nChannels = channels;
  wfe.nSamplesPerSec = in->nSamplesPerSec;
  wfe.wBitsPerSample = bits;
  wfe.nBlockAlign = WORD(channels * bits / 8);
  wfe.nAvgBytesPerSec = wfe.nBlockAlign * wfe.nSamplesPerSec;
  if (extensible && position == 0) {
    // Indexed by channels - 3; the number of set bits matches the channel count, as 0x33 has 4
    // bits for 4 channels.
    static const DWORD kMasks[] = {0x7, 0x33, 0x37, 0x3F};
    wfe.wFormatTag = WAVE_FORMAT_EXTENSIBLE;
    wfe.cbSize = 22;
    wfx.Samples.wValidBitsPerSample = bits;
    wfx.dwChannelMask = kMasks[channels - 3];
    wfx.SubFormat = MEDIASUBTYPE_PCM;  // the same GUID as KSDATAFORMAT_SUBTYPE_PCM
    type->SetFormat(reinterpret_cast<BYTE*>(&wfx), sizeof wfx);
  } else {
    type->SetFormat(reinterpret_cast<BYTE*>(&wfe), sizeof wfe);
  }
  return S_OK;
}

HRESULT CRealAudioDecoder::DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* properties) {
  if (!m_pInput->IsConnected()) return E_UNEXPECTED;
  const WAVEFORMATEX* wfe = Wave(m_pOutput->CurrentMediaType());
  if (!wfe) return E_UNEXPECTED;
  const long bits = wfe->wBitsPerSample ? wfe->wBitsPerSample : 16;
  properties->cBuffers = 8;
  // One second of PCM per buffer: 2 channels, 44100 Hz and 16 bits give 176400 bytes.
  properties->cbBuffer = std::max<long>(1, long(wfe->nChannels) * long(wfe->nSamplesPerSec) * bits / 8);
  properties->cbAlign = 1;
  properties->cbPrefix = 0;
  ALLOCATOR_PROPERTIES actual;
  HRESULT hr = allocator->SetProperties(properties, &actual);
  if (FAILED(hr)) return hr;
  return properties->cBuffers > actual.cBuffers || properties->cbBuffer > actual.cbBuffer ? E_FAIL : S_OK;
}

// The first half of m_block gathers input and the second receives the deinterleaved copy. An
// allocation failure becomes a result here, as an exception must not cross into the filter graph.
HRESULT CRealAudioDecoder::StartStreaming() {
  try {
    const uint64_t block = BlockBytes(m_header);
    if (block > kMaxBlockBytes) return E_FAIL;
    m_block.assign(2 * size_t(block), 0);
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  m_fill = 0;
  m_blockTime = 0;
  return S_OK;
}

HRESULT CRealAudioDecoder::StopStreaming() {
  std::vector<BYTE>().swap(m_block);
  m_fill = 0;
  return S_OK;
}

HRESULT CRealAudioDecoder::NewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate) {
  CAutoLock lock(&m_csReceive);
  m_fill = 0;
  m_blockTime = 0;
  m_segmentStart = start;
  return CTransformFilter::NewSegment(start, stop, rate);
}

HRESULT CRealAudioDecoder::Receive(IMediaSample* sample) {
  CAutoLock lock(&m_csReceive);
  if (m_pInput->SampleProps()->dwStreamId != AM_STREAM_MEDIA) return m_pOutput->Deliver(sample);
  BYTE* data = nullptr;
  HRESULT hr = sample->GetPointer(&data);
  if (FAILED(hr)) return hr;
  const long length = sample->GetActualDataLength();
  if (length <= 0 || !data) return S_OK;
  // A sync point starts a block: its time becomes the clock, and a partly gathered block before it
  // is thrown away. Other samples carry on the running clock, so their own times are not read.
  if (sample->IsSyncPoint() == S_OK) {
    REFERENCE_TIME start = 0, stop = 0;
    sample->GetTime(&start, &stop);
    m_blockTime = start;
    m_fill = 0;
    m_discontinuity = sample->IsDiscontinuity() == S_OK;
  }
  const GUID& subtype = m_pInput->CurrentMediaType().subtype;
  if (IsAac(subtype)) return DecodeFrames(sample, data, size_t(length), size_t(length));
  const uint64_t block = BlockBytes(m_header);
  // A block of 0 bytes would make the loop below take nothing on a pass and never end. After
  // StopStreaming the buffer is too small for a block, and the sample is dropped here.
  if (block == 0 || block > kMaxBlockBytes || m_block.size() / 2 < block) return S_OK;
  const size_t h = m_header.subPacketHeight, F = m_header.codedFrameSize, s = m_header.subPacketSize, B = size_t(block);
  // With no frame size the block is decoded as one frame; a step of 0 in DecodeFrames would never
  // finish.
  const size_t frame = m_header.frameSize ? m_header.frameSize : B;
  // Bytes past a whole block start the next one: the buffer never takes more than a block.
  for (size_t used = 0; used < size_t(length);) {
    // With B = 1000, m_fill = 900 and 300 bytes arriving, the first pass takes 100 and completes
    // the block, and the second leaves 200 as the start of the next.
    const size_t take = std::min(size_t(length) - used, B - size_t(m_fill));
    memcpy(m_block.data() + m_fill, data + used, take);
    used += take;
    m_fill += int32_t(take);
    if (size_t(m_fill) < B) break;
    m_fill = 0;
    const DWORD code = subtype.Data1;
    BYTE* decodeFrom = m_block.data();
    // These codecs interleave their rows, and the reordered copy needs the second half of the
    // buffer. SIPR is swapped in place, and other codes are decoded as gathered.
    if ((code == MAKEFOURCC('C', 'O', 'O', 'K') || code == MAKEFOURCC('A', 'T', 'R', 'C')) && s > 0) {
      DeinterleaveSubPackets(m_block.data(), m_block.data() + B, int(h), int(F), int(s));
      decodeFrom = m_block.data() + B;
    } else if (code == MAKEFOURCC('S', 'I', 'P', 'R')) {
      SwapSiprNibbles(m_block.data(), B);
    }
    if (FAILED(hr = DecodeFrames(sample, decodeFrom, B, frame))) return hr;
  }
  return S_OK;
}

// Decodes each frame into an output sample of its own: size 1000 with frameSize 300 is fed as 300,
// 300, 300 and 100 bytes. frameSize must not be 0.
HRESULT CRealAudioDecoder::DecodeFrames(IMediaSample* in, BYTE* data, size_t size, size_t frameSize) {
  const WAVEFORMATEX* wfe = Wave(m_pOutput->CurrentMediaType());
  const DWORD bytesPerSecond = wfe ? wfe->nAvgBytesPerSec : 0;
  for (size_t at = 0; at < size; at += frameSize) {
    CComPtr<IMediaSample> out;
    HRESULT hr = m_pOutput->GetDeliveryBuffer(&out, nullptr, nullptr, 0);
    if (FAILED(hr)) return hr;
    BYTE* pcm = nullptr;
    if (FAILED(hr = out->GetPointer(&pcm))) return hr;
    AM_MEDIA_TYPE* changed = nullptr;
    // A downstream filter can attach a new type to a buffer to ask for a format change.
    if (out->GetMediaType(&changed) == S_OK && changed) {
      CMediaType adopted(*changed);
      m_pOutput->SetMediaType(&adopted);
      DeleteMediaType(changed);
    }
    DWORD produced = 0;
    hr = m_decode(m_instance, data + at, DWORD(std::min(frameSize, size - at)), pcm, &produced, 0xFFFFFFFF);
    // A frame the codec refuses is skipped; the clock stays, and the discontinuity flag waits for
    // the next decoded frame.
    if (FAILED(hr)) continue;
    // A codec that claims more than the buffer holds is held to the buffer.
    produced = std::min<DWORD>(produced, DWORD(out->GetSize()));
    // Whole milliseconds in units of 100 ns: 8192 bytes at 176400 a second are 46 ms, so 460000.
    const REFERENCE_TIME duration =
        bytesPerSecond ? REFERENCE_TIME(uint64_t(produced) * 1000 / bytesPerSecond) * 10000 : 0;
    REFERENCE_TIME start = m_blockTime, stop = m_blockTime + duration;
    out->SetTime(&start, &stop);
    out->SetMediaTime(nullptr, nullptr);
    out->SetDiscontinuity(m_discontinuity);
    m_discontinuity = false;
    out->SetSyncPoint(TRUE);
    out->SetActualDataLength(long(produced));
    m_blockTime = stop;
    // Samples that start before 0 are decoded to advance the clock but not delivered.
    if (start >= 0 && FAILED(hr = m_pOutput->Deliver(out))) return hr;
  }
  return S_OK;
}
