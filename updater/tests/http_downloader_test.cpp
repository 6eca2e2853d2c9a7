/*
 * Runs the downloader without a network and checks the messages it posts to its window. A factory
 * hands it a scripted transport, which stores the queued items and finishes them on demand through
 * the callbacks each item carries. The test then empties the window's message queue and compares
 * it with the expected order of progress and result messages.
 */
#include <afx_gtest.h>
#include <gtest/gtest.h>
#include <updater/http_downloader.h>
#include <updater/updater_messages.h>

#include <vector>

namespace {

// A transport that ends every queued download when the test says, with the results it is given.
class ScriptedQueryManager : public CQueryManager {
 public:
  explicit ScriptedQueryManager(std::vector<LONG> results) : m_results(std::move(results)) {}
  bool AddQuery(CQueryItem& item) override {
    // The item is stored by value, and Finish passes the address of this stored copy to the
    // callbacks.
    m_items.push_back(item);
    return true;
  }
  bool Start() override { return true; }
  void Finish() {
    for (size_t i = 0; i < m_items.size(); ++i) {
      CQueryItem& item = m_items[i];
      DWORD done = 50, total = 100;
      item.GetProgressCallback()(&item, &done, &total);
      done = 7, total = 0;  // no length announced: no division
      item.GetProgressCallback()(&item, &done, &total);
      // Results go by queue position and a missing one counts as 0, so {1, 0, 1} makes the second
      // download fail.
      item.SetResult(i < m_results.size() ? m_results[i] : 0);
      item.GetCompletionCallback()(&item);
    }
  }
  void Stop() override {}

 private:
  std::vector<LONG> m_results;
  std::vector<CQueryItem> m_items;
};

struct Posted {
  UINT message;
  WPARAM number;
  LPARAM value;
  bool operator==(const Posted& other) const {
    return message == other.message && number == other.number && value == other.value;
  }
};

TEST(UpgraderDownloader, TellsEachDownloadsSuccessOrFailureByItsNumber) {
  ScriptedQueryManager* transport = nullptr;
  upgrader::SetQueryManagerFactory([&transport] {
    // The unique_ptr takes ownership, so this raw pointer is good only as long as that owner
    // lives.
    transport = new ScriptedQueryManager({1, 0, 1});
    return std::unique_ptr<CQueryManager>(transport);
  });
  // A message-only window is never shown; what is posted to it waits in this thread's queue until
  // it is read below.
  HWND window = CreateWindowW(L"STATIC", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
  {
    upgrader::CHttpDownloader downloader;
    EXPECT_EQ(downloader.AddDownload(L"http://h/notes.txt", L"C:\\work", L"notes.txt"), 1);
    EXPECT_EQ(downloader.AddDownload(L"http://h/p.zip.sig", L"C:\\work", L"p.zip.sig"), 2);
    EXPECT_EQ(downloader.AddDownload(L"http://h/p.zip", L"C:\\work", L"p.zip"), 3);
    ASSERT_TRUE(downloader.Start(window));
    EXPECT_FALSE(downloader.Start(window)) << "a second start while busy";
    transport->Finish();
  }
  std::vector<Posted> posted;
  MSG message;
  while (PeekMessageW(&message, window, 0, 0, PM_REMOVE)) posted.push_back({message.message, message.wParam, message.lParam});
  const std::vector<Posted> expected = {
      {kDownloadProgress, 1, 50}, {kDownloadProgress, 1, 0}, {kDownloadSucceeded, 1, 0},
      {kDownloadProgress, 2, 50}, {kDownloadProgress, 2, 0}, {kDownloadFailed, 2, 0},
      {kDownloadProgress, 3, 50}, {kDownloadProgress, 3, 0}, {kDownloadSucceeded, 3, 0}};
  EXPECT_TRUE(posted == expected) << posted.size();
  DestroyWindow(window);
  // The factory captures a local variable by reference, so it must not stay set after this test.
  upgrader::SetQueryManagerFactory(nullptr);
}

}  // namespace
