// The updater's downloader: the player's one with its completion told apart, success (kDownloadSucceeded)
// or failure (kDownloadFailed), both carrying the download number; the main dialog starts its manager
// itself.
#pragma once

#include <http/wininet_query_manager.h>

#include <functional>
#include <memory>

namespace upgrader {

// Makes the query manager of each new downloader: WinINet's, unless a test puts its own transport in.
using QueryManagerFactory = std::function<std::unique_ptr<CQueryManager>()>;
// An empty factory puts WinINet's back.
void SetQueryManagerFactory(QueryManagerFactory factory);

class CHttpDownloader {
 public:
  CHttpDownloader() = default;
  CHttpDownloader(const CHttpDownloader&) = delete;
  CHttpDownloader& operator=(const CHttpDownloader&) = delete;
  virtual ~CHttpDownloader();

  void Init();
  // The download's number, or -1 when it cannot be queued.
  int AddDownload(const CString& address, const CString& folder, const CString& fileName);
  // Starts the manager without waiting; false when there is none, it is busy or it cannot start.
  bool Start(HWND notify);
  // Cancels what is queued and waits for the worker.
  void Stop();

 private:
  static int OnProgress(CQueryItem* item, DWORD* done, DWORD* total);
  static int OnCompletion(CQueryItem* item);

  bool m_initialised = false;
  std::unique_ptr<CQueryManager> m_manager;
};

}  // namespace upgrader
