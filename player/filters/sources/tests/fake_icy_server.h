// A loopback server for the SHOUTcast tests: each accepted connection is handed to the test's handler.
#pragma once

#include <winsock2.h>

#include <functional>
#include <string>
#include <thread>

class FakeIcyServer {
 public:
  // `handler` runs once per connection (up to `connections`), on the server's thread.
  FakeIcyServer(std::function<void(SOCKET, int index)> handler, int connections = 1);
  ~FakeIcyServer();
  int Port() const { return m_port; }
  std::wstring Address(const char* path = "/stream") const;

  // Helpers for handlers.
  static std::string ReadRequest(SOCKET s);
  static bool SendAll(SOCKET s, const std::string& bytes);

 private:
  SOCKET m_listener = INVALID_SOCKET;
  int m_port = 0;
  std::thread m_thread;
};
