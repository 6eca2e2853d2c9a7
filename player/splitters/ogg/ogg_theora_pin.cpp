// The Theora pin: its type from the identification header, the headers in
// the format block, and frame times from granule positions.
#include "ogg_output_pin.h"

#include <app/core/diagnostics.h>
#include <dsutil/media_guids.h>

#include <new>

namespace {

// Turns a Theora stream into DirectShow video samples. Create checks the identification header and
// keeps the granule shift, first-frame offset and frame rate that GranuleToTime works with.
// UpdateHeaderFormat rebuilds the format block from the packets in m_headers. UnwrapPacket stamps
// what it delivers from m_runningTime under m_assemblyLock, while the media type is guarded by
// m_typesLock.
constexpr size_t kIdentificationBytes = 42;
constexpr DWORD kTheoraFourcc = MAKEFOURCC('T', 'H', 'E', 'O');

uint32_t BigEndian(const BYTE* p, int bytes) {
  uint32_t v = 0;
  for (int i = 0; i < bytes; ++i) v = v << 8 | p[i];
  return v;
}

// Count minus one, the sizes of all but the last in 255-steps, then the packets: what the decoder's
// configuration holds for Theora in Matroska too.
std::vector<BYTE> XiphLaced(const std::vector<std::unique_ptr<OggPacket>>& packets) {
  std::vector<BYTE> out{BYTE(packets.size() - 1)};
  for (size_t i = 0; i + 1 < packets.size(); ++i) {
    size_t n = packets[i]->size();
    // A size ends in a byte below 255, so 300 becomes 255, 45 and exactly 255 becomes 255, 0;
    // without that zero a reader would run on into the next size.
    for (; n >= 255; n -= 255) out.push_back(255);
    out.push_back(BYTE(n));
  }
  for (const auto& p : packets) out.insert(out.end(), p->begin(), p->end());
  return out;
}

}  // namespace

COggTheoraOutputPin* COggTheoraOutputPin::Create(const BYTE* header, size_t length, LPCWSTR name, CBaseFilter* filter,
                                                 CCritSec* lock, HRESULT* phr) {
  // The furthest read below is h[34], byte 41 of the header.
  if (length < kIdentificationBytes) {
    diag::Reject(L"ogg", L"a Theora identification header of %u bytes is too short", unsigned(length));
    return nullptr;
  }
  const BYTE* h = header + 7;
  const int major = h[0], minor = h[1], revision = h[2];
  const uint32_t width = BigEndian(h + 7, 3), height = BigEndian(h + 10, 3);
  const uint32_t rateNumerator = BigEndian(h + 15, 4), rateDenominator = BigEndian(h + 19, 4);
  if (major != 3 || !width || !height || !rateNumerator || !rateDenominator) {
    diag::Reject(L"ogg", L"a Theora stream of version %d, %ux%u pixels at %u/%u frames a second gets no pin", major,
                 width, height, rateNumerator, rateDenominator);
    return nullptr;
  }
  CMediaType type;
  type.InitMediaType();
  type.majortype = MEDIATYPE_Video;
  type.subtype = dsguid::FourccSubtype(kTheoraFourcc);
  type.formattype = FORMAT_VideoInfo;
  type.SetSampleSize(1);
  type.SetTemporalCompression(TRUE);
  VIDEOINFOHEADER vih = {};
  // Widened to 64 bits before multiplying; 25/1 frames a second give 400000 units.
  vih.AvgTimePerFrame = ScaleTime(1, int64_t(rateDenominator) * 10000000, rateNumerator);
  vih.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  vih.bmiHeader.biWidth = LONG(width);
  vih.bmiHeader.biHeight = LONG(height);
  vih.bmiHeader.biPlanes = 1;
  vih.bmiHeader.biBitCount = 12;
  vih.bmiHeader.biCompression = kTheoraFourcc;
  type.SetFormat(reinterpret_cast<BYTE*>(&vih), sizeof vih);

  auto* pin = new (std::nothrow) COggTheoraOutputPin({type}, name, filter, lock, phr);
  if (!pin) return nullptr;
  // The five-bit shift straddles two bytes: 0 and 0xC0 give 6.
  pin->m_granuleShift = (h[33] & 3) << 3 | h[34] >> 5;
  // From version 3.2.1 on, granule positions count frames from 1, so one is taken off.
  pin->m_firstFrame = (minor > 2 || (minor == 2 && revision >= 1)) ? 1 : 0;
  pin->m_rateNumerator = rateNumerator;
  pin->m_rateDenominator = rateDenominator;
  return pin;
}

void COggTheoraOutputPin::UpdateHeaderFormat() {
  CAutoLock lock(&m_typesLock);
  if (m_types.empty() || m_types[0].FormatLength() < sizeof(VIDEOINFOHEADER)) return;
  // Only the fixed part is copied, so a repeated call replaces the laced headers instead of adding
  // a second set.
  std::vector<BYTE> format(m_types[0].Format(), m_types[0].Format() + sizeof(VIDEOINFOHEADER));
  const std::vector<BYTE> laced = XiphLaced(m_headers);
  format.insert(format.end(), laced.begin(), laced.end());
  m_types[0].SetFormat(format.data(), ULONG(format.size()));
}

REFERENCE_TIME COggTheoraOutputPin::GranuleToTime(int64_t granule) {
  if (granule < 0) return 0;
  // Key frame number above the shift, frames since it below: with a shift of 6, granule 66 is 1 +
  // 2 - 1 = frame 2, which starts at 800000 at 25 frames a second.
  const int64_t frame = (granule >> m_granuleShift) + (granule & ((int64_t(1) << m_granuleShift) - 1)) - m_firstFrame;
  return frame > 0 ? ScaleTime(frame, m_rateDenominator * 10000000, m_rateNumerator) : 0;
}

HRESULT COggTheoraOutputPin::UnwrapPacket(OggPacket* packet, const BYTE* data, int length) {
  CAutoLock lock(&m_assemblyLock);
  const bool header = length > 0 && (data[0] & 0x80);
  if (header && HasAllHeaders()) return S_FALSE;  // the decoder has them from the format block
  if (length == 0) {
    // A frame that repeats the one before: no sample, but its time passes.
    m_runningTime += FrameTime();
    return S_FALSE;
  }
  packet->syncPoint = !header && !(data[0] & 0x40);
  packet->start = m_runningTime;
  // A header takes no time. m_runningTime is not advanced here for a delivered packet, only for an
  // empty one above.
  packet->stop = header ? packet->start : packet->start + FrameTime();
  packet->CopyPayload(data, size_t(length));
  return S_OK;
}
