// The media address probe: local files by extension and first bytes, addresses by what the server
// answers (a scripted server on loopback), with and without the user's proxy.
#include <winsock2.h>

#include <afx.h>

#include <gtest/gtest.h>

#include <app/core/media_address_probe.h>

#include "loopback_http_server.h"

namespace {

// Replaces a file left by an earlier run. The length comes from the string object, so zero bytes
// inside it are written too; the caller deletes the file.
CString TempFile(const wchar_t* name, const std::string& bytes) {
  wchar_t folder[MAX_PATH];
  GetTempPathW(MAX_PATH, folder);
  const CString path = CString(folder) + name;
  HANDLE f = CreateFileW(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  DWORD written = 0;
  WriteFile(f, bytes.data(), DWORD(bytes.size()), &written, nullptr);
  CloseHandle(f);
  return path;
}

// Every header passed in must bring its own line break, because only the blank line before the
// body is added here. No length is sent: in HTTP/1.0 the body ends when the connection closes.
std::string Reply(const std::string& headers, const std::string& body) {
  return "HTTP/1.0 200 OK\r\n" + headers + "\r\n" + body;
}

}  // namespace

TEST(MediaAddressProbe, LocalFilesByExtensionAndFirstBytes) {
  // The Flash file is named .txt, so only its leading "FWS" can give the type. In "probe late.bin"
  // the playlist marker follows five other bytes and must not count. Its length of 26 is spelled
  // out (4 letters, a zero, 21 marker characters) because the literal would otherwise end at the
  // zero.
  struct Case {
    const wchar_t* name;
    std::string bytes;
    const wchar_t* expected;
  } cases[] = {
      {L"probe list.asx", "<asx>", L"video/x-ms-asf"},
      {L"probe.pls", "[playlist]", L"audio/x-scpls"},
      {L"probe.qtl", "<?xml", L"application/x-quicktimeplayer"},
      {L"probe flash.txt", "FWS\x06rest", L"application/x-shockwave-flash"},
      {L"probe.ra", ".ra\xfd" "data", L"audio/x-pn-realaudio"},
      {L"probe.rm", ".RMF\0\0\0\x12", L""},  // only an address's body is tested for it
      {L"probe.orvapls", "ORVALONPLAYERPLAYLIST\r\nC:\\a.avi", L"application/x-orvalonplayer-playlist"},
      {L"probe late.bin", std::string("abcd\0ORVALONPLAYERPLAYLIST", 26), L""},
      {L"probe.avi", "RIFF....AVI ", L""},
  };
  for (const Case& c : cases) {
    const CString path = TempFile(c.name, c.bytes);
    EXPECT_EQ(QueryContentType(path), c.expected) << CStringA(c.name).GetString();
    DeleteFileW(path);
  }
  // Neither file exists, so the extension alone has to answer.
  EXPECT_EQ(QueryContentType(L"C:\\nowhere\\missing.m3u"), L"audio/x-mpegurl");
  EXPECT_EQ(QueryContentType(L"C:\\nowhere\\clip.swf"), L"application/x-shockwave-flash");
  EXPECT_EQ(QueryContentType(L""), L"");
}

// The mms and pnm schemes settle the type by themselves, in either letter case. For rtsp and https
// the answer is empty, even with an extension in the address.
TEST(MediaAddressProbe, SchemesThatNeedNoServer) {
  EXPECT_EQ(QueryContentType(L"mms://media.example/live"), L"video/x-ms-asf");
  EXPECT_EQ(QueryContentType(L"PNM://media.example/a.ra"), L"audio/x-pn-realaudio");
  EXPECT_EQ(QueryContentType(L"rtsp://media.example/a"), L"");
  EXPECT_EQ(QueryContentType(L"https://media.example/a.mp4"), L"");
}

TEST(MediaAddressProbe, AServersAnswerDecides) {
  int port = 0;  // known once the server listens; asked for only after that
  // The port is captured by reference: a copy taken here would stay 0 in every redirection.
  auto location = [&port](const char* path) {
    return "HTTP/1.0 302 Found\r\nLocation: http://127.0.0.1:" + std::to_string(port) + path + "\r\n\r\n";
  };
  LoopbackHttpServer server([&location](const std::string& request) {
    // The space after the path makes the match exact; without it a request for "/moved" would also
    // match "/mov".
    auto asks = [&request](const char* path) { return request.find(std::string("GET ") + path + " ") == 0; };
    if (asks("/typed")) return Reply("Content-Type: video/mp4; charset=binary\r\n", std::string(300, 'x'));
    if (asks("/moved")) return location("/flash");
    // There is no content type here, so the probe has to follow the redirection from "/moved" and
    // then recognise the body.
    if (asks("/flash")) return Reply("", "FWS\x09" + std::string(300, 'f'));
    // The generic octet-stream type must not win over what the first bytes show.
    if (asks("/real")) return Reply("Content-Type: application/octet-stream\r\n", ".RMF\0\0\0\x12" + std::string(300, 'r'));
    if (asks("/wmv")) return Reply("", "\x30\x26\xB2\x75\x8E\x66\xCF\x11" + std::string(300, 'w'));
    // The explicit length is needed because the data begins with zero bytes, where a plain literal
    // would end at once.
    if (asks("/mov")) return Reply("", std::string("\0\0\0\x20moov", 8) + std::string(300, 'm'));
    // Redirects to itself, so the probe returns only if it limits how many redirections it
    // follows.
    if (asks("/loop")) return location("/loop");
    return Reply("", "plain");
  });
  port = server.Port();
  auto probe = [&server](const char* path) { return QueryContentType(server.Address(path)); };
  EXPECT_EQ(probe("/typed"), L"video/mp4; charset=binary");
  EXPECT_EQ(probe("/moved"), L"application/x-shockwave-flash");
  EXPECT_EQ(probe("/real"), L"audio/x-pn-realaudio");
  EXPECT_EQ(probe("/wmv"), L"video/x-ms-wmv");
  EXPECT_EQ(probe("/mov"), L"video/quicktime");
  EXPECT_EQ(probe("/loop"), L"") << "a chain of redirections ends";
  const std::vector<std::string> requests = server.Requests();
  ASSERT_FALSE(requests.empty());
  // Compared only up to "Host:", as the port that follows differs from run to run.
  EXPECT_EQ(requests[0].substr(0, requests[0].find("Host:")), "GET /typed HTTP/1.0\r\nUser-Agent: OrvalonPlayer\r\n");
  // The test counts on nothing listening on port 1. With no answer from a server, the extension
  // decides.
  EXPECT_EQ(QueryContentType(L"http://127.0.0.1:1/closed.swf"), L"application/x-shockwave-flash");
  // The line break in this path would end the request line and begin a header of its own.
  EXPECT_EQ(QueryContentType(server.Address("/a b\r\nX: y")), L"") << "never sent";
}

// An array and not a pointer, so that sizeof gives the byte count with the terminator, as a
// registry string needs.
constexpr wchar_t kLoopbackBypass[] = L"127.0.0.1;localhost;<local>";

TEST(MediaAddressProbe, GoesThroughTheUsersHttpProxy) {
  LoopbackHttpServer proxy([](const std::string&) { return Reply("Content-Type: audio/mpeg\r\n", std::string(300, 'p')); });
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, L"Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings", 0,
                            nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
            ERROR_SUCCESS);
  DWORD on = 1, old = 0, bytes = sizeof(old);
  // Tells a stored 0 from a missing value: the first is written back at the end, the second is
  // deleted again.
  const bool hadOld = RegQueryValueExW(key, L"ProxyEnable", nullptr, nullptr, reinterpret_cast<BYTE*>(&old), &bytes) ==
                      ERROR_SUCCESS;
  CString server;
  // The ftp entry comes first, so the probe has to pick the http entry out of the list and cannot
  // simply take the beginning.
  server.Format(L"ftp=ftp.example:21;http=127.0.0.1:%d", proxy.Port());
  RegSetValueExW(key, L"ProxyEnable", 0, REG_DWORD, reinterpret_cast<BYTE*>(&on), sizeof(on));
  RegSetValueExW(key, L"ProxyServer", 0, REG_SZ, reinterpret_cast<const BYTE*>(server.GetString()),
                 DWORD((server.GetLength() + 1) * sizeof(wchar_t)));
  // Other test programs reach servers on the loopback through WinINet meanwhile: they bypass the proxy.
  RegSetValueExW(key, L"ProxyOverride", 0, REG_SZ, reinterpret_cast<const BYTE*>(kLoopbackBypass),
                 sizeof(kLoopbackBypass));
  // The host name need not resolve, because the connection goes to the proxy on the loopback.
  EXPECT_EQ(QueryContentType(L"http://radio.example:8000/stream?id=3"), L"audio/mpeg");
  // One request shows that the answer came from the proxy, and it also guards the index used next.
  ASSERT_EQ(proxy.Requests().size(), 1u);
  // A proxy receives the whole address in the request line, where a server would see only the
  // path. Searching backwards from position 0 tests for a prefix.
  EXPECT_EQ(proxy.Requests()[0].rfind("GET http://radio.example/stream?id=3 HTTP/1.0\r\n", 0), 0u);
  // A proxy without a port cannot be reached.
  RegSetValueExW(key, L"ProxyServer", 0, REG_SZ, reinterpret_cast<const BYTE*>(L"127.0.0.1"), 20);
  EXPECT_EQ(QueryContentType(L"http://radio.example/stream"), L"");
  if (hadOld)
    RegSetValueExW(key, L"ProxyEnable", 0, REG_DWORD, reinterpret_cast<BYTE*>(&old), sizeof(old));
  else
    RegDeleteValueW(key, L"ProxyEnable");
  RegDeleteValueW(key, L"ProxyServer");
  RegDeleteValueW(key, L"ProxyOverride");
  RegCloseKey(key);
}
