// Files made to cost the splitter time: units that never parse, and H.264 data without start codes.
// Each is written from a real fixture by a few lines here, and must play to its end (or fail to open)
// within the kit's wait.
#include <gtest/gtest.h>

#include <splitters/mpeg/mpeg_splitter.h>

#include <splitters/testing/damaged_files.h>

#include <string>

namespace {

using namespace splitters::testing;

Bytes Fixture(const char* name) {
  return ReadWholeFile(std::wstring(MPEG_FIXTURE_DIR) + L"\\" + std::wstring(name, name + strlen(name)));
}

// A program stream followed by empty video PES packets (6 bytes each, nothing to deliver).
Bytes WithEmptyPesPackets(Bytes file, int count) {
  for (int i = 0; i < count; ++i) file.insert(file.end(), {0, 0, 1, 0xE0, 0, 0});
  return file;
}

// The PID of the transport stream's first video PES.
int VideoPid(const Bytes& ts) {
  for (size_t at = 0; at + 188 <= ts.size(); at += 188) {
    const BYTE* p = &ts[at];
    if (p[0] != 0x47 || !(p[1] & 0x40)) continue;
    const size_t payload = (p[3] & 0x20) ? 5 + p[4] : 4;
    if (payload + 4 <= 188 && p[payload] == 0 && p[payload + 1] == 0 && p[payload + 2] == 1 &&
        (p[payload + 3] & 0xF0) == 0xE0)
      return (p[1] & 0x1F) << 8 | p[2];
  }
  return -1;
}

// The transport stream followed by timed video PES packets, one a transport packet, whose bytes hold
// no start code: the H.264 repacking holds them all as one unfinished NAL unit.
Bytes WithH264WithoutStartCodes(Bytes ts, int packets) {
  const int pid = VideoPid(ts);
  if (pid < 0) return {};
  for (int i = 0; i < packets; ++i) {
    const uint64_t pts = 200000 + uint64_t(i) * 3600;
    BYTE p[188];
    memset(p, 0xFF, sizeof p);
    const BYTE head[] = {0x47, BYTE(0x40 | pid >> 8), BYTE(pid), BYTE(0x10 | (i & 15)), 0, 0, 1, 0xE0, 0, 0,
                         0x80, 0x80, 5, BYTE(0x21 | (pts >> 29 & 0x0E)), BYTE(pts >> 22),
                         BYTE(pts >> 14 | 1), BYTE(pts >> 7), BYTE(pts << 1 | 1)};
    memcpy(p, head, sizeof head);
    ts.insert(ts.end(), p, p + sizeof p);
  }
  return ts;
}

TEST(MpegHostileFiles, EndWithinTheWait) {
  const Bytes program = Fixture("mpeg1.mpg"), transport = Fixture("h264.ts");
  ASSERT_FALSE(program.empty());
  ASSERT_FALSE(transport.empty());
  const struct {
    const char* symptom;
    Bytes file;
  } cases[] = {
      // Each unit that did not parse cost a millisecond's sleep: 30,000 of them took over half a minute.
      {"30,000 empty PES packets", WithEmptyPesPackets(program, 30000)},
      // The pending bytes were searched from their start for every packet: quadratic.
      {"20,000 packets of H.264 without a start code", WithH264WithoutStartCodes(transport, 20000)},
  };
  for (const auto& c : cases) {
    ASSERT_FALSE(c.file.empty()) << c.symptom;
    bool opened = false;
    EXPECT_EQ("", EndsOrFailsToOpen(c.file, OpenerFor<CMpegSplitterFilter>(), kEndOfStreamWaitMs, {}, &opened))
        << c.symptom;
    EXPECT_TRUE(opened) << c.symptom;
  }
}

}  // namespace
