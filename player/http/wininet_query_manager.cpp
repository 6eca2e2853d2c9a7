/*
 * Carries out queued HTTP requests one after another on a single worker thread through WinINet.
 * The worker polls the queue and passes an item to RunQuery, which opens session, connection and
 * request, sends, follows redirections and stores the body as text in the item or in a local file.
 * The three handles live in the item and are closed before a further pass opens new ones.
 * Completion and progress callbacks run on the worker thread. Cookies come from a jar that the
 * manager's requests share, unless an item asks for the system's cookies.
 */
#include <http/wininet_query_manager.h>

#include <app/core/text_helpers.h>

#include <objbase.h>

#include <vector>

namespace {

// Owns one file handle, with INVALID_HANDLE_VALUE meaning none. Copying is deleted because two
// owners would close the same handle twice.
class FileHandle {
 public:
  explicit FileHandle(HANDLE h = INVALID_HANDLE_VALUE) : m_h(h) {}
  ~FileHandle() { Close(); }
  FileHandle(const FileHandle&) = delete;
  FileHandle& operator=(const FileHandle&) = delete;
  // The old handle is closed first, so the handle passed in must not be the one already held.
  void Reset(HANDLE h) {
    Close();
    m_h = h;
  }
  // May be called repeatedly: the member goes back to INVALID_HANDLE_VALUE, and the destructor
  // then has nothing left to close.
  void Close() {
    if (m_h != INVALID_HANDLE_VALUE) CloseHandle(m_h);
    m_h = INVALID_HANDLE_VALUE;
  }
  bool IsOpen() const { return m_h != INVALID_HANDLE_VALUE; }
  HANDLE Get() const { return m_h; }

 private:
  HANDLE m_h;
};

// OPEN_EXISTING keeps the probe from creating the file. It fails for a missing or read-only file
// and for one that another handle holds without sharing writes.
bool CanOpenForWriting(const CString& path) {
  HANDLE h = CreateFileW(path, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  CloseHandle(h);
  return true;
}

// A file that cannot be opened for writing is left in place, and the caller is not told.
void DeleteLocalFile(const CString& path) {
  if (CanOpenForWriting(path)) DeleteFileW(path);
}

CString QueryInfoText(HINTERNET request, DWORD info, DWORD* index = nullptr) {
  wchar_t buffer[4096] = {};
  // One character is held back from the zeroed buffer so that the text stays terminated. A value
  // that does not fit gives an empty string, just as an absent header does.
  DWORD bytes = sizeof(buffer) - sizeof(wchar_t);
  if (!HttpQueryInfoW(request, info, buffer, &bytes, index)) return CString();
  return buffer;
}

// Other 3xx codes, such as 304, are not followed and fail later at the check for 200.
bool IsRedirection(const CString& status) {
  return status == L"301" || status == L"302" || status == L"303" || status == L"307" || status == L"308";
}

// The outcome of the cache lookup of a request.
enum class CacheAnswer { NotCached, Done };

// Done ends the request as a success. On the first pass a missing entry means a download is
// needed; on the second it means the cache kept nothing, and the item stays with the file it
// downloaded.
CacheAnswer LookUpCache(CQueryItem* item, const CString& address, bool second) {
  DWORD size = 0;
  // Called without a buffer, this fails but writes the needed size; the size stays 0 when there is
  // no entry.
  GetUrlCacheEntryInfoW(address, nullptr, &size);
  if (size == 0 || size > 64 * 1024) return second ? CacheAnswer::Done : CacheAnswer::NotCached;
  std::vector<BYTE> buffer(size);
  auto* entry = reinterpret_cast<INTERNET_CACHE_ENTRY_INFOW*>(buffer.data());
  if (!GetUrlCacheEntryInfoW(address, entry, &size) || !entry->lpszLocalFileName || !*entry->lpszLocalFileName)
    return second ? CacheAnswer::Done : CacheAnswer::NotCached;
  // This has to come before SetLocalPath below, which points the item at the cached file: in the
  // other order the cache's own file would be deleted.
  if (second && (item->GetFlags() & kQueryDeleteLocalFile)) DeleteLocalFile(item->GetLocalPath());
  const CString cached = entry->lpszLocalFileName;
  HANDLE file = CreateFileW(cached, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return CacheAnswer::Done;
  DWORD length = GetFileSize(file, nullptr);
  CloseHandle(file);
  // The length feeds nothing but the progress call, where done and total are equal, so the report
  // reads as complete with the substitute too.
  if (length == INVALID_FILE_SIZE) length = 100;
  if (QueryProgressFn progress = item->GetProgressCallback()) {
    DWORD done = length, total = length;
    progress(item, &done, &total);
  }
  item->SetLocalPath(cached);
  return CacheAnswer::Done;
}

// Returns false on failure. A cancelled upload returns true with `cancelled` set, so the caller
// has to look at both.
bool SendBody(CQueryItem* item, CWinInetQueryManager* manager, bool& cancelled) {
  FileHandle upload;
  std::vector<BYTE> form;
  DWORD total = 0;
  if (item->GetFlags() & kQueryUploadFile) {
    upload.Reset(CreateFileW(item->GetUploadPath(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
    if (!upload.IsOpen()) return false;
    total = GetFileSize(upload.Get(), nullptr);
    if (total == INVALID_FILE_SIZE) return false;
  } else {
    form = item->BuildFormBody(item->GetFlags() & kQueryFormUtf8);
    total = DWORD(form.size());
  }
  INTERNET_BUFFERSW buffers{};
  buffers.dwStructSize = sizeof(buffers);
  // The whole size is announced before the first byte goes out, since WinINet takes the request's
  // Content-Length from it.
  buffers.dwBufferTotal = total;
  if (!HttpSendRequestExW(item->request, &buffers, nullptr, HSR_INITIATE, 0)) return false;
  std::vector<BYTE> block(8192);
  DWORD sent = 0;
  for (;;) {
    if (IsQueryCancelled(item, manager)) {
      cancelled = true;
      return true;
    }
    DWORD read = 0;
    if (upload.IsOpen()) {
      if (!ReadFile(upload.Get(), block.data(), DWORD(block.size()), &read, nullptr)) read = 0;
    } else {
      // `sent` does not pass the form's size, so the subtraction cannot wrap. A form of 10000
      // bytes goes as 8192, then 1808, and the next round gets 0 and ends the loop.
      read = DWORD(std::min<size_t>(block.size(), form.size() - sent));
      if (read) memcpy(block.data(), form.data() + sent, read);
    }
    if (read == 0) break;
    for (DWORD offset = 0; offset < read;) {
      const DWORD piece = std::min<DWORD>(4096, read - offset);
      DWORD written = 0;
      // WinINet may accept fewer bytes than offered, so the offset moves by what was written. A
      // write of zero bytes counts as a failure, as it would otherwise repeat for ever.
      if (!InternetWriteFile(item->request, block.data() + offset, piece, &written) || written == 0) return false;
      offset += written;
      sent += written;
      // The callback gets the addresses of the live counters and must not change them: `sent` is
      // also the read position in the form.
      if (QueryProgressFn progress = item->GetUploadProgressCallback()) progress(item, &sent, &total);
    }
  }
  // The request has to be ended this way before the status and headers of the reply can be
  // queried.
  return HttpEndRequestW(item->request, nullptr, 0, 0) != FALSE;
}

// Reads the Set-Cookie headers one at a time. WinINet moves the index on after a header it
// returns, and the count of headers taken bounds the loop.
void StoreCookies(CQueryItem* item, CMemoryCookie* jar, const CString& host) {
  for (DWORD index = 0, taken = 0; taken < DWORD(CWinInetQueryManager::kMaxSetCookieHeaders); ++taken) {
    std::vector<wchar_t> buffer(256);
    DWORD bytes = DWORD(buffer.size() * sizeof(wchar_t)) - sizeof(wchar_t);
    DWORD asked = index;
    if (!HttpQueryInfoW(item->request, HTTP_QUERY_SET_COOKIE, buffer.data(), &bytes, &asked)) {
      // A header longer than 255 characters lands here with its needed size in `bytes`. It is read
      // again into a larger buffer unless it exceeds the limit, which ends the whole walk.
      if (GetLastError() != ERROR_INSUFFICIENT_BUFFER || bytes == 0 || bytes > CWinInetQueryManager::kMaxHeaderBytes)
        return;
      buffer.assign(bytes / sizeof(wchar_t) + 1, 0);
      // The retry must ask for the same header, so the index is put back to where the first
      // attempt started.
      asked = index;
      if (!HttpQueryInfoW(item->request, HTTP_QUERY_SET_COOKIE, buffer.data(), &bytes, &asked)) return;
    }
    jar->AddRawCookie(buffer.data(), host);
    if (asked == index) return;  // no further header
    index = asked;
  }
}

}  // namespace

// An empty result means the redirection must not be followed. The location is combined with the
// answered address before the scheme is checked, so a relative one is judged by the scheme it
// inherits.
CString RedirectionTarget(const CString& from, const CString& location) {
  if (location.IsEmpty()) return CString();
  wchar_t combined[INTERNET_MAX_URL_LENGTH + 1] = {};
  DWORD length = INTERNET_MAX_URL_LENGTH;
  if (!InternetCombineUrlW(from, location, combined, &length, ICU_NO_ENCODE)) return CString();
  // The lowered copies serve the scheme checks alone; the returned address keeps its case, because
  // paths may depend on it.
  CString target = combined, lower = combined, lowerFrom = from;
  lower.MakeLower();
  lowerFrom.MakeLower();
  const bool https = lower.Find(L"https://") == 0;
  if (!https && lower.Find(L"http://") != 0) return CString();
  if (lowerFrom.Find(L"https://") == 0 && !https) return CString();
  return target;
}

// Spaces and control characters are refused because they would break up the request line or start
// a new header. Characters above 0x7F pass.
bool IsRequestableAddress(const CString& address) {
  if (address.IsEmpty()) return false;
  for (int i = 0; i < address.GetLength(); ++i)
    if (address[i] <= L' ' || address[i] == 0x7F) return false;
  return true;
}

CWinInetQueryManager::CWinInetQueryManager() : m_cookies(std::make_unique<CMemoryCookie>()) {}

// The worker uses this class's cookie jar, so it has to end here, before the members are destroyed
// and the base destructor runs.
CWinInetQueryManager::~CWinInetQueryManager() {
  if (!IsStopping() || m_thread) Stop();
}

bool CWinInetQueryManager::Start() {
  CQueryManager::Start();
  if (m_thread) return true;  // one worker a queue
  // Created suspended so that m_thread is stored before the worker runs its first instruction.
  m_thread = CreateThread(nullptr, 0, WorkerThread, this, CREATE_SUSPENDED, nullptr);
  if (!m_thread) return false;
  ResumeThread(m_thread);
  return true;
}

// Must not be called from a callback: callbacks run on the worker, which would then wait for its
// own end without a time limit.
void CWinInetQueryManager::Stop() {
  CQueryManager::Stop();
  if (m_thread) {
    WaitForSingleObject(m_thread, INFINITE);
    CloseHandle(m_thread);
    m_thread = nullptr;
  }
}

DWORD WINAPI CWinInetQueryManager::WorkerThread(LPVOID parameter) {
  auto* manager = static_cast<CWinInetQueryManager*>(parameter);
  const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  while (!manager->IsStopping()) {
    bool found = false;
    // The item is used in place through this reference, and it is not touched unless `found` is
    // true.
    CQueryItem& item = manager->TakeNext(found);
    if (!found) {
      Sleep(1);
      continue;
    }
    // An item cancelled while still queued is closed off here, without a request or a completion
    // call.
    if (item.GetState() == kQueryCancelRequested) {
      item.SetState(kQueryCancelled);
    } else {
      item.SetState(kQueryRunning);
      // RunQuery returns true for a cancelled item as well; a failed one keeps the state
      // kQueryRunning.
      if (RunQuery(&item, manager)) item.SetState(kQueryFinished);
    }
  }
  // CoUninitialize must match a successful initialisation, and S_FALSE counts as one.
  if (SUCCEEDED(com)) CoUninitialize();
  return 0;
}

// Failures leave the loop by `break`, so they share the cleanup and the completion call below it.
// `ok` turns true at just two places: a finished download and a cache lookup that answers Done.
bool CWinInetQueryManager::RunQuery(CQueryItem* item, CWinInetQueryManager* manager) {
  bool cancelled = false, ok = false;
  FileHandle local;
  const DWORD flags = item->GetFlags();
  const QueryCompletionFn completion = item->GetCompletionCallback();
  const QueryProgressFn progress = item->GetProgressCallback();
  // Once a cancel has been seen it sticks, and later calls no longer ask the manager.
  auto stopped = [&] { return cancelled = cancelled || IsQueryCancelled(item, manager); };

  CString address = item->GetUrl();
  // Parameters go into the address of a GET, as /x with a=1 becomes /x?a=1; a POST sends them in
  // its body. The finished address is also the key for the cache lookup.
  if (!(flags & kQueryPost)) {
    const CString parameters = item->BuildParameterText();
    if (!parameters.IsEmpty()) address += L"?" + parameters;
  }
  const CString agent = item->GetRequestHeaders().Get(L"User-Agent");
  const bool cached = (flags & kQueryUseCache) && (flags & kQueryToLocalFile);
  bool second = false;
  int redirections = 0;

  // One pass, or two with the cache: the second lookup finds what the first download stored.
  for (;;) {
    if (stopped()) break;
    if (cached && LookUpCache(item, address, second) == CacheAnswer::Done) {
      ok = true;
      break;
    }
    // Stands inside the loop so that the target of a redirection is checked as well.
    if (!IsRequestableAddress(address)) break;
    if (stopped()) break;
    item->session = InternetOpenW(agent, INTERNET_OPEN_TYPE_PRECONFIG, nullptr, nullptr, 0);
    if (!item->session) break;

    URL_COMPONENTSW parts{};
    wchar_t server[INTERNET_MAX_HOST_NAME_LENGTH + 1] = {};
    wchar_t object[INTERNET_MAX_URL_LENGTH + 1] = {};
    parts.dwStructSize = sizeof(parts);
    parts.lpszHostName = server;
    parts.dwHostNameLength = INTERNET_MAX_HOST_NAME_LENGTH;
    parts.lpszUrlPath = object;
    parts.dwUrlPathLength = INTERNET_MAX_URL_LENGTH;
    // A non-zero length with a null pointer makes WinINet return a pointer into `full` for the
    // part from the question mark on, so `full` must outlive its use below.
    parts.dwExtraInfoLength = 1;
    CString full = address;
    if (full.Find(L"://") < 0) full = L"http://" + full;
    if (!InternetCrackUrlW(full, 0, 0, &parts)) break;
    CString path = object;
    if (parts.lpszExtraInfo && parts.dwExtraInfoLength) path += CString(parts.lpszExtraInfo, int(parts.dwExtraInfoLength));
    if (stopped()) break;
    item->connection = InternetConnectW(item->session, server, parts.nPort, nullptr, nullptr, INTERNET_SERVICE_HTTP, 0,
                                        DWORD_PTR(item));
    if (!item->connection) break;
    if (stopped()) break;

    // Redirections are followed here, not by WinINet: it follows a loop for ever and takes https down to http.
    DWORD requestFlags = INTERNET_FLAG_RELOAD | INTERNET_FLAG_NO_AUTO_REDIRECT;
    // With the cache in use these flags stay off, so that WinINet stores the reply where the
    // second lookup can find it.
    if (!(flags & kQueryUseCache)) requestFlags |= INTERNET_FLAG_NO_CACHE_WRITE | INTERNET_FLAG_PRAGMA_NOCACHE;
    // Keeps WinINet from sending or storing cookies of its own beside those of the jar.
    if (!(flags & kQuerySystemCookies)) requestFlags |= INTERNET_FLAG_NO_COOKIES;
    if (parts.nScheme == INTERNET_SCHEME_HTTPS) requestFlags |= INTERNET_FLAG_SECURE;
    item->request = HttpOpenRequestW(item->connection, (flags & kQueryPost) ? L"POST" : L"GET", path, L"HTTP/1.0",
                                     nullptr, nullptr, requestFlags, DWORD_PTR(item));
    if (!item->request) break;
    if (stopped()) break;

    CString headers = item->GetRequestHeaders().GetRawText();
    if (!(flags & kQuerySystemCookies)) {
      const CString cookie = manager->GetCookieJar()->GetCookieHeader(server, L"/");
      // The jar returns a complete header line, so a line break is needed just when other headers
      // stand before it.
      if (!cookie.IsEmpty()) headers += (headers.IsEmpty() ? L"" : L"\r\n") + cookie;
    }
    if (!headers.IsEmpty() && !HttpAddRequestHeadersW(item->request, headers, DWORD(-1), HTTP_ADDREQ_FLAG_ADD)) break;
    if (stopped()) break;

    if (flags & kQueryPost) {
      if (!SendBody(item, manager, cancelled)) break;
      if (cancelled) break;
    } else if (!HttpSendRequestW(item->request, nullptr, 0, nullptr, 0)) {
      break;
    }
    if (stopped()) break;

    const CString status = QueryInfoText(item->request, HTTP_QUERY_STATUS_CODE);
    if (IsRedirection(status) && !(flags & kQueryPost)) {
      const CString target = RedirectionTarget(full, QueryInfoText(item->request, HTTP_QUERY_LOCATION));
      // The count is not reset between passes; a chain longer than the limit fails.
      if (target.IsEmpty() || ++redirections > CWinInetQueryManager::kMaxRedirections) break;
      for (HINTERNET* handle : {&item->request, &item->connection, &item->session}) {
        InternetCloseHandle(*handle);
        *handle = nullptr;
      }
      // The new address stays in force, so the second cache lookup asks for the place that finally
      // answered with 200.
      address = target;
      continue;
    }
    if (status != L"200") break;
    const bool utf8 = QueryInfoText(item->request, HTTP_QUERY_CONTENT_TYPE).Find(L"charset=UTF-8") >= 0;
    if (!(flags & kQuerySystemCookies)) StoreCookies(item, manager->GetCookieJar(), server);
    if (stopped()) break;

    const CString lengthText = QueryInfoText(item->request, HTTP_QUERY_CONTENT_LENGTH);
    const bool declared = !lengthText.IsEmpty();
    // The 8192 is a placeholder for the first progress report when no length is declared; it takes
    // no part in the length checks.
    const DWORD declaredLength = declared ? DWORD(wcstoul(lengthText, nullptr, 10)) : 8192;
    // A declared length of 0 is a failure, and so is a length text that does not start with a
    // number, since wcstoul then gives 0.
    if (declaredLength == 0) break;
    DWORD total = declared ? declaredLength : 0;
    DWORD received = 0;
    if (progress) {
      item->SetBodyText(CString());
      // A copy is passed because the callback could write through the pointer, and declaredLength
      // still decides where the body must end.
      DWORD first = declaredLength;
      progress(item, &received, &first);
    }
    if (flags & kQueryToLocalFile) {
      const CString& target = item->GetLocalPath();
      const int slash = target.ReverseFind(L'\\');
      // The path needs a folder part: a bare name gives -1 and "\file" gives 0, and both are
      // refused.
      if (slash <= 0 || !CreateFolderPath(target.Left(slash))) break;
      // CREATE_ALWAYS empties an existing file, which is why the status and length are checked
      // first.
      local.Reset(CreateFileW(target, GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                              nullptr));
      if (!local.IsOpen()) break;
    }

    bool failed = false;
    BYTE block[4096];
    for (;;) {
      if (stopped()) break;
      DWORD read = 0;
      if (!InternetReadFile(item->request, block, sizeof(block), &read)) {
        failed = true;
        break;
      }
      if (read == 0) break;
      // A body never runs past the length it declared, and one kept as text stays bounded.
      if ((declared && received + read > declaredLength) ||
          (!(flags & kQueryToLocalFile) && received + read > kMaxBodyTextBytes)) {
        failed = true;
        break;
      }
      if (flags & kQueryToLocalFile) {
        DWORD written = 0;
        if (!WriteFile(local.Get(), block, read, &written, nullptr) || written != read) {
          failed = true;
          break;
        }
      } else if (!item->AppendBody(block, read, utf8)) {
        failed = true;
        break;
      }
      received += read;
      if (progress) progress(item, &received, &total);
    }
    if (failed || cancelled) break;
    // A reply cut before its declared end is a failed download, not a short file.
    if (declared && received != declaredLength) break;
    // The file has to be closed before the deletion below or in the second lookup: this handle
    // does not share writing, so the probe in DeleteLocalFile would fail.
    local.Close();
    if (cached && !second) {
      // With this set, LookUpCache answers Done on all its paths, so the next pass cannot download
      // again.
      second = true;
      InternetCloseHandle(item->request);
      InternetCloseHandle(item->connection);
      InternetCloseHandle(item->session);
      item->request = item->connection = item->session = nullptr;
      continue;
    }
    if (flags & kQueryDeleteLocalFile) DeleteLocalFile(item->GetLocalPath());
    ok = true;
    break;
  }

  // Failed and cancelled requests arrive with the file still open; closing it here lets the
  // completion callback work with it.
  local.Close();
  if (completion) {
    item->SetResult(ok && !cancelled ? 1 : 0);
    // Asked once more, so that a cancel arriving after the last check still keeps the completion
    // from being called.
    if (!IsQueryCancelled(item, manager)) completion(item);
  }
  // The handles are closed after the completion call, and those a failed pass did not reach are
  // null and skipped.
  for (HINTERNET* handle : {&item->request, &item->connection, &item->session}) {
    if (*handle) InternetCloseHandle(*handle);
    *handle = nullptr;
  }
  return ok || cancelled;
}
