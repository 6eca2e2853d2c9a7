// Autodesk FLI and FLC animations (".fli", ".flc") as top-down RGB32 video on one pin. The frames are
// indexed at open; a seek decodes forward from the nearest earlier key frame.
#pragma once

#include <filters/sources/base_source.h>

#include <atomic>
#include <vector>

extern const CLSID CLSID_FLICSource;

class CFLICStream : public CBaseStream {
 public:
  CFLICStream(const WCHAR* fileName, CSource* filter, HRESULT* phr);
  ~CFLICStream() override;

  HRESULT CheckMediaType(const CMediaType* type) override;
  HRESULT GetMediaType(int position, CMediaType* type) override;
  HRESULT DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) override;

 protected:
  HRESULT FillFrame(IMediaSample* sample, int frame, BYTE* out, long& length) override;
  void RestartStreaming() override;

 private:
  struct Frame {
    LONGLONG position;  // just after the frame's 16-byte header
    bool key;
    WORD chunks;
  };
  void BuildIndex();
  void DecodeFrame(int k);
  bool ReadAt(LONGLONG position, BYTE* out, DWORD size);

  HANDLE m_file = INVALID_HANDLE_VALUE;
  LONGLONG m_fileSize = 0;
  int m_width = 0, m_height = 0;
  bool m_fli = false;
  std::vector<Frame> m_frames;
  int m_lastDecoded = -1;
  DWORD m_palette[256] = {};
  std::vector<BYTE> m_picture;  // palette indices, rows from the top
  // Written by the caller's thread during a restart, read by the worker between frames.
  std::atomic<bool> m_flushing{false};
};

class CFLICSource : public CBaseSource<CFLICStream> {
 public:
  CFLICSource(LPUNKNOWN outer, HRESULT* phr);
};
