/*
 * Reads a file over HTTP as a seekable stream, in blocks of kBlockBytes. Open makes the first
 * request, learns from its answer the file's length and whether the server honours ranges, and
 * must succeed before the other calls are of use. Read then copies from blocks that Block finds in
 * a cache or has Fetch request, and SetPointer and Read share m_position under m_lock. With a
 * server that sends only whole files, a block is reached by reading past the bytes before it.
 */
#include <filters/sources/http_range_stream.h>

#include <app/core/diagnostics.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <cwchar>

DWORD CHttpRangeStream::s_timeoutMs = 10000;

namespace {

std::wstring HeaderText(HINTERNET request, DWORD query) {
  wchar_t text[256] = {};
  // One character is held back so that the text stays terminated; a value that does not fit comes
  // back as an empty string.
  DWORD bytes = sizeof(text) - sizeof(wchar_t);
  if (!HttpQueryInfoW(request, query, text, &bytes, nullptr)) return std::wstring();
  return text;
}

// A decimal text of at most 15 digits as a number; -1 for anything else.
LONGLONG Number(const std::wstring& text) {
  // 15 digits stay far below the LONGLONG limit, so the sum cannot overflow.
  if (text.empty() || text.size() > 15) return -1;
  LONGLONG n = 0;
  for (wchar_t c : text) {
    if (c < L'0' || c > L'9') return -1;
    n = n * 10 + (c - L'0');
  }
  return n;
}

// "bytes FIRST-LAST/TOTAL": false when the answer is not of that form.
bool ParseContentRange(const std::wstring& text, LONGLONG& first, LONGLONG& total) {
  if (text.compare(0, 6, L"bytes ") != 0) return false;
  // For "bytes 0-499/1234" the dash is at 7 and the slash at 11, giving 0, 499 and 1234. A total
  // of "*" fails in Number.
  const size_t dash = text.find(L'-', 6), slash = text.find(L'/', 6);
  if (dash == std::wstring::npos || slash == std::wstring::npos || slash < dash) return false;
  first = Number(text.substr(6, dash - 6));
  total = Number(text.substr(slash + 1));
  return first >= 0 && total > 0 && Number(text.substr(dash + 1, slash - dash - 1)) >= first;
}

}  // namespace

CHttpRangeStream::~CHttpRangeStream() {
  if (m_session) InternetCloseHandle(m_session);
}

// `end` is the last byte wanted, not one past it. The caller closes the returned handle.
HINTERNET CHttpRangeStream::Request(LONGLONG start, LONGLONG end, DWORD& status) {
  wchar_t range[96] = {};
  // Start 0 asks for a range in any case, since Open learns from that answer whether ranges work;
  // later blocks ask only when m_ranges is set.
  if (m_ranges || start == 0)
    swprintf(range, 96, L"Range: bytes=%lld-%lld\r\n", static_cast<long long>(start), static_cast<long long>(end));
  const DWORD flags = INTERNET_FLAG_NO_CACHE_WRITE | INTERNET_FLAG_RELOAD | INTERNET_FLAG_PRAGMA_NOCACHE |
                      INTERNET_FLAG_NO_COOKIES | INTERNET_FLAG_NO_UI | INTERNET_FLAG_KEEP_CONNECTION;
  HINTERNET request = InternetOpenUrlW(m_session, m_address.c_str(), range[0] ? range : nullptr,
                                       range[0] ? DWORD(-1) : 0, flags, 0);
  if (!request) return nullptr;
  DWORD bytes = sizeof(status);
  status = 0;
  if (!HttpQueryInfoW(request, HTTP_QUERY_STATUS_CODE | HTTP_QUERY_FLAG_NUMBER, &status, &bytes, nullptr)) {
    InternetCloseHandle(request);
    return nullptr;
  }
  return request;
}

// InternetReadFile may return fewer bytes than asked, so it is called until the count is full; 0
// bytes means that the answer ended too soon.
bool CHttpRangeStream::ReadExactly(HINTERNET request, BYTE* to, DWORD bytes) {
  for (DWORD done = 0; done < bytes;) {
    DWORD got = 0;
    if (!InternetReadFile(request, to + done, bytes - done, &got) || got == 0) return false;
    done += got;
  }
  return true;
}

bool CHttpRangeStream::Open(const std::wstring& address) {
  if (_wcsnicmp(address.c_str(), L"http://", 7) != 0) {
    diag::Reject(L"http reader", L"the address is not http");
    return false;
  }
  for (wchar_t c : address) {
    if (c <= L' ' || c == 0x7F) {
      diag::Reject(L"http reader", L"the address holds character %04X, which a request cannot carry", unsigned(c));
      return false;
    }
  }
  m_address = address;
  m_session = InternetOpenW(L"OrvalonPlayer", INTERNET_OPEN_TYPE_PRECONFIG, nullptr, nullptr, 0);
  if (!m_session) return false;
  for (DWORD option : {DWORD(INTERNET_OPTION_CONNECT_TIMEOUT), DWORD(INTERNET_OPTION_RECEIVE_TIMEOUT),
                       DWORD(INTERNET_OPTION_SEND_TIMEOUT)})
    InternetSetOptionW(m_session, option, &s_timeoutMs, sizeof(s_timeoutMs));

  DWORD status = 0;
  HINTERNET request = Request(0, kBlockBytes - 1, status);
  if (!request) {
    diag::Reject(L"http reader", L"the server does not answer");
    return false;
  }
  LONGLONG first = 0, total = -1;
  // A 206 counts only if it starts at byte 0 with a known total. A 200 sends the whole file, and
  // its Content-Length is then the size.
  if (status == 206 && ParseContentRange(HeaderText(request, HTTP_QUERY_CONTENT_RANGE), first, total) && first == 0) {
    m_ranges = true;
  } else if (status == 200) {
    total = Number(HeaderText(request, HTTP_QUERY_CONTENT_LENGTH));
  } else {
    diag::Reject(L"http reader", L"the server answers with status %lu", status);
    InternetCloseHandle(request);
    return false;
  }
  if (total <= 0 || total > kMaxBytes) {
    diag::Reject(L"http reader", L"the file's length is unknown or beyond what is taken");
    InternetCloseHandle(request);
    return false;
  }
  m_size = total;
  std::vector<BYTE> block(size_t(std::min<LONGLONG>(kBlockBytes, m_size)));
  const bool read = ReadExactly(request, block.data(), DWORD(block.size()));
  InternetCloseHandle(request);
  if (!read) {
    diag::Reject(L"http reader", L"the first bytes did not come");
    return false;
  }
  // A copy apart from the cache, so that evicting block 0 leaves it in place.
  m_first = block;
  Keep(0, std::move(block));
  m_position = 0;
  return true;
}

bool CHttpRangeStream::Fetch(LONGLONG index, std::vector<BYTE>& out) {
  const LONGLONG start = index * kBlockBytes;
  if (start >= m_size) return false;
  const LONGLONG end = std::min(m_size, start + kBlockBytes) - 1;
  DWORD status = 0;
  HINTERNET request = Request(start, end, status);
  if (!request) return false;
  bool ok = false;
  LONGLONG first = -1, total = 0;
  // An answer for other bytes or with a new total, as when the file has changed on the server, is
  // refused instead of being mixed with blocks already held.
  if (m_ranges && status == 206 && ParseContentRange(HeaderText(request, HTTP_QUERY_CONTENT_RANGE), first, total) &&
      first == start && total == m_size) {
    out.resize(size_t(end - start + 1));
    ok = ReadExactly(request, out.data(), DWORD(out.size()));
  } else if (status == 200) {
    // The whole file again: read past what comes before the block.
    m_ranges = false;
    std::vector<BYTE> skipped(kBlockBytes);
    ok = true;
    for (LONGLONG left = start; ok && left > 0; left -= LONGLONG(skipped.size()))
      ok = ReadExactly(request, skipped.data(), DWORD(std::min<LONGLONG>(left, LONGLONG(skipped.size()))));
    out.resize(size_t(end - start + 1));
    ok = ok && ReadExactly(request, out.data(), DWORD(out.size()));
  } else {
    diag::Reject(L"http reader", L"bytes %lld on: status %lu", static_cast<long long>(start), status);
  }
  InternetCloseHandle(request);
  return ok;
}

// m_recent lists the cached indices, newest first, and names the same blocks as m_cache. Removing
// before pushing keeps an index from appearing twice, which would let an eviction drop a block
// used a moment ago.
void CHttpRangeStream::Keep(LONGLONG index, std::vector<BYTE>&& bytes) {
  m_cache[index] = std::move(bytes);
  m_recent.remove(index);
  m_recent.push_front(index);
  while (m_recent.size() > kCachedBlocks) {
    m_cache.erase(m_recent.back());
    m_recent.pop_back();
  }
}

// The pointer is good until a later Keep evicts the block, so Read copies from it before asking
// for another. Null when the fetch fails.
const std::vector<BYTE>* CHttpRangeStream::Block(LONGLONG index) {
  auto found = m_cache.find(index);
  if (found != m_cache.end()) {
    m_recent.remove(index);
    m_recent.push_front(index);
    return &found->second;
  }
  std::vector<BYTE> bytes;
  if (!Fetch(index, bytes)) return nullptr;
  Keep(index, std::move(bytes));
  return &m_cache[index];
}

HRESULT CHttpRangeStream::SetPointer(LONGLONG position) {
  CAutoLock lock(&m_lock);
  if (position < 0 || position > m_size) return S_FALSE;
  m_position = position;
  return S_OK;
}

// A read may span several blocks. When a fetch fails, it stops with the bytes copied so far and
// S_FALSE, the same result as at the end of the file.
HRESULT CHttpRangeStream::Read(PBYTE buffer, DWORD bytesToRead, BOOL, LPDWORD bytesRead) {
  CAutoLock lock(&m_lock);
  DWORD done = 0;
  while (done < bytesToRead && m_position < m_size) {
    const std::vector<BYTE>* block = Block(m_position / kBlockBytes);
    if (!block) break;
    const size_t at = size_t(m_position % kBlockBytes);
    if (at >= block->size()) break;
    const DWORD n = DWORD(std::min<size_t>(block->size() - at, bytesToRead - done));
    memcpy(buffer + done, block->data() + at, n);
    done += n;
    m_position += n;
  }
  if (bytesRead) *bytesRead = done;
  return done == bytesToRead ? S_OK : S_FALSE;
}

LONGLONG CHttpRangeStream::Size(LONGLONG* sizeAvailable) {
  if (sizeAvailable) *sizeAvailable = m_size;
  return m_size;
}
