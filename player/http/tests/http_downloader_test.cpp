// The player's downloader: files fetched on the worker, progress and the end posted to a window.
#include <winsock2.h>

#include <afx.h>

#include <gtest/gtest.h>

#include <http/http_downloader.h>

#include <vector>

#include "loopback_http_server.h"

namespace {

// One message as the window got it. For an end message wp carries a pointer to the download's path
// text.
struct Posted {
  UINT message;
  WPARAM wp;
  LPARAM lp;
};

// Pumps the window's messages until `finished` end messages arrived or the time is up.
std::vector<Posted> Collect(HWND window, int finished, DWORD timeoutMs = 10000) {
  // Messages are kept in the order they arrived, progress and ends together, so a caller has to
  // filter by message.
  std::vector<Posted> seen;
  const DWORD start = GetTickCount();
  int ends = 0;
  // The unsigned difference stays right even when the tick count wraps past zero during the wait.
  while (ends < finished && GetTickCount() - start < timeoutMs) {
    MSG msg;
    // Drains all that is waiting before the count is checked again, so the result can hold more
    // ends than were asked for.
    while (PeekMessageW(&msg, window, 0, 0, PM_REMOVE)) {
      if (msg.message == kDownloaderProgress || msg.message == kDownloaderFinished) {
        seen.push_back({msg.message, msg.wParam, msg.lParam});
        // The comparison adds 1 for an end message and 0 for progress.
        ends += msg.message == kDownloaderFinished;
      }
    }
    // Gives the worker time to run instead of spinning on an empty message queue.
    Sleep(5);
  }
  return seen;
}

// GetTempPathW ends its path with a backslash, so the folder name is appended directly. A folder
// left from an earlier run makes CreateDirectoryW fail, which does no harm here.
CString TempFolder() {
  wchar_t folder[MAX_PATH];
  GetTempPathW(MAX_PATH, folder);
  CString path = CString(folder) + L"orvalon_downloads";
  CreateDirectoryW(path, nullptr);
  return path;
}

}  // namespace

// Runs a batch of one good and one missing file, then adds a third download to the same worker.
// The numbers returned count what is pending: 1, then 2, and 1 again once the batch is over.
TEST(HttpDownloader, DownloadsAreNumberedAndEndWithTheirPath) {
  // The reply depends on the FileName the client asks for, so one server plays both the success
  // and the 404.
  LoopbackHttpServer server([](const std::string& request) {
    const bool missing = request.find("FileName=missing") != std::string::npos;
    return missing ? std::string("HTTP/1.0 404 Not Found\r\nContent-Length: 0\r\n\r\n")
                   : std::string("HTTP/1.0 200 OK\r\nContent-Length: 6\r\n\r\nserial");
  });
  // A message-only window: it is never shown, but it can receive the posted messages that Collect
  // pumps.
  HWND window = CreateWindowExW(0, L"STATIC", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
  ASSERT_NE(window, nullptr);
  const CString folder = TempFolder();
  {
    CHttpDownloader downloader;
    EXPECT_EQ(downloader.AddDownload(server.Address("/get.php?old=query"), folder, L"upgrade.ini"), 1);
    EXPECT_EQ(downloader.AddDownload(server.Address("/get.php"), folder, L"missing"), 2);
    // Does not wait for the batch, so the next Start meets it still running and is turned down.
    ASSERT_TRUE(downloader.Start(window, false, 30000));
    EXPECT_FALSE(downloader.Start(window, false, 30000)) << "busy";
    std::vector<Posted> seen = Collect(window, 2);
    int ends = 0;
    for (const Posted& p : seen) {
      if (p.message != kDownloaderFinished) continue;
      ++ends;
      // The pointer arrives as a bare number in a message, so the downloader can tell its own path
      // texts from others. The literal further down is one it never handed out.
      EXPECT_TRUE(CHttpDownloader::IsOwnPathText(reinterpret_cast<const wchar_t*>(p.wp)));
    }
    EXPECT_EQ(ends, 2) << "a failed download ends too";
    EXPECT_FALSE(CHttpDownloader::IsOwnPathText(L"C:\\forged"));
    EXPECT_FALSE(CHttpDownloader::IsBusy());

    // The address's own query gives way to the file name.
    bool asked = false;
    // rfind with position 0 matches only at the start, so this compares the request line itself:
    // old=query must be gone and the version must be 1.0.
    for (const std::string& r : server.Requests())
      asked |= r.rfind("GET /get.php?FileName=upgrade.ini HTTP/1.0\r\n", 0) == 0;
    EXPECT_TRUE(asked);
    HANDLE file = CreateFileW(folder + L"\\upgrade.ini", GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    // Zero-filled and larger than the 6 bytes served, so the text stays terminated for the string
    // comparison.
    char text[16] = {};
    DWORD read = 0;
    ReadFile(file, text, sizeof(text), &read, nullptr);
    CloseHandle(file);
    EXPECT_STREQ(text, "serial");

    // After the batch the worker goes on: a later download runs at once, numbered by what is pending.
    EXPECT_EQ(downloader.AddDownload(server.Address("/get.php"), folder, L"again.ini"), 1);
    // Start is not called a second time; this end message shows that the running worker picked the
    // new download up.
    EXPECT_EQ(Collect(window, 1).back().message, UINT(kDownloaderFinished));
  }
  DestroyWindow(window);
  DeleteFileW(folder + L"\\upgrade.ini");
  DeleteFileW(folder + L"\\again.ini");
}

TEST(HttpDownloader, AWaitingStartTimesOutWhileDownloadsArePending) {
  // Manual reset, so once set it stays set and lets through any request that comes later.
  HANDLE release = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  LoopbackHttpServer server([release](const std::string&) {
    // Holds the reply back, which keeps the download pending while Start is tried. The limit of 10
    // seconds keeps the server thread from hanging if the event is never set.
    WaitForSingleObject(release, 10000);
    return std::string("HTTP/1.0 200 OK\r\nContent-Length: 1\r\n\r\nx");
  });
  const CString folder = TempFolder();
  {
    CHttpDownloader downloader;
    ASSERT_EQ(downloader.AddDownload(server.Address("/slow"), folder, L"slow.bin"), 1);
    // With a time limit of 0 the waiting Start gives up at once, as the download cannot have ended
    // yet.
    EXPECT_FALSE(downloader.Start(nullptr, true, 0));
    // Set before the downloader goes out of scope, so its destructor does not meet a reply that is
    // still held back.
    SetEvent(release);
  }
  CloseHandle(release);
  DeleteFileW(folder + L"\\slow.bin");
}
