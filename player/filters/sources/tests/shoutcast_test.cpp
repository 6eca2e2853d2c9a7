// The SHOUTcast source against loopback servers of the test's making: the address, the reply, the first
// frame, metadata taken out of the audio, lying or cut metadata, slow and stalled replies, and playback.
// Before anything that brings windows.h in.
#include <winsock2.h>

#include <filters/sources/shoutcast_source.h>

#include <app/core/diagnostics.h>
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <thread>

#include "fake_icy_server.h"
#include "icy_address.h"
#include "mpeg_audio_header.h"
#include "shoutcast_socket.h"
#include "source_graph.h"

namespace {

// MPEG-1 layer III, 128 kbit/s, 44.1 kHz, stereo: 417-byte frames.
const char kFrameHeader[4] = {char(0xFF), char(0xFB), char(0x90), char(0x64)};
// 144 * 128000 / 44100 is 417.96, cut to 417 because the header's padding bit is clear.
const int kFrameLength = 417;

// `frames` frames whose bodies count bytes (so that any misplaced byte shows).
std::string Mp3Audio(int frames) {
  std::string audio;
  for (int f = 0; f < frames; ++f) {
    audio.append(kFrameHeader, 4);
    // The remainder is at most 250, so a body never holds 0xFF and cannot be taken for a frame
    // header. The step of 7 makes neighbouring frames differ, so a swapped or repeated frame shows
    // too.
    for (int i = 4; i < kFrameLength; ++i) audio += char((f * 7 + i) % 251);
  }
  return audio;
}

// A length byte counting units of 16, then the text padded with zeros to that length.
// "StreamTitle='One';" has 18 characters, so the length byte is 2 and the block takes 33 bytes.
std::string MetaBlock(const std::string& text) {
  const size_t blocks = (text.size() + 15) / 16;
  std::string b(1, char(blocks));
  b += text;
  b.resize(1 + blocks * 16, '\0');
  return b;
}

// The audio with a metadata block after every `interval` bytes (blocks[i] after the i-th run; empty
// text: a zero length byte).
std::string Interleave(const std::string& audio, int interval, const std::vector<std::string>& blocks) {
  std::string out;
  size_t k = 0;
  for (size_t at = 0; at < audio.size(); at += interval) {
    out += audio.substr(at, interval);
    // Only a full run is followed by a block; a shorter last run ends the stream without one. Runs
    // past the end of the blocks list get the zero length byte, the same as an empty text.
    if (at + interval <= audio.size()) out += k < blocks.size() && !blocks[k].empty() ? MetaBlock(blocks[k]) : std::string(1, '\0');
    ++k;
  }
  return out;
}

// The argument replaces both default header lines, so leaving out icy-metaint gives a stream
// without metadata. Each line in it must end in CRLF, because the CRLF added here makes the blank
// line that ends the headers.
std::string Reply(const std::string& extra = "icy-br:128\r\nicy-metaint:8192\r\n") {
  return "ICY 200 OK\r\nicy-name:test\r\n" + extra + "\r\n";
}

// Serves one reply and body to each connection.
std::function<void(SOCKET, int)> Serve(const std::string& reply, const std::string& body) {
  // Captures copies, since the handler is called after the arguments given to Serve may be gone.
  return [reply, body](SOCKET s, int) {
    // The request is read before answering: closing a socket with unread input can reset the
    // connection and lose the reply.
    FakeIcyServer::ReadRequest(s);
    FakeIcyServer::SendAll(s, reply + body);
  };
}

// A missing port and port 0 both become 80, the scheme matches in any case, and the fragment is
// dropped. Spaces and line breaks are refused because the path is copied into the request line,
// where they would end it or start another header. 99999 is beyond the 16-bit port range.
TEST(IcyAddress, SplitsAndRefusesWhatWouldChangeTheRequest) {
  const struct {
    const wchar_t* address;
    bool ok;
    const char* host;
    int port;
    const char* path;
  } cases[] = {
      {L"radio.example:8000/live", true, "radio.example", 8000, "/live"},
      {L"http://radio.example", true, "radio.example", 80, "/"},
      {L"HTTP://radio.example:0/a?b=c#d", true, "radio.example", 80, "/a"},
      {L"ftp://radio.example/x", false, "", 0, ""},
      {L"http://radio.example/a\r\nX-Injected: 1", false, "", 0, ""},
      {L"http://radio.example/a b", false, "", 0, ""},
      {L"http://radio.example:99999/", false, "", 0, ""},
      {L"http:///path", false, "", 0, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(&c - cases);
    IcyAddress a;
    ASSERT_EQ(c.ok, SplitIcyAddress(c.address, a));
    // For a refused address the output fields are not looked at.
    if (!c.ok) continue;
    EXPECT_EQ(c.host, a.host);
    EXPECT_EQ(c.port, a.port);
    EXPECT_EQ(c.path, a.path);
  }
}

TEST(Mp3FrameHeader, ReadsLayerThreeHeadersOnly) {
  Mp3FrameHeader h;
  ASSERT_TRUE(ParseMp3FrameHeader(reinterpret_cast<const BYTE*>(kFrameHeader), h));
  EXPECT_EQ(128000, h.bitRate);
  EXPECT_EQ(44100, h.samplingRate);
  EXPECT_EQ(2, h.channels);
  EXPECT_EQ(kFrameLength, h.frameLength);
  // The second byte selects MPEG-2 layer III, whose bit rate table differs: index 4 means 32
  // kbit/s here. The top two bits of the last byte mark it as mono.
  const BYTE mono22k[4] = {0xFF, 0xF3, 0x40, 0xC0};  // MPEG-2, 32 kbit/s
  ASSERT_TRUE(ParseMp3FrameHeader(mono22k, h));
  EXPECT_EQ(32000, h.bitRate);
  EXPECT_EQ(22050, h.samplingRate);
  EXPECT_EQ(1, h.channels);
  // Each differs from the good header in one field: the first has the layer bits of layer II, the
  // second a bit rate index of 15, for which the tables have no rate.
  const BYTE layer2[4] = {0xFF, 0xFD, 0x90, 0x64}, freeRate[4] = {0xFF, 0xFB, 0xF0, 0x64};
  EXPECT_FALSE(ParseMp3FrameHeader(layer2, h));
  EXPECT_FALSE(ParseMp3FrameHeader(freeRate, h));
}

class ShoutcastSocketTest : public ::testing::Test {
 protected:
  void SetUp() override {
    WSADATA data;
    WSAStartup(MAKEWORD(2, 2), &data);
    // A static shared by all sockets. One second keeps the tests of stalled replies short;
    // TearDown restores the longer wait for later tests.
    CShoutcastSocket::s_replyTimeoutMs = 1000;
  }
  void TearDown() override {
    CShoutcastSocket::s_replyTimeoutMs = 10000;
    WSACleanup();
  }
  // Fills the address by hand, so these tests do not depend on SplitIcyAddress. Handlers and
  // checks that look at the request rely on the path /stream.
  bool Open(FakeIcyServer& server, CShoutcastSocket& socket) {
    IcyAddress a;
    a.host = "127.0.0.1";
    a.port = server.Port();
    a.path = "/stream";
    return socket.Open(a);
  }
  // Everything the socket yields as audio until the connection ends.
  std::string Drain(CShoutcastSocket& socket, std::vector<std::wstring>* titles = nullptr) {
    std::string audio;
    BYTE buffer[CShoutcastSocket::kMaxFrame];
    // Ends on zero and on negative results alike, so a closed connection and a failed one both
    // finish the drain, and what came before is still returned.
    for (int n; (n = socket.Receive(buffer, sizeof(buffer))) > 0;) {
      audio.append(reinterpret_cast<char*>(buffer), n);
      // A title is noted only when it differs from the last one noted. The first entry is the
      // title in force after the first audio, which is empty if no metadata has come yet.
      if (titles && (titles->empty() || titles->back() != socket.Title())) titles->push_back(socket.Title());
    }
    return audio;
  }
};

TEST_F(ShoutcastSocketTest, MetadataIsTakenOutOfTheAudioAndNamesTheTitles) {
  const std::string audio = Mp3Audio(60);  // 25020 bytes: three blocks
  // The bit rate header is in capitals to show that header names match in any case. The 25020
  // bytes make three full runs of 8192 and a rest of 444, so all three blocks are sent.
  FakeIcyServer server(Serve("ICY 200 OK\r\nICY-BR:128\r\nicy-metaint:8192\r\n\r\n",
                             Interleave(audio, 8192, {"StreamTitle='One';", "", "StreamTitle='';StreamUrl='u';"})));
  CShoutcastSocket socket;
  ASSERT_TRUE(Open(server, socket));
  EXPECT_EQ(128000, socket.BitRate());
  EXPECT_EQ(44100u, socket.SamplingRate());
  std::vector<std::wstring> titles;
  EXPECT_EQ(audio, Drain(socket, &titles));
  // An empty title keeps the one before.
  EXPECT_EQ((std::vector<std::wstring>{L"", L"One"}), titles);
}

TEST_F(ShoutcastSocketTest, TheFirstFrameIsFoundPastLeadingBytesAndAtItsOwnRate) {
  const std::string audio = Mp3Audio(4);
  // The 300 filler bytes contain no frame header. The drained audio must equal the frames alone,
  // so the filler has to be dropped and the first frame kept from its first byte.
  FakeIcyServer server(Serve(Reply("icy-br:128\r\n"), std::string(300, '\x11') + audio));
  CShoutcastSocket socket;
  ASSERT_TRUE(Open(server, socket));
  EXPECT_EQ(audio, Drain(socket));

  diag::ScopedCapture cap;
  // The reply announces 64 kbit/s while the frames are of 128, so no frame fits the announced rate
  // and Open has to fail.
  FakeIcyServer other(Serve(Reply("icy-br:64\r\n"), Mp3Audio(20)));
  CShoutcastSocket wrongRate;
  EXPECT_FALSE(Open(other, wrongRate));
  EXPECT_TRUE(cap.Has(L"shoutcast", L"no MP3 frame of 64000"));
}

TEST_F(ShoutcastSocketTest, RepliesThatPromiseNothingUsableAreRefused) {
  // In order: an error status, a plain file with a Content-Length, a missing bit rate, metadata
  // intervals that are far too large and negative, and a header that runs on for 20000 bytes
  // without ending.
  const struct {
    std::string reply;
    const wchar_t* reason;
  } cases[] = {
      {"HTTP/1.0 404 Not Found\r\n\r\n", L"not \"ICY 200 OK\""},
      {"HTTP/1.0 200 OK\r\nContent-Type: audio/mpeg\r\nContent-Length: 8000\r\n\r\n", L"file of known length"},
      {"ICY 200 OK\r\nicy-metaint:8192\r\n\r\n", L"no bit rate"},
      {"ICY 200 OK\r\nicy-br:128\r\nicy-metaint:100000000\r\n\r\n", L"metadata interval 100000000"},
      {"ICY 200 OK\r\nicy-br:128\r\nicy-metaint:-5\r\n\r\n", L"metadata interval -5"},
      {"ICY 200 OK\r\n" + std::string(20000, 'x'), L"longer than"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(&c - cases);
    diag::ScopedCapture cap;
    // Good frames follow every reply, so the refusal must come from the headers and not from a
    // lack of audio.
    FakeIcyServer server(Serve(c.reply, Mp3Audio(4)));
    CShoutcastSocket socket;
    EXPECT_FALSE(Open(server, socket));
    EXPECT_TRUE(cap.Has(L"shoutcast", c.reason));
  }
}

// A block that arrives in pieces is read whole; one whose length byte promises more than arrives is
// never passed on as audio.
TEST_F(ShoutcastSocketTest, MetadataBlocksAreReadWholeAndACutOneEndsTheStream) {
  const std::string audio = Mp3Audio(10);
  const std::string block = MetaBlock("StreamTitle='Split';");
  FakeIcyServer split([&](SOCKET s, int) {
    FakeIcyServer::ReadRequest(s);
    // The cut falls inside the block: its length byte and the first 8 characters of text arrive
    // now, the other 24 bytes after the pause. Taking the first piece for the whole block would
    // let the rest leak into the audio.
    FakeIcyServer::SendAll(s, Reply("icy-br:128\r\nicy-metaint:1000\r\n") + audio.substr(0, 1000) + block.substr(0, 9));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    FakeIcyServer::SendAll(s, block.substr(9) + audio.substr(1000, 500));
  });
  CShoutcastSocket whole;
  ASSERT_TRUE(Open(split, whole));
  EXPECT_EQ(audio.substr(0, 1500), Drain(whole));
  EXPECT_EQ(L"Split", whole.Title());

  // The length byte 10 promises 160 bytes but only 16 follow before the connection ends. The audio
  // before the block must still come out, and the partial title must not be taken over.
  std::string body = audio.substr(0, 1000) + std::string(1, char(10)) + "StreamTitle='Cut";
  FakeIcyServer server(Serve(Reply("icy-br:128\r\nicy-metaint:1000\r\n"), body));
  diag::ScopedCapture cap;
  CShoutcastSocket socket;
  ASSERT_TRUE(Open(server, socket));
  EXPECT_EQ(audio.substr(0, 1000), Drain(socket));
  EXPECT_EQ(L"", socket.Title());
  EXPECT_TRUE(cap.Has(L"shoutcast", L"cut short"));
}

TEST_F(ShoutcastSocketTest, SlowRepliesAreWaitedForAndStalledOnesGivenUp) {
  const std::string audio = Mp3Audio(3);
  FakeIcyServer slow([&](SOCKET s, int) {
    FakeIcyServer::ReadRequest(s);
    // Sends the headers and the first 8 bytes of audio one byte at a time, so that line ends, the
    // blank line and the first frame header each arrive in separate pieces.
    for (char c : Reply("icy-br:128\r\n") + audio.substr(0, 8)) {
      FakeIcyServer::SendAll(s, std::string(1, c));
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    FakeIcyServer::SendAll(s, audio.substr(8));
  });
  CShoutcastSocket socket;
  ASSERT_TRUE(Open(slow, socket));
  EXPECT_EQ(audio, Drain(socket));

  FakeIcyServer stalled([](SOCKET s, int) {
    FakeIcyServer::ReadRequest(s);
    FakeIcyServer::SendAll(s, "ICY 200 OK\r\n");
    // The connection stays open well past the one-second timeout. Had Open waited for the close
    // instead, it would take about 2500 ms and miss the 2400 ms limit below.
    std::this_thread::sleep_for(std::chrono::milliseconds(2500));
  });
  CShoutcastSocket given;
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(Open(stalled, given));
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(2400));
}

TEST_F(ShoutcastSocketTest, TheRequestAsksForMetadataAndIsRetriedWithoutAUserAgentAfterAReset) {
  // Declared before the server, as is the audio, because the handler holds references to both and
  // they must outlive it.
  std::vector<std::string> requests;
  const std::string audio = Mp3Audio(3);
  FakeIcyServer server(
      [&](SOCKET s, int index) {
        requests.push_back(FakeIcyServer::ReadRequest(s));
        if (index == 0) {
          // Lingering switched on with a time of zero makes the close send a reset instead of an
          // orderly end, which is what the retry reacts to.
          linger hard = {1, 0};  // close with a reset
          setsockopt(s, SOL_SOCKET, SO_LINGER, reinterpret_cast<const char*>(&hard), sizeof(hard));
          return;
        }
        FakeIcyServer::SendAll(s, Reply("icy-br:128\r\n") + audio);
      },
      2);
  CShoutcastSocket socket;
  ASSERT_TRUE(Open(server, socket));
  EXPECT_EQ(audio, Drain(socket));
  ASSERT_EQ(2u, requests.size());
  // Position 0 means that the request begins with exactly these lines, in this order.
  EXPECT_EQ(0u, requests[0].find("GET /stream HTTP/1.0\r\nIcy-MetaData:1\r\nUser-Agent: shoutcastsource\r\n"));
  EXPECT_NE(std::string::npos, requests[0].find("\r\nHost: 127.0.0.1\r\n"));
  EXPECT_EQ(std::string::npos, requests[1].find("User-Agent"));
}

// A redirection is followed to a full address or a path on the same server, keeping the case of the
// target; a loop of them and a target that is no HTTP address end the open.
TEST_F(ShoutcastSocketTest, RedirectionsAreFollowedAndALoopOfThemEnds) {
  const std::string audio = Mp3Audio(3);
  FakeIcyServer stream(
      [&](SOCKET s, int) {
        const std::string request = FakeIcyServer::ReadRequest(s);
        // The comparison is case-sensitive and anything else gets no reply, so a client that
        // lowercased the target would fail to open.
        if (request.compare(0, 14, "GET /Live/Main") == 0) FakeIcyServer::SendAll(s, Reply("icy-br:128\r\n") + audio);
      });
  const std::string elsewhere = "http://127.0.0.1:" + std::to_string(stream.Port()) + "/Live/Main";
  const struct {
    std::string location;
    bool opens;
    const wchar_t* reason;
  } cases[] = {
      {elsewhere, true, nullptr},
      {"/Live/Main", true, nullptr},  // the redirecting server itself serves the stream then
      {"/stream", false, L"more than 5 redirections"},
      {"ftp://127.0.0.1/x", false, L"scheme"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.location);
    diag::ScopedCapture cap;
    // Plays the redirecting side, and for the "/Live/Main" case the stream as well. It takes one
    // connection more than the allowed redirections, the first request plus one for each
    // redirection followed, so the "/stream" loop ends by the client's limit and not for want of a
    // server.
    FakeIcyServer server(
        [&](SOCKET s, int) {
          const std::string request = FakeIcyServer::ReadRequest(s);
          if (request.compare(0, 14, "GET /Live/Main") == 0) {
            FakeIcyServer::SendAll(s, Reply("icy-br:128\r\n") + audio);
            return;
          }
          FakeIcyServer::SendAll(s, "HTTP/1.1 302 Found\r\nLocation: " + c.location + "\r\nContent-Length: 0\r\n\r\n");
        },
        CShoutcastSocket::kMaxRedirections + 1);
    CShoutcastSocket socket;
    // An assertion, because Drain makes sense only on a socket that opened as expected.
    ASSERT_EQ(c.opens, Open(server, socket));
    if (c.opens) {
      EXPECT_EQ(audio, Drain(socket));
    }
    if (c.reason) {
      EXPECT_TRUE(cap.Has(L"shoutcast", c.reason)) << c.reason;
    }
  }
}

class ShoutcastSourceTest : public ::testing::Test {
 protected:
  void SetUp() override { CoInitializeEx(nullptr, COINIT_MULTITHREADED); }
  void TearDown() override {
    // Releases the source and its graph while COM is still initialised on this thread.
    g.reset();
    CoUninitialize();
  }
  HRESULT Open(const std::wstring& address) {
    HRESULT hr = S_OK;
    // Every call builds a new graph around a new source, so a test can open several addresses in
    // turn.
    g.reset(new SourceGraph(new CShoutcastSource(nullptr, &hr)));
    EXPECT_EQ(S_OK, hr);
    return g->Load(address);
  }
  std::wstring Title() { return MediaContentTitle(g->source); }
  std::unique_ptr<SourceGraph> g;
};

TEST_F(ShoutcastSourceTest, PlaysTheQueuedStreamWithItsTitleAfterBuffering) {
  // Six seconds of audio; the title changes after about four.
  const std::string audio = Mp3Audio(230);
  std::vector<std::string> blocks(12);
  blocks[0] = "StreamTitle='First';";
  blocks[7] = "StreamTitle='Second';";
  const std::string body = Interleave(audio, 8192, blocks);
  FakeIcyServer server(Serve(Reply(), body), 2);  // the probe, then the run
  ASSERT_EQ(S_OK, Open(server.Address()));
  CMediaType mt = g->OfferedType(0);
  auto* wfe = reinterpret_cast<WAVEFORMATEX*>(mt.pbFormat);
  // 0x55 is the format tag of MPEG layer III.
  EXPECT_EQ(0x55, wfe->wFormatTag);
  EXPECT_EQ(44100u, wfe->nSamplesPerSec);
  EXPECT_EQ(16000u, wfe->nAvgBytesPerSec);
  ASSERT_EQ(S_OK, g->ConnectSink(mt));
  IAMOpenProgress* progress = nullptr;
  ASSERT_EQ(S_OK, g->source->QueryInterface(IID_IAMOpenProgress, reinterpret_cast<void**>(&progress)));
  ASSERT_TRUE(SUCCEEDED(g->control->Run()));
  // Playback stops 100 ms short of the end: the server has closed, the pin waits for more.
  std::string played;
  // Polls until fewer than 2000 bytes, an eighth of a second, are outstanding. The count of 200
  // turns bounds the wait if playback stalls, and the length check after the loop then fails.
  for (int i = 0; i < 200 && played.size() + 2000 < audio.size(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
    // Samples() gives everything received so far, so the text is rebuilt on each turn and not
    // appended to.
    played.clear();
    for (const auto& s : g->sink->Samples()) played.append(s.bytes.begin(), s.bytes.end());
  }
  // Compares as much as was played, which catches metadata left in the audio as well as lost or
  // repeated bytes.
  EXPECT_EQ(audio.substr(0, played.size()), played);
  EXPECT_GT(played.size() + 2000, audio.size());
  auto samples = g->sink->Samples();
  ASSERT_FALSE(samples.empty());
  EXPECT_TRUE(samples[0].discontinuity);
  EXPECT_EQ(0, samples[0].start);
  // Each sample must start exactly where the one before stopped, so rounding of durations may not
  // open gaps or overlaps.
  for (size_t i = 1; i < samples.size(); ++i) EXPECT_EQ(samples[i - 1].stop, samples[i].start);
  EXPECT_EQ(L"Second", Title());
  LONGLONG total = 0, current = 0;
  ASSERT_EQ(S_OK, progress->QueryProgress(&total, &current));
  EXPECT_EQ(100, total);
  EXPECT_LT(current, 100);  // buffering again, with less than 3 s queued
  progress->Release();
}

TEST_F(ShoutcastSourceTest, LoadRefusesBadAddressesAndDeadServers) {
  // This fixture leaves the shared timeout alone, so the test shortens it here and restores it at
  // its end.
  CShoutcastSocket::s_replyTimeoutMs = 1000;
  diag::ScopedCapture cap;
  EXPECT_EQ(E_FAIL, Open(L"http://127.0.0.1:1/a\r\nX-Injected: 1"));
  EXPECT_TRUE(cap.Has(L"shoutcast", L"character 000D"));
  // Uses the same graph again: after the refused address the source still counts as loaded and
  // takes no second one. The Open calls below therefore start from a new source.
  EXPECT_EQ(VFW_E_ALREADY_CONNECTED, g->Load(L"http://127.0.0.1/"));
  EXPECT_EQ(E_FAIL, Open(L"ftp://127.0.0.1/"));
  // The handler returns at once, so the client is accepted but never gets a reply.
  FakeIcyServer closed([](SOCKET, int) {});
  EXPECT_EQ(E_FAIL, Open(closed.Address()));
  LONGLONG total = 0, current = 0;
  IAMOpenProgress* progress = nullptr;
  g->source->QueryInterface(IID_IAMOpenProgress, reinterpret_cast<void**>(&progress));
  // Progress can still be queried on a source whose load failed.
  EXPECT_EQ(S_OK, progress->QueryProgress(&total, &current));
  progress->Release();
  CShoutcastSocket::s_replyTimeoutMs = 10000;
}

}  // namespace
