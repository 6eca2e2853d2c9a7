// The RealVideo decoder filter: RealVideo 2, 3 and 4 frames from the RealMedia
// splitter decoded to I420 by the RealNetworks codec library registered on the
// machine, loaded at run time by full path from its registered folder.
#pragma once

#include <dsutil/base_video_filter.h>

#include <atomic>
#include <cstdint>
#include <vector>

// {238D0F23-5DC9-45A6-9BE2-666160C324DD}
extern const CLSID CLSID_RealVideoDecoder;

class CRealVideoDecoder : public CBaseVideoFilter {
 public:
  static constexpr uint64_t kMaxPictureBytes = 64u << 20;

  CRealVideoDecoder(LPUNKNOWN outer, HRESULT* phr);
  ~CRealVideoDecoder() override;

  HRESULT CheckInputType(const CMediaType* type) override;
  HRESULT CheckTransform(const CMediaType* in, const CMediaType* out) override;
  HRESULT StartStreaming() override;
  HRESULT StopStreaming() override;
  HRESULT AlterQuality(Quality q) override;
  HRESULT NewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate) override;
  HRESULT ProcessInputSample(IMediaSample* sample) override;

 private:
  using InitFn = HRESULT(WINAPI*)(void* init, DWORD* instance);
  using FreeFn = HRESULT(WINAPI*)(DWORD instance);
  using TransformFn = HRESULT(WINAPI*)(BYTE* coded, BYTE* picture, void* in, void* out, DWORD instance);
  using MessageFn = HRESULT(WINAPI*)(void* message, DWORD instance);

  void FreeLibrary();
  void FreeInstance();
  HRESULT InitCodec(const CMediaType* type);
  void Stretch(int w, int h, int outW, int outH);
  // Sizes both picture buffers for the codec's pictures and the output's (when they are smaller).
  HRESULT SizePictureBuffers();

  HMODULE m_library = nullptr;
  MessageFn m_customMessage = nullptr;
  FreeFn m_free = nullptr;
  MessageFn m_hiveMessage = nullptr;
  InitFn m_init = nullptr;
  TransformFn m_transform = nullptr;
  DWORD m_instance = 0;
  uint32_t m_codecWidth = 0, m_codecHeight = 0;  // the largest picture the codec was told of
  std::vector<BYTE> m_pictures[2];
  int m_current = 0;
  REFERENCE_TIME m_segmentStart = 0;
  std::atomic<bool> m_late{false};
  int32_t m_lastTimeMs = -1;
};
