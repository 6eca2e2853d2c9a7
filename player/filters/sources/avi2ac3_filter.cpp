/*
 * Converts AC-3 and DTS samples between the DVD forms and the WAVE form without touching the audio
 * itself. The input type decides the direction: GetMediaType offers the opposite form, and
 * Transform strips or adds pack and PES headers to suit the agreed types. A payload too long for
 * one PES packet leaves Transform through DeliverInPieces, which sends several samples itself.
 * Receive wraps the base class's Receive to carry the outcome of that detour upstream in
 * m_deliveredInPieces and m_piecesResult.
 */
#include <filters/sources/avi2ac3_filter.h>

#include <app/core/diagnostics.h>
#include <dsutil/ds_util.h>

#include <algorithm>
#include <cstring>

#include "ac3_dts_types.h"

// {93230DD0-7B3C-4EFB-AFBB-DC380FEC9E6B}
const CLSID CLSID_AVI2AC3Filter = {0x93230DD0, 0x7B3C, 0x4EFB, {0xAF, 0xBB, 0xDC, 0x38, 0x0F, 0xEC, 0x9E, 0x6B}};

using namespace ac3dts;

namespace {

const int kPack = sizeof(kPackHeader);

bool IsDvd(const CMediaType& mt) { return IsDvdAc3(mt) || IsDvdDts(mt); }
bool IsWave(const CMediaType& mt) { return IsWaveAc3(mt) || IsWaveDts(mt); }

// Samples under four bytes never match, so no byte past the end is read.
bool StartsWith(const BYTE* p, long size, BYTE code) {
  return size >= 4 && p[0] == 0 && p[1] == 0 && p[2] == 1 && p[3] == code;
}

// The first-frame pointer of a piece: one past the first whole sync word in it, else 1.
WORD FirstFramePointer(const BYTE* p, long size, bool dts) {
  static const BYTE kAc3Sync[2] = {0x0B, 0x77};
  static const BYTE kDtsSync[4] = {0x7F, 0xFE, 0x80, 0x01};
  const BYTE* sync = dts ? kDtsSync : kAc3Sync;
  const long n = dts ? 4 : 2;
  // The bound keeps the comparison inside the piece, so a sync word split between two pieces is
  // found in neither. A sync at index 100 gives 101.
  for (long i = 0; i + n <= size; ++i) {
    if (memcmp(p + i, sync, n) == 0) return WORD(i + 1);
  }
  return 1;
}

}  // namespace

CAVI2AC3Filter::CAVI2AC3Filter(LPUNKNOWN outer, HRESULT* phr)
    : CTransformFilter(L"CAVI2AC3Filter", outer, CLSID_AVI2AC3Filter) {
  if (phr) *phr = S_OK;
}

HRESULT CAVI2AC3Filter::CheckInputType(const CMediaType* in) {
  CheckPointer(in, E_POINTER);
  // The DVD tests ignore the format block, but GetMediaType copies the rates from it, so the block
  // is required here. The fields it copies all lie in the first 16 bytes.
  const bool dvdWithFormat = IsDvd(*in) && in->formattype == FORMAT_WaveFormatEx &&
                             in->cbFormat >= sizeof(WAVEFORMATEX) - 2 && in->pbFormat;
  return dvdWithFormat || IsWave(*in) ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
}

HRESULT CAVI2AC3Filter::CheckTransform(const CMediaType* in, const CMediaType* out) {
  CheckPointer(in, E_POINTER);
  CheckPointer(out, E_POINTER);
  // Only the wrapping may change: AC-3 pairs with AC-3 and DTS with DTS, one side DVD and the
  // other WAVE.
  const bool ok = (IsDvdAc3(*in) && IsWaveAc3(*out)) || (IsWaveAc3(*in) && IsDvdAc3(*out)) ||
                  (IsDvdDts(*in) && IsWaveDts(*out)) || (IsWaveDts(*in) && IsDvdDts(*out));
  return ok ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
}

HRESULT CAVI2AC3Filter::GetMediaType(int position, CMediaType* type) {
  CheckPointer(type, E_POINTER);
  if (!m_pInput || !m_pInput->IsConnected()) return E_UNEXPECTED;
  const CMediaType& in = m_pInput->CurrentMediaType();
  if (IsDvd(in)) {
    if (position < 0) return E_INVALIDARG;
    if (position > 0) return VFW_S_NO_MORE_ITEMS;
    const bool dts = IsDvdDts(in);
    const auto* from = reinterpret_cast<const WAVEFORMATEX*>(in.pbFormat);
    type->InitMediaType();
    type->SetType(&MEDIATYPE_Audio);
    type->SetSubtype(dts ? &kSubtypeWaveDts : &kSubtypeWaveAc3);
    type->SetFormatType(&FORMAT_WaveFormatEx);
    auto* wfe = reinterpret_cast<WAVEFORMATEX*>(type->AllocFormatBuffer(sizeof(WAVEFORMATEX)));
    if (!wfe) return E_OUTOFMEMORY;
    memset(wfe, 0, sizeof(*wfe));
    wfe->wFormatTag = dts ? kTagDts : kTagAc3;
    wfe->nChannels = 2;
    wfe->nSamplesPerSec = from->nSamplesPerSec;
    wfe->nAvgBytesPerSec = from->nAvgBytesPerSec;
    wfe->wBitsPerSample = from->wBitsPerSample;
    wfe->nBlockAlign = 1;
    return S_OK;
  }
  if (!IsWave(in)) return VFW_S_NO_MORE_ITEMS;
  if (position < 0) return E_INVALIDARG;
  if (position > 4) return VFW_S_NO_MORE_ITEMS;
  const bool dts = IsWaveDts(in);
  // Position 0 is plain audio, 1 and 2 are PES, 3 and 4 are pack. The PES and pack forms are each
  // offered first without a format block and then with one.
  static const GUID* const kMajors[5] = {&MEDIATYPE_Audio, &kMajorPes, &kMajorPes, &kMajorPack, &kMajorPack};
  type->InitMediaType();
  type->SetType(kMajors[position]);
  type->SetSubtype(dts ? &kSubtypeDts : &kSubtypeAc3);
  type->SetFormatType(&FORMAT_WaveFormatEx);
  // The AC-3 form carries five bytes more: big-endian flag, bsid, lfeon, copyright, aux bits.
  const ULONG size = sizeof(WAVEFORMATEX) + (dts ? 0 : 5);
  BYTE* block = type->AllocFormatBuffer(size);
  if (!block) return E_OUTOFMEMORY;
  memset(block, 0, size);
  auto* wfe = reinterpret_cast<WAVEFORMATEX*>(block);
  wfe->wFormatTag = dts ? WAVE_FORMAT_PCM : kTagAc3;
  wfe->nChannels = 6;
  wfe->nSamplesPerSec = 48000;
  if (!dts) {
    wfe->cbSize = 5;
    block[sizeof(WAVEFORMATEX)] = 1;
  }
  // These two positions drop the block built above, leaving a bare PES or pack type for decoders
  // that want no format.
  if (position == 1 || position == 3) {
    type->ResetFormatBuffer();
    type->SetFormatType(&FORMAT_None);
  }
  return S_OK;
}

HRESULT CAVI2AC3Filter::DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) {
  CheckPointer(allocator, E_POINTER);
  CheckPointer(request, E_POINTER);
  if (!m_pInput || !m_pInput->IsConnected() || !m_pInput->PeekAllocator()) return E_UNEXPECTED;
  ALLOCATOR_PROPERTIES props = {};
  HRESULT hr = m_pInput->PeekAllocator()->GetProperties(&props);
  if (FAILED(hr)) return hr;
  // The base class already holds one output buffer while Transform runs, and DeliverInPieces asks
  // for another. With a single buffer that request would wait for ever.
  props.cBuffers = 2;
  // One MiB leaves ample room for the headers, at most 35 bytes, because a framed payload stays
  // below 64 KiB. Unframed output is no longer than its input sample.
  props.cbBuffer = std::max<long>(props.cbBuffer, 1048576);
  props.cbAlign = 1;
  props.cbPrefix = 0;
  return SetAllocatorPropertiesAtLeast(allocator, &props);
}

HRESULT CAVI2AC3Filter::Receive(IMediaSample* sample) {
  // Both fields describe one input sample, so they are cleared before the base class calls
  // Transform.
  m_deliveredInPieces = false;
  m_piecesResult = S_OK;
  HRESULT hr = CTransformFilter::Receive(sample);
  // The pieces went out in place of the framework's sample, which is therefore no dropped one; a
  // downstream refusal reaches upstream as a whole sample's would.
  if (m_deliveredInPieces) {
    m_bSampleSkipped = false;
    // The base class turns the S_FALSE of DeliverInPieces into S_OK. If downstream answered a
    // piece with S_FALSE, that answer is put back here so that upstream stops sending. Failures
    // arrive in hr already and are kept.
    if (hr == S_OK) hr = m_piecesResult;
  }
  return hr;
}

bool CAVI2AC3Filter::Wrap(BYTE* out, long room, const BYTE* payload, long size, bool dts, bool pes, bool pack,
                          WORD firstFrame, long& written) {
  // Plain audio gets no header, PES 21 bytes and pack 14 + 21 = 35, as a pack always contains the
  // PES header. A 1536-byte payload in pack form therefore fills 1571 bytes. When room is short
  // nothing is written and written keeps its value.
  const long headers = (pack ? kPack : 0) + (pes || pack ? kPesHeaderSize : 0);
  if (room < headers + size) return false;
  BYTE* p = out;
  if (pack) {
    memcpy(p, kPackHeader, kPack);
    p += kPack;
  }
  if (pes || pack) {
    // The length field has 16 bits, so size may be at most 65520. Transform checks this for whole
    // samples, and kChunk must keep to it for pieces.
    WritePesHeader(p, WORD(size + 15), dts ? 0x88 : 0x80, firstFrame);
    p += kPesHeaderSize;
  }
  memcpy(p, payload, size);
  written = headers + size;
  return true;
}

// Sends the payload as separate PES packets of up to kChunk bytes. It returns S_FALSE after
// delivering so that the base class does not also send its own, unfilled output sample.
HRESULT CAVI2AC3Filter::DeliverInPieces(IMediaSample* in, const BYTE* payload, long size, bool dts, bool pack) {
  REFERENCE_TIME start = 0, stop = 0;
  const bool timed = SUCCEEDED(in->GetTime(&start, &stop));
  bool discontinuity = m_pInput->SampleProps()->dwSampleFlags & AM_SAMPLE_DATADISCONTINUITY;
  for (long offset = 0; offset < size; offset += kChunk) {
    const long chunk = std::min<long>(kChunk, size - offset);
    IMediaSample* out = nullptr;
    HRESULT hr = m_pOutput->GetDeliveryBuffer(&out, nullptr, nullptr, 0);
    if (FAILED(hr)) return hr;
    BYTE* data = nullptr;
    long written = 0;
    if (FAILED(out->GetPointer(&data)) ||
        !Wrap(data, out->GetSize(), payload + offset, chunk, dts, true, pack,
              FirstFramePointer(payload + offset, chunk, dts), written)) {
      out->Release();
      diag::Reject(L"avi2ac3", L"an output buffer is too small for a piece of %ld bytes", chunk);
      return E_FAIL;
    }
    out->SetActualDataLength(written);
    // Every piece keeps its share of the sample's time.
    if (timed) {
      // Multiplying before dividing keeps the precision, and each stop uses the same formula as
      // the next start, so pieces meet without gaps. A piece covering the second quarter of a
      // sample timed 0 to 320000 gets 80000 to 160000.
      REFERENCE_TIME pieceStart = start + (stop - start) * offset / size;
      REFERENCE_TIME pieceStop = start + (stop - start) * (offset + chunk) / size;
      out->SetTime(&pieceStart, &pieceStop);
    } else {
      out->SetTime(nullptr, nullptr);
    }
    // Only the first piece inherits the discontinuity and sync point flags, as the later ones
    // continue it directly.
    out->SetDiscontinuity(discontinuity);
    out->SetSyncPoint(offset == 0 && in->IsSyncPoint() == S_OK);
    discontinuity = false;
    hr = m_pOutput->Deliver(out);
    out->Release();
    // Set even when Deliver fails, and before either exit below, so that Receive knows the pieces
    // took the place of the framework's sample.
    m_deliveredInPieces = true;
    if (FAILED(hr)) return hr;
    // A success code other than S_OK means downstream wants no more data, so the remaining pieces
    // are not sent.
    if (hr != S_OK) {
      m_piecesResult = hr;
      break;
    }
  }
  return S_FALSE;
}

HRESULT CAVI2AC3Filter::Transform(IMediaSample* in, IMediaSample* out) {
  BYTE* src = nullptr;
  BYTE* dst = nullptr;
  if (FAILED(in->GetPointer(&src)) || FAILED(out->GetPointer(&dst))) return E_FAIL;
  long size = in->GetActualDataLength();
  // S_FALSE makes the base class drop the sample without stopping the stream; the malformed
  // headers below are treated the same way.
  if (size <= 0) return S_FALSE;
  const CMediaType& inType = m_pInput->CurrentMediaType();
  const CMediaType& outType = m_pOutput->CurrentMediaType();
  long written = 0;

  if (IsDvd(inType) && IsWave(outType)) {
    // Each header is removed only if its start code is present, so samples that hold bare audio
    // pass through unchanged.
    if (StartsWith(src, size, 0xBA)) {
      if (size < kPack) {
        diag::Reject(L"avi2ac3", L"a sample of %ld bytes is shorter than its pack header", size);
        return S_FALSE;
      }
      src += kPack, size -= kPack;
    }
    if (StartsWith(src, size, 0xBD)) {
      // PES header, its header data and the four-byte substream header.
      const long skip = size > 8 ? 13 + src[8] : size + 1;
      if (skip > size) {
        diag::Reject(L"avi2ac3", L"a PES header of %ld bytes runs past its sample of %ld", skip, size);
        return S_FALSE;
      }
      src += skip, size -= skip;
    }
    if (out->GetSize() < size) return E_FAIL;
    memcpy(dst, src, size);
    written = size;
  } else if (IsWave(inType) && IsDvd(outType)) {
    const bool dts = IsWaveDts(inType);
    const bool pack = outType.majortype == kMajorPack;
    const bool pes = pack || outType.majortype == kMajorPes;
    // The largest payload for one packet is 65520 bytes, and 65521 is split. Plain audio has no
    // length field and is never split.
    if (pes && size + 15 > 0xFFFF) return DeliverInPieces(in, src, size, dts, pack);
    // The pointer 1 marks a frame starting at the first payload byte; unlike the pieces, a whole
    // sample is not searched for its sync word.
    if (!Wrap(dst, out->GetSize(), src, size, dts, pes, pack, 1, written)) return E_FAIL;
  } else {
    return E_FAIL;
  }
  out->SetActualDataLength(written);
  return S_OK;
}
