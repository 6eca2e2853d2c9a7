// Requests of the WinINet worker against a real web server (nginx on loopback, started around these
// tests by nginx_peer.sh): lengths, redirects, cookies, slow and cut replies, failures and https.
#include <afx.h>

#include <gtest/gtest.h>

#include <http/wininet_query_manager.h>

#include <fstream>
#include <mutex>
#include <string>
#include <vector>

namespace {

// The server's ports, as the script wrote them.
struct Peer {
  int port = 0, sport = 0;
  CString www;
  CString Http(const wchar_t* path) const { return Address(L"http", port, path); }
  CString Https(const wchar_t* path) const { return Address(L"https", sport, path); }
  static CString Address(const wchar_t* scheme, int p, const wchar_t* path) {
    CString a;
    a.Format(L"%s://127.0.0.1:%d%s", scheme, p, path);
    return a;
  }
};

Peer ReadPeer() {
  Peer peer;
  peer.www = CString(ORVALON_HTTP_PEER_DIR) + L"\\www";
  std::ifstream in(CStringA(CString(ORVALON_HTTP_PEER_DIR) + L"\\peer.env").GetString());
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("port=", 0) == 0) peer.port = std::stoi(line.substr(5));
    if (line.rfind("sport=", 0) == 0) peer.sport = std::stoi(line.substr(6));
  }
  return peer;
}

std::string ReadFile(const CString& path) {
  std::ifstream in(CStringA(path).GetString(), std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// What the callbacks saw; they are plain functions, so they report here.
struct Seen {
  std::mutex lock;
  HANDLE done = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
  int completions = 0;
  LONG result = -1;
  CString body;
  std::vector<std::pair<DWORD, DWORD>> progress;
  std::vector<DWORD> progress_ticks;
  // Called once on the first progress at or past `at` bytes.
  DWORD at = 0;
  void (*reached)() = nullptr;
  ~Seen() { ::CloseHandle(done); }
};
Seen* g_seen = nullptr;

int OnDone(CQueryItem* item) {
  std::lock_guard<std::mutex> hold(g_seen->lock);
  ++g_seen->completions;
  g_seen->result = item->GetResult();
  g_seen->body = item->GetBodyText();
  ::SetEvent(g_seen->done);
  return 0;
}

int OnProgress(CQueryItem*, DWORD* done, DWORD* total) {
  void (*reached)() = nullptr;
  {
    std::lock_guard<std::mutex> hold(g_seen->lock);
    g_seen->progress.emplace_back(*done, *total);
    g_seen->progress_ticks.push_back(::GetTickCount());
    if (g_seen->reached && *done >= g_seen->at) std::swap(reached, g_seen->reached);
  }
  if (reached) reached();
  return 0;
}

class HttpPeer : public ::testing::Test {
 protected:
  void SetUp() override {
    peer_ = ReadPeer();
    ASSERT_GT(peer_.port, 0) << "no web server: nginx_peer.sh did not start";
    g_seen = &seen_;
    wchar_t folder[MAX_PATH];
    ::GetTempPathW(MAX_PATH, folder);
    // One file a test: CTest runs them side by side.
    local_ = CString(folder) + L"orvalon_http_peer\\" +
             CString(::testing::UnitTest::GetInstance()->current_test_info()->name()) + L".bin";
    ::DeleteFileW(local_);
  }
  void TearDown() override {
    manager_.Stop();
    g_seen = nullptr;
    ::DeleteFileW(local_);
  }
  // Queues one item and waits for its completion; false when none came in time.
  bool Run(CQueryItem& item, DWORD waitMs = 30000) {
    item.SetCompletionCallback(OnDone);
    item.SetProgressCallback(OnProgress);
    if (!manager_.AddQuery(item) || !manager_.Start()) return false;
    return ::WaitForSingleObject(seen_.done, waitMs) == WAIT_OBJECT_0;
  }
  bool Get(const CString& address, bool toFile = false, const CString& headers = CString()) {
    CQueryItem item;
    item.SetUrl(address);
    if (toFile) {
      item.SetFlags(kQueryToLocalFile);
      item.SetLocalPath(local_);
    }
    if (!headers.IsEmpty()) item.SetRequestHeaders(headers);
    return Run(item);
  }
  std::string Served(const wchar_t* name) { return ReadFile(peer_.www + L"\\" + name); }

  Peer peer_;
  Seen seen_;
  CString local_;
  CWinInetQueryManager manager_;
};

TEST_F(HttpPeer, AFileWithItsLengthArrivesWholeWithProgressToItsEnd) {
  ASSERT_TRUE(Get(peer_.Http(L"/plain.bin"), true));
  EXPECT_EQ(seen_.result, 1);
  EXPECT_EQ(seen_.completions, 1);
  EXPECT_TRUE(ReadFile(local_) == Served(L"plain.bin")) << "the file differs from the served one";
  ASSERT_FALSE(seen_.progress.empty());
  EXPECT_EQ(seen_.progress.back(), std::make_pair(DWORD(100000), DWORD(100000)));
}

// The requests are HTTP/1.0, so a reply without a length ends with the connection (a server answering
// HTTP/1.1 would send it chunked).
TEST_F(HttpPeer, AReplyWithoutALengthIsReadToItsEnd) {
  ASSERT_TRUE(Get(peer_.Http(L"/nolength/file.bin"), true));
  EXPECT_EQ(seen_.result, 1);
  EXPECT_TRUE(ReadFile(local_) == Served(L"nolength\\file.bin")) << "the file differs from the served one";
  ASSERT_FALSE(seen_.progress.empty());
  EXPECT_EQ(seen_.progress.back(), std::make_pair(DWORD(100000), DWORD(0)));
}

TEST_F(HttpPeer, ASlowReplyShowsItsProgressOnTheWay) {
  ASSERT_TRUE(Get(peer_.Http(L"/slow/file.bin"), true));
  EXPECT_EQ(seen_.result, 1);
  EXPECT_TRUE(ReadFile(local_) == Served(L"slow\\file.bin")) << "the file differs from the served one";
  // At 32 KB a second the body takes about three seconds: progress comes all along, growing.
  ASSERT_GE(seen_.progress.size(), 10u);
  for (size_t i = 1; i < seen_.progress.size(); ++i) EXPECT_GE(seen_.progress[i].first, seen_.progress[i - 1].first);
  EXPECT_GT(seen_.progress_ticks.back() - seen_.progress_ticks.front(), 1500u);
  size_t halfway = 0;
  while (halfway < seen_.progress.size() && seen_.progress[halfway].first < 50000) ++halfway;
  EXPECT_GT(seen_.progress_ticks[halfway] - seen_.progress_ticks.front(), 500u) << "no progress before the end";
}

TEST_F(HttpPeer, RedirectsAreFollowedAndALoopEnds) {
  ASSERT_TRUE(Get(peer_.Http(L"/redirect")));
  EXPECT_EQ(seen_.result, 1);
  EXPECT_EQ(CStringA(seen_.body), "serial_number=7\r\n");

  Seen loop;
  g_seen = &loop;
  CWinInetQueryManager manager;
  CQueryItem item;
  item.SetUrl(peer_.Http(L"/loop"));
  item.SetCompletionCallback(OnDone);
  ASSERT_TRUE(manager.AddQuery(item));
  ASSERT_TRUE(manager.Start());
  ASSERT_EQ(::WaitForSingleObject(loop.done, 30000), WAIT_OBJECT_0) << "the redirect loop never ended";
  EXPECT_EQ(loop.result, 0);
  manager.Stop();
  g_seen = &seen_;
}

TEST_F(HttpPeer, ACookieTheServerSetsGoesBackToIt) {
  ASSERT_TRUE(Get(peer_.Http(L"/login")));
  ASSERT_EQ(seen_.result, 1);
  ::ResetEvent(seen_.done);
  ASSERT_TRUE(Get(peer_.Http(L"/echo-cookie")));
  EXPECT_EQ(seen_.result, 1);
  // The jar keeps only cookies that name their domain; its line ends with "; ", of which the server
  // keeps the ";".
  EXPECT_EQ(CStringA(seen_.body), "cookie=[session=abc;]");
}

// Only a whole reply of status 200 counts: a missing file, a server error and a part of a file fail.
TEST_F(HttpPeer, FailuresAndPartialRepliesEndWithResultZero) {
  const struct {
    const wchar_t* path;
    const wchar_t* headers;
  } cases[] = {{L"/missing.bin", L""}, {L"/error", L""}, {L"/plain.bin", L"Range: bytes=0-99"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(CStringA(c.path).GetString());
    Seen seen;
    g_seen = &seen;
    CWinInetQueryManager manager;
    CQueryItem item;
    item.SetUrl(peer_.Http(c.path));
    item.SetFlags(kQueryToLocalFile);
    item.SetLocalPath(local_);
    if (*c.headers) item.SetRequestHeaders(c.headers);
    item.SetCompletionCallback(OnDone);
    ASSERT_TRUE(manager.AddQuery(item));
    ASSERT_TRUE(manager.Start());
    ASSERT_EQ(::WaitForSingleObject(seen.done, 30000), WAIT_OBJECT_0);
    EXPECT_EQ(seen.completions, 1);
    EXPECT_EQ(seen.result, 0);
    EXPECT_EQ(::GetFileAttributesW(local_), INVALID_FILE_ATTRIBUTES) << "a failed reply left a file";
    manager.Stop();
  }
  g_seen = &seen_;
}

CString g_cut_path;
void CutTheServedFile() {
  HANDLE f = ::CreateFileW(g_cut_path, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, 0, nullptr);
  if (f == INVALID_HANDLE_VALUE) return;
  ::SetFilePointer(f, 0, nullptr, FILE_BEGIN);
  ::SetEndOfFile(f);
  ::CloseHandle(f);
}

TEST_F(HttpPeer, AReplyCutBeforeItsLengthIsAFailedDownload) {
  // The server declared the whole file; it is cut on the server while the body is on its way.
  g_cut_path = peer_.www + L"\\cut\\file.bin";
  {
    std::ofstream out(CStringA(g_cut_path).GetString(), std::ios::binary);
    out << std::string(100000, 'c');
  }
  seen_.at = 4096;
  seen_.reached = &CutTheServedFile;
  ASSERT_TRUE(Get(peer_.Http(L"/cut/file.bin"), true));
  EXPECT_EQ(seen_.completions, 1);
  EXPECT_EQ(seen_.result, 0);
  ASSERT_FALSE(seen_.progress.empty());
  EXPECT_LT(seen_.progress.back().first, 100000u);
}

// WinINet under Wine does not take a root certificate added to the prefix's stores (its chain check
// still finds the test's certificate untrusted), so https is tested only for refusing it cleanly.
TEST_F(HttpPeer, HttpsWithAnUntrustedCertificateFailsCleanly) {
  ASSERT_TRUE(Get(peer_.Https(L"/plain.txt"), true));
  EXPECT_EQ(seen_.completions, 1);
  EXPECT_EQ(seen_.result, 0) << "an unknown certificate was accepted";
  EXPECT_EQ(::GetFileAttributesW(local_), INVALID_FILE_ATTRIBUTES);
}

}  // namespace
