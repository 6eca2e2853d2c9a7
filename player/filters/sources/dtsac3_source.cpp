/*
 * Streams a raw DTS or AC3 file one audio frame at a time, optionally wrapped in pack and PES
 * headers. The constructor reads the first header and takes the frame size, bit rate and format
 * from it for the whole file. That fixed frame size lets FillFrame find a frame by multiplication
 * instead of searching for headers. The media type chosen from GetMediaType's list decides later
 * which headers FillFrame writes ahead of the data.
 */
#include <filters/sources/dtsac3_source.h>

#include <app/core/diagnostics.h>
#include <dsutil/ds_util.h>

#include "ac3_dts_frame_header.h"
#include "ac3_dts_types.h"

// {B4A7BE85-551D-4594-BDC7-832B09185041}
const CLSID CLSID_DTSAC3Source = {0xB4A7BE85, 0x551D, 0x4594, {0xBD, 0xC7, 0x83, 0x2B, 0x09, 0x18, 0x50, 0x41}};

CDTSAC3Source::CDTSAC3Source(LPUNKNOWN outer, HRESULT* phr) : CBaseSource(outer, phr, CLSID_DTSAC3Source) {}

namespace {

// The most that FillFrame puts before the audio data.
const int kPackAndPes = sizeof(ac3dts::kPackHeader) + ac3dts::kPesHeaderSize;

// A short read counts as failure, so an incomplete frame at the end of the file is not delivered.
bool ReadAll(HANDLE file, BYTE* out, DWORD size) {
  DWORD got = 0;
  return ReadFile(file, out, size, &got, nullptr) && got == size;
}

}  // namespace

CDTSAC3Stream::CDTSAC3Stream(const WCHAR* fileName, CSource* filter, HRESULT* phr)
    : CBaseStream(L"DTS/AC3 stream", filter, phr) {
  CAutoLock lock(&m_cSharedState);
  HRESULT hr = E_FAIL;
  m_file = CreateFileW(fileName, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  // At least 4 bytes must arrive; the count actually read goes to the header parser, so a file
  // under 12 bytes can still be judged.
  BYTE head[12] = {};
  DWORD got = 0;
  Ac3DtsStreamInfo info;
  LARGE_INTEGER size = {};
  if (m_file == INVALID_HANDLE_VALUE) {
    diag::Reject(L"dtsac3", L"cannot open the file (error %lu)", GetLastError());
  } else if (!ReadFile(m_file, head, sizeof(head), &got, nullptr) || got < 4) {
    diag::Reject(L"dtsac3", L"the file is shorter than a header");
  } else if (ReadAc3DtsHeader(head, got, info) && GetFileSizeEx(m_file, &size)) {
    m_bytesPerFrame = info.bytesPerFrame;
    m_samplesPerSec = info.samplesPerSecond;
    // Adding 4 rounds to the nearest byte: 1,509,750 bits per second gives 188,719 bytes.
    m_avgBytesPerSec = (info.bitRate + 4) / 8;
    m_subtype = info.dts ? ac3dts::kSubtypeDts : ac3dts::kSubtypeAc3;
    m_formatTag = info.dts ? ac3dts::kTagDts : ac3dts::kTagAc3;
    m_substreamId = info.dts ? 0x88 : 0x80;
    // Eight bits times 10,000,000 units per second gives the factor. A 1536-byte frame at 384,000
    // bits per second lasts 320,000 units, or 32 ms. The bit rate and frame size are divisors
    // here, so an accepted header must supply both as nonzero.
    m_AvgTimePerFrame = LONGLONG(m_bytesPerFrame) * 80000000 / info.bitRate;
    // Whole frames and the remainder are timed separately. Ten such frames plus 768 bytes last
    // 3,200,000 + 160,000 units.
    m_rtDuration = m_rtStop = size.QuadPart / m_bytesPerFrame * m_AvgTimePerFrame +
                              size.QuadPart % m_bytesPerFrame * m_AvgTimePerFrame / m_bytesPerFrame;
    hr = S_OK;
  }
  // A file that was opened but then rejected keeps its handle until the destructor closes it.
  if (FAILED(hr) && phr) *phr = hr;
}

CDTSAC3Stream::~CDTSAC3Stream() {
  if (m_file != INVALID_HANDLE_VALUE) CloseHandle(m_file);
}

// The minimum format size below is 16 bytes, WAVEFORMATEX without its trailing cbSize, so the
// shorter form is accepted too; wFormatTag lies well inside it.
HRESULT CDTSAC3Stream::CheckMediaType(const CMediaType* type) {
  CheckPointer(type, E_POINTER);
  if (ac3dts::IsDvdDts(*type) || ac3dts::IsWaveDts(*type) || ac3dts::IsDvdAc3(*type)) return S_OK;
  // The WAVE form with the plain subtype, and with the format-tag subtype that position 5 offers.
  const bool wave = type->majortype == MEDIATYPE_Audio && type->formattype == FORMAT_WaveFormatEx &&
                    type->cbFormat >= sizeof(WAVEFORMATEX) - 2 && type->pbFormat &&
                    reinterpret_cast<const WAVEFORMATEX*>(type->pbFormat)->wFormatTag == ac3dts::kTagAc3;
  if (wave && (type->subtype == ac3dts::kSubtypeAc3 || type->subtype == ac3dts::kSubtypeWaveAc3)) return S_OK;
  return E_INVALIDARG;
}

// Position 0 is plain audio, 1 and 2 are PES, 3 and 4 are pack, and 5 is audio identified by its
// format tag. For PES and pack, the first of each pair carries no format block and the second a
// PCM description.
HRESULT CDTSAC3Stream::GetMediaType(int position, CMediaType* type) {
  CheckPointer(type, E_POINTER);
  CAutoLock lock(m_pFilter->pStateLock());
  if (position < 0 || position > 5) return VFW_S_NO_MORE_ITEMS;
  type->InitMediaType();
  type->SetSubtype(&m_subtype);
  type->SetFormatType(&FORMAT_WaveFormatEx);
  WAVEFORMATEX* wfe = reinterpret_cast<WAVEFORMATEX*>(type->AllocFormatBuffer(sizeof(WAVEFORMATEX)));
  if (!wfe) return E_OUTOFMEMORY;
  memset(wfe, 0, sizeof(WAVEFORMATEX));
  wfe->nSamplesPerSec = m_samplesPerSec;
  wfe->nAvgBytesPerSec = m_avgBytesPerSec;
  if (position == 5) {
    GUID subtype = ac3dts::kSubtypeWaveAc3;
    // Placing the tag in Data1 lets one base GUID serve both DTS and AC3.
    subtype.Data1 = m_formatTag;
    type->SetType(&MEDIATYPE_Audio);
    type->SetSubtype(&subtype);
    wfe->wFormatTag = m_formatTag;
    wfe->nChannels = 2;
    wfe->nBlockAlign = 1;
  } else {
    wfe->wFormatTag = WAVE_FORMAT_PCM;
    wfe->nChannels = 6;
    static const GUID* const kMajors[5] = {&MEDIATYPE_Audio, &ac3dts::kMajorPes, &ac3dts::kMajorPes,
                                           &ac3dts::kMajorPack, &ac3dts::kMajorPack};
    type->SetType(kMajors[position]);
    if (position == 1 || position == 3) {
      // This frees the block that wfe points to, so wfe must not be touched afterwards.
      type->ResetFormatBuffer();
      type->SetFormatType(&FORMAT_None);
    }
  }
  type->SetTemporalCompression(FALSE);
  return S_OK;
}

HRESULT CDTSAC3Stream::DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) {
  CheckPointer(allocator, E_POINTER);
  CheckPointer(request, E_POINTER);
  request->cBuffers = 1;
  // Sized for both headers even if the connected type needs none, which matches the room test in
  // FillFrame.
  request->cbBuffer = m_bytesPerFrame + kPackAndPes;
  return SetAllocatorPropertiesAtLeast(allocator, request);
}

HRESULT CDTSAC3Stream::FillFrame(IMediaSample*, int frame, BYTE* out, long& length) {
  const long room = length;
  BYTE* p = out;
  const bool pack = m_mt.majortype == ac3dts::kMajorPack;
  if (room < m_bytesPerFrame + kPackAndPes) return E_FAIL;
  if (pack) {
    memcpy(p, ac3dts::kPackHeader, sizeof(ac3dts::kPackHeader));
    p += sizeof(ac3dts::kPackHeader);
  }
  // A pack contains a PES packet, so the pack type gets both headers, in this order.
  if (pack || m_mt.majortype == ac3dts::kMajorPes) {
    ac3dts::WritePesHeader(p, 0x07EC, m_substreamId, 1);
    p += ac3dts::kPesHeaderSize;
  }
  // 64-bit: frames past 2 GiB stay reachable.
  LARGE_INTEGER at;
  at.QuadPart = LONGLONG(frame) * m_bytesPerFrame + m_dataOffset;
  // Headers may already be in the buffer when this fails, but `length` is still unchanged.
  if (!SetFilePointerEx(m_file, at, nullptr, FILE_BEGIN) || !ReadAll(m_file, p, m_bytesPerFrame)) return S_FALSE;
  length = static_cast<long>(p - out) + m_bytesPerFrame;
  return S_OK;
}
