// The kinds of Ogg output pin: their media types, how their packets are
// unwrapped and timed.
#include "ogg_bit_reader.h"
#include "ogg_output_pin.h"

#include <app/core/diagnostics.h>
#include <dsutil/media_guids.h>

#include <mmreg.h>

#include <cstring>
#include <new>

namespace {

constexpr size_t kVorbisSampleSize = 8192;
// Offsets from the start of the packet. They match AM_MEDIA_TYPE in its 32-bit layout placed at
// 52: the format length is 64 bytes into it and the format follows its 72 bytes. With 64-bit
// pointers the structure is laid out differently, so the fields are read by offset and not through
// a cast.
constexpr size_t kStoredTypeOffset = 52;
constexpr size_t kStoredFormatLengthOffset = 116;
constexpr size_t kStoredFormatOffset = 124;

// Starts at the highest byte and shifts down to the first: 0x34, 0x12 gives 0x1234. A count of 0
// gives 0, and more than 8 would push bits out. The caller makes sure that the bytes are there.
uint64_t LittleEndian(const BYTE* p, int bytes) {
  uint64_t v = 0;
  for (int i = bytes; i-- > 0;) v = v << 8 | p[i];
  return v;
}

GUID GuidAt(const BYTE* p) {
  GUID g;
  // Copied, since a GUID inside a packet need not be aligned.
  memcpy(&g, p, sizeof g);
  return g;
}

// The subtype of a stream-header video type by its compression and depth.
GUID VideoSubtype(DWORD compression, WORD bitCount) {
  if (compression == 1) return MEDIASUBTYPE_RGB8;
  if (compression == 2) return MEDIASUBTYPE_RGB4;
  // BI_RGB and BI_BITFIELDS are uncompressed, so the depth decides; 1 and 2 above are the
  // run-length forms. Any other value is taken as a FOURCC.
  if (compression == 0 || compression == 3) {
    if (bitCount == 32) return MEDIASUBTYPE_RGB32;
    return dsguid::RgbSubtypeFromBitCount(bitCount);
  }
  return dsguid::FourccSubtype(compression);
}

// The audio subtype text of a stream header ("0055") as a number.
WORD HexFormatTag(const BYTE* text) {
  WORD tag = 0;
  for (int i = 0; i < 4; ++i) {
    const int c = text[i];
    int digit = c >= '0' && c <= '9'   ? c - '0'
                : c >= 'a' && c <= 'f' ? c - 'a' + 10
                : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                       : -1;
    // The first character that is no hex digit ends the number, so "55" followed by blanks still
    // gives 0x55, and a text without a leading digit gives 0.
    if (digit < 0) break;
    tag = WORD(tag << 4 | digit);
  }
  return tag;
}

}  // namespace

// Vorbis.

COggVorbisOutputPin::COggVorbisOutputPin(const std::vector<CMediaType>& types, LPCWSTR name, CBaseFilter* filter,
                                         CCritSec* lock, HRESULT* phr)
    : COggHeaderedOutputPin(types, name, filter, lock, phr) {}

COggVorbisOutputPin* COggVorbisOutputPin::Create(const BYTE* header, size_t length, LPCWSTR name, CBaseFilter* filter,
                                                 CCritSec* lock, HRESULT* phr) {
  // 7 bytes of type and "vorbis", then 22 bytes of fields. The last byte read below is f[21], so
  // this one test covers every access.
  if (length < 7 + 22) {
    diag::Reject(L"ogg", L"a Vorbis identification header of %u bytes is too short", unsigned(length));
    return nullptr;
  }
  const BYTE* f = header + 7;
  const DWORD channels = f[4];
  const DWORD rate = DWORD(LittleEndian(f + 5, 4));
  // The rate is the divisor in GranuleToTime, so 0 must not get through.
  if (rate == 0 || rate > 0x7FFFFFFF) {
    diag::Reject(L"ogg", L"a Vorbis stream without a sample rate gets no pin");
    return nullptr;
  }
  // The order of the two types matters: UpdateHeaderFormat later rewrites m_types[0], which has to
  // be the type that carries the headers in its format block. Until then its header sizes are 0.
  CMediaType first;
  first.InitMediaType();
  first.majortype = MEDIATYPE_Audio;
  first.subtype = dsguid::SubtypeVorbis;
  first.formattype = dsguid::FormatVorbis2;
  first.SetSampleSize(kVorbisSampleSize);
  VorbisFormatBlock2 block2 = {channels, rate, 0, {0, 0, 0}};
  first.SetFormat(reinterpret_cast<BYTE*>(&block2), sizeof block2);

  CMediaType second;
  second.InitMediaType();
  second.majortype = MEDIATYPE_Audio;
  second.subtype = dsguid::SubtypeVorbisDeprecated;
  second.formattype = dsguid::FormatVorbis;
  second.SetSampleSize(kVorbisSampleSize);
  VorbisFormatBlock block = {};
  block.nChannels = WORD(channels);
  block.nSamplesPerSec = rate;
  // The stream stores the maximum, nominal and minimum bit rates in that order, at 9, 13 and 17.
  block.nMinBitsPerSec = DWORD(LittleEndian(f + 17, 4));
  block.nAvgBitsPerSec = DWORD(LittleEndian(f + 13, 4));
  block.nMaxBitsPerSec = DWORD(LittleEndian(f + 9, 4));
  block.fQuality = -1.0f;
  second.SetFormat(reinterpret_cast<BYTE*>(&block), sizeof block);

  auto* pin = new (std::nothrow) COggVorbisOutputPin({first, second}, name, filter, lock, phr);
  if (!pin) return nullptr;
  pin->m_channels = channels;
  pin->m_sampleRate = rate;
  // One byte holds both block sizes as powers of two, the short one in the low four bits: 0xB8
  // gives 256 and 2048 samples.
  pin->m_shortBlock = 1 << (f[21] & 15);
  pin->m_longBlock = 1 << (f[21] >> 4);
  return pin;
}

// A granule counts samples and the result is in units of 100 ns: 88200 at 44100 Hz is 20,000,000,
// or two seconds.
REFERENCE_TIME COggVorbisOutputPin::GranuleToTime(int64_t granule) {
  return ScaleTime(granule, 10000000, m_sampleRate);
}

// Times a packet by decoding only its mode number, which selects a short or long block, and moves
// m_runningTime by the samples the packet completes. Without mode flags from the setup header the
// clock stays where it is, but the payload still goes out.
HRESULT COggVorbisOutputPin::UnwrapPacket(OggPacket* packet, const BYTE* data, int length) {
  CAutoLock lock(&m_assemblyLock);
  const REFERENCE_TIME outputStart = m_runningTime;
  if (length > 0 && !m_modeBlockFlags.empty()) {
    OggBitReader bits(data, size_t(length));
    // A first bit of 0 marks an audio packet; header packets have it set and take no time.
    if (bits.ReadAt(0, 1) == 0) {
      const size_t modes = m_modeBlockFlags.size();
      int width = 0;
      while (width < 32 && (size_t(1) << width) < modes) ++width;
      const uint32_t mode = width ? bits.ReadAt(1, width) : 0;
      if (mode >= modes) return E_INVALIDARG;
      const int block = m_modeBlockFlags[mode] ? m_longBlock : m_shortBlock;
      // Neighbouring blocks overlap, so a packet completes a quarter of both sizes: 256 then 2048
      // gives 576 samples. The first packet after a new segment has no predecessor and completes
      // nothing.
      if (m_previousBlock) m_runningTime += GranuleToTime((m_previousBlock + block) / 4);
      m_previousBlock = block;
    }
  }
  packet->syncPoint = TRUE;
  // The first media type gets the span this packet adds, which is empty for the first packet of a
  // segment. Otherwise the packet carries the time reached after it, with a length of one unit.
  if (m_timesSpanOutput) {
    packet->start = outputStart;
    packet->stop = m_runningTime;
  } else {
    packet->start = m_runningTime;
    packet->stop = packet->start + 1;
  }
  packet->CopyPayload(data, size_t(length));
  return S_OK;
}

// Finds the block flag of each mode from the end of the setup header, where the modes stand, which
// avoids decoding the codebooks and other tables before them. If no bit is set the list stays
// empty, and UnwrapPacket then leaves the clock alone.
void COggVorbisOutputPin::ReadModeBlockFlags(const BYTE* data, size_t length) {
  m_modeBlockFlags.clear();
  OggBitReader bits(data, length);
  // The framing bit is the last set bit; zero bits after it only fill up the packet.
  int64_t framing = bits.BitLength() - 1;
  while (framing >= 0 && !bits.Bit(framing)) --framing;
  if (framing < 0) return;
  // From the framing bit backwards, each mode is a block flag and two 16-bit types that must be 0.
  for (int64_t f = framing; f - 47 >= 0; f -= 41) {
    const uint32_t transform = bits.ReadAt(f - 24, 16);
    const uint32_t window = bits.ReadAt(f - 40, 16);
    if (transform != 0 || window != 0) break;
    // The walk runs from the last mode to the first, so inserting at the front keeps each index
    // equal to its mode number.
    m_modeBlockFlags.insert(m_modeBlockFlags.begin(), BYTE(bits.Bit(f - 41)));
  }
}

// Builds the first type's format as the fixed block followed by the headers back to back. Headers
// of 30, 100 and 4000 bytes add 4130 bytes, with those three sizes in HeaderSize. With fewer
// headers the remaining sizes are 0.
void COggVorbisOutputPin::UpdateHeaderFormat() {
  CAutoLock lock(&m_typesLock);
  if (m_types.empty()) return;
  VorbisFormatBlock2 block = {m_channels, m_sampleRate, 0, {0, 0, 0}};
  std::vector<BYTE> format(sizeof block);
  for (size_t i = 0; i < m_headers.size() && i < 3; ++i) {
    block.HeaderSize[i] = DWORD(m_headers[i]->size());
    format.insert(format.end(), m_headers[i]->begin(), m_headers[i]->end());
  }
  // The block goes in last, over the space reserved for it, because its sizes are known only after
  // the loop.
  memcpy(format.data(), &block, sizeof block);
  m_types[0].SetFormat(format.data(), ULONG(format.size()));
}

void COggVorbisOutputPin::ReadHeader(const OggPacket& packet) {
  // Type 5 is the setup header, the one that lists the modes.
  if (packet.size() > 5 && packet[0] == 5) ReadModeBlockFlags(packet.data(), packet.size());
}

// Streams with headers.

bool COggHeaderedOutputPin::CollectHeaders(const OggPageRecord& page) {
  AssemblePage(page);
  bool added = false;
  while (std::unique_ptr<OggPacket> packet = PopPacket()) {
    // Has to come before the move below, which empties the pointer.
    ReadHeader(*packet);
    if (m_headers.size() < 3) {
      m_headers.push_back(std::move(packet));
      added = true;
    }
  }
  // Once per page that brought a header, so the format grows as the headers arrive.
  if (added) UpdateHeaderFormat();
  return HasAllHeaders();
}

HRESULT COggVorbisOutputPin::DeliverNewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate) {
  // Decided anew for each segment from the connected type; UnwrapPacket reads it for every packet.
  m_timesSpanOutput = IsConnected() && CurrentMediaType().subtype == dsguid::SubtypeVorbis;
  HRESULT hr = COggSplitterOutputPin::DeliverNewSegment(start, stop, rate);
  // A new segment breaks the overlap, so its first packet must not be timed against the block
  // before it.
  m_previousBlock = 0;
  // The decoder of the second type reads its headers from the stream: every segment starts with them.
  if (!IsConnected() || CurrentMediaType().subtype != dsguid::SubtypeVorbisDeprecated || !HasDeliveryThread())
    return hr;
  for (const auto& header : m_headers) {
    std::unique_ptr<Packet> copy = SizePayload(std::unique_ptr<Packet>(new (std::nothrow) Packet), header->size());
    // Failing to copy or queue a header ends the loop, but the result is still that of the new
    // segment itself.
    if (!copy) break;
    copy->trackId = header->trackId;
    copy->start = 0;
    copy->stop = 0;
    memcpy(copy->data(), header->data(), header->size());
    // Through the pin's own queue, which the new segment left empty: ahead of every packet of the segment.
    if (EnqueuePacket(std::move(copy)) != S_OK) break;
  }
  return hr;
}

// Streams with a flag byte.

HRESULT COggFlaggedOutputPin::UnwrapPacket(OggPacket* packet, const BYTE* data, int length) {
  if (length < 1) return E_FAIL;
  const BYTE flags = data[0];
  if (flags & 1) return S_FALSE;  // a header packet
  // The byte count is spread over the flags: bits 6 and 7 are its low bits and bit 1 is worth 4.
  // 0x48 gives 1 length byte and a sync point; 0xC2 gives 7, the maximum, which still fits a
  // positive int64_t.
  const int lengthBytes = (flags >> 6) | ((flags & 2) << 1);
  if (length < 1 + lengthBytes) return E_FAIL;
  const int64_t duration = lengthBytes ? int64_t(LittleEndian(data + 1, lengthBytes)) : DefaultDuration();
  packet->syncPoint = (flags & 8) ? TRUE : FALSE;
  {
    // The lock covers just the read of the running time, which this method does not advance.
    CAutoLock lock(&m_assemblyLock);
    packet->start = m_runningTime;
  }
  packet->stop = packet->start + GranuleToTime(duration);
  packet->CopyPayload(data + 1 + lengthBytes, size_t(length - 1 - lengthBytes));
  return S_OK;
}

// DirectShow samples.

COggDirectShowOutputPin* COggDirectShowOutputPin::Create(const BYTE* packet, size_t length, LPCWSTR name,
                                                         CBaseFilter* filter, CCritSec* lock, HRESULT* phr) {
  if (length < kStoredFormatOffset) {
    diag::Reject(L"ogg", L"a DirectShow-samples header of %u bytes holds no media type", unsigned(length));
    return nullptr;
  }
  const BYTE* stored = packet + kStoredTypeOffset;
  const ULONG formatLength = ULONG(LittleEndian(packet + kStoredFormatLengthOffset, 4));
  // Written as a subtraction, which cannot wrap after the length test above; adding the offset to
  // a huge stored length could.
  if (formatLength > length - kStoredFormatOffset) {
    diag::Reject(L"ogg", L"a DirectShow-samples format of %lu bytes runs past its header", formatLength);
    return nullptr;
  }
  CMediaType type;
  type.InitMediaType();
  type.majortype = GuidAt(stored);
  type.subtype = GuidAt(stored + 16);
  type.formattype = GuidAt(stored + 44);
  if (formatLength && !type.SetFormat(const_cast<BYTE*>(packet) + kStoredFormatOffset, formatLength)) return nullptr;
  type.SetSampleSize(1);
  const bool video = type.majortype == MEDIATYPE_Video;
  std::vector<CMediaType> types;
  if (video) types.push_back(type);
  auto* pin = new (std::nothrow) COggDirectShowOutputPin(types, name, filter, lock, phr);
  if (!pin) return nullptr;
  pin->m_video = video;
  pin->m_audio = type.majortype == MEDIATYPE_Audio;
  // The format is read as a VIDEOINFOHEADER only if both its type and its size say so; a shorter
  // block would be read past its end.
  if (video && type.formattype == FORMAT_VideoInfo && formatLength >= sizeof(VIDEOINFOHEADER))
    pin->m_frameTime = reinterpret_cast<const VIDEOINFOHEADER*>(type.Format())->AvgTimePerFrame;
  return pin;
}

REFERENCE_TIME COggDirectShowOutputPin::GranuleToTime(int64_t granule) {
  // For video the granule is a frame number: frame 250 at 400,000 units per frame is 100,000,000,
  // or ten seconds. Audio granules are already times.
  if (m_video) return ScaleTime(granule, m_frameTime, 1);
  return m_audio ? granule : 0;
}

// Stream headers.

bool OggStreamHeader::Parse(const BYTE* packet, size_t length) {
  if (length < 57) return false;
  const BYTE* h = packet + 1;
  memcpy(streamType, h, 8);
  memcpy(subtype, h + 8, 4);
  size = int32_t(LittleEndian(h + 12, 4));
  timeUnit = int64_t(LittleEndian(h + 16, 8));
  samplesPerUnit = int64_t(LittleEndian(h + 24, 8));
  defaultLength = int32_t(LittleEndian(h + 32, 4));
  bufferSize = int32_t(LittleEndian(h + 36, 4));
  bitsPerSample = int16_t(LittleEndian(h + 40, 2));
  // The bytes from 44 on have two readings, picture size for video and wave fields for audio. Both
  // are filled in, and the stream's kind decides which one means anything.
  width = int32_t(LittleEndian(h + 44, 4));
  height = int32_t(LittleEndian(h + 48, 4));
  channels = int16_t(LittleEndian(h + 44, 2));
  blockAlign = int16_t(LittleEndian(h + 46, 2));
  avgBytesPerSec = int32_t(LittleEndian(h + 48, 4));
  // Extra bytes follow a header of 57 bytes or more, as far as the packet holds them.
  extra = h + 56;
  // The smaller of the declared and the present bytes counts: a size of 60 in a packet of 59 bytes
  // gives 2, not 4. The signed test on size also keeps negative values from wrapping.
  extraSize = size >= 57 ? std::min<size_t>(size_t(size) - 56, length - 57) : 0;
  return true;
}

// Divides by samplesPerUnit and timeUnit, so both must be positive; Create tests them before
// calling.
bool BuildStreamMediaType(COggStreamOutputPin::Kind kind, const OggStreamHeader& h, CMediaType& type) {
  type.InitMediaType();
  // At least 1, because a sample size of 0 would mark the type as having samples of variable size.
  const ULONG sampleSize = h.bufferSize > 1 ? ULONG(h.bufferSize) : 1;
  switch (kind) {
    case COggStreamOutputPin::Kind::Video: {
      const DWORD fourcc = DWORD(LittleEndian(h.subtype, 4));
      std::vector<BYTE> format(sizeof(VIDEOINFOHEADER) + h.extraSize);
      auto* vih = reinterpret_cast<VIDEOINFOHEADER*>(format.data());
      // A time unit of 400,000 with 1 sample per unit is 25 frames a second.
      vih->AvgTimePerFrame = h.timeUnit / h.samplesPerUnit;
      vih->bmiHeader.biWidth = h.width;
      vih->bmiHeader.biHeight = h.height;
      vih->bmiHeader.biBitCount = WORD(h.bitsPerSample);
      vih->bmiHeader.biCompression = fourcc;
      if (h.extraSize) memcpy(format.data() + sizeof(VIDEOINFOHEADER), h.extra, h.extraSize);
      type.majortype = MEDIATYPE_Video;
      type.subtype = VideoSubtype(fourcc, WORD(h.bitsPerSample));
      type.formattype = FORMAT_VideoInfo;
      type.SetSampleSize(sampleSize);
      return type.SetFormat(format.data(), ULONG(format.size())) != FALSE;
    }
    case COggStreamOutputPin::Kind::Audio: {
      const WORD tag = HexFormatTag(h.subtype);
      std::vector<BYTE> format(sizeof(WAVEFORMATEX) + h.extraSize);
      auto* wfe = reinterpret_cast<WAVEFORMATEX*>(format.data());
      wfe->wFormatTag = tag;
      wfe->nChannels = WORD(h.channels);
      // Samples per unit scaled to one second: 44100 samples in a unit of 10,000,000 gives 44100
      // Hz.
      wfe->nSamplesPerSec = DWORD(ScaleTime(h.samplesPerUnit, 10000000, h.timeUnit));
      wfe->nAvgBytesPerSec = DWORD(h.avgBytesPerSec);
      wfe->nBlockAlign = WORD(h.blockAlign);
      wfe->wBitsPerSample = WORD(h.bitsPerSample);
      // cbSize has 16 bits; without the limit 70,000 would wrap to 4464.
      wfe->cbSize = WORD(std::min<size_t>(h.extraSize, 0xFFFF));
      if (h.extraSize) memcpy(format.data() + sizeof(WAVEFORMATEX), h.extra, h.extraSize);
      type.majortype = MEDIATYPE_Audio;
      // Wave format tags and FOURCC codes share one GUID pattern, so the same helper serves both.
      type.subtype = dsguid::FourccSubtype(tag);
      type.formattype = FORMAT_WaveFormatEx;
      type.SetSampleSize(sampleSize);
      return type.SetFormat(format.data(), ULONG(format.size())) != FALSE;
    }
    case COggStreamOutputPin::Kind::Text:
      type.majortype = MEDIATYPE_Text;
      type.subtype = GUID_NULL;
      type.formattype = FORMAT_None;
      type.SetSampleSize(1);
      return true;
  }
  return false;
}

COggStreamOutputPin::COggStreamOutputPin(Kind kind, const OggStreamHeader& header, const std::vector<CMediaType>& types,
                                         LPCWSTR name, CBaseFilter* filter, CCritSec* lock, HRESULT* phr)
    : COggFlaggedOutputPin(types, name, filter, lock, phr),
      m_kind(kind),
      m_timeUnit(header.timeUnit),
      m_samplesPerUnit(header.samplesPerUnit),
      m_defaultLength(header.defaultLength) {}

COggStreamOutputPin* COggStreamOutputPin::Create(Kind kind, const OggStreamHeader& header, LPCWSTR name,
                                                 CBaseFilter* filter, CCritSec* lock, HRESULT* phr) {
  // Both go into divisions: such a stream could not be timed.
  if (header.timeUnit <= 0 || header.samplesPerUnit <= 0) {
    diag::Reject(L"ogg", L"a stream header with a time unit of %lld and %lld samples per unit gets no pin",
                 (long long)header.timeUnit, (long long)header.samplesPerUnit);
    return nullptr;
  }
  CMediaType type;
  if (!BuildStreamMediaType(kind, header, type)) return nullptr;
  const std::vector<CMediaType> types{type};
  switch (kind) {
    case Kind::Video:
      return new (std::nothrow) COggVideoOutputPin(kind, header, types, name, filter, lock, phr);
    case Kind::Audio:
      return new (std::nothrow) COggAudioOutputPin(kind, header, types, name, filter, lock, phr);
    case Kind::Text:
      return new (std::nothrow) COggTextOutputPin(kind, header, types, name, filter, lock, phr);
  }
  return nullptr;
}

// The unit is spread over its samples: with 10,000,000 and 48000 samples per unit, granule 96000
// is 20,000,000, or two seconds.
REFERENCE_TIME COggStreamOutputPin::GranuleToTime(int64_t granule) {
  return ScaleTime(m_timeUnit, granule, m_samplesPerUnit);
}
