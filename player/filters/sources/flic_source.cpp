/*
 * Turns a FLI or FLC animation into a stream of 32-bit RGB pictures. The stream's constructor
 * checks the 128-byte header, derives the frame time and walks the file once to index its frames;
 * decoding waits until FillFrame asks for a picture. m_picture (palette indices) and m_palette
 * carry over from frame to frame, because delta chunks change only parts, and m_lastDecoded
 * records how far they have come. FillFrame brings them up to the wanted frame, then looks up the
 * colours row by row for the connected output format.
 */
#include <filters/sources/flic_source.h>

#include <app/core/diagnostics.h>
#include <dsutil/ds_util.h>

#include <algorithm>
#include <cstring>
#include <dvdmedia.h>

#include "flic_chunks.h"

// {17DB5CF6-39BB-4D5B-B0AA-BEBA44673AD4}
const CLSID CLSID_FLICSource = {0x17DB5CF6, 0x39BB, 0x4D5B, {0xB0, 0xAA, 0xBE, 0xBA, 0x44, 0x67, 0x3A, 0xD4}};

CFLICSource::CFLICSource(LPUNKNOWN outer, HRESULT* phr) : CBaseSource(outer, phr, CLSID_FLICSource) {}

namespace {

const WORD kPrefixChunk = 0xF100;
const WORD kFrameChunk = 0xF1FA;
// An animation of more frames than this is cut there (hours at any speed), which bounds the index.
const size_t kMaxFrames = 1000000;
// The largest picture taken: 4096 x 4096.
const LONGLONG kMaxPixels = 4096LL * 4096;

DWORD Le32(const BYTE* p) { return DWORD(p[0]) | DWORD(p[1]) << 8 | DWORD(p[2]) << 16 | DWORD(p[3]) << 24; }
WORD Le16(const BYTE* p) { return WORD(p[0] | p[1] << 8); }

bool IsKeyImage(WORD type) { return type == flic::kBlack || type == flic::kByteRun || type == flic::kCopy; }

}  // namespace

CFLICStream::CFLICStream(const WCHAR* fileName, CSource* filter, HRESULT* phr)
    : CBaseStream(L"FLIC stream", filter, phr) {
  CAutoLock lock(&m_cSharedState);
  HRESULT hr = E_FAIL;
  BYTE header[128] = {};
  LARGE_INTEGER size = {};
  m_file = CreateFileW(fileName, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  // The next condition stores m_fileSize before it calls ReadAt, which refuses a range beyond that
  // size.
  if (m_file == INVALID_HANDLE_VALUE || !GetFileSizeEx(m_file, &size)) {
    diag::Reject(L"flic", L"cannot open the file");
  } else if ((m_fileSize = size.QuadPart), !ReadAt(0, header, sizeof(header))) {
    diag::Reject(L"flic", L"the file is shorter than its 128-byte header");
  } else if (Le16(header + 4) != 0xAF11 && Le16(header + 4) != 0xAF12) {
    diag::Reject(L"flic", L"magic %04X is neither FLI nor FLC", Le16(header + 4));
  } else if (Le16(header + 12) != 8) {
    diag::Reject(L"flic", L"depth %u is not 8 bits", Le16(header + 12));
  } else if (Le16(header + 8) == 0 || Le16(header + 10) == 0 ||
             LONGLONG(Le16(header + 8)) * Le16(header + 10) > kMaxPixels) {
    diag::Reject(L"flic", L"a picture of %ux%u is not taken", Le16(header + 8), Le16(header + 10));
  } else {
    m_fli = Le16(header + 4) == 0xAF11;
    m_width = Le16(header + 8);
    m_height = Le16(header + 10);
    // The speed counts 1/70 s in FLI and milliseconds in FLC: 5 gives 714285 units of 100 ns in
    // the first, 70 gives 700000 in the second. A speed of 0 is taken as 1, so the frame time is
    // never zero.
    const LONGLONG speed = std::max<LONGLONG>(Le32(header + 16) & 0xFFFF, 1);
    m_AvgTimePerFrame = speed * 10000000 / (m_fli ? 70 : 1000);
    BuildIndex();
    try {
      m_picture.assign(size_t(m_width) * m_height, 0);
      m_rtDuration = m_rtStop = LONGLONG(m_frames.size()) * m_AvgTimePerFrame;
      if (m_rtDuration > 0)
        hr = S_OK;
      else
        diag::Reject(L"flic", L"no frame could be indexed");
    } catch (const std::bad_alloc&) {
      hr = E_OUTOFMEMORY;
    }
  }
  if (FAILED(hr) && phr) *phr = hr;
}

CFLICStream::~CFLICStream() {
  if (m_file != INVALID_HANDLE_VALUE) CloseHandle(m_file);
}

// All or nothing: true means that `size` bytes were read. Each call sets the file pointer itself,
// so positions are absolute.
bool CFLICStream::ReadAt(LONGLONG position, BYTE* out, DWORD size) {
  LARGE_INTEGER at;
  at.QuadPart = position;
  DWORD got = 0;
  return position >= 0 && position + size <= m_fileSize && SetFilePointerEx(m_file, at, nullptr, FILE_BEGIN) &&
         ReadFile(m_file, out, size, &got, nullptr) && got == size;
}

// Walks from frame to frame by the length in each header, checking that the sub-chunks chain
// inside their frame. The frames before the first damaged or foreign chunk stay in the index.
void CFLICStream::BuildIndex() {
  BYTE h[16];
  LONGLONG at = 128;
  if (ReadAt(at, h, 16) && Le16(h + 4) == kPrefixChunk) at += Le32(h);
  while (ReadAt(at, h, 16) && Le16(h + 4) == kFrameChunk) {
    const LONGLONG end = at + Le32(h);
    // A length below the 16-byte header would break the walk: 0 would lead back to the same frame
    // for ever.
    if (Le32(h) < 16 || end > m_fileSize) break;
    Frame f{at + 16, m_frames.empty(), Le16(h + 6)};
    LONGLONG sub = f.position;
    bool whole = true;
    for (WORD i = 0; i < f.chunks && whole; ++i) {
      BYTE c[6];
      // A sub-chunk's length counts its own 6-byte header. A frame at 128 with length 100 ends at
      // 228, so its first sub-chunk, at 144, may take at most 84 bytes.
      whole = ReadAt(sub, c, 6) && Le32(c) >= 6 && sub + Le32(c) <= end;
      if (!whole) break;
      f.key = IsKeyImage(Le16(c + 4));
      sub += Le32(c);
    }
    if (!whole) {
      diag::Reject(L"flic", L"frame %u is damaged: the animation ends before it", unsigned(m_frames.size()));
      break;
    }
    if (m_frames.size() == kMaxFrames) {
      diag::Reject(L"flic", L"the animation is cut after %u frames", unsigned(kMaxFrames));
      break;
    }
    m_frames.push_back(f);
    at = end;
  }
}

// Applies frame k's chunks on top of m_picture and m_palette, so they must hold frame k - 1 unless
// k is a key frame. An unreadable chunk ends the frame early and keeps what was applied before it.
void CFLICStream::DecodeFrame(int k) {
  const Frame& f = m_frames[k];
  flic::Picture picture{m_picture.data(), m_width, m_height};
  bool fullPalette = false, image = false;
  std::vector<BYTE> data;
  LONGLONG at = f.position;
  for (WORD i = 0; i < f.chunks; ++i) {
    BYTE c[6];
    // Checked before the subtraction and the resize: a length under 6 would wrap `size` round to
    // nearly 4 GB, and one past the file's end could ask for needless memory.
    if (!ReadAt(at, c, 6) || Le32(c) < 6 || at + Le32(c) > m_fileSize) break;
    const WORD type = Le16(c + 4);
    const DWORD size = Le32(c) - 6;
    try {
      data.resize(size);
    } catch (const std::bad_alloc&) {
      break;
    }
    if (!ReadAt(at + 6, data.data(), size)) break;
    switch (type) {
      case flic::kColor256:
      case flic::kColor64:
        fullPalette = flic::DecodePalette(data.data(), size, type == flic::kColor64, m_palette);
        break;
      case flic::kDeltaFlc:
        flic::DecodeWordDelta(data.data(), size, picture);
        break;
      case flic::kDeltaFli:
        flic::DecodeByteDelta(data.data(), size, picture);
        break;
      case flic::kBlack:
        std::fill(m_picture.begin(), m_picture.end(), BYTE(0));
        break;
      case flic::kByteRun:
        flic::DecodeByteRun(data.data(), size, picture);
        break;
      case flic::kCopy:
        flic::DecodeCopy(data.data(), size, picture);
        break;
      default:
        break;
    }
    image = image || IsKeyImage(type);
    at += Le32(c);
  }
  // Decoding settles the flag: palette and picture otherwise carry over, so a later seek may start
  // here only if this frame replaced both.
  m_frames[k].key = fullPalette && image;
}

HRESULT CFLICStream::CheckMediaType(const CMediaType* type) {
  CheckPointer(type, E_POINTER);
  return type->majortype == MEDIATYPE_Video && type->subtype == MEDIASUBTYPE_RGB32 &&
                 type->formattype == FORMAT_VideoInfo
             ? S_OK
             : E_INVALIDARG;
}

HRESULT CFLICStream::GetMediaType(int position, CMediaType* type) {
  CheckPointer(type, E_POINTER);
  CAutoLock lock(m_pFilter->pStateLock());
  if (position < 0) return E_INVALIDARG;
  if (position > 0) return VFW_S_NO_MORE_ITEMS;
  type->InitMediaType();
  type->SetType(&MEDIATYPE_Video);
  type->SetSubtype(&MEDIASUBTYPE_RGB32);
  type->SetFormatType(&FORMAT_VideoInfo);
  type->SetTemporalCompression(TRUE);
  auto* vih = reinterpret_cast<VIDEOINFOHEADER*>(type->AllocFormatBuffer(sizeof(VIDEOINFOHEADER)));
  if (!vih) return E_OUTOFMEMORY;
  memset(vih, 0, sizeof(*vih));
  vih->AvgTimePerFrame = m_AvgTimePerFrame;
  vih->bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  vih->bmiHeader.biWidth = m_width;
  // A negative height means rows from the top down, the order in which FillFrame writes them.
  vih->bmiHeader.biHeight = -m_height;
  vih->bmiHeader.biPlanes = 1;
  vih->bmiHeader.biBitCount = 32;
  vih->bmiHeader.biCompression = BI_RGB;
  vih->bmiHeader.biSizeImage = m_width * m_height * 4;
  type->SetSampleSize(vih->bmiHeader.biSizeImage);
  return S_OK;
}

namespace {

// The picture of a VIDEOINFOHEADER or VIDEOINFOHEADER2 type; false for any other format.
bool OutputBitmap(const CMediaType& mt, BITMAPINFOHEADER& bih) {
  if (mt.formattype == FORMAT_VideoInfo && mt.cbFormat >= sizeof(VIDEOINFOHEADER) && mt.pbFormat) {
    bih = reinterpret_cast<const VIDEOINFOHEADER*>(mt.pbFormat)->bmiHeader;
    return true;
  }
  if (mt.formattype == FORMAT_VideoInfo2 && mt.cbFormat >= sizeof(VIDEOINFOHEADER2) && mt.pbFormat) {
    bih = reinterpret_cast<const VIDEOINFOHEADER2*>(mt.pbFormat)->bmiHeader;
    return true;
  }
  return false;
}

// Bytes of one output picture, or 0 when its rows cannot hold 32-bit pixels.
LONGLONG ImageBytes(const BITMAPINFOHEADER& bih) {
  if (bih.biBitCount != 32 || bih.biWidth <= 0) return 0;
  return LONGLONG(bih.biWidth) * 4 * std::abs(LONGLONG(bih.biHeight));
}

}  // namespace

HRESULT CFLICStream::DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) {
  CheckPointer(allocator, E_POINTER);
  CheckPointer(request, E_POINTER);
  // A connected picture larger than the animation's (taller rows, wider stride) gets room too.
  LONGLONG bytes = LONGLONG(m_width) * m_height * 4;
  BITMAPINFOHEADER bih;
  // The cap of 67108864 bytes keeps the value within the long that cbBuffer takes.
  if (OutputBitmap(m_mt, bih)) bytes = std::max(bytes, std::min(ImageBytes(bih), kMaxPixels * 4));
  request->cBuffers = 1;
  request->cbBuffer = long(bytes);
  return SetAllocatorPropertiesAtLeast(allocator, request);
}

void CFLICStream::RestartStreaming() {
  // Ends FillFrame's decode loop after the frame in hand, so that a long catch-up does not hold up
  // the flush. m_lastDecoded still matches m_picture then.
  m_flushing = true;
  CBaseStream::RestartStreaming();
  m_flushing = false;
}

HRESULT CFLICStream::FillFrame(IMediaSample* sample, int n, BYTE* out, long& length) {
  AM_MEDIA_TYPE* changed = nullptr;
  // Downstream may attach a new format to a sample; it has to be adopted before the size check and
  // row layout below use m_mt. The attached copy is freed here.
  if (sample->GetMediaType(&changed) == S_OK && changed) {
    CMediaType mt(*changed);
    DeleteMediaType(changed);
    SetMediaType(&mt);
  }
  BITMAPINFOHEADER bih;
  if (!OutputBitmap(m_mt, bih)) return S_FALSE;
  const LONGLONG needed = ImageBytes(bih);
  if (needed == 0 || needed > length) {
    diag::Reject(L"flic", L"an output picture of %ldx%ld at %u bits does not fit its buffer", bih.biWidth,
                 bih.biHeight, bih.biBitCount);
    return E_FAIL;
  }
  if (n < 0 || n >= int(m_frames.size())) return S_FALSE;

  // Deltas cannot be undone, so a step back starts again from a key frame or frame 0.
  if (n < m_lastDecoded) m_lastDecoded = -1;
  // Looks back for a key frame that saves work: with frame 10 decoded, 50 wanted and a key at 40,
  // m_lastDecoded becomes 39 and frames 40 to 50 are decoded. When n is simply the next frame, the
  // loop does not run.
  for (int k = n - 1; k > m_lastDecoded; --k) {
    if (m_frames[k].key) {
      m_lastDecoded = k - 1;
      break;
    }
  }
  while (m_lastDecoded < n && !m_flushing) DecodeFrame(++m_lastDecoded);

  const int rows = std::abs(int(bih.biHeight));
  // Output and source rows may differ in width: a 320-pixel animation in a 352-pixel output has a
  // stride of 1408 bytes, 320 converted columns and 32 black ones.
  const int stride = bih.biWidth * 4;
  const int columns = std::min<int>(m_width, bih.biWidth);
  for (int y = 0; y < rows; ++y) {
    DWORD* row = reinterpret_cast<DWORD*>(out + size_t(y) * stride);
    // Rows below the picture stay black rather than being read from beyond it.
    if (y >= m_height) {
      memset(row, 0, stride);
      continue;
    }
    const BYTE* src = m_picture.data() + size_t(y) * m_width;
    for (int x = 0; x < columns; ++x) row[x] = m_palette[src[x]];
    if (columns < bih.biWidth) memset(row + columns, 0, size_t(bih.biWidth - columns) * 4);
  }
  length = long(needed);
  return S_OK;
}
