// Sample allocators: the free list, commit/decommit and waiting for a free
// buffer in CBaseAllocator; one memory block for all buffers in CMemAllocator.
#pragma once

#include <dshow_base/media_sample.h>
#include <dshow_base/sync.h>
#include <dshow_base/unknown.h>

class CBaseAllocator : public CUnknown, public IMemAllocatorCallbackTemp {
 public:
  CBaseAllocator(LPCTSTR name, LPUNKNOWN outer, HRESULT* phr, BOOL event = TRUE, BOOL enableReleaseCallback = FALSE);
  ~CBaseAllocator() override;

  DECLARE_IUNKNOWN
  STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

  STDMETHODIMP SetProperties(ALLOCATOR_PROPERTIES* request, ALLOCATOR_PROPERTIES* actual) override;
  STDMETHODIMP GetProperties(ALLOCATOR_PROPERTIES* actual) override;
  STDMETHODIMP Commit() override;
  STDMETHODIMP Decommit() override;
  STDMETHODIMP GetBuffer(IMediaSample** buffer, REFERENCE_TIME* start, REFERENCE_TIME* end, DWORD flags) override;
  STDMETHODIMP ReleaseBuffer(IMediaSample* buffer) override;
  STDMETHODIMP SetNotify(IMemAllocatorNotifyCallbackTemp* notify) override;
  STDMETHODIMP GetFreeCount(LONG* free) override;

 protected:
  // Makes m_lCount samples of m_lSize bytes and puts them on the free list.
  virtual HRESULT Alloc();
  // Releases the samples; called when decommitted and every sample is back.
  virtual void Free() = 0;

  // The free list. Samples are deleted by the derived Free.
  CMediaSample* RemoveFree();
  void AddFree(CMediaSample* sample);
  LONG FreeCount() const { return m_lFreeCount; }

  CCritSec m_cs;
  CMediaSample* m_pFree = nullptr;
  LONG m_lFreeCount = 0;
  HANDLE m_hSem;  // free buffers for waiting callers
  LONG m_lWaiting = 0;
  LONG m_lCount = 0;
  LONG m_lAllocated = 0;
  LONG m_lSize = 0;
  LONG m_lAlignment = 0;
  LONG m_lPrefix = 0;
  BOOL m_bChanged = FALSE;
  BOOL m_bCommitted = FALSE;
  BOOL m_bDecommitInProgress = FALSE;
  IMemAllocatorNotifyCallbackTemp* m_pNotify = nullptr;
  BOOL m_fEnableReleaseCallback;
};

class CMemAllocator : public CBaseAllocator {
 public:
  CMemAllocator(LPCTSTR name, LPUNKNOWN outer, HRESULT* phr);
  ~CMemAllocator() override;

  STDMETHODIMP SetProperties(ALLOCATOR_PROPERTIES* request, ALLOCATOR_PROPERTIES* actual) override;

  static CUnknown* WINAPI CreateInstance(LPUNKNOWN outer, HRESULT* phr);

 protected:
  HRESULT Alloc() override;
  void Free() override;
  void ReallyFree();

  LPBYTE m_pBuffer = nullptr;
};

// A new memory allocator of ours with one reference. Our allocator waits on a kernel object only when no
// buffer is free, so handing out samples costs no system call.
HRESULT CreateMemAllocator(IMemAllocator** allocator);
