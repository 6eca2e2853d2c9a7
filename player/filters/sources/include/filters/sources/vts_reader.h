// A DVD title set, loaded by its information file ("VTS_01_0.IFO"), as one MPEG-2 program stream: the
// sectors of its title VOBs back to back.
#pragma once

#include <dshow_base.h>
#include <filters/sources/file_async_reader.h>

#include <memory>
#include <string>

extern const CLSID CLSID_VTSReader;

class CVobFile;

class CVTSStream : public CLockedAsyncStream {
 public:
  CVTSStream();
  ~CVTSStream() override;
  bool Load(const WCHAR* ifo);

  HRESULT SetPointer(LONGLONG position) override;
  HRESULT Read(PBYTE buffer, DWORD bytesToRead, BOOL align, LPDWORD bytesRead) override;
  LONGLONG Size(LONGLONG* sizeAvailable = nullptr) override;

 private:
  std::unique_ptr<CVobFile> m_vob;
  int m_offset = 0;  // inside the current sector
};

class CVTSReader : public CFileAsyncReader {
 public:
  CVTSReader(LPUNKNOWN outer, HRESULT* phr);
  ~CVTSReader() override;

 private:
  bool LoadStream(const WCHAR* fileName, GUID& subtype) override;

  CVTSStream m_stream;
};
