// A file on a loopback HTTP server read as a byte stream: by range requests, or whole from a server that
// ignores them, and refused when the server gives no file or no believable length.
#include <winsock2.h>

#include <afx.h>

#include <filters/sources/http_range_stream.h>

#include <app/core/diagnostics.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "loopback_http_server.h"

namespace {

// Test content in which a read from the wrong offset shows. i * 131 alone repeats every 256 bytes;
// adding i / 977 shifts the pattern, so places a power of two apart differ as well: byte 0 is 0,
// byte 65536 is 67.
std::string FileBytes(size_t size) {
  std::string bytes(size, '\0');
  for (size_t i = 0; i < size; ++i) bytes[i] = char((i * 131 + i / 977) & 0xFF);
  return bytes;
}

// The file as the server sends it: the asked range when `ranges`, else the whole file.
std::string Answer(const std::string& request, const std::string& file, bool ranges) {
  unsigned long long first = 0, last = 0;
  const size_t at = request.find("Range: bytes=");
  // A range that does not parse, or that starts at or past the end of the file, falls through to
  // the whole-file 200 answer.
  if (ranges && at != std::string::npos && sscanf(request.c_str() + at, "Range: bytes=%llu-%llu", &first, &last) == 2 &&
      first < file.size()) {
    // Both ends of a range are inclusive, so the last valid index is size - 1. Of a 1000-byte
    // file, a request for 900-1999 is answered with 900-999, which is 100 bytes.
    last = std::min<unsigned long long>(last, file.size() - 1);
    char head[160];
    snprintf(head, sizeof head, "HTTP/1.1 206 Partial Content\r\nContent-Range: bytes %llu-%llu/%u\r\n", first, last,
             unsigned(file.size()));
    return head + ("Content-Length: " + std::to_string(last - first + 1) + "\r\nConnection: close\r\n\r\n") +
           file.substr(size_t(first), size_t(last - first + 1));
  }
  return "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(file.size()) + "\r\nConnection: close\r\n\r\n" + file;
}

class HttpRangeStreamTest : public ::testing::Test {
 protected:
  // The timeout is a static shared by all streams, so TearDown has to put 10000 back for tests
  // that run later in the process.
  void SetUp() override { CHttpRangeStream::s_timeoutMs = 3000; }
  void TearDown() override { CHttpRangeStream::s_timeoutMs = 10000; }
};

TEST_F(HttpRangeStreamTest, AnyPartOfTheFileReadsTheSameWhetherOrNotTheServerTakesRanges) {
  const LONGLONG block = CHttpRangeStream::kBlockBytes;
  // Three full blocks and a partial one, so the reads below can cross block borders and reach a
  // short last block.
  const std::string file = FileBytes(size_t(3 * block + 1000));
  const struct {
    LONGLONG at;
    DWORD length;
  } reads[] = {{0, 100}, {LONGLONG(file.size()) - 10, 10}, {block - 5, 10}, {2 * block + 7, DWORD(block)}, {17, 3}};
  // The reads in turn: the start, the last 10 bytes, 5 bytes on each side of a block border, a
  // block-long read that begins 7 bytes into the third block and ends 7 bytes into the fourth, and
  // a jump back to the start.
  for (const bool ranges : {true, false}) {
    SCOPED_TRACE(ranges ? "ranges" : "whole answers");
    LoopbackHttpServer server([&](const std::string& request) { return Answer(request, file, ranges); });
    CHttpRangeStream stream;
    ASSERT_TRUE(stream.Open(std::wstring(server.Address("/media/clip.mkv").GetString())));
    EXPECT_EQ(ranges, stream.RangesHonoured());
    EXPECT_EQ(LONGLONG(file.size()), stream.Size());
    for (const auto& r : reads) {
      std::string got(r.length, '\0');
      DWORD read = 0;
      ASSERT_EQ(S_OK, stream.SetPointer(r.at));
      EXPECT_EQ(S_OK, stream.Read(reinterpret_cast<BYTE*>(&got[0]), r.length, FALSE, &read)) << r.at;
      EXPECT_EQ(r.length, read);
      EXPECT_TRUE(got == file.substr(size_t(r.at), r.length)) << r.at;
    }
    // A read over the end gives what there is.
    char tail[64];
    DWORD read = 0;
    stream.SetPointer(LONGLONG(file.size()) - 20);
    // 64 bytes are asked for with 20 left: S_FALSE together with a count of 20 marks the short
    // read.
    EXPECT_EQ(S_FALSE, stream.Read(reinterpret_cast<BYTE*>(tail), sizeof tail, FALSE, &read));
    EXPECT_EQ(20u, read);
  }
}

TEST_F(HttpRangeStreamTest, AnswersWithoutAFileOrABelievableLengthAreRefused) {
  const std::string body(1000, 'x');
  // Each reply must fail for its own logged reason: a status other than success, no length at all,
  // an absurd total of 99999999999999, and a body that stops after 10 of 1000 promised bytes. The
  // last case is about the path, whose space is refused as character 0020.
  const struct {
    std::string reply;
    const char* path;
    const wchar_t* reason;
  } cases[] = {
      {"HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n", "/clip.mp4", L"status 404"},
      {"HTTP/1.0 200 OK\r\nConnection: close\r\n\r\n" + body, "/clip.mp4", L"length is unknown"},
      {"HTTP/1.1 206 Partial Content\r\nContent-Range: bytes 0-999/99999999999999\r\nContent-Length: 1000\r\n"
       "Connection: close\r\n\r\n" + body, "/clip.mp4", L"length is unknown"},
      {"HTTP/1.1 206 Partial Content\r\nContent-Range: bytes 0-999/5000\r\nContent-Length: 1000\r\n"
       "Connection: close\r\n\r\n" + body.substr(0, 10), "/clip.mp4", L"first bytes"},
      {"", "/a b.mp4", L"character 0020"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.reply.substr(0, 40));
    // A new capture for each case, so a message logged by an earlier case cannot satisfy this one.
    diag::ScopedCapture cap;
    LoopbackHttpServer server([&](const std::string&) { return c.reply; });
    CHttpRangeStream stream;
    EXPECT_FALSE(stream.Open(std::wstring(server.Address(c.path).GetString())));
    EXPECT_TRUE(cap.Has(L"http reader", c.reason)) << c.reason;
  }
  diag::ScopedCapture cap;
  CHttpRangeStream other;
  // No server is needed here, since the scheme alone must make Open fail.
  EXPECT_FALSE(other.Open(L"ftp://127.0.0.1/clip.mp4"));
  EXPECT_TRUE(cap.Has(L"http reader", L"not http"));
}

}  // namespace
