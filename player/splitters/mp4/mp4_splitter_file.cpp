/*
 * Lets the AP4 box parser read through the splitter's own file. The constructor wraps this object
 * in a byte stream, builds the AP4 file on it and reports through phr whether a movie came out.
 * The stream keeps no position of its own, so its reads and seeks move the splitter file's
 * position.
 */
#include "mp4_splitter_file.h"

#include <app/core/diagnostics.h>

#include <algorithm>
#include <new>

void AP4_AsyncReaderStream::Release() {
  if (--m_refs == 0) delete this;
}

AP4_Result AP4_AsyncReaderStream::ReadPartial(void* buffer, AP4_Size count, AP4_Size& read) {
  read = 0;
  const int64_t available = std::max<int64_t>(0, m_file->GetLength() - m_file->GetPosition());
  if (available == 0) return AP4_ERROR_EOS;
  // The minimum is taken in 64 bits before narrowing: with 5 GB left and a count of 4096, n is
  // 4096. Near the end the read comes back short.
  const AP4_Size n = AP4_Size(std::min<int64_t>(count, available));
  if (m_file->ReadBytes(static_cast<BYTE*>(buffer), n) != S_OK) return AP4_ERROR_READ_FAILED;
  read = n;
  return AP4_SUCCESS;
}

AP4_Result AP4_AsyncReaderStream::Seek(AP4_Position position) {
  // A larger value would turn negative in the signed cast below.
  if (position > AP4_Position(INT64_MAX)) return AP4_FAILURE;
  m_file->SeekTo(int64_t(position));
  return m_file->GetPosition() == int64_t(position) ? AP4_SUCCESS : AP4_FAILURE;
}

AP4_Result AP4_AsyncReaderStream::Tell(AP4_Position& position) {
  position = AP4_Position(m_file->GetPosition());
  return AP4_SUCCESS;
}

AP4_Result AP4_AsyncReaderStream::GetSize(AP4_LargeSize& size) {
  size = AP4_LargeSize(std::max<int64_t>(0, m_file->GetLength()));
  return AP4_SUCCESS;
}

CMP4SplitterFile::CMP4SplitterFile(IAsyncReader* reader, HRESULT* phr) : CBaseSplitterFileEx(reader, phr, 2048, true) {
  if (FAILED(*phr)) return;
  SeekTo(0);
  auto* stream = new (std::nothrow) AP4_AsyncReaderStream(this);
  if (!stream) {
    *phr = E_OUTOFMEMORY;
    return;
  }
  m_file.reset(new (std::nothrow) AP4_File(*stream));
  // If the AP4 file could not be allocated, this drops the last reference and deletes the stream.
  stream->Release();  // the box reader's file holds the stream from here on
  if (!m_file) {
    *phr = E_OUTOFMEMORY;
  } else if (!m_file->GetMovie()) {
    diag::Reject(L"mp4", L"no readable movie box");
    *phr = E_FAIL;
  } else if (!m_file->GetFragmentProblem().empty()) {
    // The fragments read whole still play.
    diag::Reject(L"mp4", L"movie fragments cut: %hs", m_file->GetFragmentProblem().c_str());
  }
}

// The stream holds a raw pointer to this object, so the AP4 file goes while the base reader still
// exists.
CMP4SplitterFile::~CMP4SplitterFile() { m_file.reset(); }
