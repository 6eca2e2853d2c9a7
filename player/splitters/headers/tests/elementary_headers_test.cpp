// The elementary-stream header readers against byte strings: valid headers,
// fields at their limits, and headers cut short or out of range.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>

#include "header_bytes.h"

#include <dsutil/media_guids.h>

#include <dvdmedia.h>
#include <mmreg.h>

namespace {

// One scan: where it starts, how many bytes it may take, and where the position must stand
// afterwards, counted from the start of the data.
struct StartCodeCase {
  const char* what;
  std::vector<BYTE> bytes;
  int64_t from, budget;
  bool found;
  BYTE id;
  int64_t position;
};

TEST(FindStartCode, FindsThePrefixOnlyWithinTheBudgetAndTheData) {
  // The budget pays for the id byte too, so 00 00 01 B3 needs 4. In the straddling case the scan
  // starts at the second zero and so sees just one zero before the 01; B3 is passed over and E0 is
  // found, ending at 8.
  const StartCodeCase cases[] = {
      {"at the start", {0, 0, 1, 0xB3, 9}, 0, 100, true, 0xB3, 4},
      {"after other bytes", {7, 0, 0, 0, 1, 0xBA}, 0, 100, true, 0xBA, 6},
      {"prefix straddling the scan's start", {0, 0, 1, 0xB3, 0, 0, 1, 0xE0}, 1, 100, true, 0xE0, 8},
      {"budget one byte short", {0, 0, 1, 0xB3}, 0, 3, false, 0, 3},
      {"budget exactly enough", {0, 0, 1, 0xB3}, 0, 4, true, 0xB3, 4},
      {"data ends inside the prefix", {5, 0, 0, 1}, 0, 100, false, 0, 4},
      {"no prefix at all", {1, 2, 3, 4, 5, 6, 7, 8}, 0, 1 << 30, false, 0, 8},
  };
  for (const StartCodeCase& c : cases) {
    auto file = ReaderOver(c.bytes, 4);  // a tiny cache: the scan crosses refills
    file->SeekTo(c.from);
    BYTE id = 0;
    EXPECT_EQ(c.found, file->FindStartCode(id, c.budget)) << c.what;
    if (c.found) { EXPECT_EQ(c.id, id) << c.what; }
    // The position is checked after failures as well: a failed scan stays where its budget or the
    // data ran out and does not go back.
    EXPECT_EQ(c.position, file->GetPosition()) << c.what;
  }
}

// Builds an MPEG-1 sequence header of 12 bytes: the start code and 64 bits of fields. The bit rate
// is in units of 400 bits a second, cut to its low 18 bits, and a marker of 0 makes the header
// invalid.
HeaderBytes Mpeg1Sequence(int width, int height, int aspect, int rateCode, uint64_t bitRate, int marker = 1) {
  HeaderBytes b;
  b.Bytes({0, 0, 1, 0xB3})
      .Bits({{uint64_t(width), 12}, {uint64_t(height), 12}, {uint64_t(aspect), 4}, {uint64_t(rateCode), 4},
             {bitRate & 0x3FFFF, 18}, {uint64_t(marker), 1}, {20, 10}, {0, 1}, {0, 1}, {0, 1}});
  return b;
}

// Adds the 10-byte sequence extension that turns the header into MPEG-2, with profile 4 and level
// 8, and then a group start code to end it. The 12 bits given here go above the 18 of the base
// header; n and d scale the frame rate.
void AppendExtension(HeaderBytes& b, uint64_t bitRateExtension, int n, int d) {
  b.Bytes({0, 0, 1, 0xB5})
      .Bits({{1, 4}, {0, 1}, {4, 3}, {8, 4}, {1, 1}, {1, 2}, {0, 2}, {0, 2}, {bitRateExtension, 12}, {1, 1},
             {0, 8}, {0, 1}, {uint64_t(n), 2}, {uint64_t(d), 5}})
      .Bytes({0, 0, 1, 0xB8});
}

TEST(ReadSequenceHeader, Mpeg1FieldsAspectAndMediaType) {
  // The rate is stored as 1150000 / 400 = 2875, and the reader must multiply it back. Rate code 3
  // stands for 25 frames a second.
  HeaderBytes b = Mpeg1Sequence(352, 288, 8, 3, 1150000 / 400);
  b.Bytes({0, 0, 1, 0xB8});
  auto file = ReaderOver(b.Take());
  SequenceHeader h;
  CMediaType mt;
  ASSERT_TRUE(file->ReadSequenceHeader(h, 100, &mt));
  EXPECT_EQ(1, h.syntax);
  EXPECT_EQ(352, h.width);
  EXPECT_EQ(288, h.height);
  EXPECT_EQ(400000, h.framePeriod);  // 25 frames a second
  EXPECT_EQ(1150000u, h.bitRate);
  // 352 / 0.9157 rounds to 384; 384:288 reduces to 4:3.
  EXPECT_EQ(4u, h.aspectX);
  EXPECT_EQ(3u, h.aspectY);
  EXPECT_EQ(MEDIASUBTYPE_MPEG1Payload, mt.subtype);
  EXPECT_EQ(FORMAT_MPEGVideo, mt.formattype);
  auto* vi = reinterpret_cast<const MPEG1VIDEOINFO*>(mt.Format());
  // The stored sequence header is the start code and its 8 bytes of fields, without the group
  // start code behind them.
  EXPECT_EQ(12u, vi->cbSequenceHeader);
  EXPECT_EQ(0xB3, vi->bSequenceHeader[3]);
  // The horizontal density is expected to be width times aspectY, here 1056.
  EXPECT_EQ(352 * 3, vi->hdr.bmiHeader.biXPelsPerMeter);
}

TEST(ReadSequenceHeader, EdgeValues) {
  struct Case {
    const char* what;
    int rateCode;
    uint64_t bitRate;       // the 18 low bits
    int64_t bitRateHigh;    // extension bits, -1 for no extension
    int n, d;
    int64_t framePeriod;
    DWORD bitRateOut;
    int syntax;
  };
  // A stored bit rate of 100 gives 40000. With all 30 bits of the rate set it counts as variable,
  // reported as 0. The extension multiplies the period by (n + 1) / (d + 1): code 3 has 400000, so
  // n = 1 gives 800000 and d = 1 gives 200000.
  const Case cases[] = {
      {"frame-rate code 9 gives no period", 9, 100, -1, 0, 0, 0, 40000, 1},
      {"frame-rate code 15 gives no period", 15, 100, -1, 0, 0, 0, 40000, 1},
      {"variable bit rate", 4, 0x3FFFF, 0xFFF, 0, 0, 333666, 0, 2},
      {"frame-rate extension n=1 doubles the period", 3, 100, 0, 1, 0, 800000, 40000, 2},
      {"frame-rate extension d=1 halves it", 3, 100, 0, 0, 1, 200000, 40000, 2},
  };
  for (const Case& c : cases) {
    HeaderBytes b = Mpeg1Sequence(720, 576, 3, c.rateCode, c.bitRate);
    // Without an extension the header must be read as MPEG-1, so a high part of -1 also selects
    // the expected syntax.
    if (c.bitRateHigh >= 0)
      AppendExtension(b, uint64_t(c.bitRateHigh), c.n, c.d);
    else
      b.Bytes({0, 0, 1, 0xB8});
    auto file = ReaderOver(b.Take());
    SequenceHeader h;
    CMediaType mt;
    ASSERT_TRUE(file->ReadSequenceHeader(h, 100, &mt)) << c.what;
    EXPECT_EQ(c.framePeriod, h.framePeriod) << c.what;
    EXPECT_EQ(c.bitRateOut, h.bitRate) << c.what;
    EXPECT_EQ(c.syntax, h.syntax) << c.what;
    if (c.syntax == 2) {
      EXPECT_EQ(MEDIASUBTYPE_MPEG2_VIDEO, mt.subtype) << c.what;
      // Aspect code 3 means a 16:9 picture in MPEG-2. In MPEG-1 the code is a pixel aspect
      // instead, so this is checked for syntax 2 alone.
      EXPECT_EQ(16u, h.aspectX) << c.what;
      EXPECT_EQ(9u, h.aspectY) << c.what;
      auto* vi = reinterpret_cast<const MPEG2VIDEOINFO*>(mt.Format());
      // The stored header grows by the 10 bytes of the extension, again without the start code
      // that follows.
      EXPECT_EQ(12u + 10u, vi->cbSequenceHeader) << c.what;
      EXPECT_EQ(4u, vi->dwProfile) << c.what;
    }
  }
}

// In turn: the marker bit is 0, the start codes are not those of a sequence, the data end one byte
// into the fields, and the budget of 0 allows no search.
TEST(ReadSequenceHeader, RefusesABadMarkerNoHeaderAndAHeaderCutShort) {
  SequenceHeader h;
  EXPECT_FALSE(ReaderOver(Mpeg1Sequence(352, 288, 1, 3, 100, 0).Take())->ReadSequenceHeader(h, 100));
  EXPECT_FALSE(ReaderOver({0, 0, 1, 0xB8, 0, 0, 1, 0x00})->ReadSequenceHeader(h, 100));
  EXPECT_FALSE(ReaderOver({0, 0, 1, 0xB3, 0x16})->ReadSequenceHeader(h, 100));
  EXPECT_FALSE(ReaderOver(Mpeg1Sequence(352, 288, 1, 3, 100).Take())->ReadSequenceHeader(h, 0));
}

// Builds an ADTS header of 7 bytes, or 9 with the two CRC bytes that follow when protectionAbsent
// is 0. The frame length counts the header as well, so it must exceed 7 or 9 to leave a payload.
HeaderBytes Adts(int layer, int profile, int frequency, int channels, int frameLength, int protectionAbsent = 1) {
  HeaderBytes b;
  b.Bits({{0xFFF, 12}, {0, 1}, {uint64_t(layer), 2}, {uint64_t(protectionAbsent), 1}, {uint64_t(profile), 2},
          {uint64_t(frequency), 4}, {0, 1}, {uint64_t(channels), 3}, {0, 4}, {uint64_t(frameLength), 13},
          {0x7FF, 11}, {0, 2}});
  if (!protectionAbsent) b.Bytes({0x12, 0x34});
  return b;
}

TEST(ReadAdtsHeader, FieldsLimitsAndMediaType) {
  struct Case {
    const char* what;
    HeaderBytes bytes;
    bool ok;
    int channelsInType;
  };
  // The refused lengths sit right on the limit: 7 with a plain header and 9 with a CRC leave no
  // payload. The accepted CRC case has a 10-byte frame, so its payload is a single byte.
  const Case cases[] = {
      {"stereo 44.1 kHz", Adts(0, 1, 4, 2, 300).Zeros(300), true, 2},
      {"channel configuration 7 is given as 2", Adts(0, 1, 3, 7, 300).Zeros(300), true, 2},
      {"six channels", Adts(0, 1, 3, 6, 300).Zeros(300), true, 6},
      {"with CRC", Adts(0, 1, 3, 2, 10, 0).Zeros(10), true, 2},
      {"layer not 0", Adts(1, 1, 4, 2, 300).Zeros(300), false, 0},
      {"frequency index 12", Adts(0, 1, 12, 2, 300).Zeros(300), false, 0},
      {"frame no longer than its header", Adts(0, 1, 4, 2, 7).Zeros(10), false, 0},
      {"CRC header of 9 in a 9-byte frame", Adts(0, 1, 4, 2, 9, 0).Zeros(10), false, 0},
  };
  for (const Case& c : cases) {
    AdtsHeader h;
    CMediaType mt;
    EXPECT_EQ(c.ok, ReaderOver(c.bytes.Take())->ReadAdtsHeader(h, 100, &mt)) << c.what;
    if (!c.ok) continue;
    auto* wfe = reinterpret_cast<const WAVEFORMATEX*>(mt.Format());
    EXPECT_EQ(c.channelsInType, wfe->nChannels) << c.what;
    EXPECT_EQ(0xFF, wfe->wFormatTag) << c.what;
    // Two extra bytes are expected behind the format structure.
    EXPECT_EQ(2, wfe->cbSize) << c.what;
    EXPECT_EQ(h.frameLength - h.headerLength, h.payloadBytes) << c.what;
    // A frame has 1024 samples, and 1024 times 10000000 units of 100 ns is the constant here. At
    // 44100 Hz that gives 232199, with the fraction dropped.
    EXPECT_EQ(10240000000LL / h.rate, h.frameDuration) << c.what;
  }
}

// Builds the start of a LATM frame: the 11-bit sync word 0x2B7, a 13-bit length, then the stream
// configuration, 56 bits in all. The program field holds the count less one, so 0 means one
// program.
HeaderBytes Latm(int sameMux, int programs, int objectType, int frequency, int channels, int frameLength = 300) {
  HeaderBytes b;
  b.Bits({{0x2B7, 11}, {uint64_t(frameLength), 13}, {uint64_t(sameMux), 1}, {0, 1}, {1, 1}, {0, 6},
          {uint64_t(programs), 4}, {0, 3}, {uint64_t(objectType), 5}, {uint64_t(frequency), 4},
          {uint64_t(channels), 4}, {0, 3}});
  return b;
}

TEST(ReadLatmHeader, AFrameWithItsConfigurationGivesTheLatmType) {
  struct Case {
    const char* what;
    HeaderBytes bytes;
    bool ok;
    int channels, rate;
  };
  const Case cases[] = {
      {"stereo 48 kHz", Latm(0, 0, 2, 3, 2).Zeros(300), true, 2, 48000},
      {"5.1 at 44.1 kHz", Latm(0, 0, 2, 4, 6).Zeros(300), true, 6, 44100},
      {"a frame reusing the configuration before it", Latm(1, 0, 2, 3, 2).Zeros(300), false, 0, 0},
      {"two programs", Latm(0, 1, 2, 3, 2).Zeros(300), false, 0, 0},
      {"frequency index 13", Latm(0, 0, 2, 13, 2).Zeros(300), false, 0, 0},
      {"an ADTS frame", Adts(0, 1, 3, 2, 300).Zeros(300), false, 0, 0},
  };
  for (const Case& c : cases) {
    LatmHeader h;
    CMediaType mt;
    EXPECT_EQ(c.ok, ReaderOver(c.bytes.Take())->ReadLatmHeader(h, 100, &mt)) << c.what;
    if (!c.ok) continue;
    // The subtype is made from the same number as the format tag, 0x1FF, so the two have to agree.
    EXPECT_EQ(dsguid::FourccSubtype(0x1FF), mt.subtype) << c.what;
    auto* wfe = reinterpret_cast<const WAVEFORMATEX*>(mt.Format());
    EXPECT_EQ(0x1FF, wfe->wFormatTag) << c.what;
    EXPECT_EQ(c.channels, wfe->nChannels) << c.what;
    EXPECT_EQ(DWORD(c.rate), wfe->nSamplesPerSec) << c.what;
  }
}

TEST(ReadAdtsHeader, SearchesWithinItsBudgetOnly) {
  HeaderBytes b;
  b.Zeros(5);
  std::vector<BYTE> bytes = b.Take();
  std::vector<BYTE> frame = Adts(0, 1, 4, 2, 300).Zeros(300).Take();
  bytes.insert(bytes.end(), frame.begin(), frame.end());
  AdtsHeader h;
  // Five bytes of zeros and a 7-byte header make 12 the smallest budget that works.
  EXPECT_TRUE(ReaderOver(bytes)->ReadAdtsHeader(h, 12));
  EXPECT_FALSE(ReaderOver(bytes)->ReadAdtsHeader(h, 11));  // 5 skipped, then only 6 left
}

// Builds the start of an AC-3 frame. The mix level fields depend on acmod, so the LFE bit moves:
// acmod 7 has two such fields and puts it four bits later, while acmod 1 has none. A reader that
// overlooks one of them takes the wrong bit and miscounts the channels.
HeaderBytes Ac3(int fscod, int frmsizecod, int bsid, int acmod, int lfe) {
  HeaderBytes b;
  b.Bits({{0x0B77, 16}, {0, 16}, {uint64_t(fscod), 2}, {uint64_t(frmsizecod), 6}, {uint64_t(bsid), 5}, {0, 3},
          {uint64_t(acmod), 3}});
  if ((acmod & 1) && acmod != 1) b.Bits({{1, 2}});
  if (acmod & 4) b.Bits({{1, 2}});
  if (acmod == 2) b.Bits({{0, 2}});
  b.Bits({{uint64_t(lfe), 1}, {0, 7}});
  return b.Zeros(8);
}

TEST(ReadAc3Header, RatesChannelsAndRefusals) {
  struct Case {
    const char* what;
    HeaderBytes bytes;
    bool ok;
    DWORD rate;
    WORD channels;
    DWORD bytesPerSecond;
  };
  // The size code selects the bit rate in pairs: 30 is 448 kbit/s, or 56000 bytes a second, and 20
  // is 192 kbit/s, or 24000. Codes 0 to 37 are defined, so 38 is the first invalid one. With acmod
  // 7 there are five channels, and the LFE makes six.
  const Case cases[] = {
      {"5.1 at 48 kHz, 448 kbit/s", Ac3(0, 30, 8, 7, 1), true, 48000, 6, 56000},
      {"stereo at 44.1 kHz", Ac3(1, 20, 8, 2, 0), true, 44100, 2, 24000},
      {"bsid 10 quarters the rate", Ac3(0, 0, 10, 1, 0), true, 12000, 1, 4000},
      {"bsid 12 is refused", Ac3(0, 0, 12, 1, 0), false, 0, 0, 0},
      {"fscod 3 is refused", Ac3(3, 0, 8, 1, 0), false, 0, 0, 0},
      {"frmsizecod 38 is refused", Ac3(0, 38, 8, 1, 0), false, 0, 0, 0},
  };
  for (const Case& c : cases) {
    Ac3Header h;
    CMediaType mt;
    EXPECT_EQ(c.ok, ReaderOver(c.bytes.Take())->ReadAc3Header(h, 100, &mt)) << c.what;
    if (!c.ok) continue;
    auto* wfe = reinterpret_cast<const WAVEFORMATEX*>(mt.Format());
    EXPECT_EQ(MEDIASUBTYPE_DOLBY_AC3, mt.subtype) << c.what;
    EXPECT_EQ(c.rate, wfe->nSamplesPerSec) << c.what;
    EXPECT_EQ(c.channels, wfe->nChannels) << c.what;
    EXPECT_EQ(c.bytesPerSecond, wfe->nAvgBytesPerSec) << c.what;
    // A frame has 1536 samples, so its size is the byte rate times 1536 over the sample rate:
    // 56000 at 48000 Hz gives 1792.
    EXPECT_EQ(WORD(c.bytesPerSecond * 1536 / c.rate), wfe->nBlockAlign) << c.what;
  }
  Ac3Header h;
  // The same frame that was accepted above must fail when the budget is 6.
  EXPECT_FALSE(ReaderOver(Ac3(0, 30, 8, 7, 1).Take())->ReadAc3Header(h, 6));
}

// Builds the start of an E-AC-3 frame. The size field holds the count of 16-bit words less one, so
// 383 means 768 bytes. The two bits after fscod are a block count code, or with fscod 3 the choice
// of a reduced sample rate.
HeaderBytes Eac3(int streamType, int fscod, int reducedOrBlocks, int acmod, int lfe, int bsid) {
  HeaderBytes b;
  b.Bits({{0x0B77, 16}, {uint64_t(streamType), 2}, {0, 3}, {383, 11}, {uint64_t(fscod), 2},
          {uint64_t(reducedOrBlocks), 2}, {uint64_t(acmod), 3}, {uint64_t(lfe), 1}, {uint64_t(bsid), 5}, {0, 3}});
  return b.Zeros(8);
}

TEST(ReadEac3Header, IndependentFramesGiveTheDolbyDigitalPlusType) {
  struct Case {
    const char* what;
    HeaderBytes bytes;
    bool ok;
    DWORD rate;
    WORD channels;
  };
  // The bsid alone tells this format from AC-3, as both begin with the same sync word: 16 is
  // taken, 8 and 17 are not. Frames of a dependent stream are refused even when the rest is valid.
  const Case cases[] = {
      {"5.1 at 48 kHz", Eac3(0, 0, 3, 7, 1, 16), true, 48000, 6},
      {"stereo at 44.1 kHz", Eac3(0, 1, 3, 2, 0, 16), true, 44100, 2},
      {"a reduced rate of 24 kHz", Eac3(0, 3, 0, 2, 0, 16), true, 24000, 2},
      {"a dependent stream's frame", Eac3(1, 0, 3, 2, 0, 16), false, 0, 0},
      {"AC-3's bsid", Eac3(0, 0, 3, 2, 0, 8), false, 0, 0},
      {"bsid past E-AC-3's", Eac3(0, 0, 3, 2, 0, 17), false, 0, 0},
  };
  for (const Case& c : cases) {
    Eac3Header h;
    CMediaType mt;
    EXPECT_EQ(c.ok, ReaderOver(c.bytes.Take())->ReadEac3Header(h, 100, &mt)) << c.what;
    if (!c.ok) continue;
    EXPECT_EQ(768, h.frameBytes) << c.what;
    EXPECT_EQ(dsguid::SubtypeDolbyDigitalPlus, mt.subtype) << c.what;
    auto* wfe = reinterpret_cast<const WAVEFORMATEX*>(mt.Format());
    EXPECT_EQ(c.rate, wfe->nSamplesPerSec) << c.what;
    EXPECT_EQ(c.channels, wfe->nChannels) << c.what;
  }
}

TEST(ReadDtsHeader, FieldsAndTables) {
  HeaderBytes b;
  // The fields run to 74 bits and so reach into a tenth byte; the check at the end expects a
  // budget of 9 to fail. The frame size is stored less one, 2047 for 2048 bytes. Codes 9, 13 and
  // 24 stand for five channels, 48 kHz and 1509.75 kbit/s.
  b.Bits({{0x7FFE8001, 32}, {1, 1}, {31, 5}, {0, 1}, {15, 7}, {2047, 14}, {9, 6}, {13, 4}, {24, 5}}).Zeros(4);
  DtsHeader h;
  CMediaType mt;
  ASSERT_TRUE(ReaderOver(b.Take())->ReadDtsHeader(h, 100, &mt));
  EXPECT_EQ(2048, h.frameBytes);
  auto* wfe = reinterpret_cast<const WAVEFORMATEX*>(mt.Format());
  EXPECT_EQ(5, wfe->nChannels);
  EXPECT_EQ(48000u, wfe->nSamplesPerSec);
  EXPECT_EQ(1509750u / 8, wfe->nAvgBytesPerSec);
  EXPECT_EQ(2048, wfe->nBlockAlign);
  EXPECT_FALSE(ReaderOver(b.Take())->ReadDtsHeader(h, 9));
}

TEST(ReadLpcmHeader, ChannelsRatesAndReservedBits) {
  struct Case {
    std::vector<BYTE> bytes;
    bool ok;
    WORD channels;
    DWORD rate;
  };
  // The second byte holds two bits of sample size, two of rate, a reserved bit and three of
  // channels less one. 0xB2 is 10 11 0 010: 24 bits, 32 kHz and three channels.
  const Case cases[] = {
      {{0x01, 0x01, 0x80}, true, 2, 48000},
      {{0x01, 0xB2, 0x80}, true, 3, 32000},  // 24-bit quantisation is still given as 16 bits
      {{0x01, 0x03, 0x80}, false, 0, 0},     // four channels
      {{0x21, 0x01, 0x80}, false, 0, 0},     // reserved bit of the first byte
      {{0x01, 0x09, 0x80}, false, 0, 0},     // reserved bit of the second byte
  };
  for (const Case& c : cases) {
    LpcmHeader h;
    CMediaType mt;
    EXPECT_EQ(c.ok, ReaderOver(c.bytes)->ReadLpcmHeader(h, &mt));
    if (!c.ok) continue;
    auto* wfe = reinterpret_cast<const WAVEFORMATEX*>(mt.Format());
    EXPECT_EQ(c.channels, wfe->nChannels);
    EXPECT_EQ(c.rate, wfe->nSamplesPerSec);
    EXPECT_EQ(16, wfe->wBitsPerSample);
    // The byte rate follows from the 16 bits reported, not from the stored size: three channels at
    // 32000 Hz give 192000.
    EXPECT_EQ(c.channels * 2 * c.rate, wfe->nAvgBytesPerSec);
  }
}

std::vector<BYTE> MpegAudio(int version, int layerField, int bitRateIndex, int rateIndex, int padding, int mode,
                            int emphasis = 0) {
  HeaderBytes b;
  b.Bits({{0x7FF, 11}, {uint64_t(version), 2}, {uint64_t(layerField), 2}, {1, 1}, {uint64_t(bitRateIndex), 4},
          {uint64_t(rateIndex), 2}, {uint64_t(padding), 1}, {0, 1}, {uint64_t(mode), 2}, {0, 2}, {0, 1}, {1, 1},
          {uint64_t(emphasis), 2}});
  return b.Zeros(8).Take();
}

TEST(ReadMpegAudioHeader, FrameSizesDurationsAndRefusals) {
  struct Case {
    const char* what;
    std::vector<BYTE> bytes;
    bool allow25;
    bool ok;
    int layer, frameSize;
    int64_t duration;
  };
  const Case cases[] = {
      {"MPEG-1 layer III 128k 44.1 kHz", MpegAudio(3, 1, 9, 0, 0, 0), false, true, 3, 417, 261224},
      {"padding adds one byte", MpegAudio(3, 1, 9, 0, 1, 0), false, true, 3, 418, 261224},
      {"MPEG-1 layer II 192k 48 kHz", MpegAudio(3, 2, 10, 1, 0, 3), false, true, 2, 576, 240000},
      {"MPEG-1 layer I 448k 32 kHz, padding in words", MpegAudio(3, 3, 14, 2, 1, 0), false, true, 1, 676, 120000},
      {"MPEG-2 layer III 64k 22.05 kHz", MpegAudio(2, 1, 8, 0, 0, 0), false, true, 3, 208, 261224},
      {"MPEG-2.5 allowed", MpegAudio(0, 1, 8, 2, 0, 0), true, true, 3, 576, 720000},
      {"MPEG-2.5 not allowed does not sync", MpegAudio(0, 1, 8, 2, 0, 0), false, false, 0, 0, 0},
      {"reserved version", MpegAudio(1, 1, 9, 0, 0, 0), true, false, 0, 0, 0},
      {"layer field 0", MpegAudio(3, 0, 9, 0, 0, 0), false, false, 0, 0, 0},
      {"bit-rate index 15", MpegAudio(3, 1, 15, 0, 0, 0), false, false, 0, 0, 0},
      {"free format", MpegAudio(3, 1, 0, 0, 0, 0), false, false, 0, 0, 0},
      {"sample-rate index 3", MpegAudio(3, 1, 9, 3, 0, 0), false, false, 0, 0, 0},
      {"emphasis 2", MpegAudio(3, 1, 9, 0, 0, 0, 2), false, false, 0, 0, 0},
  };
  for (const Case& c : cases) {
    MpegAudioHeader h;
    CMediaType mt;
    EXPECT_EQ(c.ok, ReaderOver(c.bytes)->ReadMpegAudioHeader(h, 100, c.allow25, &mt)) << c.what;
    if (!c.ok) continue;
    EXPECT_EQ(c.layer, h.layer) << c.what;
    EXPECT_EQ(c.frameSize, h.frameSize) << c.what;
    EXPECT_EQ(c.duration, h.frameDuration) << c.what;
    auto* wfe = reinterpret_cast<const WAVEFORMATEX*>(mt.Format());
    // Layer III has its own format tag and is expected without extra bytes. The other layers use
    // the MPEG-1 audio tag with its 22 bytes of extra fields.
    EXPECT_EQ(c.layer == 3 ? 0x55 : 0x50, wfe->wFormatTag) << c.what;
    EXPECT_EQ(c.layer == 3 ? 0 : 22, wfe->cbSize) << c.what;
    EXPECT_EQ(WORD(c.frameSize), wfe->nBlockAlign) << c.what;
  }
}

// The header starts after three zero bytes and needs four, so 7 is the smallest budget. Without
// the zeros, 3 is still too small, and three bytes of data fail however large the budget is.
TEST(ReadMpegAudioHeader, NeedsFourBytesOfBudgetAtTheHeader) {
  std::vector<BYTE> bytes = {0, 0, 0};
  std::vector<BYTE> frame = MpegAudio(3, 1, 9, 0, 0, 0);
  bytes.insert(bytes.end(), frame.begin(), frame.end());
  MpegAudioHeader h;
  EXPECT_TRUE(ReaderOver(bytes)->ReadMpegAudioHeader(h, 7, false));
  EXPECT_FALSE(ReaderOver(bytes)->ReadMpegAudioHeader(h, 6, false));
  EXPECT_FALSE(ReaderOver(frame)->ReadMpegAudioHeader(h, 3, false));
  EXPECT_FALSE(ReaderOver({0xFF, 0xFB, 0x90})->ReadMpegAudioHeader(h, 100, false));
}

// A NAL unit as it is stored: 03 after every 00 00 that a byte of 3 or less follows.
std::vector<BYTE> Escaped(const std::vector<BYTE>& rbsp) {
  std::vector<BYTE> nal;
  int zeros = 0;
  for (BYTE v : rbsp) {
    // 00 00 01 is stored as 00 00 03 01. The inserted byte breaks the run, so the count starts
    // again: five zeros become 00 00 03 00 00 03 00.
    if (zeros >= 2 && v <= 3) {
      nal.push_back(3);
      zeros = 0;
    }
    nal.push_back(v);
    zeros = v == 0 ? zeros + 1 : 0;
  }
  return nal;
}

// `crop` (left, right, top, bottom) in the units of 4:2:0 pictures. A `nonRefOffset` other than 0
// gives the set picture order type 1 with that offset, whose long code needs emulation prevention
// for a large one.
HeaderBytes Avc(int profile, int widthMbs, int heightMbs, bool frameMbsOnly, std::array<int, 4> crop = {},
                int nonRefOffset = 0) {
  HeaderBytes b;
  // The unit starts with type byte 0x67, then the profile, a zero constraint byte and level 30.
  b.Bytes({0, 0, 0, 1, 0x67, profile, 0, 30});
  // id 0 (ue "1"), log2 max frame - 4 = 0, poc type 0, its ue 0, ref frames 1, gaps 0
  auto ue = [&b](uint64_t v) {
    // Writes v + 1 in binary behind as many zeros as it has bits after its first: 0 becomes 1, and
    // 3 becomes 00100.
    uint64_t x = v + 1;
    int bits = 0;
    while ((x >> bits) > 1) ++bits;
    b.Bits({{0, bits}, {x, bits + 1}});
  };
  ue(0);
  // Profiles from 100 up have extra fields here: 4:2:0 chroma, 8-bit luma and chroma, and two
  // flags left at 0. A reader that does not expect them misreads the size that follows.
  if (profile >= 100) {
    ue(1), ue(0), ue(0);
    b.Bits({{0, 1}, {0, 1}});
  }
  if (nonRefOffset) {
    // Signed values take turns in the unsigned code: 1 is 1, -1 is 2, 2 is 3. The wider type keeps
    // large negative offsets from overflowing.
    auto se = [&ue](int v) { ue(v > 0 ? uint64_t(2 * v - 1) : uint64_t(-2 * int64_t(v))); };
    // Picture order type 1 puts a flag, two offsets and a counted list of one further offset
    // before the reference frame count, so the reader must walk through the list to reach the
    // size.
    ue(0), ue(1);
    b.Bits({{0, 1}});
    se(nonRefOffset), se(0), ue(1), se(2), ue(1);
  } else {
    ue(0), ue(0), ue(0), ue(1);
  }
  b.Bits({{0, 1}});
  // Sizes are stored in macroblocks less one. If frameMbsOnly is false, the height counts pairs of
  // rows: 34 means 34 * 32 = 1088 lines.
  ue(uint64_t(widthMbs - 1)), ue(uint64_t(heightMbs - 1));
  b.Bits({{frameMbsOnly ? 1u : 0u, 1}});
  // This flag exists just for streams that may hold field pictures, so the bits after it move by
  // one.
  if (!frameMbsOnly) b.Bits({{1, 1}});
  const bool cropped = crop != std::array<int, 4>{};
  b.Bits({{1, 1}, {cropped ? 1u : 0u, 1}});
  if (cropped)
    for (int side : crop) ue(uint64_t(side));
  b.Align();
  const std::vector<BYTE> raw = b.Take();
  HeaderBytes stored;
  stored.Bytes({0, 0, 0, 1});
  // Escaping starts after the first start code, whose own zeros have to stay as they are.
  for (BYTE v : Escaped(std::vector<BYTE>(raw.begin() + 4, raw.end()))) stored.Bytes({v});
  // A 4-byte picture set and the first two bytes of a slice follow. The slice's start code is what
  // marks the end of the picture set, and other tests count on these sizes.
  stored.Bytes({0, 0, 0, 1, 0x68, 0xCE, 0x38, 0x80});
  stored.Bytes({0, 0, 0, 1, 0x65, 0x88});
  return stored;
}

TEST(ReadAvcHeader, SizesAndLengthPrefixedParameterSets) {
  struct Case {
    int profile, w, h;
    bool frameMbsOnly;
    std::array<int, 4> crop;
    DWORD width, height;
  };
  // A crop unit is two pixels across and two lines down, or four lines with field pictures. So 23
  // * 16 - 4 * 2 = 360; in the last case 1920 - 3 * 2 = 1914 and 1088 - 2 * 4 = 1080.
  const Case cases[] = {{66, 20, 15, true, {}, 320, 240},
                        {100, 120, 34, false, {}, 1920, 1088},
                        {100, 40, 23, true, {0, 0, 0, 4}, 640, 360},  // what x264 writes for 640 x 360
                        {66, 120, 34, false, {1, 2, 0, 2}, 1914, 1080}};
  for (const Case& c : cases) {
    HeaderBytes bytes = Avc(c.profile, c.w, c.h, c.frameMbsOnly, c.crop);
    AvcHeader h;
    CMediaType mt;
    auto file = ReaderOver(bytes.Take());
    ASSERT_TRUE(file->ReadAvcHeader(h, int64_t(bytes.Size()), &mt)) << c.profile;
    EXPECT_EQ(c.width, h.width) << c.profile;
    EXPECT_EQ(c.height, h.height) << c.profile;
    auto* vi = reinterpret_cast<const MPEG2VIDEOINFO*>(mt.Format());
    EXPECT_EQ(LONG(c.height), vi->hdr.bmiHeader.biHeight) << c.profile;
    EXPECT_EQ(4u, vi->dwFlags);
    // The media type holds the sets behind 16-bit big-endian lengths in place of start codes:
    // length, SPS, length, PPS. The 4 in the total is the size of the picture set.
    const BYTE* seq = reinterpret_cast<const BYTE*>(vi->dwSequenceHeader);
    const int spsLength = seq[0] << 8 | seq[1];
    EXPECT_EQ(0x67, seq[2]);
    EXPECT_EQ(0x68, seq[2 + spsLength + 2]);
    EXPECT_EQ(DWORD(2 + spsLength + 2 + 4), vi->cbSequenceHeader);
  }
}

TEST(ReadAvcHeader, AThreeByteStartCodeEndsThePictureParameterSet) {
  std::vector<BYTE> avc = Avc(66, 20, 15, true).Take();
  // The last six bytes are the slice's start code and its two bytes, so this removes the first
  // zero. That zero must not be counted into the picture set.
  avc.erase(avc.end() - 6);  // the slice's start code loses a zero byte
  AvcHeader h;
  CMediaType mt;
  ASSERT_TRUE(ReaderOver(avc)->ReadAvcHeader(h, int64_t(avc.size()), &mt));
  auto* vi = reinterpret_cast<const MPEG2VIDEOINFO*>(mt.Format());
  const BYTE* seq = reinterpret_cast<const BYTE*>(vi->dwSequenceHeader);
  const int spsLength = seq[0] << 8 | seq[1];
  EXPECT_EQ(4, seq[2 + spsLength] << 8 | seq[3 + spsLength]);  // the PPS alone
}

// Streams copied from MP4 put the sets behind a delimiter and an SEI, which may start with three bytes.
TEST(ReadAvcHeader, FindsTheSetsBehindOtherUnitsAfterEitherStartCode) {
  const std::vector<BYTE> sets = Avc(66, 20, 15, true).Take();
  // Both prefixes begin with a start code, as the reader requires, but of a unit that is not a
  // parameter set. It has to step over such units, whichever code length they use.
  const std::vector<std::vector<BYTE>> befores = {
      {0, 0, 0, 1, 0x09, 0xF0, 0, 0, 1, 0x06, 0x05, 0x01, 0x00, 0x80},  // delimiter, SEI after three bytes
      {0, 0, 1, 0x09, 0xF0},                                             // three bytes at the very start
  };
  for (const std::vector<BYTE>& before : befores) {
    std::vector<BYTE> avc = before;
    avc.insert(avc.end(), sets.begin(), sets.end());
    AvcHeader fromFile, fromBytes;
    CMediaType mt;
    ASSERT_TRUE(ReaderOver(avc)->ReadAvcHeader(fromFile, int64_t(avc.size()), &mt)) << before.size();
    EXPECT_EQ(320u, fromFile.width);
    EXPECT_EQ(240u, fromFile.height);
    auto* vi = reinterpret_cast<const MPEG2VIDEOINFO*>(mt.Format());
    EXPECT_EQ(0x67, reinterpret_cast<const BYTE*>(vi->dwSequenceHeader)[2]);
    // The overload for bytes in memory must come to the same size as the one that reads from a
    // file.
    ASSERT_TRUE(CBaseSplitterFileEx::ReadAvcHeader(fromBytes, avc.data(), avc.size()));
    EXPECT_EQ(fromFile.width, fromBytes.width);
    EXPECT_EQ(fromFile.height, fromBytes.height);
  }
}

TEST(ReadAvcHeader, NeedsAStartCodeAtTheStartAndBothParameterSets) {
  AvcHeader h;
  std::vector<BYTE> shifted = {9};
  std::vector<BYTE> avc = Avc(66, 20, 15, true).Take();
  // A single byte in front of the first start code is enough for a refusal: the reader does not
  // search for the beginning.
  shifted.insert(shifted.end(), avc.begin(), avc.end());
  EXPECT_FALSE(ReaderOver(shifted)->ReadAvcHeader(h, int64_t(shifted.size())));
  std::vector<BYTE> spsOnly(avc.begin(), avc.end() - 14);  // the PPS and slice cut off
  EXPECT_FALSE(ReaderOver(spsOnly)->ReadAvcHeader(h, 1 << 20));  // a budget past the data still ends
}

// An AVCDecoderConfigurationRecord around the SPS and PPS of Avc() with 2-byte NAL lengths.
std::vector<BYTE> AvcRecord(const std::vector<BYTE>& annexB) {
  // Avc() lays out 00 00 00 01 SPS 00 00 00 01 PPS 00 00 00 01 slice.
  std::vector<size_t> codes;
  // Escaping keeps this pattern out of the units themselves, so the matches are the real start
  // codes: SPS, PPS and slice.
  for (size_t i = 0; i + 4 <= annexB.size(); ++i)
    if (annexB[i] == 0 && annexB[i + 1] == 0 && annexB[i + 2] == 0 && annexB[i + 3] == 1) codes.push_back(i);
  const std::vector<BYTE> sps(annexB.begin() + long(codes[0] + 4), annexB.begin() + long(codes[1]));
  const std::vector<BYTE> pps(annexB.begin() + long(codes[1] + 4), annexB.begin() + long(codes[2]));
  // The record starts with version 1 and then repeats profile, constraints and level from the SPS.
  // The low bits of 0xFD hold the NAL length size less one, so 2, and those of 0xE1 the count of
  // one SPS. The set sizes have a high byte of 0, so a set must stay below 256 bytes.
  std::vector<BYTE> record = {1, sps[1], sps[2], sps[3], 0xFD, 0xE1, 0, BYTE(sps.size())};
  record.insert(record.end(), sps.begin(), sps.end());
  record.insert(record.end(), {1, 0, BYTE(pps.size())});
  record.insert(record.end(), pps.begin(), pps.end());
  return record;
}

TEST(ReadAvcConfigurationRecord, SizeFromTheFirstSequenceSetAndTheNalLengthSize) {
  const std::vector<BYTE> record = AvcRecord(Avc(100, 40, 23, true, {0, 0, 0, 4}).Take());
  std::vector<BYTE> bytes = record;
  // With one byte more than the record, the position check below shows that the reader stops at
  // the given size and not at the end of the data.
  bytes.push_back(0x17);  // what follows the record
  auto file = ReaderOver(bytes);
  AvcHeader h;
  CMediaType mt;
  ASSERT_TRUE(file->ReadAvcConfigurationRecord(h, int64_t(record.size()), &mt));
  EXPECT_EQ(640u, h.width);
  EXPECT_EQ(360u, h.height);
  EXPECT_EQ(100, h.profile);
  EXPECT_EQ(int64_t(record.size()), file->GetPosition());
  auto* vi = reinterpret_cast<const MPEG2VIDEOINFO*>(mt.Format());
  EXPECT_EQ(2u, vi->dwFlags);
  EXPECT_EQ(360, vi->hdr.bmiHeader.biHeight);
  // The sets behind their 16-bit sizes, as the record holds them without its count bytes.
  const size_t spsLength = record[7];
  // Seven bytes of the record are not handed on: the six before the first size, and the count of
  // picture sets between the two sets.
  EXPECT_EQ(DWORD(record.size() - 7), vi->cbSequenceHeader);
  EXPECT_EQ(0, memcmp(vi->dwSequenceHeader, &record[6], 2 + spsLength));
  EXPECT_EQ(0, memcmp(reinterpret_cast<const BYTE*>(vi->dwSequenceHeader) + 2 + spsLength, &record[9 + spsLength],
                      record.size() - 9 - spsLength));
}

TEST(ReadAvcSequenceSet, EmulationPreventionBytesAreNotReadAsFields) {
  // The offset's code holds runs of 29 zero bits or more, which the stored set breaks up with 03 bytes,
  // before the size.
  const struct {
    int profile, w, h;
    std::array<int, 4> crop;
    int nonRefOffset;
    DWORD width, height;
  } cases[] = {{100, 40, 23, {0, 0, 0, 4}, -(1 << 28), 640, 360},
               {66, 120, 68, {0, 0, 0, 4}, 1 << 28, 1920, 1080},
               {100, 45, 36, {0, 0, 0, 0}, -(1 << 29), 720, 576}};
  // An offset of -(1 << 28) is coded as 2^29, so 29 zero bits come before its first 1 and 28 after
  // it. If the 03 bytes inside were read as data, the size fields behind them would come out
  // wrong.
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " offset " << c.nonRefOffset);
    const std::vector<BYTE> annexB = Avc(c.profile, c.w, c.h, true, c.crop, c.nonRefOffset).Take();
    const std::vector<BYTE> escape = {0, 0, 3};
    // Makes sure that the built set does contain an escape; without one the case would pass and
    // prove nothing.
    ASSERT_NE(std::search(annexB.begin() + 4, annexB.end(), escape.begin(), escape.end()), annexB.end());
    AvcHeader h;
    ASSERT_TRUE(ReaderOver(annexB)->ReadAvcHeader(h, int64_t(annexB.size())));
    EXPECT_EQ(c.width, h.width);
    EXPECT_EQ(c.height, h.height);
    EXPECT_EQ(c.profile, h.profile);
    const std::vector<BYTE> record = AvcRecord(annexB);
    AvcHeader fromRecord;
    CMediaType mt;
    ASSERT_TRUE(ReaderOver(record)->ReadAvcConfigurationRecord(fromRecord, int64_t(record.size()), &mt));
    EXPECT_EQ(c.width, fromRecord.width);
    EXPECT_EQ(c.height, fromRecord.height);
    // The sets themselves are handed on as stored.
    auto* vi = reinterpret_cast<const MPEG2VIDEOINFO*>(mt.Format());
    EXPECT_EQ(0, memcmp(vi->dwSequenceHeader, &record[6], 2 + size_t(record[7])));
  }
}

TEST(ReadAvcConfigurationRecord, RefusesRecordsItCannotHold) {
  const std::vector<BYTE> record = AvcRecord(Avc(66, 20, 15, true).Take());
  // A case changes one byte of a valid record, or its stated size; size 0 stands for the whole
  // record. Where byte 0 is set to 1 it keeps its value, so there the size alone is wrong.
  struct Case {
    const char* what;
    size_t at;
    BYTE value;
    int64_t size;
  };
  const Case cases[] = {
      {"version 0", 0, 0, 0},
      {"no sequence set", 5, 0xE0, 0},
      {"a picture parameter set where the sequence set stands", 8, 0x68, 0},
      {"a set longer than the record", 7, 0xF0, 0},
      {"no picture set", 8 + size_t(record[7]), 0, 0},
      {"cut inside the picture set", 0, 1, int64_t(record.size()) - 1},
      {"longer than the data", 0, 1, int64_t(record.size()) + 1},
  };
  for (const Case& c : cases) {
    std::vector<BYTE> bytes = record;
    bytes[c.at] = c.value;
    AvcHeader h;
    CMediaType mt;
    EXPECT_FALSE(ReaderOver(bytes)->ReadAvcConfigurationRecord(h, c.size ? c.size : int64_t(bytes.size()), &mt))
        << c.what;
  }
}

TEST(ReadAacSpecificConfig, RateAndChannelsWithTheConfigurationAfterTheHeader) {
  struct Case {
    std::vector<BYTE> config;
    bool ok;
    DWORD rate;
    WORD channels;
  };
  // The bits are 5 of object type, 4 of rate index and 4 of channels: 12 10 is 00010 0100 0010, so
  // type 2, index 4 and two channels. Index 15 is followed by the rate itself in 24 bits, here
  // 0x3E80 = 16000. Type 31 adds six more bits, which moves the index along.
  const Case cases[] = {
      {{0x12, 0x10}, true, 44100, 2},              // AAC LC, index 4, stereo
      {{0x11, 0x88, 0x56, 0xE5, 0x00}, true, 48000, 1},  // with the extension signalling after it
      {{0x16, 0x10}, true, 7350, 2},               // index 12
      {{0x17, 0x80, 0x1F, 0x40, 0x08}, true, 16000, 1},  // index 15: the rate in 24 bits
      {{0xF8, 0x00, 0x00}, true, 96000, 0},        // object type 31 + 32 (escape), index 0, channels 0
      {{0x16, 0x88}, false, 0, 0},                 // index 13 is reserved
      {{0x12}, false, 0, 0},                       // too short
  };
  for (const Case& c : cases) {
    std::vector<BYTE> bytes = c.config;
    // A byte that does not belong to the configuration: it must be neither read past nor copied
    // into the media type.
    bytes.push_back(0xAF);
    auto file = ReaderOver(bytes);
    CMediaType mt;
    ASSERT_EQ(c.ok, file->ReadAacSpecificConfig(int64_t(c.config.size()), &mt)) << int(c.config[0]);
    if (!c.ok) continue;
    EXPECT_EQ(int64_t(c.config.size()), file->GetPosition());
    auto* wfe = reinterpret_cast<const WAVEFORMATEX*>(mt.Format());
    EXPECT_EQ(0xFF, wfe->wFormatTag);
    EXPECT_EQ(c.rate, wfe->nSamplesPerSec) << int(c.config[0]);
    // A channel field of 0 gives no count, and the media type is then expected to say two.
    EXPECT_EQ(c.channels ? c.channels : 2, wfe->nChannels) << int(c.config[0]);
    ASSERT_EQ(WORD(c.config.size()), wfe->cbSize);
    EXPECT_EQ(0, memcmp(wfe + 1, c.config.data(), c.config.size()));
  }
}

TEST(ReadPs2AudioHeader, ReadsTheHeaderChunkAndReturnsToItsStart) {
  HeaderBytes b;
  // The numbers are little-endian: a chunk size of 24, then 0xBB80 = 48000 Hz, two channels and
  // 0x200 = 512. The 24 bytes are four such numbers and the eight 0xFF bytes; the data chunk's
  // header comes after them.
  b.Bytes({'S', 'S', 'h', 'd', 24, 0, 0, 0, 16, 0, 0, 0, 0x80, 0xBB, 0, 0, 2, 0, 0, 0, 0, 2, 0, 0})
      .Bytes({0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 'S', 'S', 'b', 'd', 0, 0, 1, 0});
  Ps2AudioHeader h;
  CMediaType mt;
  auto file = ReaderOver(b.Take());
  ASSERT_TRUE(file->ReadPs2AudioHeader(h, &mt));
  // After success the position is back at the header, so whoever reads next sees it again.
  EXPECT_EQ(0, file->GetPosition());
  EXPECT_EQ(48000u, h.rate);
  auto* wfe = reinterpret_cast<const WAVEFORMATEX*>(mt.Format());
  EXPECT_EQ(0xF522, wfe->wFormatTag);
  EXPECT_EQ(2, wfe->nChannels);
  EXPECT_EQ(6, wfe->cbSize);
  // Both halves of the tag are tested: a wrong ending and a wrong beginning are refused.
  EXPECT_FALSE(ReaderOver({'S', 'S', 'x', 'x', 0xFF, 0xFF, 0xFF, 0xFF})->ReadPs2AudioHeader(h));
  EXPECT_FALSE(ReaderOver({'A', 'S', 'h', 'd', 0, 0, 0, 0})->ReadPs2AudioHeader(h));
}

// A 1920x1088 coded HEVC stream whose conformance window keeps 1080 lines, as encoders write 1080p.
TEST(ReadHevcHeader, TheParameterSetsGiveTheCroppedSizeAndTheHevcType) {
  const std::vector<BYTE> vps = {0x40, 0x01, 0x0C, 0x01, 0xFF, 0xFF};
  // Level 0x78 is followed by the codes for the set id, the chroma format, 1920 and 1088. The
  // window then gives 0, 0, 0 and 4; the bottom offset counts chroma lines, two picture lines
  // each, so 1088 - 8 = 1080.
  const std::vector<BYTE> sps = {0x42, 0x01, 0x01, 0x01, 0x60, 0, 0, 0, 0x90, 0, 0,
                                 0,    0,    0,    0x78, 0xA0, 0x03, 0xC0, 0x80, 0x11, 0x07, 0xCB};
  const std::vector<BYTE> pps = {0x44, 0x01, 0xC1, 0x72};
  const std::vector<BYTE> delimiter = {0x46, 0x01, 0x50};
  std::vector<BYTE> stream, sets;
  // Delimiters stand before and after the sets. The first must be passed over, and the last
  // supplies the start code that ends the picture set. The expected bytes gather the three sets
  // with their start codes and leave the delimiters out.
  for (const auto* unit : {&delimiter, &vps, &sps, &pps, &delimiter}) {
    stream.insert(stream.end(), {0, 0, 0, 1});
    stream.insert(stream.end(), unit->begin(), unit->end());
    if (unit != &delimiter) sets.insert(sets.end(), {0, 0, 0, 1}), sets.insert(sets.end(), unit->begin(), unit->end());
  }
  HevcHeader h;
  CMediaType mt;
  ASSERT_TRUE(CBaseSplitterFileEx::ReadHevcHeader(h, stream.data(), stream.size(), &mt));
  EXPECT_EQ(1u, h.profile);
  EXPECT_EQ(0x78u, h.level);
  EXPECT_EQ(1920u, h.width);
  EXPECT_EQ(1080u, h.height);
  EXPECT_EQ(dsguid::FourccSubtype(MAKEFOURCC('H', 'E', 'V', 'C')), mt.subtype);
  ASSERT_EQ(FORMAT_MPEG2_VIDEO, mt.formattype);
  const auto* vi = reinterpret_cast<const MPEG2VIDEOINFO*>(mt.Format());
  EXPECT_EQ(1080, vi->hdr.bmiHeader.biHeight);
  EXPECT_EQ(0u, vi->dwFlags);  // start codes in the samples
  ASSERT_EQ(sets.size(), vi->cbSequenceHeader);
  EXPECT_EQ(0, memcmp(vi->dwSequenceHeader, sets.data(), sets.size()));
  // Without a start code after the picture set it may be cut short: not taken.
  EXPECT_FALSE(CBaseSplitterFileEx::ReadHevcHeader(h, stream.data(), stream.size() - 7, nullptr));
}

}  // namespace
