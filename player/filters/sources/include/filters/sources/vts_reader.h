// A DVD title set, loaded by its information file ("VTS_01_0.IFO"), as one MPEG-2 program stream: the
// sectors of its title VOBs back to back.
#pragma once

#include <dshow_base.h>

#include <memory>
#include <string>

extern const CLSID CLSID_VTSReader;

class CVobFile;

class CVTSStream : public CAsyncStream {
 public:
  CVTSStream();
  ~CVTSStream() override;
  bool Load(const WCHAR* ifo);

  HRESULT SetPointer(LONGLONG position) override;
  HRESULT Read(PBYTE buffer, DWORD bytesToRead, BOOL align, LPDWORD bytesRead) override;
  LONGLONG Size(LONGLONG* sizeAvailable = nullptr) override;
  DWORD Alignment() override { return 1; }
  void Lock() override { m_lock.Lock(); }
  void Unlock() override { m_lock.Unlock(); }

 private:
  CCritSec m_lock;
  std::unique_ptr<CVobFile> m_vob;
  int m_offset = 0;  // inside the current sector
};

class CVTSReader : public CAsyncReader, public IFileSourceFilter {
 public:
  CVTSReader(LPUNKNOWN outer, HRESULT* phr);
  ~CVTSReader() override;

  DECLARE_IUNKNOWN
  STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;
  STDMETHODIMP Load(LPCOLESTR fileName, const AM_MEDIA_TYPE* type) override;
  STDMETHODIMP GetCurFile(LPOLESTR* fileName, AM_MEDIA_TYPE* type) override;

 private:
  CVTSStream m_stream;
  std::wstring m_fileName;
};
