// One track of an audio CD, named as the shell shows it ("D:\Track05.cda"), as a WAVE file: a header
// made here and the track's raw sectors read from the drive on demand. CD-Text names the track.
#pragma once

#include <dshow_base.h>
#include <filters/sources/cd_device_io.h>
#include <filters/sources/file_async_reader.h>
#include <filters/sources/media_content.h>

#include <memory>
#include <string>

extern const CLSID CLSID_CDDAReader;

class CCDDAStream : public CLockedAsyncStream {
 public:
  static const int kSector = 2352;
  static const int kHeader = 44;

  CCDDAStream();
  ~CCDDAStream() override;
  // False, with the reason on the diagnostic channel, for a name that is no track, a drive that
  // cannot be read, or a data track.
  bool Load(const WCHAR* name);

  HRESULT SetPointer(LONGLONG position) override;
  // E_FAIL when the drive fails a sector: no stale or made-up bytes are passed off as audio.
  HRESULT Read(PBYTE buffer, DWORD bytesToRead, BOOL align, LPDWORD bytesRead) override;
  LONGLONG Size(LONGLONG* sizeAvailable = nullptr) override;

  std::wstring m_discTitle, m_trackTitle, m_discArtist, m_trackArtist;

 private:
  void ReadCdText(int track, int lastTrack);

  std::unique_ptr<CdDeviceIo> m_device;
  LONGLONG m_position = 0, m_length = 0;
  DWORD m_startSector = 0, m_stopSector = 0;
  BYTE m_header[kHeader];
};

class CCDDAReader : public CFileAsyncReader, public CMediaContentBase {
 public:
  CCDDAReader(LPUNKNOWN outer, HRESULT* phr);
  ~CCDDAReader() override;

  DECLARE_IUNKNOWN
  STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

  STDMETHODIMP get_AuthorName(BSTR* author) override;
  STDMETHODIMP get_Title(BSTR* title) override;

 private:
  bool LoadStream(const WCHAR* fileName, GUID& subtype) override;

  CCDDAStream m_stream;
};
