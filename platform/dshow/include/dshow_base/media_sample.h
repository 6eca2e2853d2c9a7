// One buffer of an allocator with its times and flags.
#pragma once

#include <dshow_base/com_platform.h>

// Carries one media buffer through the graph together with its stream times, media times, flags
// and an optional media type. The reference count governs reuse, not just lifetime: the last
// Release hands the sample back to its allocator, so nobody may touch the buffer after giving up
// their reference.
class CBaseAllocator;

class CMediaSample : public IMediaSample2 {
 public:
  CMediaSample(LPCTSTR name, CBaseAllocator* allocator, HRESULT* phr, LPBYTE buffer = nullptr, LONG length = 0);
  virtual ~CMediaSample();
  // A copy would share the buffer pointer, the media type pointer and the free-list link with the
  // original.
  CMediaSample(const CMediaSample&) = delete;
  CMediaSample& operator=(const CMediaSample&) = delete;

  STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override;
  STDMETHODIMP_(ULONG) AddRef() override;
  // At zero references the sample goes back to its allocator.
  STDMETHODIMP_(ULONG) Release() override;

  HRESULT SetPointer(BYTE* buffer, LONG length);

  STDMETHODIMP GetPointer(BYTE** buffer) override;
  STDMETHODIMP_(LONG) GetSize() override;
  STDMETHODIMP GetTime(REFERENCE_TIME* start, REFERENCE_TIME* end) override;
  STDMETHODIMP SetTime(REFERENCE_TIME* start, REFERENCE_TIME* end) override;
  STDMETHODIMP IsSyncPoint() override;
  STDMETHODIMP SetSyncPoint(BOOL sync) override;
  STDMETHODIMP IsPreroll() override;
  STDMETHODIMP SetPreroll(BOOL preroll) override;
  STDMETHODIMP_(LONG) GetActualDataLength() override;
  STDMETHODIMP SetActualDataLength(LONG length) override;
  STDMETHODIMP GetMediaType(AM_MEDIA_TYPE** type) override;
  STDMETHODIMP SetMediaType(AM_MEDIA_TYPE* type) override;
  STDMETHODIMP IsDiscontinuity() override;
  STDMETHODIMP SetDiscontinuity(BOOL discontinuity) override;
  STDMETHODIMP GetMediaTime(LONGLONG* start, LONGLONG* end) override;
  STDMETHODIMP SetMediaTime(LONGLONG* start, LONGLONG* end) override;
  STDMETHODIMP GetProperties(DWORD size, BYTE* properties) override;
  STDMETHODIMP SetProperties(DWORD size, const BYTE* properties) override;

 protected:
  friend class CBaseAllocator;
  // Takes the top bit of m_dwFlags, so whether media times are set is tracked in the same word as
  // the AM_SAMPLE_* bits.
  enum : DWORD { Sample_MediaTimeValid = 0x80000000u };

  DWORD m_dwFlags = 0;  // AM_SAMPLE_* and Sample_MediaTimeValid
  DWORD m_dwTypeSpecificFlags = 0;
  LPBYTE m_pBuffer;
  LONG m_lActual;
  LONG m_cbBuffer;
  CBaseAllocator* m_pAllocator;
  // The link lives in the sample itself, so a sample can be in only one such list at a time.
  CMediaSample* m_pNext = nullptr;  // in the allocator's free list
  // Zero is a legitimate time, so validity has to come from m_dwFlags and not from these values.
  REFERENCE_TIME m_Start = 0;
  REFERENCE_TIME m_End = 0;
  LONGLONG m_MediaStart = 0;
  // A LONG, so the span must fit in 32 bits: media times 5000000000 to 5000000400 are held as
  // 5000000000 and 400.
  LONG m_MediaEnd = 0;  // offset from m_MediaStart
  AM_MEDIA_TYPE* m_pMediaType = nullptr;
  DWORD m_dwStreamId = AM_STREAM_MEDIA;
  // Starts at zero, unlike the enumerators: a new sample has no holder yet.
  volatile LONG m_cRef = 0;
};
