// The player's HTTP client: fetches an address into a folder under a file name on the query manager's
// worker and tells one window how it goes by posted messages, so the window thread never waits on the
// network.
#pragma once

#include <http/wininet_query_manager.h>

#include <memory>

// DownloaderMessage: posted to the notify window.
enum DownloaderMessage : UINT {
  kDownloaderProgress = WM_USER + 10001,  // wParam download number, lParam percent
  kDownloaderFinished = WM_USER + 10008,  // wParam the local path text held by the downloader, lParam 0
};

// The request both downloaders make to fetch an address into folder\fileName: the file name as the only
// parameter, the body to the local file, cookies through the manager's jar, the player's agent.
CQueryItem MakeFileDownloadItem(const CString& address, const CString& folder, const CString& fileName,
                                QueryProgressFn progress, QueryCompletionFn completion);

class CHttpDownloader {
 public:
  CHttpDownloader() = default;
  CHttpDownloader(const CHttpDownloader&) = delete;
  CHttpDownloader& operator=(const CHttpDownloader&) = delete;
  virtual ~CHttpDownloader();

  void Init();
  // The download's number, or -1 when it cannot be queued.
  int AddDownload(const CString& address, const CString& folder, const CString& fileName);
  bool Start(HWND notify, bool wait, DWORD timeoutMs);

  // The receiver of kDownloaderFinished takes its wParam only when this says the downloader handed it
  // out: a posted message can come from any process.
  static bool IsOwnPathText(const wchar_t* text);
  static bool IsBusy();
  CWinInetQueryManager* GetManager() { return m_manager.get(); }

 private:
  static int OnProgress(CQueryItem* item, DWORD* done, DWORD* total);
  static int OnCompletion(CQueryItem* item);

  bool m_initialised = false;
  std::unique_ptr<CWinInetQueryManager> m_manager;
};
