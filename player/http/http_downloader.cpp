#include <http/http_downloader.h>

#include <map>

namespace {

// Shared by every downloader (the player has one); the worker thread and the window thread both use
// it, so it is kept under one lock.
struct DownloadTable {
  CCriticalSection lock;
  HWND notify = nullptr;
  LONG busy = 0;
  HANDLE done = nullptr;
  LONG pending = 0;
  std::map<CString, int> numbers;  // nodes stay put: their text is what kDownloaderFinished carries
};

// Never destroyed: the downloaders that use it can outlive the statics of this file (the main window is a
// static itself, made first and destroyed last), and a table gone before them crashed the program's exit.
DownloadTable& Table() {
  static DownloadTable* table = new DownloadTable;
  return *table;
}

const wchar_t kRequestHeaders[] =
    L"User-Agent: OrvalonPlayer/1.2.0.0\r\nCache-Control: no-cache\r\n"
    L"Content-Type: application/x-www-form-urlencoded; charset=UTF-8";

}  // namespace

CQueryItem MakeFileDownloadItem(const CString& address, const CString& folder, const CString& fileName,
                                QueryProgressFn progress, QueryCompletionFn completion) {
  CString local;
  local.Format(L"%s\\%s", folder.GetString(), fileName.GetString());
  CQueryItem item;
  item.SetUrl(address);
  item.SetLocalPath(local);
  item.SetRawParameters(L"FileName=" + fileName);
  item.SetFlags(kQueryToLocalFile);
  item.SetProgressCallback(progress);
  item.SetCompletionCallback(completion);
  item.SetRequestHeaders(kRequestHeaders);
  return item;
}

CHttpDownloader::~CHttpDownloader() {
  if (m_manager) m_manager->Stop();
  DownloadTable& t = Table();
  {
    CSingleLock lock(&t.lock, TRUE);
    if (t.done) CloseHandle(t.done);
    t.done = nullptr;
    t.pending = 0;
    t.busy = 0;
    t.notify = nullptr;
    t.numbers.clear();
  }
  m_manager.reset();
  m_initialised = false;
}

void CHttpDownloader::Init() {
  if (!m_manager) m_manager = std::make_unique<CWinInetQueryManager>();
  DownloadTable& t = Table();
  CSingleLock lock(&t.lock, TRUE);
  if (!t.done) t.done = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  m_initialised = true;
}

int CHttpDownloader::AddDownload(const CString& address, const CString& folder, const CString& fileName) {
  if (!m_initialised) Init();
  if (!m_manager) return -1;
  CQueryItem item = MakeFileDownloadItem(address, folder, fileName, OnProgress, OnCompletion);
  DownloadTable& t = Table();
  CSingleLock lock(&t.lock, TRUE);
  if (!m_manager->AddQuery(item)) return -1;
  const int number = ++t.pending;
  return t.numbers.emplace(item.GetLocalPath(), number).first->second;
}

bool CHttpDownloader::Start(HWND notify, bool wait, DWORD timeoutMs) {
  DownloadTable& t = Table();
  HANDLE done = nullptr;
  {
    CSingleLock lock(&t.lock, TRUE);
    if (!m_manager || t.busy) return false;
    t.notify = nullptr;
  }
  if (!m_manager->Start()) return false;
  {
    CSingleLock lock(&t.lock, TRUE);
    t.notify = notify;
    t.busy = 1;
    done = t.done;
  }
  if (!wait) return true;
  return done && WaitForSingleObject(done, timeoutMs) != WAIT_TIMEOUT;
}

bool CHttpDownloader::IsOwnPathText(const wchar_t* text) {
  DownloadTable& t = Table();
  CSingleLock lock(&t.lock, TRUE);
  for (const auto& entry : t.numbers)
    if (entry.first.GetString() == text) return true;
  return false;
}

bool CHttpDownloader::IsBusy() {
  DownloadTable& t = Table();
  CSingleLock lock(&t.lock, TRUE);
  return t.busy != 0;
}

int CHttpDownloader::OnProgress(CQueryItem* item, DWORD* done, DWORD* total) {
  DownloadTable& t = Table();
  CSingleLock lock(&t.lock, TRUE);
  if (!t.notify) return 0;
  // No total (an answer without its length): no percentage can be told yet.
  const DWORD percent = *total ? DWORD(unsigned(*done) * 100u / unsigned(*total)) : 0;
  const int number = t.numbers.emplace(item->GetLocalPath(), 0).first->second;
  PostMessageW(t.notify, kDownloaderProgress, WPARAM(number), LPARAM(percent));
  return 0;
}

int CHttpDownloader::OnCompletion(CQueryItem* item) {
  DownloadTable& t = Table();
  CSingleLock lock(&t.lock, TRUE);
  if (t.pending-- == 1) {
    t.busy = 0;
    if (t.done) SetEvent(t.done);
  }
  auto it = t.numbers.find(item->GetLocalPath());
  if (it == t.numbers.end() || !t.notify) return 0;
  PostMessageW(t.notify, kDownloaderFinished, WPARAM(it->first.GetString()), 0);
  return 0;
}
