// One track of an audio CD, named as the shell shows it ("D:\Track05.cda"), as a WAVE file: a header
// made here and the track's raw sectors read from the drive on demand. CD-Text names the track.
#pragma once

#include <dshow_base.h>
#include <filters/sources/cd_device_io.h>
#include <qnetwork.h>

#include <memory>
#include <string>

extern const CLSID CLSID_CDDAReader;

class CCDDAStream : public CAsyncStream {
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
  DWORD Alignment() override { return 1; }
  void Lock() override { m_lock.Lock(); }
  void Unlock() override { m_lock.Unlock(); }

  std::wstring m_discTitle, m_trackTitle, m_discArtist, m_trackArtist;

 private:
  void ReadCdText(int track, int lastTrack);

  CCritSec m_lock;
  std::unique_ptr<CdDeviceIo> m_device;
  LONGLONG m_position = 0, m_length = 0;
  DWORD m_startSector = 0, m_stopSector = 0;
  BYTE m_header[kHeader];
};

class CCDDAReader : public CAsyncReader, public IFileSourceFilter, public IAMMediaContent {
 public:
  CCDDAReader(LPUNKNOWN outer, HRESULT* phr);
  ~CCDDAReader() override;

  DECLARE_IUNKNOWN
  STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;
  STDMETHODIMP Load(LPCOLESTR fileName, const AM_MEDIA_TYPE* type) override;
  STDMETHODIMP GetCurFile(LPOLESTR* fileName, AM_MEDIA_TYPE* type) override;

  STDMETHODIMP GetTypeInfoCount(UINT*) override { return E_NOTIMPL; }
  STDMETHODIMP GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  STDMETHODIMP GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
  STDMETHODIMP Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override {
    return E_NOTIMPL;
  }
  STDMETHODIMP get_AuthorName(BSTR* author) override;
  STDMETHODIMP get_Title(BSTR* title) override;
  STDMETHODIMP get_Rating(BSTR*) override { return E_NOTIMPL; }
  STDMETHODIMP get_Description(BSTR*) override { return E_NOTIMPL; }
  STDMETHODIMP get_Copyright(BSTR*) override { return E_NOTIMPL; }
  STDMETHODIMP get_BaseURL(BSTR*) override { return E_NOTIMPL; }
  STDMETHODIMP get_LogoURL(BSTR*) override { return E_NOTIMPL; }
  STDMETHODIMP get_LogoIconURL(BSTR*) override { return E_NOTIMPL; }
  STDMETHODIMP get_WatermarkURL(BSTR*) override { return E_NOTIMPL; }
  STDMETHODIMP get_MoreInfoURL(BSTR*) override { return E_NOTIMPL; }
  STDMETHODIMP get_MoreInfoBannerImage(BSTR*) override { return E_NOTIMPL; }
  STDMETHODIMP get_MoreInfoBannerURL(BSTR*) override { return E_NOTIMPL; }
  STDMETHODIMP get_MoreInfoText(BSTR*) override { return E_NOTIMPL; }

 private:
  CCDDAStream m_stream;
  std::wstring m_fileName;
};
