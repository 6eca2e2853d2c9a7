/*
 * Downloads from a small HTTP server on the loopback address to check CWebTextFile and a subtitle
 * document opened from an address. Each test owns a server, which runs on its own thread and is
 * made before the file object, so it is already listening when Open connects. The checks cover
 * where the temporary copy lies, how long it lives, the size limit and failed replies.
 */
#include <winsock2.h>

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>

#include <subtitles/simple_text_subtitle.h>
#include "test_files.h"
#include "web_text_file.h"

namespace {

// A one-thread HTTP server on 127.0.0.1: "/ok/..." answers 200 with a small SubRip body, "/big" 200 with
// 2 MB, anything else 404.
class LocalHttpServer {
 public:
  LocalHttpServer() {
    WSADATA data;
    WSAStartup(MAKEWORD(2, 2), &data);
    listener_ = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in addr = {};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the system pick a free port; getsockname then tells which one.
    bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    int length = sizeof addr;
    getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &length);
    port_ = ntohs(addr.sin_port);
    listen(listener_, 8);
    // Started last, when the socket already listens: a connection made before the first accept
    // waits in the queue.
    thread_ = std::thread([this] { Serve(); });
  }
  ~LocalHttpServer() {
    stop_ = true;
    // Closing the listener makes a blocked accept fail, which ends Serve. Without it the join
    // would wait for ever.
    closesocket(listener_);
    thread_.join();
    WSACleanup();
  }
  std::wstring Url(const std::wstring& path) const { return L"http://127.0.0.1:" + std::to_wstring(port_) + path; }

 private:
  void Serve() {
    while (!stop_) {
      SOCKET client = accept(listener_, nullptr, nullptr);
      if (client == INVALID_SOCKET) return;
      std::string request;
      char buffer[1024];
      // The request can arrive in pieces; its headers end at the first blank line.
      while (request.find("\r\n\r\n") == std::string::npos) {
        int got = recv(client, buffer, sizeof buffer, 0);
        if (got <= 0) break;
        request.append(buffer, got);
      }
      // For "GET /big HTTP/1.1" this takes the text from offset 4 to the next space, "/big".
      std::string path = request.substr(4, request.find(' ', 4) - 4);
      std::string status = "200 OK", body;
      // A client may resolve the ".." and drop "/ok/" with it, so the victim's name is recognised
      // as well.
      if (path.compare(0, 4, "/ok/") == 0 || path.find("victim") != std::string::npos)
        body = "1\r\n00:00:01,000 --> 00:00:02,000\r\nweb line\r\n";
      else if (path == "/big")
        body.assign(2 << 20, 'x');
      else
        status = "404 Not Found", body = "not here";
      std::string reply = "HTTP/1.0 " + status + "\r\nContent-Length: " + std::to_string(body.size()) +
                          "\r\nConnection: close\r\n\r\n" + body;
      // send may take only part of the reply. It can also fail when a client closes at its limit,
      // and the rest is then given up.
      for (size_t sent = 0; sent < reply.size();) {
        int n = send(client, reply.data() + sent, static_cast<int>(reply.size() - sent), 0);
        if (n <= 0) break;
        sent += n;
      }
      shutdown(client, SD_SEND);
      // Waits for the client to close, so that closing here does not cut off bytes still on their
      // way.
      while (recv(client, buffer, sizeof buffer, 0) > 0) {
      }
      closesocket(client);
    }
  }

  SOCKET listener_;
  unsigned short port_ = 0;
  // Written by the test's thread and read by the server's.
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

TEST(WebTextFile, DownloadsIntoAPrivateTemporaryFile) {
  LocalHttpServer server;
  CString local;
  {
    CWebTextFile file(1048576);
    ASSERT_TRUE(file.Open(server.Url(L"/ok/sub.srt?id=3").c_str()));
    local = file.GetFilePath();
    EXPECT_EQ(INVALID_FILE_ATTRIBUTES == GetFileAttributesW(local), false);
    EXPECT_EQ(-1, local.Find(L"sub.srt"));
    CString line;
    ASSERT_TRUE(file.ReadString(line));
    EXPECT_EQ(CString(L"1"), line);
  }
  EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesW(local));  // deleted with the object
}

TEST(WebTextFile, FailedRepliesFailTheOpen) {
  LocalHttpServer server;
  CWebTextFile file(1048576);
  EXPECT_FALSE(file.Open(server.Url(L"/missing.srt").c_str()));
  EXPECT_FALSE(file.Save(L"x", 0));
}

TEST(WebTextFile, TheAddressCannotPickTheLocalPath) {
  // An existing file named like the address's last part must survive the download.
  wchar_t folder[MAX_PATH + 1] = {};
  GetTempPathW(MAX_PATH, folder);
  // One level above the temporary folder, where a "..\" taken from the address would lead.
  CString victim = CString(folder) + L"..\\orvalon_victim.txt";
  WriteBytes(victim, "precious");
  {
    LocalHttpServer server;
    CWebTextFile file(1048576);
    ASSERT_TRUE(file.Open(server.Url(L"/ok/..\\orvalon_victim.txt").c_str()));
    // The copy is ours: in the temporary folder itself, under a name the address had no part in.
    const CString local = file.GetFilePath();
    EXPECT_EQ(-1, local.Find(L"orvalon_victim")) << local.GetString();
    EXPECT_EQ(-1, local.Find(L".."));
    EXPECT_EQ(0, local.Find(folder)) << local.GetString();
    // No separator follows the folder's own path, so the copy is not in a subfolder.
    EXPECT_EQ(-1, local.Mid(static_cast<int>(wcslen(folder))).FindOneOf(L"\\/")) << local.GetString();
    CString line;
    ASSERT_TRUE(file.ReadString(line));
    EXPECT_EQ(CString(L"1"), line);
  }
  EXPECT_EQ("precious", ReadBytes(victim));
  DeleteFileW(victim);
}

TEST(WebTextFile, DownloadStopsAtTheLimit) {
  LocalHttpServer server;
  CWebTextFile file(1048576);
  ASSERT_TRUE(file.Open(server.Url(L"/big").c_str()));
  // The body has 2 << 20 = 2097152 bytes; Open succeeds with 1048576 of them.
  EXPECT_EQ(1048576u, file.GetLength());
}

TEST(WebTextFile, SubtitleDocumentOpensAnAddress) {
  LocalHttpServer server;
  CSimpleTextSubtitle doc;
  ASSERT_TRUE(doc.Open(CString(server.Url(L"/ok/movie.srt").c_str()), DEFAULT_CHARSET));
  ASSERT_EQ(1u, doc.GetCount());
  EXPECT_EQ(CString(L"web line"), doc[0].text);
}

}  // namespace
