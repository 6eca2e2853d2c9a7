/*
 * Runs a small HTTP server on its own thread, so that tests can script raw replies. The
 * constructor opens a loopback socket on a free port and starts Serve, which takes one connection
 * at a time: it reads the request, records it, sends the handler's bytes and closes. The recorded
 * requests are shared with the test under m_lock. The destructor ends the thread by closing the
 * listener.
 */
#include <winsock2.h>

#include <afx.h>

#include "loopback_http_server.h"

#include <ws2tcpip.h>

namespace {

// One request: the head, then as many body bytes as its Content-Length says.
std::string ReadRequest(SOCKET s) {
  std::string data;
  char buffer[4096];
  size_t headEnd = std::string::npos;
  size_t want = 0;
  for (;;) {
    // The 4 is the blank line after the head: a head of 50 bytes with Content-Length 6 is complete
    // at 60 bytes.
    if (headEnd != std::string::npos && data.size() >= headEnd + 4 + want) break;
    const int n = recv(s, buffer, sizeof(buffer), 0);
    // The client closed or the read failed; what came so far is returned.
    if (n <= 0) break;
    data.append(buffer, size_t(n));
    if (headEnd == std::string::npos && (headEnd = data.find("\r\n\r\n")) != std::string::npos) {
      std::string lower = data.substr(0, headEnd);
      // Header names may come in any case, so the search runs on a lower-cased copy.
      for (char& c : lower) c = char(tolower(c));
      const size_t length = lower.find("content-length:");
      // 15 is the length of "content-length:"; strtoul skips the spaces after it.
      if (length != std::string::npos) want = strtoul(lower.c_str() + length + 15, nullptr, 10);
    }
  }
  return data;
}

}  // namespace

LoopbackHttpServer::LoopbackHttpServer(std::function<std::string(const std::string&)> handler)
    : m_handler(std::move(handler)) {
  WSADATA wsa;
  WSAStartup(MAKEWORD(2, 2), &wsa);
  m_listener = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // The port is still zero here, so the system picks a free one, and getsockname then tells which.
  bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof(address));
  int length = sizeof(address);
  getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length);
  m_port = ntohs(address.sin_port);
  listen(m_listener, 8);
  // Started last, because Serve uses the listener and the handler at once.
  m_thread = std::thread([this] { Serve(); });
}

LoopbackHttpServer::~LoopbackHttpServer() {
  // Closing the listener makes a blocked accept fail, which ends the loop. The join must come
  // before the members Serve uses are destroyed.
  m_stop = true;
  closesocket(m_listener);
  m_thread.join();
  WSACleanup();
}

CString LoopbackHttpServer::Address(const char* path) const {
  CString address;
  address.Format(L"http://127.0.0.1:%d", m_port);
  address += CString(path);
  return address;
}

std::vector<std::string> LoopbackHttpServer::Requests() {
  std::lock_guard<std::mutex> lock(m_lock);
  return m_requests;
}

void LoopbackHttpServer::Serve() {
  while (!m_stop) {
    SOCKET client = accept(m_listener, nullptr, nullptr);
    if (client == INVALID_SOCKET) break;
    const std::string request = ReadRequest(client);
    {
      std::lock_guard<std::mutex> lock(m_lock);
      // Recorded before the reply is sent, so a client that has its answer finds its request in
      // Requests().
      m_requests.push_back(request);
    }
    const std::string reply = m_handler(request);
    // send may take only part of the data, so the rest is offered again.
    for (size_t sent = 0; sent < reply.size();) {
      const int n = send(client, reply.data() + sent, int(reply.size() - sent), 0);
      if (n <= 0) break;
      sent += size_t(n);
    }
    // Ends the stream after the last byte, which is how a reply without a length shows its end.
    shutdown(client, SD_SEND);
    closesocket(client);
  }
}
