// Requests performed by the WinINet worker against a scripted server on loopback.
#include <winsock2.h>

#include <afx.h>

#include <gtest/gtest.h>

#include <http/wininet_query_manager.h>

#include <atomic>
#include <mutex>

#include "loopback_http_server.h"

namespace {

// What the callbacks saw; they are plain functions, so they report here.
struct Seen {
  std::mutex lock;
  // The event is manual-reset and stays set once signalled, so a test that runs a second item has
  // to reset it first.
  HANDLE done = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  int completions = 0;
  // Starts at -1 so that a run without any completion can be told from one that ended with result
  // 0.
  LONG result = -1;
  CString body;
  std::vector<std::pair<DWORD, DWORD>> progress;
};
// The callbacks use this pointer without a null check, so it must point to a live record for as
// long as a worker may call them.
Seen* g_seen = nullptr;

// Runs on the worker thread. The fields are filled before the event is set, because the tests read
// them after the wait without taking the lock.
int OnDone(CQueryItem* item) {
  std::lock_guard<std::mutex> lock(g_seen->lock);
  ++g_seen->completions;
  g_seen->result = item->GetResult();
  g_seen->body = item->GetBodyText();
  SetEvent(g_seen->done);
  return 0;
}

int OnProgress(CQueryItem*, DWORD* done, DWORD* total) {
  std::lock_guard<std::mutex> lock(g_seen->lock);
  // The worker passes the addresses of its own running counters, so the numbers are copied here at
  // the time of the call.
  g_seen->progress.emplace_back(*done, *total);
  return 0;
}

// With `length` false the reply carries no Content-Length, and the client learns the end of the
// body from the end of the connection.
std::string Reply(const std::string& status, const std::string& headers, const std::string& body, bool length = true) {
  std::string reply = "HTTP/1.0 " + status + "\r\n" + headers;
  if (length) reply += "Content-Length: " + std::to_string(body.size()) + "\r\n";
  return reply + "\r\n" + body;
}

class WinInetQuery : public ::testing::Test {
 protected:
  void SetUp() override { g_seen = &seen_; }
  void TearDown() override {
    // Stop waits for the worker thread to end, so no callback can still be running when the
    // pointer is cleared on the next line.
    manager_.Stop();
    g_seen = nullptr;
  }
  // Queues one item and waits for its completion (or for nothing, when none comes).
  void Run(CQueryItem& item, DWORD waitMs = 10000) {
    item.SetCompletionCallback(OnDone);
    item.SetProgressCallback(OnProgress);
    // A failed ASSERT here returns from Run, not from the test that called it; the test then goes
    // on to its own checks.
    ASSERT_TRUE(manager_.AddQuery(item));
    // A second Run in the same test finds the worker already there, and Start then returns true
    // without making another.
    ASSERT_TRUE(manager_.Start());
    // The wait's outcome is not checked: after a timeout the caller's expectations meet the values
    // the record already had.
    WaitForSingleObject(seen_.done, waitMs);
  }
  CString Temp(const wchar_t* name) {
    wchar_t folder[MAX_PATH];
    GetTempPathW(MAX_PATH, folder);
    return CString(folder) + name;
  }
  Seen seen_;
  CWinInetQueryManager manager_;
};

}  // namespace

TEST_F(WinInetQuery, ABodyBecomesTextWithProgressToItsLength) {
  LoopbackHttpServer server([](const std::string&) {
    // The body is 20 bytes: 15 for the text, 2 for the line break and 3 for one Hangul syllable in
    // UTF-8. Those three bytes come back as a single character.
    return Reply("200 OK", "Content-Type: text/plain; charset=UTF-8\r\n", "serial_number=7\r\n\xED\x95\x9C");
  });
  CQueryItem item;
  item.SetUrl(server.Address("/upgrade.ini?a=1"));
  item.SetFlags(kQueryBodyUtf8);
  item.SetRequestHeaders(L"User-Agent: OrvalonPlayer/1.2.0.0\r\nCache-Control: no-cache");
  Run(item);
  EXPECT_EQ(seen_.completions, 1);
  EXPECT_EQ(seen_.result, 1);
  EXPECT_EQ(seen_.body, L"serial_number=7\r\n한");
  ASSERT_FALSE(seen_.progress.empty());
  // The worker reports once before it reads anything, with nothing received and the declared
  // length as the total.
  EXPECT_EQ(seen_.progress.front(), std::make_pair(DWORD(0), DWORD(20)));
  EXPECT_EQ(seen_.progress.back(), std::make_pair(DWORD(20), DWORD(20)));
  ASSERT_EQ(server.Requests().size(), 1u);
  const std::string request = server.Requests()[0];
  EXPECT_EQ(request.rfind("GET /upgrade.ini?a=1 HTTP/1.0\r\n", 0), 0u) << request;
  EXPECT_NE(request.find("User-Agent: OrvalonPlayer/1.2.0.0"), std::string::npos);
}

TEST_F(WinInetQuery, AnAnswerWithoutALengthIsReadToItsEndWithTotalsOfZero) {
  LoopbackHttpServer server([](const std::string&) { return Reply("200 OK", "", std::string(10000, 'x'), false); });
  CQueryItem item;
  item.SetUrl(server.Address("/stream"));
  Run(item);
  EXPECT_EQ(seen_.result, 1);
  EXPECT_EQ(seen_.body.GetLength(), 10000);
  ASSERT_GE(seen_.progress.size(), 2u);
  // Without a declared length the first report carries a placeholder of 8192, and the reports made
  // while reading carry a total of 0.
  EXPECT_EQ(seen_.progress.front().second, 8192u);
  EXPECT_EQ(seen_.progress.back(), std::make_pair(DWORD(10000), DWORD(0)));
}

// The cases leave RunQuery at different points: 404 and 500 at the status check, "empty" at a
// declared length of 0, and "cut" with 9 bytes received of the 5000 declared.
TEST_F(WinInetQuery, FailuresEndWithResultZeroAndOneCompletion) {
  struct Case {
    const char* name;
    std::string reply;
  } cases[] = {
      {"404", Reply("404 Not Found", "", "missing")},
      {"500", Reply("500 Internal Server Error", "", "")},
      {"empty", Reply("200 OK", "", "")},
      // The server claims more than it sends: a cut download is no success.
      {"cut", "HTTP/1.0 200 OK\r\nContent-Length: 5000\r\n\r\nonly this"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Seen seen;
    g_seen = &seen;
    // Declared after `seen`, so it is destroyed first: its destructor ends the worker before the
    // record goes, even when an ASSERT leaves the loop early.
    CWinInetQueryManager manager;
    LoopbackHttpServer server([&c](const std::string&) { return c.reply; });
    CQueryItem item;
    item.SetUrl(server.Address("/x"));
    item.SetCompletionCallback(OnDone);
    ASSERT_TRUE(manager.AddQuery(item));
    manager.Start();
    ASSERT_EQ(WaitForSingleObject(seen.done, 10000), WAIT_OBJECT_0);
    EXPECT_EQ(seen.completions, 1);
    EXPECT_EQ(seen.result, 0);
    bool found = false;
    // The left side of && is evaluated first, so `found` has been set by TakeNext by the time it
    // is read.
    EXPECT_FALSE(manager.TakeNext(found).GetState() == kQueryQueued && found) << "a failed item is not retried";
    manager.Stop();
  }
  // The records of the cases ended with their loop passes, so the pointer goes back to the
  // fixture's own.
  g_seen = &seen_;
}

TEST_F(WinInetQuery, RefusedBeforeAnythingIsSent) {
  int requests = 0;
  LoopbackHttpServer server([&requests](const std::string&) {
    ++requests;
    return Reply("200 OK", "", "x");
  });
  {
    CQueryItem spaced;
    // The check of the address stops at the space, the first character it does not accept, before
    // any handle is opened.
    spaced.SetUrl(server.Address("/a b\r\nX-Injected: 1"));
    Run(spaced);
    EXPECT_EQ(seen_.result, 0);
  }
  // Without the reset the second wait would return at once on the first item's signal. The
  // completion count is not cleared, hence the 2 at the end.
  ResetEvent(seen_.done);
  CQueryItem noFolder;
  noFolder.SetUrl(server.Address("/file"));
  noFolder.SetFlags(kQueryToLocalFile);
  // There is no backslash in this path, so the worker finds no folder part to create and gives up
  // before it opens a file.
  noFolder.SetLocalPath(L"nofolder.bin");
  Run(noFolder);
  EXPECT_EQ(seen_.result, 0);
  EXPECT_EQ(seen_.completions, 2);
}

TEST_F(WinInetQuery, ABodyGoesToItsFileInANewFolder) {
  LoopbackHttpServer server([](const std::string&) { return Reply("200 OK", "", std::string(9000, 'p')); });
  const CString folder = Temp(L"orvalon_http_test\\deep");
  const CString path = folder + L"\\package.zip";
  // Leftovers of an earlier run go first, so that the worker has to create the last folder and the
  // file itself.
  DeleteFileW(path);
  RemoveDirectoryW(folder);
  CQueryItem item;
  item.SetUrl(server.Address("/package.zip"));
  item.SetFlags(kQueryToLocalFile);
  item.SetLocalPath(path);
  Run(item);
  EXPECT_EQ(seen_.result, 1);
  WIN32_FILE_ATTRIBUTE_DATA data{};
  ASSERT_TRUE(GetFileAttributesExW(path, GetFileExInfoStandard, &data));
  // The worker closes the file before it calls the completion, so the size is final here. 9000
  // bytes take at least three reads of its 4096-byte block.
  EXPECT_EQ(data.nFileSizeLow, 9000u);
  DeleteFileW(path);
}

TEST_F(WinInetQuery, CookiesSetByTheServerGoBackOnTheNextRequest) {
  // Both requests go through the fixture's one manager, whose cookie jar carries the session from
  // the first to the second.
  LoopbackHttpServer server([](const std::string& request) {
    if (request.find("/login") != std::string::npos)
      return Reply("200 OK",
                   "Set-Cookie: session=abc; path=/; domain=127.0.0.1\r\n"
                   "Set-Cookie: elsewhere=1; domain=other.example\r\n",
                   "ok");
    return Reply("200 OK", "", "second");
  });
  CQueryItem login;
  login.SetUrl(server.Address("/login"));
  Run(login);
  ASSERT_EQ(seen_.result, 1);
  ResetEvent(seen_.done);
  CQueryItem next;
  next.SetUrl(server.Address("/next"));
  Run(next);
  ASSERT_EQ(server.Requests().size(), 2u);
  const std::string second = server.Requests()[1];
  EXPECT_NE(second.find("Cookie: session=abc;"), std::string::npos) << second;
  EXPECT_EQ(second.find("elsewhere"), std::string::npos) << "a cookie for another site is not kept";
}

TEST_F(WinInetQuery, APostSendsTheFormText) {
  LoopbackHttpServer server([](const std::string&) { return Reply("200 OK", "", "posted"); });
  CQueryItem item;
  item.SetUrl(server.Address("/form"));
  item.SetFlags(kQueryPost | kQueryFormUtf8);
  CQueryItem::Parameter name;
  name.name = L"title";
  name.text = L"노래";
  name.kind = 1;
  item.AddParameter(name);
  Run(item);
  EXPECT_EQ(seen_.result, 1);
  ASSERT_EQ(server.Requests().size(), 1u);
  const std::string request = server.Requests()[0];
  EXPECT_EQ(request.rfind("POST /form HTTP/1.0", 0), 0u);
  // The 4 skips the blank line that ends the headers. The two syllables arrive as six raw UTF-8
  // bytes, with no percent escapes.
  EXPECT_EQ(request.substr(request.find("\r\n\r\n") + 4), "title=\xEB\x85\xB8\xEB\x9E\x98");
}

TEST_F(WinInetQuery, ACancelledRequestCallsNoCallback) {
  LoopbackHttpServer server([](const std::string&) { return Reply("200 OK", "", "late"); });
  CQueryItem item;
  item.SetUrl(server.Address("/x"));
  item.SetCompletionCallback(OnDone);
  ASSERT_TRUE(manager_.AddQuery(item));
  // Cancelling before Start leaves no race: the worker first meets the item with its cancel
  // already requested and does not run it.
  ASSERT_TRUE(manager_.CancelQuery(item.GetId()));
  ASSERT_TRUE(manager_.Start());
  // The timeout is the expected outcome, so this test takes at least half a second.
  EXPECT_EQ(WaitForSingleObject(seen_.done, 500), DWORD(WAIT_TIMEOUT));
  EXPECT_EQ(seen_.completions, 0);
  EXPECT_TRUE(server.Requests().empty());
}

// Redirections are followed by the worker itself: relative places resolve against the answered address,
// and nothing leads from https down to http or to another scheme.
TEST(RedirectionTarget, ResolvesAndRefusesDowngrades) {
  const struct {
    const wchar_t* from;
    const wchar_t* location;
    const wchar_t* target;
  } cases[] = {
      {L"http://a.example/x/y", L"/z", L"http://a.example/z"},
      {L"http://a.example/x/y", L"z", L"http://a.example/x/z"},
      {L"http://a.example/x", L"https://b.example/p", L"https://b.example/p"},
      {L"https://a.example/x", L"https://b.example/p", L"https://b.example/p"},
      {L"https://a.example/x", L"/p", L"https://a.example/p"},
      {L"https://a.example/x", L"http://a.example/p", L""},
      {L"https://a.example/x", L"HTTP://a.example/p", L""},
      {L"http://a.example/x", L"file:///C:/windows/win.ini", L""},
      {L"http://a.example/x", L"ftp://a.example/p", L""},
      {L"http://a.example/x", L"", L""},
  };
  for (const auto& c : cases)
    EXPECT_EQ(RedirectionTarget(c.from, c.location), CString(c.target)) << CStringA(c.location).GetString();
}
