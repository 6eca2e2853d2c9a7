// The MPEG system-layer readers against byte strings: pack, system and PES
// headers, transport packets (both lengths), PSI sections and PVA packets.
#include <gtest/gtest.h>

#include "header_bytes.h"

namespace {

// One 33-bit SCR goes through both layouts. Its top bit is set, so a reader that keeps only 32
// bits fails. MPEG-1 yields the plain 90 kHz value, MPEG-2 a 27 MHz one: base * 300 plus the 9-bit
// extension.
TEST(ReadPackHeader, BothSyntaxesAndTheirMarkers) {
  const uint64_t scr = 0x1ABCDEF12ull;
  HeaderBytes mpeg1;
  // The rate field counts units of 400 bit/s: 2500 * 400 = 1000000.
  mpeg1.TimeStamp(2, scr).Bits({{1, 1}, {2500, 22}, {1, 1}});
  PackHeader h;
  ASSERT_TRUE(ReaderOver(mpeg1.Take())->ReadPackHeader(h));
  EXPECT_EQ(1, h.syntax);
  EXPECT_EQ(scr, h.scr);
  EXPECT_EQ(1000000u, h.bitRate);

  HeaderBytes mpeg2;
  // These fields fill 10 bytes. The last three bits announce two stuffing bytes, and the 0xAB
  // behind them must stay unread.
  mpeg2.Bits({{1, 2}, {scr >> 30, 3}, {1, 1}, {(scr >> 15) & 0x7FFF, 15}, {1, 1}, {scr & 0x7FFF, 15}, {1, 1},
              {123, 9}, {1, 1}, {25200, 22}, {1, 1}, {1, 1}, {0x1F, 5}, {2, 3}})
      .Bytes({0xFF, 0xFF, 0xAB});
  auto file = ReaderOver(mpeg2.Take());
  ASSERT_TRUE(file->ReadPackHeader(h));
  EXPECT_EQ(2, h.syntax);
  EXPECT_EQ(scr * 300 + 123, h.scr);
  EXPECT_EQ(10080000u, h.bitRate);
  EXPECT_EQ(12, file->GetPosition());  // past the two stuffing bytes

  std::vector<BYTE> broken = mpeg1.Take();
  broken[0] &= ~0x01;  // the marker after the first SCR part
  EXPECT_FALSE(ReaderOver(broken)->ReadPackHeader(h));
  // 0x80 starts with the bits 10, which match neither the MPEG-1 prefix 0010 nor the MPEG-2 prefix
  // 01.
  EXPECT_FALSE(ReaderOver({0x80, 0, 0, 0, 0, 0, 0, 0})->ReadPackHeader(h));
}

TEST(ReadSystemHeader, ReadsTheBoundsAndSkipsTheStreamEntries) {
  HeaderBytes b;
  // The length of 9 covers 6 fixed bytes and one 3-byte stream entry, so reading ends at 2 + 9 =
  // 11, before the 0x77. The rate bound is expected as stored, without the factor 400 of the pack
  // header.
  b.Bits({{9, 16}, {1, 1}, {50000, 22}, {1, 1}, {1, 6}, {0, 1}, {1, 1}, {1, 1}, {1, 1}, {1, 1}, {1, 5}, {0xFF, 8}})
      .Bytes({0xE0, 0xE0, 0xE8, 0x77});
  SystemHeader h;
  auto file = ReaderOver(b.Take());
  ASSERT_TRUE(file->ReadSystemHeader(h));
  EXPECT_EQ(50000u, h.rateBound);
  EXPECT_EQ(1, h.videoBound);
  EXPECT_EQ(11, file->GetPosition());
}

// One row of the PES table. The bytes begin after the start code, so position counts from the
// length field. Time stamps are in 100 ns units.
struct PesCase {
  const char* what;
  BYTE id;
  HeaderBytes bytes;
  bool ok;
  int length;  // payload bytes left
  int64_t pts, dts;
  int64_t position;  // of the payload
};

// Builds the header from the length field to the last time stamp; the caller adds the payload. The
// length counts what follows it: 3 bytes of flags and header size, the header data and the
// payload. A ptsPrefix of -1 picks the matching one, 3 when a DTS follows and 2 otherwise, while
// another value lets a case store a wrong one. The DTS lies 3600 ticks, or 40 ms, before the PTS.
HeaderBytes Mpeg2Pes(int length, int pts, int dts, int headerDataLength, uint64_t ptsValue = 90000,
                     int ptsPrefix = -1) {
  HeaderBytes b;
  b.Bits({{uint64_t(length), 16}, {2, 2}, {0, 2}, {0, 4}, {uint64_t(pts), 1}, {uint64_t(dts), 1}, {0, 6},
          {uint64_t(headerDataLength), 8}});
  if (pts) b.TimeStamp(ptsPrefix >= 0 ? ptsPrefix : dts ? 3 : 2, ptsValue);
  if (dts) b.TimeStamp(1, ptsValue - 3600);
  return b;
}

TEST(ReadPesHeader, SyntaxesTimeStampsAndPayloadLength) {
  std::vector<PesCase> cases;
  // The payload starts after 5 fixed bytes and a 5-byte PTS; 90000 ticks at 90 kHz are one second,
  // 10000000 units.
  cases.push_back({"MPEG-2 with PTS", 0xE0, Mpeg2Pes(3 + 5 + 10, 1, 0, 5).Zeros(10), true, 10, 10000000, 0, 10});
  cases.push_back(
      {"MPEG-2 with PTS and DTS", 0xE0, Mpeg2Pes(3 + 10 + 10, 1, 1, 10).Zeros(10), true, 10, 10000000, 9600000, 15});
  // Of the 7 header data bytes the PTS takes 5; the other 2 must be skipped, which puts the
  // payload at 5 + 7 = 12.
  cases.push_back({"MPEG-2 header with two more bytes", 0xC0, Mpeg2Pes(3 + 7 + 4, 1, 0, 7).Zeros(6), true, 4,
                   10000000, 0, 12});
  cases.push_back({"extended stream id, its extension behind the PTS", 0xFD, Mpeg2Pes(3 + 8 + 10, 1, 0, 8).Zeros(13),
                   true, 10, 10000000, 0, 13});
  // Length 0 leaves the packet size open, so the result must be 0 and not 0 minus the header
  // bytes.
  cases.push_back({"MPEG-2 unbounded length", 0xE0, Mpeg2Pes(0, 1, 0, 5).Zeros(4), true, 0, 10000000, 0, 10});
  cases.push_back({"MPEG-2 wrong PTS prefix", 0xE0, Mpeg2Pes(18, 1, 0, 5, 90000, 3).Zeros(10), false, 0, 0, 0, -1});
  cases.push_back({"MPEG-2 length shorter than its header", 0xE0, Mpeg2Pes(4, 1, 0, 5).Zeros(10), false, 0, 0, 0,
                   -1});
  cases.push_back({"MPEG-2 header data too short for its PTS", 0xE0, Mpeg2Pes(18, 1, 0, 2).Zeros(10), false, 0, 0,
                   0, -1});
  HeaderBytes mpeg1Std;
  // The bits 01 open the 2-byte buffer size ahead of the 5-byte PTS: 10 - 7 leaves 3 payload
  // bytes, from position 2 + 7 = 9.
  mpeg1Std.Bits({{2 + 5 + 3, 16}, {1, 2}, {1, 1}, {46, 13}}).TimeStamp(2, 180000).Zeros(3);
  cases.push_back({"MPEG-1 with buffer size and PTS", 0xC0, mpeg1Std, true, 3, 20000000, 0, 9});
  HeaderBytes mpeg1Plain;
  mpeg1Plain.Bytes({0, 2 + 1 + 2, 0xFF, 0xFF, 0x0F, 1, 2});
  cases.push_back({"MPEG-1 with stuffing and no time stamps", 0xE0, mpeg1Plain, true, 2, 0, 0, 5});
  HeaderBytes mpeg1Bad;
  mpeg1Bad.Bytes({0, 3, 0x0E, 1, 2});
  cases.push_back({"MPEG-1 without '1111'", 0xE0, mpeg1Bad, false, 0, 0, 0, -1});
  HeaderBytes padding;
  padding.Bytes({0, 4, 0xFF, 0xFF, 0xFF, 0xFF});
  cases.push_back({"padding stream stops after the length", 0xBE, padding, true, 4, 0, 0, 2});
  HeaderBytes other;
  other.Bytes({0, 4, 0, 0, 0, 0});
  cases.push_back({"not a PES stream id", 0xBC, other, false, 0, 0, 0, -1});
  for (const PesCase& c : cases) {
    PesHeader h;
    auto file = ReaderOver(c.bytes.Take());
    EXPECT_EQ(c.ok, file->ReadPesHeader(h, c.id)) << c.what;
    // After a refusal neither the fields nor the position are checked, so those rows hold
    // placeholders.
    if (!c.ok) continue;
    EXPECT_EQ(c.length, h.length) << c.what;
    EXPECT_EQ(c.pts, h.pts) << c.what;
    EXPECT_EQ(c.dts, h.dts) << c.what;
    EXPECT_EQ(c.position, file->GetPosition()) << c.what;
  }
}

// A packet with continuity counter 5 and the payload flag set, behind `prefix` zero bytes.
// `adaptation` is the length byte of the adaptation field, or -1 for no field. The 0xAA fill
// cannot be taken for a 0x47 sync byte.
std::vector<BYTE> TsPacket(int pid, bool start, int adaptation, int prefix = 0) {
  HeaderBytes b;
  if (prefix) b.Zeros(size_t(prefix));
  b.Bits({{0x47, 8}, {0, 1}, {start ? 1u : 0u, 1}, {0, 1}, {uint64_t(pid), 13}, {0, 2},
          {adaptation >= 0 ? 1u : 0u, 1}, {1, 1}, {5, 4}});
  if (adaptation >= 0) b.Bytes({adaptation});
  std::vector<BYTE> bytes = b.Take();
  bytes.resize(size_t(prefix) + 188, 0xAA);
  return bytes;
}

std::vector<BYTE> Repeat(const std::vector<BYTE>& packet, int count) {
  std::vector<BYTE> out;
  for (int i = 0; i < count; ++i) out.insert(out.end(), packet.begin(), packet.end());
  return out;
}

// The packet length is learnt from the distance between sync bytes, hence several packets in a
// row.
TEST(ReadTsPacketHeader, DetectsBothPacketLengthsAndReadsTheFields) {
  auto file = ReaderOver(Repeat(TsPacket(0x100, true, -1), 3));
  TsPacketHeader h;
  ASSERT_TRUE(file->ReadTsPacketHeader(h, true));
  EXPECT_EQ(188, file->TsPacketLength());
  EXPECT_EQ(0x100, h.pid);
  EXPECT_EQ(1, h.payloadStart);
  EXPECT_EQ(5, h.counter);
  EXPECT_EQ(184, h.payloadBytes);
  EXPECT_EQ(188, h.nextPacket);
  EXPECT_EQ(4, file->GetPosition());

  auto m2ts = ReaderOver(Repeat(TsPacket(0x1011, false, -1, 4), 3));
  ASSERT_TRUE(m2ts->ReadTsPacketHeader(h, true));
  EXPECT_EQ(192, m2ts->TsPacketLength());
  EXPECT_EQ(0x1011, h.pid);
  // nextPacket is the next sync byte at 196, not the 4-byte prefix before it at 192.
  EXPECT_EQ(4 + 192, h.nextPacket);
}

TEST(ReadTsPacketHeader, AdaptationFieldsResyncAndRefusals) {
  TsPacketHeader h;
  // The length byte and 183 more fill all 184 bytes behind the header, so no payload is left. A
  // length of 184 would run into the next packet and is refused below.
  std::vector<BYTE> packets = Repeat(TsPacket(0x20, false, 183), 3);
  auto file = ReaderOver(packets);
  ASSERT_TRUE(file->ReadTsPacketHeader(h, false));
  EXPECT_EQ(0, h.payloadBytes);
  EXPECT_EQ(188, file->GetPosition());

  packets = Repeat(TsPacket(0x20, false, 184), 3);
  EXPECT_FALSE(ReaderOver(packets)->ReadTsPacketHeader(h, false));

  packets = Repeat(TsPacket(0x30, false, 7), 4);
  file = ReaderOver(packets);
  ASSERT_TRUE(file->ReadTsPacketHeader(h, false));
  EXPECT_EQ(184 - 8, h.payloadBytes);
  file->SeekTo(100);  // inside the first packet: resync finds the second
  ASSERT_TRUE(file->ReadTsPacketHeader(h, true));
  EXPECT_EQ(2 * 188, h.nextPacket);
  file->SeekTo(100);
  EXPECT_FALSE(file->ReadTsPacketHeader(h, false));

  EXPECT_FALSE(ReaderOver(std::vector<BYTE>(600, 0x11))->ReadTsPacketHeader(h, true));
  std::vector<BYTE> lone = TsPacket(0x30, false, -1);
  EXPECT_FALSE(ReaderOver(lone)->ReadTsPacketHeader(h, true));  // no second sync byte: no length
}

TEST(ReadPsiSectionHeader, SkipsThePointerAndChecksTheSyntaxBits) {
  HeaderBytes b;
  // The pointer value 2 skips the two 0xEE bytes; 3 + 8 section header bytes end at 11.
  b.Bytes({2, 0xEE, 0xEE})
      .Bits({{2, 8}, {1, 1}, {0, 1}, {3, 2}, {23, 12}, {7, 16}, {3, 2}, {4, 5}, {1, 1}, {0, 8}, {0, 8}});
  PsiSectionHeader h;
  auto file = ReaderOver(b.Take());
  ASSERT_TRUE(file->ReadPsiSectionHeader(h));
  EXPECT_EQ(2, h.tableId);
  EXPECT_EQ(23, h.sectionLength);
  EXPECT_EQ(7, h.tableIdExtension);
  EXPECT_EQ(4, h.version);
  EXPECT_EQ(11, file->GetPosition());
  // 0x30 leaves the section syntax bit clear.
  EXPECT_FALSE(ReaderOver({0, 0, 0x30, 13, 0, 1, 0xC1, 0, 0})->ReadPsiSectionHeader(h));
}

// The length is separate from the payload, so that a case can declare a size the data does not
// have.
std::vector<BYTE> Pva(int stream, int flags, int length, std::vector<BYTE> payload) {
  std::vector<BYTE> b = {'A', 'V', BYTE(stream), 1, 0x55, BYTE(flags), BYTE(length >> 8), BYTE(length)};
  b.insert(b.end(), payload.begin(), payload.end());
  return b;
}

TEST(ReadPvaHeader, VideoAndAudioTimeStampsResyncAndLimits) {
  PvaHeader h;
  // Flag 0x10 puts a 4-byte PTS before the data: 0x00015F90 is 90000, one second. It counts
  // towards the length, so 10 - 4 = 6 bytes remain, from 8 + 4 = 12.
  auto file = ReaderOver(Pva(1, 0x10, 10, {0, 1, 0x5F, 0x90, 1, 2, 3, 4, 5, 6}));
  ASSERT_TRUE(file->ReadPvaHeader(h, false));
  EXPECT_EQ(1, h.streamId);
  EXPECT_EQ(10000000, h.pts);
  EXPECT_EQ(6, h.length);
  EXPECT_EQ(12, file->GetPosition());

  HeaderBytes pes;
  // Audio takes its stamp from a PES header inside the payload: ptsFlag must be 1 although the PVA
  // flags are 0. 45000 ticks are half a second.
  pes.Bytes({0, 0, 1, 0xC0}).Bits({{3 + 5 + 2, 16}, {2, 2}, {0, 6}, {1, 1}, {0, 7}, {5, 8}}).TimeStamp(2, 45000);
  pes.Bytes({7, 7});
  std::vector<BYTE> audioPayload = pes.Take();
  // This 'AV' is a false sync, with stream byte 9 and no 0x55 in fifth place; the search must go
  // on to the real packet.
  std::vector<BYTE> garbage = {1, 2, 3, 'A', 'V', 9};
  std::vector<BYTE> audio = Pva(2, 0x00, int(audioPayload.size()), audioPayload);
  garbage.insert(garbage.end(), audio.begin(), audio.end());
  file = ReaderOver(garbage);
  ASSERT_TRUE(file->ReadPvaHeader(h, true));
  EXPECT_EQ(2, h.streamId);
  EXPECT_EQ(1, h.ptsFlag);
  EXPECT_EQ(5000000, h.pts);
  EXPECT_EQ(2, h.length);

  EXPECT_FALSE(ReaderOver(Pva(1, 0, 6137, std::vector<BYTE>(8)))->ReadPvaHeader(h, false));
  EXPECT_FALSE(ReaderOver(Pva(1, 0x20, 10, std::vector<BYTE>(10)))->ReadPvaHeader(h, false));
  // Pre bytes past the declared payload.
  EXPECT_FALSE(ReaderOver(Pva(1, 0x13, 2, std::vector<BYTE>(10)))->ReadPvaHeader(h, false));
}

}  // namespace
