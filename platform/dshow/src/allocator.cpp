/*
 * Hands out media samples from a free list; a caller that finds it empty waits unless it asked not
 * to. CBaseAllocator keeps the sizes, the committed state and the list under m_cs, while
 * CMemAllocator supplies the memory as one block cut into buffers. The order is SetProperties,
 * Commit, GetBuffer, and samples come back through ReleaseBuffer. Decommit stops new hand-outs at
 * once but completes only when the last sample is back.
 */
#include <dshow_base/allocator.h>

#include <new>

// The semaphore starts at 0 because it only wakes waiters; m_lFreeCount is what counts the free
// buffers.
CBaseAllocator::CBaseAllocator(LPCTSTR name, LPUNKNOWN outer, HRESULT* phr, BOOL, BOOL enableReleaseCallback)
    : CUnknown(name, outer, phr),
      m_hSem(CreateSemaphoreW(nullptr, 0, 0x7FFFFFFF, nullptr)),
      m_fEnableReleaseCallback(enableReleaseCallback) {
  if (!m_hSem && phr) *phr = E_OUTOFMEMORY;
}

CBaseAllocator::~CBaseAllocator() {
  if (m_pNotify) m_pNotify->Release();
  if (m_hSem) CloseHandle(m_hSem);
}

STDMETHODIMP CBaseAllocator::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
  CheckPointer(ppv, E_POINTER);
  if (riid == IID_IMemAllocator || (m_fEnableReleaseCallback && riid == IID_IMemAllocatorCallbackTemp))
    return GetInterface(static_cast<IMemAllocatorCallbackTemp*>(this), ppv);
  return CUnknown::NonDelegatingQueryInterface(riid, ppv);
}

STDMETHODIMP CBaseAllocator::SetProperties(ALLOCATOR_PROPERTIES* request, ALLOCATOR_PROPERTIES* actual) {
  CheckPointer(request, E_POINTER);
  CheckPointer(actual, E_POINTER);
  CAutoLock lock(&m_cs);
  if (m_bCommitted) return VFW_E_ALREADY_COMMITTED;
  // Samples can still be out after Decommit, so being uncommitted is not enough to change the
  // sizes.
  if (m_lAllocated != m_lFreeCount) return VFW_E_BUFFERS_OUTSTANDING;
  if (request->cBuffers < 0 || request->cbBuffer < 0 || request->cbPrefix < 0) return E_INVALIDARG;
  *actual = *request;
  m_lCount = request->cBuffers;
  m_lSize = request->cbBuffer;
  m_lAlignment = request->cbAlign;
  m_lPrefix = request->cbPrefix;
  // Existing buffers stay as they are until the next Alloc, where CMemAllocator sees this flag and
  // rebuilds them.
  m_bChanged = TRUE;
  return S_OK;
}

STDMETHODIMP CBaseAllocator::GetProperties(ALLOCATOR_PROPERTIES* actual) {
  CheckPointer(actual, E_POINTER);
  CAutoLock lock(&m_cs);
  actual->cBuffers = m_lCount;
  actual->cbBuffer = m_lSize;
  actual->cbAlign = m_lAlignment;
  actual->cbPrefix = m_lPrefix;
  return S_OK;
}

STDMETHODIMP CBaseAllocator::Commit() {
  CAutoLock lock(&m_cs);
  if (m_bCommitted) return S_OK;
  if (m_bDecommitInProgress) {
    // Buffers never left: keep them.
    m_bDecommitInProgress = FALSE;
    m_bCommitted = TRUE;
    return S_OK;
  }
  if (m_lCount <= 0 || m_lSize <= 0) return VFW_E_SIZENOTSET;
  HRESULT hr = Alloc();
  if (FAILED(hr)) return hr;
  m_bCommitted = TRUE;
  return S_OK;
}

STDMETHODIMP CBaseAllocator::Decommit() {
  CAutoLock lock(&m_cs);
  if (!m_bCommitted) return S_OK;
  m_bCommitted = FALSE;
  // With 4 samples allocated and 3 free, one is still in use, so Free is left to the ReleaseBuffer
  // call that brings the count to 4.
  if (m_lFreeCount == m_lAllocated) {
    Free();
  } else {
    m_bDecommitInProgress = TRUE;
  }
  // Waiting callers return VFW_E_NOT_COMMITTED.
  if (m_lWaiting) {
    ReleaseSemaphore(m_hSem, m_lWaiting, nullptr);
    m_lWaiting = 0;
  }
  return S_OK;
}

HRESULT CBaseAllocator::Alloc() {
  m_bChanged = FALSE;
  return S_OK;
}

// Takes the sample returned last. Like AddFree it does not lock: the caller holds m_cs, except
// during destruction.
CMediaSample* CBaseAllocator::RemoveFree() {
  CMediaSample* sample = m_pFree;
  if (sample) {
    m_pFree = sample->m_pNext;
    sample->m_pNext = nullptr;
    --m_lFreeCount;
  }
  return sample;
}

void CBaseAllocator::AddFree(CMediaSample* sample) {
  sample->m_pNext = m_pFree;
  m_pFree = sample;
  ++m_lFreeCount;
}

STDMETHODIMP CBaseAllocator::GetBuffer(IMediaSample** buffer, REFERENCE_TIME* start, REFERENCE_TIME* end, DWORD flags) {
  CheckPointer(buffer, E_POINTER);
  *buffer = nullptr;
  CMediaSample* sample = nullptr;
  for (;;) {
    {
      CAutoLock lock(&m_cs);
      if (!m_bCommitted) return VFW_E_NOT_COMMITTED;
      sample = RemoveFree();
      if (sample) break;
      if (flags & AM_GBF_NOWAIT) return VFW_E_TIMEOUT;
      // Counted under the same lock that found the list empty, so a sample returned before the
      // wait begins still leaves a semaphore count and the wake-up is not lost.
      ++m_lWaiting;
    }
    // Waits outside the lock, which ReleaseBuffer needs. Waking promises nothing: another caller
    // may have taken the sample or Decommit may have run, so the loop checks again.
    WaitForSingleObject(m_hSem, INFINITE);
  }
  // A handed-out sample keeps its allocator alive, and an aggregated one its owner.
  GetOwner()->AddRef();
  sample->m_cRef = 1;
  sample->m_dwFlags = 0;
  sample->m_lActual = sample->m_cbBuffer;
  if (start) sample->SetTime(start, end);
  *buffer = sample;
  return S_OK;
}

STDMETHODIMP CBaseAllocator::ReleaseBuffer(IMediaSample* buffer) {
  CheckPointer(buffer, E_POINTER);
  IMemAllocatorNotifyCallbackTemp* notify = nullptr;
  {
    CAutoLock lock(&m_cs);
    AddFree(static_cast<CMediaSample*>(buffer));
    if (m_lWaiting) {
      --m_lWaiting;
      ReleaseSemaphore(m_hSem, 1, nullptr);
    }
    if (m_bDecommitInProgress && m_lFreeCount == m_lAllocated) {
      m_bDecommitInProgress = FALSE;
      Free();
    }
    notify = m_pNotify;
    // This reference keeps the callback object alive if SetNotify replaces it before the call
    // below, which is made with m_cs released.
    if (notify) notify->AddRef();
  }
  if (notify) {
    notify->NotifyRelease();
    notify->Release();
  }
  // May delete this allocator (and its owner): the last thing done here.
  GetOwner()->Release();
  return S_OK;
}

STDMETHODIMP CBaseAllocator::SetNotify(IMemAllocatorNotifyCallbackTemp* notify) {
  CAutoLock lock(&m_cs);
  // Added before the old one is released, so setting the same object again cannot destroy it. Null
  // just clears the callback.
  if (notify) notify->AddRef();
  if (m_pNotify) m_pNotify->Release();
  m_pNotify = notify;
  return S_OK;
}

STDMETHODIMP CBaseAllocator::GetFreeCount(LONG* free) {
  CheckPointer(free, E_POINTER);
  CAutoLock lock(&m_cs);
  *free = m_lFreeCount;
  return S_OK;
}

CMemAllocator::CMemAllocator(LPCTSTR name, LPUNKNOWN outer, HRESULT* phr)
    : CBaseAllocator(name, outer, phr, TRUE, TRUE) {}

CMemAllocator::~CMemAllocator() {
  // Done here because virtual calls from the base destructor no longer reach this class. Samples
  // handed out hold a reference on the owner, so normally none is out by now.
  Decommit();
  ReallyFree();
}

HRESULT CreateMemAllocator(IMemAllocator** allocator) {
  CheckPointer(allocator, E_POINTER);
  *allocator = nullptr;
  HRESULT hr = S_OK;
  CUnknown* object = CMemAllocator::CreateInstance(nullptr, &hr);
  if (!object) return E_OUTOFMEMORY;
  if (FAILED(hr)) {
    delete object;
    return hr;
  }
  // The query adds the caller's reference; before it, a failed object is deleted rather than
  // released.
  return object->NonDelegatingQueryInterface(IID_IMemAllocator, reinterpret_cast<void**>(allocator));
}

CUnknown* WINAPI CMemAllocator::CreateInstance(LPUNKNOWN outer, HRESULT* phr) {
  auto* allocator = new (std::nothrow) CMemAllocator(L"CMemAllocator", outer, phr);
  if (!allocator && phr) *phr = E_OUTOFMEMORY;
  return allocator;
}

STDMETHODIMP CMemAllocator::SetProperties(ALLOCATOR_PROPERTIES* request, ALLOCATOR_PROPERTIES* actual) {
  CheckPointer(request, E_POINTER);
  CheckPointer(actual, E_POINTER);
  LONG align = request->cbAlign;
  if (align == 0) align = 1;
  // A power of two shares no bit with the number below it: 16 & 15 is 0, while 12 & 11 is 8 and is
  // refused.
  if (align < 0 || (align & (align - 1)) != 0) return VFW_E_BADALIGN;
  ALLOCATOR_PROPERTIES adjusted = *request;
  adjusted.cbAlign = align;
  // The size granted is the size asked: callers compare the two. Only the
  // spacing of the buffers is rounded up (see Alloc).
  return CBaseAllocator::SetProperties(&adjusted, actual);
}

HRESULT CMemAllocator::Alloc() {
  // Called under m_cs from Commit.
  if (m_pBuffer && !m_bChanged && m_lAllocated == m_lCount) return S_OK;
  ReallyFree();
  // Each buffer with its prefix starts on the alignment.
  LONGLONG stride = LONGLONG(m_lSize) + m_lPrefix;
  // Size 1000, prefix 16 and alignment 16 give 1016, rounded up to 1024, so the data of buffers 0
  // and 1 starts at offsets 16 and 1040.
  stride = (stride + m_lAlignment - 1) / m_lAlignment * m_lAlignment;
  if (m_lCount <= 0 || stride <= 0 || stride * m_lCount > 0x7FFFFFFF) return E_OUTOFMEMORY;
  m_pBuffer = static_cast<LPBYTE>(VirtualAlloc(nullptr, SIZE_T(stride * m_lCount), MEM_COMMIT, PAGE_READWRITE));
  if (!m_pBuffer) return E_OUTOFMEMORY;
  for (LONG i = 0; i < m_lCount; ++i) {
    HRESULT hr = S_OK;
    auto* sample =
        new (std::nothrow) CMediaSample(L"CMemAllocator sample", this, &hr, m_pBuffer + stride * i + m_lPrefix, m_lSize);
    if (!sample) {
      ReallyFree();
      return E_OUTOFMEMORY;
    }
    AddFree(sample);
    ++m_lAllocated;
  }
  m_bChanged = FALSE;
  return S_OK;
}

void CMemAllocator::Free() {
  // Buffers are kept for the next Commit; ReallyFree releases them.
}

void CMemAllocator::ReallyFree() {
  // Deletes the samples on the free list before the block they point into.
  while (CMediaSample* sample = RemoveFree()) {
    delete sample;
    --m_lAllocated;
  }
  if (m_pBuffer) {
    VirtualFree(m_pBuffer, 0, MEM_RELEASE);
    m_pBuffer = nullptr;
  }
  m_lAllocated = 0;
}
