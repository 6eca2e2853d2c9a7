// The RealAudio decoder filter: collects a stream's interleaved sub-packets
// into blocks, undoes the COOK, ATRC and SIPR interleaving, and has the
// RealNetworks codec library registered on the machine (loaded at run time by
// full path from its registered folder) decode them to PCM.
#pragma once

#include <splitters/realmedia/rm_file.h>

#include <dshow_base.h>

#include <string>
#include <vector>

// {941A4793-A705-4312-8DFC-C11CA05F397E}
extern const CLSID CLSID_RealAudioDecoder;

// The SIPR de-interleaving of one block in place: 38 pairs of runs of n = size / 48 nibbles exchanged.
void SwapSiprNibbles(BYTE* block, size_t size);
// COOK and ATRC: the h rows of sub-packets of `in` (h x frameSize bytes) to their slots in `out`.
void DeinterleaveSubPackets(const BYTE* in, BYTE* out, int h, int frameSize, int subPacketSize);

class CRealAudioDecoder : public CTransformFilter {
 public:
  // The largest block of sub-packets taken: a stream header claiming more is refused.
  static constexpr uint64_t kMaxBlockBytes = 16u << 20;

  CRealAudioDecoder(LPUNKNOWN outer, HRESULT* phr);
  ~CRealAudioDecoder() override;

  HRESULT CheckInputType(const CMediaType* type) override;
  HRESULT CheckTransform(const CMediaType* in, const CMediaType* out) override;
  HRESULT DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* properties) override;
  HRESULT GetMediaType(int position, CMediaType* type) override;
  HRESULT StartStreaming() override;
  HRESULT StopStreaming() override;
  HRESULT Receive(IMediaSample* sample) override;
  HRESULT NewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate) override;

 private:
  using CloseFn = HRESULT(WINAPI*)(DWORD instance);
  using DecodeFn = HRESULT(WINAPI*)(DWORD instance, BYTE* in, DWORD inLength, BYTE* out, DWORD* outLength,
                                    DWORD flags);
  using InitFn = HRESULT(WINAPI*)(DWORD instance, void* format);
  using OpenFn = HRESULT(WINAPI*)(DWORD* instance);
  using Open2Fn = HRESULT(WINAPI*)(DWORD* instance, const char* folder);
  using FlavorFn = HRESULT(WINAPI*)(DWORD instance, WORD flavour);
  using AccessPathFn = HRESULT(WINAPI*)(const char* path);

  void FreeLibrary();
  void FreeInstance();
  HRESULT InitCodec(const CMediaType* type);
  HRESULT DecodeFrames(IMediaSample* in, BYTE* data, size_t size, size_t frameSize);

  CloseFn m_close = nullptr;
  DecodeFn m_decode = nullptr;
  FARPROC m_flush = nullptr;
  CloseFn m_freeDecoder = nullptr;
  FARPROC m_getFlavorProperty = nullptr;
  InitFn m_initDecoder = nullptr;
  OpenFn m_open = nullptr;
  Open2Fn m_open2 = nullptr;
  FlavorFn m_setFlavor = nullptr;
  AccessPathFn m_setAccessPath = nullptr;
  std::string m_folder;
  HMODULE m_library = nullptr;
  DWORD m_instance = 0;
  REFERENCE_TIME m_segmentStart = 0;
  RMAudioHeader m_header = {};
  std::vector<BYTE> m_block;
  int32_t m_fill = 0;
  REFERENCE_TIME m_blockTime = 0;
  bool m_discontinuity = false;
};
