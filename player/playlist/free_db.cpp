/*
 * Sends one CD-database command as an HTTP GET over a fresh socket and returns the status code
 * found at the start of the reply body. Three helpers supply the user, host and version fields,
 * each with a fallback so that the request can still be built. The call blocks its thread while it
 * resolves, connects and receives. The caller owns the reply buffer, and the text pointer goes
 * stale once that buffer changes.
 */
#include <winsock2.h>

#include <playlist/free_db.h>

#include <cstring>

namespace {

CStringA UserName() {
  wchar_t name[65] = {};
  DWORD length = 65;
  CStringA user = "User";
  if (GetUserNameW(name, &length) && name[0]) {
    user.Empty();
    for (const wchar_t* p = name; *p; ++p) {
      // Explicit ASCII ranges mean the cast to char loses nothing; "Jo Ö" becomes "Jo__".
      const bool plain = (*p >= L'a' && *p <= L'z') || (*p >= L'A' && *p <= L'Z') || (*p >= L'0' && *p <= L'9');
      user += plain ? char(*p) : '_';
    }
  }
  return user;
}

CStringA HostName() {
  char name[257] = {};
  // One byte less than the zeroed buffer is offered, so the name stays terminated.
  if (gethostname(name, 256) != 0 || !name[0]) return "host";
  // The name goes into the request line: nothing that could end it or add a parameter.
  for (char* p = name; *p; ++p)
    if (!isalnum(static_cast<unsigned char>(*p)) && *p != '-' && *p != '.') *p = '_';
  return name;
}

CStringA VersionText() {
  wchar_t path[MAX_PATH] = {};
  GetModuleFileNameW(nullptr, path, MAX_PATH);
  DWORD handle = 0;
  const DWORD size = GetFileVersionInfoSizeW(path, &handle);
  CStringA text = "1.2";
  if (size == 0) return text;
  std::vector<BYTE> data(size);
  VS_FIXEDFILEINFO* fixed = nullptr;
  UINT length = 0;
  // The fixed block lies inside data, so it is formatted while data lives. A high part of
  // 0x00020005 gives "2.5".
  if (GetFileVersionInfoW(path, 0, size, data.data()) &&
      VerQueryValueW(data.data(), L"\\", reinterpret_cast<void**>(&fixed), &length) && fixed)
    text.Format("%d.%d", int(HIWORD(fixed->dwFileVersionMS)), int(LOWORD(fixed->dwFileVersionMS)));
  return text;
}

}  // namespace

CFreeDB::CFreeDB() : m_host(L"gnudb.gnudb.org") {}

int CFreeDB::SendCommand(const CStringA& command, std::vector<char>& reply, const char** text) {
  reply.clear();
  if (text) *text = nullptr;
  // A command with a blank, a line end or a "&" would change the request: refused, nothing sent.
  if (command.FindOneOf(" \r\n&#") >= 0) return -2;
  CStringA request;
  request.Format("GET %s?cmd=%s&hello=%s+%s+%s+%s&proto=6 HTTP/1.0\r\n\r\n", m_cgiPath.GetString(),
                 command.GetString(), UserName().GetString(), HostName().GetString(), "OrvalonPlayer",
                 VersionText().GetString());
  WSADATA wsa;
  if (WSAStartup(MAKEWORD(2, 2), &wsa) != 0) return -2;
  int code = -2;
  SOCKET s = INVALID_SOCKET;
  // Runs once: a break at this level reaches the shared socket and Winsock cleanup, while one in
  // an inner loop leaves just that loop.
  do {
    const CStringA host(m_host);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(u_short(m_port));
    address.sin_addr.s_addr = inet_addr(host);
    if (address.sin_addr.s_addr == INADDR_NONE) {
      hostent* found = gethostbyname(host);
      if (!found || found->h_addrtype != AF_INET) break;
      memcpy(&address.sin_addr, found->h_addr_list[0], 4);
    }
    s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (s == INVALID_SOCKET) break;
    HCURSOR previous = SetCursor(LoadCursor(nullptr, IDC_WAIT));
    if (connect(s, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
      SetCursor(previous);
      break;
    }
    for (int sent = 0; sent < request.GetLength();) {
      const int n = send(s, request.GetString() + sent, request.GetLength() - sent, 0);
      if (n <= 0) break;
      sent += n;
    }
    // Limits each wait for data, not the whole reply: 0 becomes 2 and 500 becomes 100.
    const int timeout = m_timeout < 2 ? 2 : m_timeout > 100 ? 100 : m_timeout;
    int status = 0;
    size_t textAt = 0;
    for (;;) {
      fd_set readable;
      FD_ZERO(&readable);
      FD_SET(s, &readable);
      timeval limit = {timeout, 0};
      if (select(0, &readable, nullptr, nullptr, &limit) != 1) {
        code = -2;
        break;
      }
      char block[4092];
      const int n = recv(s, block, sizeof(block), 0);
      // Checked before the insert, so the received bytes never exceed the limit.
      if (n <= 0 || reply.size() + size_t(n) > kMaxReplyBytes) {
        code = -1;
        break;
      }
      reply.insert(reply.end(), block, block + n);
      // The whole reply is searched again after each block, because the header's end or the final
      // dot may be split between two blocks.
      const std::string data(reply.begin(), reply.end());
      if (status == 0) {
        size_t head = data.find("\r\n\r\n");
        size_t skip = 4;
        if (head == std::string::npos) {
          head = data.find("\n\n");
          skip = 2;
        }
        if (head != std::string::npos) {
          // With the blank line at offset 100 as CR LF CR LF, the code occupies 104 to 106 and the
          // text starts at 108.
          size_t at = head + skip;
          while (at < data.size() && (data[at] == '\r' || data[at] == '\n')) ++at;
          if (at + 3 <= data.size()) {
            status = atoi(data.substr(at, 3).c_str());
            textAt = std::min(at + 4, data.size());
          }
        }
      }
      if (status == 0) continue;
      const bool multiLine = status >= 210 && status <= 219;
      size_t end = data.find("\n.", textAt ? textAt - 1 : 0);
      // A dot ends the reply only when it stands alone on its line, so ".5" is passed over; a dot
      // that is the last byte received waits for more.
      while (end != std::string::npos && end + 2 < data.size() && data[end + 2] != '\r' && data[end + 2] != '\n')
        end = data.find("\n.", end + 1);
      const bool terminated = end != std::string::npos && end + 2 < data.size();
      if (!multiLine || terminated) {
        // Keeps the line feed before the dot and drops the dot with what follows.
        if (terminated) reply.resize(end + 1);
        code = status;
        break;
      }
    }
    SetCursor(LoadCursor(nullptr, IDC_ARROW));
    if (code > 0 || code == -1) {
      // The added NUL makes the text a C string. If the reply ended before a status was found,
      // textAt is 0 and the text starts at the raw header.
      reply.push_back('\0');
      if (text && textAt < reply.size()) *text = reply.data() + textAt;
    }
  } while (false);
  if (s != INVALID_SOCKET) closesocket(s);
  WSACleanup();
  return code;
}
