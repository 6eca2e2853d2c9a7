/*
 * Queues downloads on a query manager and turns its callbacks into window messages that carry a
 * download number. The callbacks are static and get just the item, so the window, the counts and
 * the numbers by local path live in one locked process-wide table. AddDownload fills it before
 * Start names the window to notify; Stop and the destructor take that window away again.
 */
#include <updater/http_downloader.h>
#include <http/http_downloader.h>

#include <updater/updater_messages.h>

#include <map>

namespace upgrader {
namespace {

// Shared by every downloader of the process; the worker thread and the window thread both use it.
struct DownloadTable {
  CCriticalSection lock;
  HWND notify = nullptr;
  LONG busy = 0;
  LONG pending = 0;
  std::map<CString, int> numbers;
};

DownloadTable& Table() {
  static DownloadTable table;
  return table;
}

// A path that was never numbered gets 0, while AddDownload counts from 1 on a fresh table.
int NumberOf(DownloadTable& t, const CString& path) {
  return t.numbers.emplace(path, 0).first->second;
}

QueryManagerFactory& Factory() {
  static QueryManagerFactory factory;
  return factory;
}

}  // namespace

void SetQueryManagerFactory(QueryManagerFactory factory) {
  Factory() = std::move(factory);
}

CHttpDownloader::~CHttpDownloader() {
  Stop();
  DownloadTable& t = Table();
  {
    CSingleLock lock(&t.lock, TRUE);
    t.pending = 0;
    t.busy = 0;
    t.notify = nullptr;
    t.numbers.clear();
  }
  m_manager.reset();
  m_initialised = false;
}

void CHttpDownloader::Init() {
  if (!m_manager) m_manager = Factory() ? Factory()() : std::make_unique<CWinInetQueryManager>();
  m_initialised = true;
}

int CHttpDownloader::AddDownload(const CString& address, const CString& folder, const CString& fileName) {
  if (!m_initialised) Init();
  if (!m_manager) return -1;
  CQueryItem item = MakeFileDownloadItem(address, folder, fileName, OnProgress, OnCompletion);
  DownloadTable& t = Table();
  CSingleLock lock(&t.lock, TRUE);
  // Queued under the lock, so a callback on the worker thread cannot look for the number before it
  // is stored. Three downloads queued in a row on a fresh table get 1, 2 and 3; a path queued
  // twice keeps its first number.
  if (!m_manager->AddQuery(item)) return -1;
  const int number = ++t.pending;
  return t.numbers.emplace(item.GetLocalPath(), number).first->second;
}

bool CHttpDownloader::Start(HWND notify) {
  DownloadTable& t = Table();
  {
    CSingleLock lock(&t.lock, TRUE);
    if (!m_manager || t.busy) return false;
    t.notify = nullptr;
  }
  if (!m_manager->Start()) return false;
  CSingleLock lock(&t.lock, TRUE);
  t.notify = notify;
  t.busy = 1;
  return true;
}

void CHttpDownloader::Stop() {
  // Called without the lock: it waits for the worker, whose callbacks need that lock to finish.
  if (m_manager) m_manager->Stop();
  DownloadTable& t = Table();
  CSingleLock lock(&t.lock, TRUE);
  t.notify = nullptr;
}

int CHttpDownloader::OnProgress(CQueryItem* item, DWORD* done, DWORD* total) {
  DownloadTable& t = Table();
  CSingleLock lock(&t.lock, TRUE);
  if (!t.notify) return 0;
  // No total (an answer without its length): no percentage can be told yet.
  const DWORD percent = *total ? DWORD(unsigned(*done) * 100u / unsigned(*total)) : 0;
  PostMessageW(t.notify, kDownloadProgress, WPARAM(NumberOf(t, item->GetLocalPath())), LPARAM(percent));
  return 0;
}

int CHttpDownloader::OnCompletion(CQueryItem* item) {
  DownloadTable& t = Table();
  CSingleLock lock(&t.lock, TRUE);
  // With two pending, the first completion leaves 1 and the second clears busy, after which Start
  // is accepted again.
  if (t.pending-- == 1) t.busy = 0;
  if (!t.notify) return 0;
  const UINT message = item->GetResult() == 1 ? kDownloadSucceeded : kDownloadFailed;
  PostMessageW(t.notify, message, WPARAM(NumberOf(t, item->GetLocalPath())), 0);
  return 0;
}

}  // namespace upgrader
