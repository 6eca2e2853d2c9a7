/*
 * Serves loopback connections one after another on a single thread, closing each socket when the
 * handler returns. The listener is ready before the thread starts, so a client may connect as soon
 * as the constructor is done. The destructor closes the listener, which ends a waiting accept, and
 * then joins, so a handler must return for it to finish.
 */
#include "fake_icy_server.h"

FakeIcyServer::FakeIcyServer(std::function<void(SOCKET, int)> handler, int connections) {
  WSADATA data;
  WSAStartup(MAKEWORD(2, 2), &data);
  m_listener = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  sockaddr_in a = {};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(m_listener, reinterpret_cast<sockaddr*>(&a), sizeof(a));
  // Binding to port 0 lets the system choose; the number has to be read back.
  int size = sizeof(a);
  getsockname(m_listener, reinterpret_cast<sockaddr*>(&a), &size);
  m_port = ntohs(a.sin_port);
  listen(m_listener, 4);
  m_thread = std::thread([this, handler, connections] {
    for (int i = 0; i < connections; ++i) {
      SOCKET s = accept(m_listener, nullptr, nullptr);
      if (s == INVALID_SOCKET) return;
      handler(s, i);
      closesocket(s);
    }
  });
}

FakeIcyServer::~FakeIcyServer() {
  closesocket(m_listener);
  m_thread.join();
  WSACleanup();
}

std::wstring FakeIcyServer::Address(const char* path) const {
  std::string a = "127.0.0.1:" + std::to_string(m_port) + path;
  return std::wstring(a.begin(), a.end());
}

std::string FakeIcyServer::ReadRequest(SOCKET s) {
  std::string request;
  char c;
  // Reading single bytes leaves anything after the blank line in the socket.
  while (request.size() < 8192 && recv(s, &c, 1, 0) == 1) {
    request += c;
    if (request.size() >= 4 && request.compare(request.size() - 4, 4, "\r\n\r\n") == 0) break;
  }
  return request;
}

bool FakeIcyServer::SendAll(SOCKET s, const std::string& bytes) {
  // send may accept only part of the data, so the rest is offered again.
  for (size_t sent = 0; sent < bytes.size();) {
    int n = send(s, bytes.data() + sent, int(bytes.size() - sent), 0);
    if (n <= 0) return false;
    sent += n;
  }
  return true;
}
