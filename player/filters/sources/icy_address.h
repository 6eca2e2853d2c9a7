// A SHOUTcast address split into what the request needs.
#pragma once

#include <string>

struct IcyAddress {
  std::string host;
  int port = 80;
  std::string path = "/";
};

// "http://" is assumed when the address names no scheme. False, with the reason on the diagnostic
// channel, for another scheme, a missing host, a bad port, or characters that would change the request
// (control characters, spaces, non-ASCII).
bool SplitIcyAddress(const std::wstring& address, IcyAddress& out);
