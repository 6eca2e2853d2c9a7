/*
 * Reads MPEG-1/2 sequence, GOP and picture headers bit by bit at the file position, and
 * H.264/H.265 parameter sets from byte blocks, and can describe the stream in a DirectShow media
 * type. The NAL readers split their data with NextUnit and UnitEnd, or walk the sizes of a
 * configuration record, then pass the sequence set to its parser and share BuildNalVideoType. Each
 * reader clears its header struct first, so after a false result the struct may be partly filled.
 * A null media type just skips building one.
 */
#include <splitters/headers/splitter_file_ex.h>

#include <dsutil/media_guids.h>

#include "avc_sequence_parameters.h"
#include "hevc_sequence_parameters.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <numeric>
#include <vector>

namespace {

// Frame periods in 27 MHz ticks by frame rate code: 27000000 / 1080000 = 25 per second for code 3.
// The code has 4 bits, so 16 entries cover it without a range check; codes without a rate give 0.
const int64_t kFramePeriodTicks[16] = {0,      1126125, 1125000, 1080000, 900900, 900000, 540000, 450450,
                                       450000, 0,       0,       0,       0,      0,      0,      0};
// MPEG-1 sample height divided by width, by aspect code. Codes 0 and 15 hold 1.0 so that the
// division by an entry stays defined.
const double kPelAspect[16] = {1.0,    1.0,    0.6735, 0.7031, 0.7615, 0.8055, 0.8437, 0.8935,
                               0.9157, 0.9815, 1.0255, 1.0695, 1.095,  1.1575, 1.2015, 1.0};

}  // namespace

// The budget limits only where the start code may be found; the fields are read on from there. On
// success the position is behind the header, or behind its extension if there is one.
bool CBaseSplitterFileEx::ReadSequenceHeader(SequenceHeader& h, int64_t budget, CMediaType* mt) {
  h = SequenceHeader();
  if (budget <= 0) return false;
  const int64_t end = GetPosition() + budget;
  BYTE id = 0;
  while (id != 0xB3) {
    if (GetPosition() >= end || !FindStartCode(id, end - GetPosition())) return false;
  }
  const int64_t headerStart = GetPosition() - 4;
  h.width = WORD(ReadBits(12));
  h.height = WORD(ReadBits(12));
  h.aspectCode = BYTE(ReadBits(4));
  h.frameRateCode = BYTE(ReadBits(4));
  uint32_t bitRate = uint32_t(ReadBits(18));
  if (!Marker()) return false;
  h.vbvSize = WORD(ReadBits(10));
  h.constrained = BYTE(ReadBits(1));
  // 63 bits have been read once this flag is in, so the matrix that may follow is not byte aligned
  // and has to come through ReadBits.
  if ((h.intraMatrixFlag = BYTE(ReadBits(1))) != 0)
    for (BYTE& b : h.intraMatrix) b = BYTE(ReadBits(8));
  if ((h.nonIntraMatrixFlag = BYTE(ReadBits(1))) != 0)
    for (BYTE& b : h.nonIntraMatrix) b = BYTE(ReadBits(8));
  AlignToByte();
  const int64_t headerLength = GetPosition() - headerStart;

  int64_t ticks = kFramePeriodTicks[h.frameRateCode];
  // Widens the picture to square samples: 352x288 with code 8 gives 352 / 0.9157, rounded to 384,
  // and 384:288 reduces to 4:3 below.
  h.aspectX = DWORD(h.width / kPelAspect[h.aspectCode] + 0.5);
  h.aspectY = h.height;
  h.syntax = 1;

  int64_t extensionStart = 0, extensionLength = 0;
  const int64_t afterHeader = GetPosition();
  // An extension start code close behind the header marks MPEG-2. Otherwise the position goes
  // back, so that whatever the search passed is still there for the next read.
  if (FindStartCode(id, 8) && id == 0xB5) {
    extensionStart = GetPosition() - 4;
    h.extensionId = BYTE(ReadBits(4));
    h.escape = BYTE(ReadBits(1));
    h.profile = BYTE(ReadBits(3));
    h.level = BYTE(ReadBits(4));
    h.progressive = BYTE(ReadBits(1));
    h.chromaFormat = BYTE(ReadBits(2));
    // The extension holds the top two bits of each 14-bit size: a width of 4096 is 0 in the header
    // and 1 here.
    h.width = WORD(h.width | (ReadBits(2) << 12));
    h.height = WORD(h.height | (ReadBits(2) << 12));
    bitRate |= uint32_t(ReadBits(12)) << 18;
    if (!Marker()) return false;
    h.vbvSize = WORD(h.vbvSize | (ReadBits(8) << 10));
    h.lowDelay = BYTE(ReadBits(1));
    int64_t n = int64_t(ReadBits(2)), d = int64_t(ReadBits(5));
    ticks = ticks * (n + 1) / (d + 1);
    AlignToByte();
    extensionLength = GetPosition() - extensionStart;
    // In MPEG-2 the code names the shape of the whole picture, not of a sample, so the value from
    // the table is replaced. The default takes square samples and the full 14-bit sizes.
    switch (h.aspectCode) {
      case 2: h.aspectX = 4, h.aspectY = 3; break;
      case 3: h.aspectX = 16, h.aspectY = 9; break;
      case 4: h.aspectX = 221, h.aspectY = 100; break;
      default: h.aspectX = h.width, h.aspectY = h.height; break;
    }
    h.syntax = 2;
  } else {
    SeekTo(afterHeader);
  }
  h.framePeriodTicks = ticks;
  // From 27 MHz ticks to 100 ns units, multiplying first to keep precision: 1080000 * 10 / 27 =
  // 400000.
  h.framePeriod = ticks * 10 / 27;
  h.bitRate = bitRate == 0x3FFFFFFF ? 0 : bitRate * 400;
  // The gcd is 0 only when both sides are 0; the test then avoids a division by zero.
  if (DWORD gcd = std::gcd(h.aspectX, h.aspectY)) h.aspectX /= gcd, h.aspectY /= gcd;

  if (mt) {
    // The raw bytes are fetched from earlier positions, so the place behind the headers is kept
    // and restored for the caller.
    const int64_t resume = GetPosition();
    // Header and extension are stored back to back; bytes between them in the file are left out.
    std::vector<BYTE> raw(size_t(headerLength + extensionLength));
    if (ReadAt(headerStart, raw.data(), headerLength) != S_OK) return false;
    if (extensionLength && ReadAt(extensionStart, raw.data() + headerLength, extensionLength) != S_OK) return false;
    SeekTo(resume);
    mt->InitMediaType();
    mt->majortype = MEDIATYPE_Video;
    if (h.syntax == 1) {
      mt->subtype = MEDIASUBTYPE_MPEG1Payload;
      mt->formattype = FORMAT_MPEGVideo;
      // offsetof leaves out the array element the struct already declares, so the block ends
      // exactly with the header bytes.
      ULONG size = ULONG(offsetof(MPEG1VIDEOINFO, bSequenceHeader) + raw.size());
      auto* vi = reinterpret_cast<MPEG1VIDEOINFO*>(mt->AllocFormatBuffer(size));
      if (!vi) return false;
      memset(vi, 0, size);
      vi->hdr.dwBitRate = h.bitRate;
      vi->hdr.AvgTimePerFrame = h.framePeriod;
      vi->hdr.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
      vi->hdr.bmiHeader.biWidth = h.width;
      vi->hdr.bmiHeader.biHeight = h.height;
      // This format has no aspect fields, so the density carries the ratio. For 352x288 at 4:3 it
      // is 352 * 3 = 1056 across and 288 * 4 = 1152 down, samples 1152 / 1056 = 1.09 times as wide
      // as high.
      vi->hdr.bmiHeader.biXPelsPerMeter = LONG(h.width * h.aspectY);
      vi->hdr.bmiHeader.biYPelsPerMeter = LONG(h.height * h.aspectX);
      vi->cbSequenceHeader = DWORD(raw.size());
      memcpy(vi->bSequenceHeader, raw.data(), raw.size());
    } else {
      mt->subtype = MEDIASUBTYPE_MPEG2_VIDEO;
      mt->formattype = FORMAT_MPEG2_VIDEO;
      ULONG size = ULONG(offsetof(MPEG2VIDEOINFO, dwSequenceHeader) + raw.size());
      auto* vi = reinterpret_cast<MPEG2VIDEOINFO*>(mt->AllocFormatBuffer(size));
      if (!vi) return false;
      memset(vi, 0, size);
      vi->hdr.dwBitRate = h.bitRate;
      vi->hdr.AvgTimePerFrame = h.framePeriod;
      vi->hdr.dwPictAspectRatioX = h.aspectX;
      vi->hdr.dwPictAspectRatioY = h.aspectY;
      vi->hdr.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
      vi->hdr.bmiHeader.biWidth = h.width;
      vi->hdr.bmiHeader.biHeight = h.height;
      vi->cbSequenceHeader = DWORD(raw.size());
      vi->dwProfile = h.profile;
      vi->dwLevel = h.level;
      memcpy(vi->dwSequenceHeader, raw.data(), raw.size());
    }
  }
  return true;
}

// Expects the position just behind the start code. The fields take 27 bits, and AlignToByte moves
// on to the end of the fourth byte.
bool CBaseSplitterFileEx::ReadGopHeader(GopHeader& h) {
  h = GopHeader();
  if (GetLength() - GetPosition() < 4) return false;
  h.dropFrame = BYTE(ReadBits(1));
  h.hours = BYTE(ReadBits(5));
  h.minutes = BYTE(ReadBits(6));
  if (!Marker()) return false;
  h.seconds = BYTE(ReadBits(6));
  h.pictures = BYTE(ReadBits(6));
  h.closed = BYTE(ReadBits(1));
  h.brokenLink = BYTE(ReadBits(1));
  AlignToByte();
  // The 5-bit and 6-bit fields can hold up to 31 and 63, so impossible times are refused here. The
  // picture number is not checked.
  return h.hours < 24 && h.minutes < 60 && h.seconds < 60;
}

// Expects the position just behind the start code and takes 29 bits; the rest of the fourth byte
// is skipped.
bool CBaseSplitterFileEx::ReadPictureHeader(PictureHeader& h) {
  h = PictureHeader();
  if (GetLength() - GetPosition() < 4) return false;
  h.temporalReference = WORD(ReadBits(10));
  h.codingType = BYTE(ReadBits(3));
  h.vbvDelay = WORD(ReadBits(16));
  AlignToByte();
  // Types 1 to 4 are I, P, B and D pictures; 0 and 5 to 7 are not valid.
  return h.codingType >= 1 && h.codingType <= 4;
}

namespace {

// The `fourcc` type of a stream whose samples hold NAL units behind `nalLengthSize`-byte lengths (0: behind
// start codes), with the parameter sets `sets` in its MPEG-2 video info.
template <class Header>
bool BuildNalVideoType(CMediaType* mt, DWORD fourcc, const Header& h, const std::vector<BYTE>& sets,
                       DWORD nalLengthSize) {
  // Room for at least the one DWORD the struct declares, even with short or empty sets;
  // cbSequenceHeader still gives the true size.
  const ULONG size = ULONG(offsetof(MPEG2VIDEOINFO, dwSequenceHeader) + std::max<size_t>(sets.size(), 4));
  mt->InitMediaType();
  mt->majortype = MEDIATYPE_Video;
  mt->subtype = dsguid::FourccSubtype(fourcc);
  mt->formattype = FORMAT_MPEG2_VIDEO;
  auto* vi = reinterpret_cast<MPEG2VIDEOINFO*>(mt->AllocFormatBuffer(size));
  if (!vi) return false;
  memset(vi, 0, size);
  vi->hdr.dwPictAspectRatioX = h.width;
  vi->hdr.dwPictAspectRatioY = h.height;
  vi->hdr.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  vi->hdr.bmiHeader.biWidth = LONG(h.width);
  vi->hdr.bmiHeader.biHeight = LONG(h.height);
  vi->hdr.bmiHeader.biCompression = fourcc;
  vi->dwProfile = h.profile;
  vi->dwLevel = h.level;
  vi->dwFlags = nalLengthSize;
  vi->cbSequenceHeader = DWORD(sets.size());
  if (!sets.empty()) memcpy(vi->dwSequenceHeader, sets.data(), sets.size());
  return true;
}

// The start of each unit after its start code from `from` on; `size` when there is none.
size_t NextUnit(const BYTE* data, size_t size, size_t from) {
  // Written as a sum because size - 3 would wrap for fewer than three bytes. A code at the very
  // end also returns `size`, the same as no code.
  for (size_t i = from; i + 3 <= size; ++i)
    if (data[i] == 0 && data[i + 1] == 0 && data[i + 2] == 1) return i + 3;
  return size;
}

// Where the unit at `at` ends before the start code that `next` follows: a code's leading zeros are not its.
size_t UnitEnd(const BYTE* data, size_t at, size_t next) {
  // Needs a `next` that came from a real start code. With a unit in bytes 4 to 6 and 00 00 00 01
  // behind it, next is 11, end starts at 8 and drops to 7.
  size_t end = next - 3;
  while (end > at && data[end - 1] == 0) --end;
  return end;
}

// The size is stored high byte first in 16 bits, so callers must keep length at 0xFFFF or below.
void AppendSized(std::vector<BYTE>& sets, const BYTE* set, size_t length) {
  sets.push_back(BYTE(length >> 8));
  sets.push_back(BYTE(length));
  sets.insert(sets.end(), set, set + length);
}

}  // namespace

bool CBaseSplitterFileEx::ReadAvcHeader(AvcHeader& h, int64_t budget, CMediaType* mt) {
  h = AvcHeader();
  AlignToByte();
  const int64_t start = GetPosition();
  // The four bytes beyond the budget leave room for the start code that has to close a unit ending
  // at its edge.
  const int64_t length = std::min({budget + 4, GetLength() - start, kMaxAvcScanBytes});
  if (length <= 0) return false;
  std::vector<BYTE> bytes(static_cast<size_t>(length));
  if (ReadAt(start, bytes.data(), length) != S_OK) return false;
  // The position ends up behind the scanned bytes whether or not the sets are found in them.
  SeekTo(start + length);
  return ReadAvcHeader(h, bytes.data(), bytes.size(), mt);
}

bool CBaseSplitterFileEx::ReadAvcHeader(AvcHeader& h, const BYTE* data, size_t size, CMediaType* mt) {
  h = AvcHeader();
  // The first unit has to start at offset 3 or 4, so at most one byte may precede 00 00 01.
  if (size < 4 || NextUnit(data, size, 0) > 4) return false;
  size_t spsAt = 0, spsLength = 0, ppsAt = 0, ppsLength = 0;
  for (size_t at = NextUnit(data, size, 0); at < size && !(spsLength && ppsLength);) {
    const size_t next = NextUnit(data, size, at + 1);
    // A unit counts only when a start code ends it: the data may stop inside the last one.
    if (next >= size) break;
    const size_t end = UnitEnd(data, at, next);
    const BYTE nal = data[at];
    // 0x9F keeps the type and the forbidden top bit, which must be 0; 0x60 must not be 0, as
    // parameter sets are reference units. 0x67 passes as a sequence set. The first set of each
    // kind counts, in either order.
    if ((nal & 0x9F) == 7 && (nal & 0x60) && !spsLength) {
      spsAt = at, spsLength = end - at;
    } else if ((nal & 0x9F) == 8 && (nal & 0x60) && !ppsLength) {
      ppsAt = at, ppsLength = end - at;
    }
    at = next;
  }
  // The format block stores each set behind a 16-bit size.
  if (spsLength < 2 || !ppsLength || spsLength > 0xFFFF || ppsLength > 0xFFFF) return false;
  // Skips the NAL header byte. The cap limits only what is parsed; the media type gets the whole
  // set.
  avc::ReadSequenceParameters(data + spsAt + 1, std::min(spsLength - 1, avc::kMaxSequenceSetBytes), h);
  if (mt) {
    std::vector<BYTE> sets;
    AppendSized(sets, data + spsAt, spsLength);
    AppendSized(sets, data + ppsAt, ppsLength);
    if (!BuildNalVideoType(mt, MAKEFOURCC('A', 'V', 'C', '1'), h, sets, 4)) return false;
  }
  return true;
}

bool CBaseSplitterFileEx::ReadHevcHeader(HevcHeader& h, const BYTE* data, size_t size, CMediaType* mt) {
  h = HevcHeader();
  if (size < 5 || NextUnit(data, size, 0) > 4) return false;
  // The video, sequence and picture parameter sets: NAL unit types 32, 33 and 34.
  size_t at3[3] = {}, length3[3] = {};
  // An H.265 unit has a two-byte header, so the loop needs two bytes at `at` and searches on
  // behind them.
  for (size_t at = NextUnit(data, size, 0); at + 1 < size && !(length3[0] && length3[1] && length3[2]);) {
    const size_t next = NextUnit(data, size, at + 2);
    if (next >= size) break;
    const size_t end = UnitEnd(data, at, next);
    // The type sits in bits 1 to 6: 0x42 >> 1 is 33, a sequence set. The range test below must
    // come before type - 32 is used as an index.
    const int type = data[at] >> 1 & 0x3F;
    if (!(data[at] & 0x80) && type >= 32 && type <= 34 && !length3[type - 32] && end > at + 2)
      at3[type - 32] = at, length3[type - 32] = end - at;
    at = next;
  }
  if (!length3[0] || !length3[1] || !length3[2]) return false;
  hevc::ReadSequenceParameters(data + at3[1] + 2, std::min(length3[1] - 2, avc::kMaxSequenceSetBytes), h);
  // Zero dimensions mean that the sequence set gave no usable picture size.
  if (h.width == 0 || h.height == 0) return false;
  if (!mt) return true;
  std::vector<BYTE> sets;
  // Writes the sets in the order 32, 33, 34, whatever their order in the data.
  for (int i = 0; i < 3; ++i) {
    sets.insert(sets.end(), {0, 0, 0, 1});
    sets.insert(sets.end(), data + at3[i], data + at3[i] + length3[i]);
  }
  // The samples keep their start codes: no NAL length size.
  return BuildNalVideoType(mt, MAKEFOURCC('H', 'E', 'V', 'C'), h, sets, 0);
}

// Reads a record of `size` bytes at the position and moves behind it only on success. Bytes after
// the picture sets are ignored.
bool CBaseSplitterFileEx::ReadAvcConfigurationRecord(AvcHeader& h, int64_t size, CMediaType* mt) {
  h = AvcHeader();
  const int64_t start = GetPosition();
  if (size < 7 || size > GetLength() - start) return false;
  std::vector<BYTE> record(static_cast<size_t>(size));
  if (ReadAt(start, record.data(), size) != S_OK || record[0] != 1) return false;
  // The sequence sets, a count byte, the picture sets; each behind a 16-bit size.
  std::vector<BYTE> sets;
  size_t at = 5, firstSps = 0, firstSpsLength = 0, counts[2] = {};
  for (int group = 0; group < 2; ++group) {
    if (at >= record.size()) return false;
    const size_t count = group == 0 ? record[at++] & 0x1F : record[at++];
    for (size_t i = 0; i < count; ++i) {
      // `at` never passes the end of the record, so these unsigned differences cannot wrap.
      if (record.size() - at < 2) return false;
      const size_t length = size_t(record[at]) << 8 | record[at + 1];
      if (length == 0 || length > record.size() - at - 2) return false;
      if (group == 0 && i == 0) firstSps = at + 2, firstSpsLength = length;
      AppendSized(sets, &record[at + 2], length);
      at += 2 + length;
    }
    counts[group] = count;
  }
  // Both kinds of set are required, and the first sequence set must hold its NAL byte and three
  // more.
  if (!counts[0] || !counts[1] || firstSpsLength < 4 || (record[firstSps] & 0x1F) != 7) return false;
  avc::ReadSequenceParameters(&record[firstSps + 1], firstSpsLength - 1, h);
  SeekTo(start + size);
  // The low two bits of byte 4 hold the NAL length size minus one: 0xFF gives 4.
  return !mt || BuildNalVideoType(mt, MAKEFOURCC('A', 'V', 'C', '1'), h, sets, DWORD(record[4] & 3) + 1);
}
