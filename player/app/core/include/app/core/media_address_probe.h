// What kind of media a file or an address holds, as a MIME type, so that the open routine can choose
// the engine that plays it: for an address the web server is asked (one plain HTTP/1.0 request through
// the user's proxy, redirections followed); for a file its extension and first bytes decide.
#pragma once

#include <afx.h>

#include <vector>

// The MIME type, or an empty text; never fails towards its caller.
CString QueryContentType(const CString& pathOrAddress);

// Splits at one separator into parts trimmed of white space; with maxParts > 0 the last part holds the
// rest. An empty text gives one empty part. Returns the first part.
CStringA SplitStringA(const CStringA& text, std::vector<CStringA>& parts, char separator, size_t maxParts);

// How far the probe goes with a server: redirections followed, seconds waited, header bytes read.
constexpr int kProbeMaxRedirections = 8;
constexpr int kProbeTimeoutSeconds = 10;
constexpr int kProbeMaxHeaderBytes = 16 * 1024;
