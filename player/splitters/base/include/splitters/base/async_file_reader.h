// Synchronous IAsyncReader over a local file, for the source variants of the
// splitters (see splitter_file.h for how container readers read). Reads are
// positioned and may come from several threads at once. A read that fails is
// retried while a cancel event allows it. A reader that follows files being
// written takes the readable length from a companion file named after the
// file plus ".info" (its first eight bytes), while one exists.
#pragma once

#include <splitters/base/splitter_interfaces.h>
#include <splitters/base/sync_only_reader.h>

#include <atomic>
#include <string>

class CAsyncFileReader : public CUnknown, public CSyncOnlyAsyncReader, public ISyncReader, public IFileHandle {
 public:
  CAsyncFileReader(const wchar_t* fileName, HRESULT* phr, bool followWrittenFile = false);
  ~CAsyncFileReader() override;

  DECLARE_IUNKNOWN
  STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

  // IAsyncReader
  STDMETHODIMP SyncRead(LONGLONG position, LONG length, BYTE* buffer) override;
  // With a companion the total is 0 (still being written) and the available length is the companion's.
  STDMETHODIMP Length(LONGLONG* total, LONGLONG* available) override;

  // ISyncReader
  void STDMETHODCALLTYPE SetCancelEvent(HANDLE event) override { m_cancelEvent = event; }
  BOOL STDMETHODCALLTYPE GetErrorFlag() override { return m_osError != 0; }
  void STDMETHODCALLTYPE ResetErrorFlag() override { m_osError = 0; }

  // IFileHandle
  HANDLE STDMETHODCALLTYPE GetNativeHandle() override { return m_file; }

 private:
  bool OpenFile();
  void CloseFile();
  bool CompanionLength(LONGLONG* length);

  CCritSec m_lock;  // the handle, which a failed read reopens
  std::wstring m_name;
  HANDLE m_file = INVALID_HANDLE_VALUE;
  HANDLE m_companion = INVALID_HANDLE_VALUE;
  LONGLONG m_length = -1;
  HANDLE m_cancelEvent = nullptr;
  std::atomic<LONG> m_osError{0};
};
