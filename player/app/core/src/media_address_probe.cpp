/*
 * Works out a content type for a local path or a network address. QueryContentType enters Probe,
 * which sends text containing "://" to ProbeAddress and other text to ProbeFile; both fill
 * contentType and body for the shared signature tests at the end of Probe. ProbeAddress can also
 * settle the answer itself, and it calls back into Probe with a higher depth to follow a
 * redirection. A signature found in the body outranks the type given by a header or a file
 * extension. An empty result means that no type was determined.
 */
#include <winsock2.h>
#include <ws2tcpip.h>

#include <app/core/media_address_probe.h>

#include <algorithm>
#include <cstring>

namespace {

struct AddressParts {
  CString scheme, host, path, query;
  int port = 80;
};

// scheme://[user[:password]@]host[:port][/path][?query]
AddressParts SplitAddress(const CString& address) {
  // The text must contain "://", which Probe checks first. After the scheme, user@host:8080/a?b=1
  // gives host "host", port 8080, path "/a" and query "?b=1"; the query keeps its question mark so
  // that path and query can simply be joined into a request target.
  AddressParts parts;
  const int separator = address.Find(L"://");
  parts.scheme = address.Left(separator);
  CString rest = address.Mid(separator + 3);
  const int pathStart = rest.FindOneOf(L"/?");
  CString authority = pathStart < 0 ? rest : rest.Left(pathStart);
  CString tail = pathStart < 0 ? CString() : rest.Mid(pathStart);
  // Searching from the right keeps a password that itself contains @ out of the host name.
  const int at = authority.ReverseFind(L'@');
  if (at >= 0) authority = authority.Mid(at + 1);
  const int colon = authority.Find(L':');
  parts.host = colon < 0 ? authority : authority.Left(colon);
  // Text that is not a number becomes port 0, which Connect refuses.
  if (colon >= 0) parts.port = _wtoi(authority.Mid(colon + 1));
  const int query = tail.Find(L'?');
  parts.path = query < 0 ? tail : tail.Left(query);
  parts.query = query < 0 ? CString() : tail.Mid(query);
  if (parts.path.IsEmpty()) parts.path = L"/";
  return parts;
}

bool StartsWith(const CStringA& body, const char* prefix, size_t length) {
  return size_t(body.GetLength()) >= length && memcmp(body.GetString(), prefix, length) == 0;
}

struct Proxy {
  bool on = false;
  CStringA host;
  int port = 0;
};

Proxy ReadProxy() {
  Proxy proxy;
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_CURRENT_USER, L"Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings", 0,
                    KEY_READ, &key) != ERROR_SUCCESS)
    return proxy;
  DWORD enabled = 0, bytes = sizeof(enabled), type = 0;
  if (RegQueryValueExW(key, L"ProxyEnable", nullptr, &type, reinterpret_cast<BYTE*>(&enabled), &bytes) ==
          ERROR_SUCCESS &&
      type == REG_DWORD && enabled) {
    // Set before the server value is read, so an enabled proxy with no readable server makes
    // Connect fail on the empty host instead of falling back to a direct connection.
    proxy.on = true;
    wchar_t server[257] = {};
    // One element less than the array holds, so the final zero survives and ends the string even
    // if the stored value has no terminator.
    bytes = 256 * sizeof(wchar_t);
    if (RegQueryValueExW(key, L"ProxyServer", nullptr, nullptr, reinterpret_cast<BYTE*>(server), &bytes) ==
        ERROR_SUCCESS) {
      std::vector<CStringA> entries, pair, hostPort;
      CStringA choice = SplitStringA(CStringA(CString(server)), entries, ';', 0);
      // A list can name one proxy per protocol: "https=p2:81;http=p1:80" ends with host "p1" and
      // port 80.
      if (entries.size() > 1) {
        for (const CStringA& entry : entries) {
          SplitStringA(entry, pair, '=', 0);
          if (pair.size() == 2 && pair[0].CompareNoCase("http") == 0) {
            choice = pair[1];
            break;
          }
        }
      }
      proxy.host = SplitStringA(choice, hostPort, ':', 0);
      if (hostPort.size() > 1) proxy.port = atoi(hostPort.back());
    }
  }
  RegCloseKey(key);
  return proxy;
}

class Socket {
 public:
  Socket() : m_socket(socket(AF_INET, SOCK_STREAM, IPPROTO_TCP)) {
    // Winsock takes these limits in milliseconds, and they apply to each blocking send or recv,
    // not to the probe as a whole.
    const DWORD timeout = kProbeTimeoutSeconds * 1000;
    setsockopt(m_socket, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&timeout), sizeof(timeout));
    setsockopt(m_socket, SOL_SOCKET, SO_SNDTIMEO, reinterpret_cast<const char*>(&timeout), sizeof(timeout));
  }
  ~Socket() {
    if (m_socket != INVALID_SOCKET) closesocket(m_socket);
  }
  // Connects within the probe's time limit: a silent host must not hold the opening thread for ever.
  bool Connect(const CStringA& host, int port) {
    // The range check also protects service below: 65535 needs five digits and a terminator, which
    // fit in 8 bytes.
    if (m_socket == INVALID_SOCKET || host.IsEmpty() || port <= 0 || port > 65535) return false;
    addrinfo hints{}, *found = nullptr;
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    char service[8];
    wsprintfA(service, "%d", port);
    if (getaddrinfo(host, service, &hints, &found) != 0 || !found) return false;
    // A blocking connect cannot be given a time limit here, so the socket is switched over and
    // select does the waiting.
    u_long nonBlocking = 1;
    ioctlsocket(m_socket, FIONBIO, &nonBlocking);
    bool connected = connect(m_socket, found->ai_addr, int(found->ai_addrlen)) == 0;
    freeaddrinfo(found);
    if (!connected && WSAGetLastError() == WSAEWOULDBLOCK) {
      fd_set writable, failed;
      FD_ZERO(&writable);
      FD_ZERO(&failed);
      FD_SET(m_socket, &writable);
      FD_SET(m_socket, &failed);
      timeval limit = {kProbeTimeoutSeconds, 0};
      // Winsock marks an established connection as writable and a failed one in the exception set,
      // while a timeout returns 0; just the first case counts as connected.
      connected = select(0, nullptr, &writable, &failed, &limit) == 1 && FD_ISSET(m_socket, &writable);
    }
    // Back to blocking mode, because the receive and send timeouts set in the constructor govern
    // blocking calls.
    nonBlocking = 0;
    ioctlsocket(m_socket, FIONBIO, &nonBlocking);
    return connected;
  }
  int Send(const CStringA& data) { return send(m_socket, data.GetString(), data.GetLength(), 0); }
  // Up to 256 bytes appended; false when nothing came.
  bool ReceiveInto(CStringA& text) {
    char buffer[256];
    const int n = recv(m_socket, buffer, sizeof(buffer), 0);
    if (n <= 0) return false;
    text.Append(buffer, n);
    return true;
  }

 private:
  SOCKET m_socket;
};

CString Probe(const CString& text, int depth);

bool Answer(CString& answer, const wchar_t* type) {
  answer = type;
  return true;
}

// Steps of an address; sets the content type and body for the common tests, or gives the answer.
bool ProbeAddress(const CString& address, int depth, CString& contentType, CStringA& body, CString& answer) {
  // Returning true makes answer final even when it is empty; false sends Probe on to its shared
  // tests. A failed connection returns false, so the .swf test on the address text can still
  // apply.
  const AddressParts parts = SplitAddress(address);
  if (parts.scheme.CompareNoCase(L"pnm") == 0) return Answer(answer, L"audio/x-pn-realaudio");
  if (parts.scheme.CompareNoCase(L"mms") == 0) return Answer(answer, L"video/x-ms-asf");
  if (parts.scheme.CompareNoCase(L"http") != 0) return Answer(answer, L"");
  // Text that would end the request line or add a header is never sent.
  for (const CString* part : {&parts.host, &parts.path, &parts.query})
    if (part->FindOneOf(L"\r\n ") >= 0) return Answer(answer, L"");

  const Proxy proxy = ReadProxy();
  Socket s;
  const CStringA host(parts.host);
  if (!(proxy.on ? s.Connect(proxy.host, proxy.port) : s.Connect(host, parts.port))) return false;
  CStringA target(parts.path + parts.query);
  // A proxy needs the absolute form of the target to learn which host is meant.
  if (proxy.on) target = "http://" + host + target;
  CStringA request;
  request.Format("GET %s HTTP/1.0\r\nUser-Agent: OrvalonPlayer\r\nHost: %s\r\nAccept: */*\r\n\r\n", target.GetString(),
                 host.GetString());
  if (s.Send(request) < request.GetLength()) return Answer(answer, L"");

  CStringA header;
  int end = -1;
  while ((end = header.Find("\r\n\r\n")) < 0 && header.GetLength() < kProbeMaxHeaderBytes && s.ReceiveInto(header)) {
  }
  if (end >= 0) {
    // The last read may already have carried the start of the body, so what follows the 4-byte
    // blank-line mark is kept for the signature tests.
    body = header.Mid(end + 4);
    header = header.Left(end);
  }
  std::vector<CStringA> lines, pair;
  SplitStringA(header, lines, '\n', 0);
  for (const CStringA& line : lines) {
    // The limit of 2 leaves later colons in the value, so a Location address keeps its "://" and
    // port. A status line without a colon gives one part and is skipped.
    SplitStringA(line, pair, ':', 2);
    if (pair.size() < 2) continue;
    CStringA name = pair[0];
    name.MakeLower();
    if (name == "location") {
      // A chain of redirections ends at the bound with no type.
      answer = depth < kProbeMaxRedirections ? Probe(CString(pair[1]), depth + 1) : CString();
      return true;
    }
    if (name == "content-type") contentType = CString(pair[1]);
  }
  while (body.GetLength() < 256 && s.ReceiveInto(body)) {
  }
  // The test at offset 4 reads 4 bytes, hence the minimum of 8. A QuickTime atom starts with a
  // 4-byte size, which puts its type name second.
  if (body.GetLength() >= 8) {
    if (StartsWith(body, ".ra", 3) || StartsWith(body, ".RMF", 4)) return Answer(answer, L"audio/x-pn-realaudio");
    if (StartsWith(body, "\x30\x26\xB2\x75", 4)) return Answer(answer, L"video/x-ms-wmv");
    if (memcmp(body.GetString() + 4, "moov", 4) == 0) return Answer(answer, L"video/quicktime");
  }
  return false;
}

void ProbeFile(const CString& path, CString& contentType, CStringA& body) {
  if (path.IsEmpty()) return;
  const int slash = path.FindOneOf(L"\\/") < 0 ? -1 : std::max(path.ReverseFind(L'\\'), path.ReverseFind(L'/'));
  // The extension is taken from the last path component, so the dot in "a.b\song" is not mistaken
  // for one.
  const CString name = path.Mid(slash + 1);
  const int dot = name.ReverseFind(L'.');
  CString extension = dot < 0 ? CString() : name.Mid(dot);
  extension.MakeLower();
  if (extension == L".asx") contentType = L"video/x-ms-asf";
  if (extension == L".pls") contentType = L"audio/x-scpls";
  if (extension == L".m3u") contentType = L"audio/x-mpegurl";
  if (extension == L".qtl") contentType = L"application/x-quicktimeplayer";
  HANDLE file = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
  // A type derived from the extension stands even when the file cannot be opened.
  if (file == INVALID_HANDLE_VALUE) return;
  char buffer[10240];
  DWORD read = 0;
  if (ReadFile(file, buffer, sizeof(buffer), &read, nullptr)) body = CStringA(buffer, int(read));
  CloseHandle(file);
}

CString Probe(const CString& text, int depth) {
  CString contentType, answer;
  CStringA body;
  if (text.Find(L"://") >= 0) {
    WSADATA wsa;
    // Winsock counts startups, so the nested pair made while following a redirection does not shut
    // the library down for the outer probe.
    const bool started = WSAStartup(MAKEWORD(2, 2), &wsa) == 0;
    const bool answered = started && ProbeAddress(text, depth, contentType, body, answer);
    if (started) WSACleanup();
    if (answered) return answer;
  } else {
    ProbeFile(text, contentType, body);
  }
  if (body.GetLength() >= 4) {
    if (StartsWith(body, ".ra", 3)) return L"audio/x-pn-realaudio";
    if (StartsWith(body, "FWS", 3)) return L"application/x-shockwave-flash";
    const char* start = body.GetString();
    // The playlist marker is sought up to the first zero byte, which confines the search to
    // leading text; sizeof(marker) - 1 leaves out the marker's own terminator.
    const size_t untilZero = strnlen(start, size_t(body.GetLength()));
    const char marker[] = "ORVALONPLAYERPLAYLIST";
    if (std::search(start, start + untilZero, marker, marker + sizeof(marker) - 1) != start + untilZero)
      return L"application/x-orvalonplayer-playlist";
  }
  if (contentType.IsEmpty() && text.Find(L".swf") >= 0) return L"application/x-shockwave-flash";
  return contentType;
}

}  // namespace

// A maxParts of 0 means no limit. At least one part is stored, even for empty text, so front() is
// valid. The vector is cleared first, so text must not refer to one of its elements.
CStringA SplitStringA(const CStringA& text, std::vector<CStringA>& parts, char separator, size_t maxParts) {
  parts.clear();
  auto trim = [](CStringA s) {
    int a = 0, b = s.GetLength();
    while (a < b && strchr(" \t\r\n", s[a])) ++a;
    while (b > a && strchr(" \t\r\n", s[b - 1])) --b;
    return s.Mid(a, b - a);
  };
  int start = 0;
  for (;;) {
    // Once one slot is left, the rest is taken unsplit: "a:b:c" with a limit of 2 gives "a" and
    // "b:c".
    const int at = (maxParts && parts.size() + 1 == maxParts) ? -1 : text.Find(separator, start);
    if (at < 0) {
      parts.push_back(trim(text.Mid(start)));
      break;
    }
    parts.push_back(trim(text.Mid(start, at - start)));
    start = at + 1;
  }
  return parts.front();
}

CString QueryContentType(const CString& pathOrAddress) { return Probe(pathOrAddress, 0); }
