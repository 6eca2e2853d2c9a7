// A scripted HTTP server on 127.0.0.1 for the client's tests: each connection reads one request and
// answers with the bytes the test's handler returns, so every reply (cut, unframed, with cookies) is
// exactly what the test wants.
#pragma once

#include <winsock2.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class LoopbackHttpServer {
 public:
  // The handler gets the request (head and body) and returns the raw reply.
  explicit LoopbackHttpServer(std::function<std::string(const std::string& request)> handler);
  ~LoopbackHttpServer();
  int Port() const { return m_port; }
  CString Address(const char* path) const;
  std::vector<std::string> Requests();

 private:
  void Serve();
  SOCKET m_listener = INVALID_SOCKET;
  int m_port = 0;
  std::function<std::string(const std::string&)> m_handler;
  std::atomic<bool> m_stop{false};
  std::mutex m_lock;
  std::vector<std::string> m_requests;
  std::thread m_thread;
};
