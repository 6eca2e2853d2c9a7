// A file on an HTTP server read as a seekable byte stream: blocks fetched with range requests (or, from a
// server that ignores them, by reading its whole answer up to the block) and kept in a bounded cache.
#pragma once

#include <windows.h>
#include <wininet.h>

#include <filters/sources/file_async_reader.h>

#include <list>
#include <map>
#include <string>
#include <vector>

class CHttpRangeStream : public CLockedAsyncStream {
 public:
  static const DWORD kBlockBytes = 256 * 1024;
  static const size_t kCachedBlocks = 64;
  // Files beyond this size are refused: a length a hostile server names is not trusted further.
  static const LONGLONG kMaxBytes = LONGLONG(1) << 40;
  // How long connecting and each read may take (a test lowers it).
  static DWORD s_timeoutMs;

  CHttpRangeStream() = default;
  ~CHttpRangeStream() override;
  CHttpRangeStream(const CHttpRangeStream&) = delete;
  CHttpRangeStream& operator=(const CHttpRangeStream&) = delete;

  // False, with the reason on the diagnostic channel, for an address that is not http, a server that
  // does not answer with the file, or a file of unknown or unbelievable length.
  bool Open(const std::wstring& address);
  // The first bytes of the file (at most one block), for telling its kind.
  const std::vector<BYTE>& FirstBlock() const { return m_first; }
  bool RangesHonoured() const { return m_ranges; }

  HRESULT SetPointer(LONGLONG position) override;
  HRESULT Read(PBYTE buffer, DWORD bytesToRead, BOOL align, LPDWORD bytesRead) override;
  LONGLONG Size(LONGLONG* sizeAvailable = nullptr) override;

 private:
  // A request for the bytes from `start` on (a range request while the server honours them).
  HINTERNET Request(LONGLONG start, LONGLONG end, DWORD& status);
  bool ReadExactly(HINTERNET request, BYTE* to, DWORD bytes);
  const std::vector<BYTE>* Block(LONGLONG index);
  bool Fetch(LONGLONG index, std::vector<BYTE>& out);
  void Keep(LONGLONG index, std::vector<BYTE>&& bytes);

  HINTERNET m_session = nullptr;
  std::wstring m_address;
  LONGLONG m_size = 0;
  LONGLONG m_position = 0;
  bool m_ranges = false;
  std::vector<BYTE> m_first;
  std::map<LONGLONG, std::vector<BYTE>> m_cache;
  std::list<LONGLONG> m_recent;  // most recently used first
};
