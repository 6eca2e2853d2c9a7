// The SHOUTcast source against a real Icecast server fed by ffmpeg (started by the test's fixture):
// it opens the mount, plays whole MP3 frames and reports the titles the server's admin sets.
#include <winsock2.h>

#include <filters/sources/shoutcast_source.h>

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <memory>
#include <string>
#include <thread>

#include "fake_icy_server.h"
#include "mpeg_audio_header.h"
#include "source_graph.h"

namespace {

struct Peer {
  int port = 0;
  std::string admin;
};

// Reads key=value lines; rfind with position 0 matches only at the start of a line. If the file is
// absent the port stays 0, which SetUp turns into a failure.
Peer ReadPeer() {
  Peer p;
  std::ifstream in(ORVALON_ICECAST_DIR L"\\peer.env");
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("port=", 0) == 0) p.port = std::stoi(line.substr(5));
    if (line.rfind("admin=", 0) == 0) p.admin = line.substr(6);
  }
  return p;
}

std::string Base64(const std::string& in) {
  static const char* k = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  for (size_t i = 0; i < in.size(); i += 3) {
    // Packs up to three bytes into 24 bits and emits them as four 6-bit digits, with '=' for
    // digits that have no input byte: "Ma" gives "TWE=". The BYTE casts stop chars of 0x80 and
    // above from sign-extending into their neighbours' bits.
    unsigned v = unsigned(BYTE(in[i])) << 16 | (i + 1 < in.size() ? unsigned(BYTE(in[i + 1])) << 8 : 0) |
                 (i + 2 < in.size() ? BYTE(in[i + 2]) : 0);
    out += k[v >> 18 & 63];
    out += k[v >> 12 & 63];
    out += i + 1 < in.size() ? k[v >> 6 & 63] : '=';
    out += i + 2 < in.size() ? k[v & 63] : '=';
  }
  return out;
}

// Sets the mount's title through the server's admin interface; true on its 200 reply.
bool SetTitle(const Peer& peer, const std::string& escapedTitle) {
  SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  sockaddr_in a = {};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(u_short(peer.port));
  // The title goes into the request line as it is, so the caller must have percent-encoded it
  // already.
  bool ok = connect(s, reinterpret_cast<sockaddr*>(&a), sizeof(a)) == 0 &&
            FakeIcyServer::SendAll(s, "GET /admin/metadata?mount=/live.mp3&mode=updinfo&song=" + escapedTitle +
                                          " HTTP/1.0\r\nAuthorization: Basic " + Base64(peer.admin) + "\r\n\r\n");
  // The zeroed buffer and the receive of one byte less than its size keep the text terminated for
  // strstr.
  char reply[64] = {};
  ok = ok && recv(s, reply, sizeof(reply) - 1, 0) > 0 && strstr(reply, " 200 ");
  closesocket(s);
  return ok;
}

class IcecastTest : public ::testing::Test {
 protected:
  void SetUp() override {
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    // SetTitle opens a socket of its own, before any source exists, so the fixture must start
    // Winsock itself.
    WSADATA data;
    WSAStartup(MAKEWORD(2, 2), &data);
    peer = ReadPeer();
    ASSERT_NE(0, peer.port) << "the Icecast fixture did not start";
  }
  void TearDown() override {
    // The graph holds COM objects and has to go before CoUninitialize.
    g.reset();
    WSACleanup();
    CoUninitialize();
  }
  std::wstring Title() { return MediaContentTitle(g->source); }
  bool WaitForTitle(const wchar_t* title) {
    // Polls for about 30 seconds at most, since a title set at the server reaches the source only
    // as the stream plays on.
    for (int i = 0; i < 300; ++i) {
      if (Title() == title) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
  }
  Peer peer;
  std::unique_ptr<SourceGraph> g;
};

TEST_F(IcecastTest, PlaysWholeFramesAndFollowsTheTitle) {
  // Set before the source connects, so that a known title is there to be found first.
  ASSERT_TRUE(SetTitle(peer, "First%20Song"));
  HRESULT hr = S_OK;
  g.reset(new SourceGraph(new CShoutcastSource(nullptr, &hr)));
  const std::string address = "http://127.0.0.1:" + std::to_string(peer.port) + "/live.mp3";
  ASSERT_EQ(S_OK, g->Load(std::wstring(address.begin(), address.end())));
  CMediaType mt = g->OfferedType(0);
  auto* wfe = reinterpret_cast<WAVEFORMATEX*>(mt.pbFormat);
  EXPECT_EQ(44100u, wfe->nSamplesPerSec);
  // 128000 bits per second are 16000 bytes per second.
  EXPECT_EQ(16000u, wfe->nAvgBytesPerSec);
  ASSERT_EQ(S_OK, g->ConnectSink(mt));
  ASSERT_TRUE(SUCCEEDED(g->control->Run()));
  EXPECT_TRUE(WaitForTitle(L"First Song"));
  ASSERT_TRUE(SetTitle(peer, "Second%20Song"));
  EXPECT_TRUE(WaitForTitle(L"Second Song"));
  g->control->Stop();

  // The audio is whole frames back to back: no metadata byte went in between.
  std::string audio;
  for (const auto& s : g->sink->Samples()) audio.append(s.bytes.begin(), s.bytes.end());
  // 48000 bytes are three seconds at that rate, enough to make the walk below meaningful.
  ASSERT_GT(audio.size(), 48000u);
  size_t at = 0, frames = 0;
  Mp3FrameHeader h;
  // Steps from header to header by each frame's own length. One stray byte would put the next
  // header out of place, the parse would fail and the walk would end early, with at far from the
  // end of the audio.
  while (at + 4 <= audio.size() && ParseMp3FrameHeader(reinterpret_cast<const BYTE*>(&audio[at]), h)) {
    EXPECT_EQ(128000, h.bitRate);
    at += h.frameLength;
    ++frames;
  }
  EXPECT_GE(at + 4, audio.size()) << frames << " whole frames, then a broken one at byte " << at;
}

}  // namespace
