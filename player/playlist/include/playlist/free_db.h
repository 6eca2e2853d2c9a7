// One command of the CD-database protocol (level 6, over HTTP through the server's CGI program): the
// reply's status code and text. Every command opens and closes its own connection on the calling thread.
#pragma once

#include <afx.h>

#include <vector>

class CFreeDB {
 public:
  CFreeDB();
  virtual ~CFreeDB() = default;

  // The status code, -2 when the server cannot be reached or is silent too long, -1 when it ends early.
  // `text` points into `reply` after the code.
  int SendCommand(const CStringA& command, std::vector<char>& reply, const char** text);

  CString m_host;
  int m_port = 80;
  CStringA m_cgiPath = "/~cddb/cddb.cgi";
  int m_timeout = 20;  // seconds a piece of the reply may take, 2..100

  // A reply is held to this size: a server cannot make the player hold more.
  static constexpr size_t kMaxReplyBytes = 4 * 1024 * 1024;
};
