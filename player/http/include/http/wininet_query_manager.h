// The query manager with one worker thread that performs the queued requests one at a time over
// WinINet, with one cookie jar shared by all its requests. Every request ends with the item's result
// and its completion callback, on the worker thread; no error reaches the caller otherwise.
#pragma once

#include <http/memory_cookie.h>
#include <http/query_manager.h>

#include <memory>

class CWinInetQueryManager : public CQueryManager {
 public:
  CWinInetQueryManager();
  ~CWinInetQueryManager() override;

  bool Start() override;
  void Stop() override;
  CMemoryCookie* GetCookieJar() { return m_cookies.get(); }

  // Performs one request; true when it ended (done or cancelled), false when it failed.
  static bool RunQuery(CQueryItem* item, CWinInetQueryManager* manager);

  // Limits on what a server can make us hold.
  static constexpr DWORD kMaxBodyTextBytes = 16 * 1024 * 1024;
  static constexpr int kMaxSetCookieHeaders = 64;
  static constexpr DWORD kMaxHeaderBytes = 8192;
  // Redirections followed for one request; a request redirected further fails.
  static constexpr int kMaxRedirections = 8;

 private:
  static DWORD WINAPI WorkerThread(LPVOID manager);

  HANDLE m_thread = nullptr;
  std::unique_ptr<CMemoryCookie> m_cookies;
};

// An address fit to request: no control characters or blanks (they would end up in the request line).
bool IsRequestableAddress(const CString& address);
// Where a redirection leads, resolved against the address it answered; empty when it leads nowhere this
// client goes: another scheme than http and https, or from https down to plain http.
CString RedirectionTarget(const CString& from, const CString& location);
