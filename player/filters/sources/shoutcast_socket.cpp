/*
 * Opens an MP3 stream from an ICY or HTTP server and hands out its audio with the interleaved
 * metadata taken out. Open repeats OpenOnce while replies redirect; OpenOnce connects, sends the
 * request, reads the reply header and drops bytes until an MP3 frame is next to be read. From then
 * on Receive delivers audio and uses m_metaInterval and m_bytesRead to tell where metadata blocks
 * lie. m_lock covers changes of the socket handle and Cancel, m_titleLock the title and URL, so
 * neither is held during a blocking read.
 */
#include "shoutcast_socket.h"

#include <ws2tcpip.h>

#include <app/core/diagnostics.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "mpeg_audio_header.h"

// Bounds single receives while a stream is being opened, and also the polling in PeekHeader and
// NextFrameAgrees.
DWORD CShoutcastSocket::s_replyTimeoutMs = 10000;

namespace {

const size_t kMaxReplyHeader = 16384;

std::wstring Widen(const std::string& s) {
  if (s.empty()) return std::wstring();
  // The first call only measures. The length is passed explicitly, so no terminator is counted or
  // written.
  int n = MultiByteToWideChar(CP_ACP, 0, s.data(), int(s.size()), nullptr, 0);
  std::wstring w(n, L'\0');
  MultiByteToWideChar(CP_ACP, 0, s.data(), int(s.size()), &w[0], n);
  return w;
}

// The text after `key` up to the next quote, or empty.
std::string Field(const std::string& text, const char* key) {
  const size_t at = text.find(key);
  if (at == std::string::npos) return std::string();
  const size_t from = at + strlen(key);
  const size_t to = text.find('\'', from);
  return to == std::string::npos ? std::string() : text.substr(from, to - from);
}

}  // namespace

CShoutcastSocket::~CShoutcastSocket() { Close(); }

void CShoutcastSocket::Close() {
  CAutoLock lock(&m_lock);
  if (m_socket != INVALID_SOCKET) closesocket(m_socket);
  m_socket = INVALID_SOCKET;
}

void CShoutcastSocket::Cancel() {
  CAutoLock lock(&m_lock);
  // Shuts the connection down but keeps the handle, so a thread inside recv comes back without its
  // handle being closed and reused under it; Close releases it later.
  if (m_socket != INVALID_SOCKET) shutdown(m_socket, SD_BOTH);
}

std::wstring CShoutcastSocket::Title() const {
  CAutoLock lock(&m_titleLock);
  return Widen(m_title.empty() ? m_url : m_title);
}

void CShoutcastSocket::SetTimeout(DWORD ms) {
  setsockopt(m_socket, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&ms), sizeof(ms));
}

bool CShoutcastSocket::Connect(const IcyAddress& address) {
  Close();
  addrinfo hints = {};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_protocol = IPPROTO_TCP;
  addrinfo* found = nullptr;
  char port[8];
  snprintf(port, sizeof(port), "%d", address.port);
  if (getaddrinfo(address.host.c_str(), port, &hints, &found) != 0 || !found) {
    diag::Reject(L"shoutcast", L"the host %hs is not found", address.host.c_str());
    return false;
  }
  SOCKET s = socket(found->ai_family, found->ai_socktype, found->ai_protocol);
  const bool connected = s != INVALID_SOCKET && connect(s, found->ai_addr, int(found->ai_addrlen)) == 0;
  freeaddrinfo(found);
  if (!connected) {
    if (s != INVALID_SOCKET) closesocket(s);
    diag::Reject(L"shoutcast", L"cannot connect to %hs:%d", address.host.c_str(), address.port);
    return false;
  }
  // Until here `s` belongs to this function, and the failure path closes it. m_socket is set only
  // for a connected socket.
  CAutoLock lock(&m_lock);
  m_socket = s;
  return true;
}

bool CShoutcastSocket::SendRequest(const IcyAddress& address, bool userAgent) {
  std::string request = "GET " + address.path + " HTTP/1.0\r\nIcy-MetaData:1\r\n" +
                        (userAgent ? "User-Agent: shoutcastsource\r\n" : "") + "Host: " + address.host +
                        "\r\nAccept: */*\r\nConnection: Keep-Alive\r\n\r\n";
  // send may take only part of the request, so the rest is offered again.
  for (size_t sent = 0; sent < request.size();) {
    int n = send(m_socket, request.data() + sent, int(request.size() - sent), 0);
    if (n <= 0) return false;
    sent += n;
  }
  return true;
}

// Reads byte by byte so as to stop right after the blank line and leave the first audio byte in
// the socket. The result is false only for an overlong header; whether the server agreed is told
// by `accepted`.
bool CShoutcastSocket::ReadReply(int& metaInterval, bool& accepted) {
  m_bytesRead = m_metaInterval = m_bitRate = 0;
  metaInterval = 0;
  accepted = false;
  std::string line;
  char previous = 0;
  bool first = true;
  bool redirected = false;
  bool sized = false;
  m_http = false;
  m_location.clear();
  for (size_t total = 0;; ++total) {
    if (total == kMaxReplyHeader) {
      diag::Reject(L"shoutcast", L"the reply header is longer than %u bytes", unsigned(kMaxReplyHeader));
      return false;
    }
    char c = 0;
    if (recv(m_socket, &c, 1, 0) != 1 || c == 0) break;
    if (c == '\r') continue;
    if (c == '\n') {
      // Carriage returns were dropped above, so a blank line shows as two line feeds in a row.
      if (previous == '\n') break;
      // Names are compared in lower case, but a redirection target has to keep its case.
      const std::string original = line;
      for (char& ch : line) ch = char(tolower(static_cast<unsigned char>(ch)));
      int value = 0, minor = 0, status = 0;
      if (line.find("icy 200 ok") != std::string::npos) {
        accepted = true;
      } else if (first && sscanf(line.c_str(), "http/1.%d %d", &minor, &status) == 2 && status == 200) {
        // Icecast answers in HTTP and may name no bit rate: the frames then give it.
        accepted = m_http = true;
      } else if (first && sscanf(line.c_str(), "http/1.%d %d", &minor, &status) == 2 &&
                 (status == 301 || status == 302 || status == 303 || status == 307 || status == 308)) {
        redirected = true;
      } else if (line.compare(0, 15, "content-length:") == 0) {
        sized = true;
      } else if (redirected && line.compare(0, 9, "location:") == 0) {
        const size_t from = original.find_first_not_of(" \t", 9);
        m_location = from == std::string::npos ? std::string() : original.substr(from);
        while (!m_location.empty() && (m_location.back() == ' ' || m_location.back() == '\t')) m_location.pop_back();
      } else if (sscanf(line.c_str(), "icy-br:%d", &value) == 1) {
        // The header gives kbit/s: 128 becomes 128000. The upper limit keeps the product within an
        // int.
        m_bitRate = value > 0 && value <= 1000000 ? value * 1000 : 0;
      } else if (sscanf(line.c_str(), "icy-metaint:%d", &value) == 1) {
        metaInterval = value;
      }
      line.clear();
      first = false;
    } else {
      line += c;
    }
    previous = c;
  }
  if (m_http && sized) {
    // A file of known length, not a stream: the HTTP reader plays it, seekable.
    diag::Reject(L"shoutcast", L"the reply is a file of known length, not a stream");
    accepted = m_http = false;
  }
  return true;
}

bool CShoutcastSocket::Open(const IcyAddress& given) {
  IcyAddress address = given;
  for (int followed = 0;; ++followed) {
    if (OpenOnce(address)) return true;
    if (m_location.empty()) return false;
    // Checked after the attempt, so the first address plus kMaxRedirections further ones are
    // tried.
    if (followed == kMaxRedirections) {
      diag::Reject(L"shoutcast", L"more than %d redirections", kMaxRedirections);
      return false;
    }
    // A path alone stays on the same server; either way the address is checked as the first one was.
    const std::string target = m_location[0] != '/' ? m_location
                                                     : "http://" + address.host + ":" + std::to_string(address.port) + m_location;
    if (!SplitIcyAddress(Widen(target), address)) return false;
  }
}

bool CShoutcastSocket::OpenOnce(const IcyAddress& address) {
  m_broken = false;
  m_location.clear();
  int metaInterval = 0;
  bool accepted = false;
  if (!Connect(address)) return false;
  SetTimeout(s_replyTimeoutMs);
  if (!SendRequest(address, true) || !ReadReply(metaInterval, accepted)) {
    Close();
    return false;
  }
  if (!accepted && WSAGetLastError() == WSAECONNRESET) {
    // Some servers reset a request that names a user agent: once more without it.
    if (!Connect(address) || (SetTimeout(s_replyTimeoutMs), !SendRequest(address, false)) ||
        !ReadReply(metaInterval, accepted)) {
      Close();
      return false;
    }
  }
  if (!accepted && !m_location.empty()) {
    Close();
    return false;
  }
  if (!accepted || (m_bitRate == 0 && !m_http)) {
    diag::Reject(L"shoutcast", accepted ? L"the reply names no bit rate" : L"the reply is not \"ICY 200 OK\"");
    Close();
    return false;
  }
  // The receive loop reads a block at a time between two metadata blocks: the interval must be sane.
  if (metaInterval < 0 || metaInterval > kMaxMetaInterval) {
    diag::Reject(L"shoutcast", L"the metadata interval %d is outside 0 to %d", metaInterval, kMaxMetaInterval);
    Close();
    return false;
  }
  // Set only after the range check and before FindFirstFrame, whose calls to Receive already count
  // towards the first metadata block.
  m_metaInterval = metaInterval;
  m_bytesRead = 0;
  const bool found = FindFirstFrame();
  if (!found) {
    diag::Reject(L"shoutcast", L"no MP3 frame of %d bit/s in the first %d bytes", m_bitRate, kMaxFrame);
    Close();
    return false;
  }
  // 0 removes the limit: once playing, a pause in the stream is no longer an error.
  SetTimeout(0);
  return true;
}

// Slides forward a byte at a time. The header is only peeked at, so on success the frame is still
// unread and the next Receive starts with it.
bool CShoutcastSocket::FindFirstFrame() {
  m_samplingRate = m_channels = 0xFFFFFFFF;
  for (int i = 0; i < kMaxFrame; ++i) {
    BYTE head[4];
    Mp3FrameHeader h;
    // With a bit rate from the reply, a header must name exactly that rate, which weeds out audio
    // bytes that merely look like one; otherwise the following frame has to confirm it.
    if (PeekHeader(head) && ParseMp3FrameHeader(head, h) && (m_bitRate ? h.bitRate == m_bitRate : NextFrameAgrees(h))) {
      if (h.bitRate > 1) m_bitRate = h.bitRate;
      m_samplingRate = h.samplingRate;
      m_channels = h.channels;
      return true;
    }
    BYTE skipped;
    // Dropped through Receive and not recv, so that m_bytesRead stays right and metadata is taken
    // out here too.
    if (Receive(&skipped, 1) != 1) return false;
  }
  return false;
}

bool CShoutcastSocket::NextFrameAgrees(const Mp3FrameHeader& h) {
  // Without a rate from the reply, a header counts only when the next frame starts where it says.
  std::vector<BYTE> two(h.frameLength + 4);
  for (DWORD waited = 0;; waited += 10) {
    // A peek returns whatever has arrived, perhaps less than asked for, hence the polling every 10
    // ms. Nothing is consumed, so a refusal costs no data.
    const int n = recv(m_socket, reinterpret_cast<char*>(two.data()), int(two.size()), MSG_PEEK);
    if (n == int(two.size())) break;
    if (n <= 0 || waited >= s_replyTimeoutMs) return false;
    Sleep(10);
  }
  Mp3FrameHeader next;
  return ParseMp3FrameHeader(&two[h.frameLength], next) && next.bitRate == h.bitRate &&
         next.samplingRate == h.samplingRate;
}

bool CShoutcastSocket::PeekHeader(BYTE* head) {
  // A slow server may hand the header over in pieces: wait for all four bytes (within the reply's time).
  for (DWORD waited = 0;; waited += 10) {
    const int n = recv(m_socket, reinterpret_cast<char*>(head), 4, MSG_PEEK);
    if (n == 4) return true;
    if (n <= 0 || waited >= s_replyTimeoutMs) return false;
    Sleep(10);
  }
}

bool CShoutcastSocket::ReceiveWhole(BYTE* buffer, int length) {
  // A length of 0 succeeds without touching the socket, which is what an empty metadata block
  // needs.
  for (int got = 0; got < length;) {
    int n = recv(m_socket, reinterpret_cast<char*>(buffer) + got, length - got, 0);
    if (n <= 0) return false;
    got += n;
  }
  return true;
}

void CShoutcastSocket::ParseMetadata(const char* text, int length) {
  // Cuts the block at its first zero byte, since it is padded to a multiple of 16.
  const std::string block(text, strnlen(text, length));
  const std::string title = Field(block, "StreamTitle='"), url = Field(block, "StreamUrl='");
  CAutoLock lock(&m_titleLock);
  // A block without a title or URL leaves the earlier one in place.
  if (!title.empty()) m_title = title;
  if (!url.empty()) m_url = url;
}

int CShoutcastSocket::Receive(BYTE* buffer, int length) {
  if (m_broken) return -1;
  // Stops the read at the next metadata block: with an interval of 8192 and 8000 bytes read, a
  // request for 1000 gets at most 192. Callers must expect short counts.
  if (m_metaInterval) length = std::min(length, m_metaInterval - m_bytesRead);
  const int n = recv(m_socket, reinterpret_cast<char*>(buffer), length, 0);
  if (n <= 0) return n;
  m_bytesRead += n;
  if (m_metaInterval && m_bytesRead == m_metaInterval) {
    m_bytesRead = 0;
    // The block is read whole before it is parsed; one cut short ends the stream, so that its
    // rest is never taken for audio.
    BYTE blocks = 0;
    // The length byte counts units of 16, so 255 * 16 = 4080 bytes is the largest block.
    char text[255 * 16];
    if (!ReceiveWhole(&blocks, 1) || !ReceiveWhole(reinterpret_cast<BYTE*>(text), blocks * 16)) {
      diag::Reject(L"shoutcast", L"a metadata block was cut short");
      // The audio read before the block is still returned; the next call gives -1.
      m_broken = true;
    } else if (blocks) {
      ParseMetadata(text, blocks * 16);
    }
  }
  return n;
}
