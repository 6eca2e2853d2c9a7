/*
 * Splits a text address into the host, port and path of an http request. It cuts away scheme,
 * path, user part and port in turn, so that the host is what remains, and `out` is written only
 * after every check has passed.
 */
#include "icy_address.h"

#include <app/core/diagnostics.h>

#include <cstdlib>

namespace {

const size_t kMaxHost = 255;
const size_t kMaxPath = 2048;

}  // namespace

bool SplitIcyAddress(const std::wstring& address, IcyAddress& out) {
  // The request is ASCII text: a CR or LF here would start a header of the caller's choosing.
  for (wchar_t c : address) {
    if (c <= 0x20 || c >= 0x7F) {
      diag::Reject(L"shoutcast", L"the address holds character %04X, which a request cannot carry", unsigned(c));
      return false;
    }
  }
  // Narrowing loses nothing: the loop let through only 0x21 to 0x7E.
  std::string a(address.begin(), address.end());
  size_t scheme = a.find("://");
  if (scheme == std::string::npos) {
    a = "http://" + a;
    scheme = 4;
  }
  std::string name = a.substr(0, scheme);
  for (char& c : name) c = char(tolower(static_cast<unsigned char>(c)));
  if (name != "http") {
    diag::Reject(L"shoutcast", L"the scheme is not http");
    return false;
  }
  std::string rest = a.substr(scheme + 3);
  const size_t slash = rest.find_first_of("/?#");
  std::string authority = rest.substr(0, slash);
  std::string path = slash == std::string::npos ? "" : rest.substr(slash);
  // "/live?x=1" becomes "/live"; a query with no path before it leaves "/".
  path = path.substr(0, path.find_first_of("?#"));
  if (path.empty()) path = "/";
  // Cut before the port is looked for, since a user part may hold a colon of its own.
  const size_t at = authority.rfind('@');
  if (at != std::string::npos) authority = authority.substr(at + 1);
  int port = 80;
  const size_t colon = authority.rfind(':');
  if (colon != std::string::npos) {
    const std::string digits = authority.substr(colon + 1);
    char* end = nullptr;
    const long value = strtol(digits.c_str(), &end, 10);
    if (digits.size() > 5 || *end || value < 0 || value > 65535) {
      diag::Reject(L"shoutcast", L"the port is not a number from 0 to 65535");
      return false;
    }
    // "host:" has no digits, which strtol reads as 0, so it gets port 80 just as "host:0" does.
    port = value == 0 ? 80 : int(value);
    authority = authority.substr(0, colon);
  }
  if (authority.empty() || authority.size() > kMaxHost || path.size() > kMaxPath) {
    diag::Reject(L"shoutcast", L"the host is missing or the host or path is too long");
    return false;
  }
  out.host = authority;
  out.port = port;
  out.path = path;
  return true;
}
