// Synchronous IAsyncReader over a local file, for the source variants of the
// splitters. A read that fails is retried while a cancel event allows it.
#pragma once

#include <splitters/base/splitter_interfaces.h>

#include <string>

// Serves reads through SyncRead alone; the allocator, queued-request and flush methods return
// E_NOTIMPL. A failed read records its error, reopens the file by name and tries again until the
// cancel event is signalled.
class CAsyncFileReader : public CUnknown, public IAsyncReader, public ISyncReader, public IFileHandle {
 public:
  CAsyncFileReader(const wchar_t* fileName, HRESULT* phr);
  ~CAsyncFileReader() override;

  DECLARE_IUNKNOWN
  STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

  // IAsyncReader
  STDMETHODIMP RequestAllocator(IMemAllocator*, ALLOCATOR_PROPERTIES*, IMemAllocator**) override { return E_NOTIMPL; }
  STDMETHODIMP Request(IMediaSample*, DWORD_PTR) override { return E_NOTIMPL; }
  STDMETHODIMP WaitForNext(DWORD, IMediaSample**, DWORD_PTR*) override { return E_NOTIMPL; }
  STDMETHODIMP SyncReadAligned(IMediaSample*) override { return E_NOTIMPL; }
  STDMETHODIMP SyncRead(LONGLONG position, LONG length, BYTE* buffer) override;
  STDMETHODIMP Length(LONGLONG* total, LONGLONG* available) override;
  STDMETHODIMP BeginFlush() override { return E_NOTIMPL; }
  STDMETHODIMP EndFlush() override { return E_NOTIMPL; }

  // ISyncReader
  void STDMETHODCALLTYPE SetCancelEvent(HANDLE event) override { m_cancelEvent = event; }
  BOOL STDMETHODCALLTYPE GetErrorFlag() override { return m_osError != 0; }
  void STDMETHODCALLTYPE ResetErrorFlag() override { m_osError = 0; }

  // IFileHandle
  HANDLE STDMETHODCALLTYPE GetNativeHandle() override { return m_file; }

 private:
  // Overwrites m_file without closing it, so CloseFile must come first when a handle is open.
  bool OpenFile();
  void CloseFile();

  std::wstring m_name;
  // Replaced when a failed read reopens the file, so a value from GetNativeHandle can go stale.
  HANDLE m_file = INVALID_HANDLE_VALUE;
  LONGLONG m_length = -1;
  // Not closed here. While null, a failed read is not retried.
  HANDLE m_cancelEvent = nullptr;
  // Stays set after a retry succeeds, until ResetErrorFlag. A short read fails without setting it.
  LONG m_osError = 0;
};
