// Track media types by their sample descriptions and entries, on tracks
// written in memory and read through the splitter's file.
#include <gtest/gtest.h>

#include "mp4_file_writer.h"
#include "mp4_media_types.h"
#include "mp4_splitter_file.h"

#include <dsutil/ds_util.h>
#include <splitters/testing/memory_reader.h>

#include <dvdmedia.h>
#include <mmreg.h>

namespace {

using namespace mp4test;

// Holds copies of what a track yields, so a test can inspect them after the splitter file and its
// reader are gone.
struct Types {
  std::vector<CMediaType> list;
  std::string header;  // the subtitle header text of the first type
};

// Reads the first track of a file in memory. A file that does not open gives an empty list, so
// tests assert the list's size before they index it. The name and language handed to the builder
// are fixed here as "Name" and "kor", whatever the track itself says.
Types TypesOf(const Bytes& file, SIZE frame = {640, 480}) {
  auto* reader = new splitters::testing::MemoryReader(file);
  HRESULT hr = S_OK;
  Types out;
  {
    // The inner block ends the splitter file's life before the reader's reference is released
    // below; the types outlive both because they are stored outside it.
    CMP4SplitterFile mp4(reader, &hr);
    if (SUCCEEDED(hr)) {
      const AP4_Track& track = *mp4.GetMovie()->GetTracks().at(0);
      out.list = BuildMp4TrackMediaTypes(track, {L"Name", "kor"}, mp4, frame);
    }
  }
  reader->Release();
  // The header text follows a fixed block of 520 bytes, the offset that the subtitle test also
  // expects in dwOffset. Other format types leave the header empty.
  if (!out.list.empty() && out.list[0].formattype == dsguid::FormatSubtitleInfo)
    out.header.assign(reinterpret_cast<const char*>(out.list[0].Format()) + 520, out.list[0].FormatLength() - 520);
  return out;
}

// Wraps one sample description in a single-track movie with one sample of 16 zero bytes; these
// tests look only at the description, so the sample's content does not matter.
Types TrackTypes(const char* handler, const Bytes& stsd, const Bytes& tkhd = Tkhd(1)) {
  return TypesOf(Mp4File({{1, handler, stsd, {Bytes(16, 0)}, 1000, 100, {}, "und", "", tkhd}}));
}

// The array reference accepts only literals of four characters plus the terminator, so a code of
// the wrong length does not compile. Case is kept, which lets the tests tell "avc1" from "AVC1".
GUID Fourcc(const char (&c)[5]) {
  return dsguid::FourccSubtype(MAKEFOURCC(c[0], c[1], c[2], c[3]));
}

TEST(Mp4MediaTypes, AvcTypesCarryTheParameterSets) {
  // The record reads: version 1, profile 0x42, compatibility 0xC0, level 0x1E, a length-size byte,
  // one sequence set of 2 bytes (67 42), then one picture set of 2 bytes (68 CE).
  const Bytes avcC = {1, 0x42, 0xC0, 0x1E, 0xFF, 0xE1, 0, 2, 0x67, 0x42, 1, 0, 2, 0x68, 0xCE};
  Types t = TrackTypes("vide", Stsd({VisualEntry("avc1", 64, 48, Box("avcC", avcC))}));
  ASSERT_EQ(2u, t.list.size());
  EXPECT_EQ(Fourcc("avc1"), t.list[0].subtype);
  EXPECT_EQ(Fourcc("AVC1"), t.list[1].subtype);
  auto* info = reinterpret_cast<const MPEG2VIDEOINFO*>(t.list[0].Format());
  EXPECT_EQ(0x42u, info->dwProfile);
  EXPECT_EQ(0x1Eu, info->dwLevel);
  // For this format the flags give the size of the length before each NAL unit: the low two bits
  // of 0xFF plus one, so 3 + 1 = 4.
  EXPECT_EQ(4u, info->dwFlags);
  EXPECT_EQ(64, info->hdr.bmiHeader.biWidth);
  // Each set keeps its two-byte length while the counts are dropped: (2 + 2) + (2 + 2) = 8 bytes.
  ASSERT_EQ(8u, info->cbSequenceHeader);
  const BYTE* sets = reinterpret_cast<const BYTE*>(info->dwSequenceHeader);
  EXPECT_EQ((Bytes{0, 2, 0x67, 0x42, 0, 2, 0x68, 0xCE}), Bytes(sets, sets + 8));
  // Counts and lengths that run past the record stop the copy there.
  const Bytes lying = {1, 0x42, 0, 0x1E, 0xFF, 0xE3, 0, 2, 0x67, 0x42, 0, 0x50, 1};
  t = TrackTypes("vide", Stsd({VisualEntry("avc1", 64, 48, Box("avcC", lying))}));
  ASSERT_EQ(2u, t.list.size());
  // 0xE3 claims three sequence sets. The first takes 2 + 2 = 4 bytes; the second claims 0x50 = 80
  // bytes with one left, so only the first is copied.
  EXPECT_EQ(4u, reinterpret_cast<const MPEG2VIDEOINFO*>(t.list[0].Format())->cbSequenceHeader);
  // The picture-set count is a whole byte (only the sequence-set count has five bits): 33 sets.
  Bytes many = {1, 0x42, 0, 0x1E, 0xFF, 0xE1, 0, 1, 0x67, 33};
  for (BYTE i = 0; i < 33; ++i) many.insert(many.end(), {0, 1, BYTE(0x68 + i)});
  t = TrackTypes("vide", Stsd({VisualEntry("avc1", 64, 48, Box("avcC", many))}));
  ASSERT_EQ(2u, t.list.size());
  info = reinterpret_cast<const MPEG2VIDEOINFO*>(t.list[0].Format());
  // The sequence set takes 3 bytes and each picture set 3 more, 102 in all. Masking the count to
  // five bits would turn 33 into 1 and give only 6 bytes.
  ASSERT_EQ(3u + 33 * 3, info->cbSequenceHeader);
  EXPECT_EQ(0x68 + 32, reinterpret_cast<const BYTE*>(info->dwSequenceHeader)[3 + 32 * 3 + 2]);
}

TEST(Mp4MediaTypes, ThePixelAspectBoxGivesThePictureAspect) {
  const Bytes avcC = {1, 0x42, 0xC0, 0x1E, 0xFF, 0xE1, 0, 2, 0x67, 0x42, 1, 0, 2, 0x68, 0xCE};
  auto pasp = [](uint32_t h, uint32_t v) { return Box("pasp", Cat({U32(h), U32(v)})); };
  // The expected aspect is width times horizontal spacing to height times vertical spacing: 1440 *
  // 4 to 1080 * 3 is 5760:3240, or 16:9, and 720 * 64 to 576 * 45 is 46080:25920, also 16:9. A
  // spacing with a zero falls back to the frame's own 720:576.
  const struct {
    const char* what;
    Bytes entry;
    DWORD x, y;  // the aspect the type says
  } cases[] = {
      {"a 1440-wide broadcast", VisualEntry("avc1", 1440, 1080, Cat({Box("avcC", avcC), pasp(4, 3)})), 16, 9},
      {"anamorphic PAL", VisualEntry("SVQ3", 720, 576, pasp(64, 45)), 16, 9},
      {"square pixels", VisualEntry("avc1", 640, 480, Cat({Box("avcC", avcC), pasp(1, 1)})), 640, 480},
      {"a zero spacing", VisualEntry("SVQ3", 720, 576, pasp(0, 45)), 720, 576},
  };
  for (const auto& c : cases) {
    Types t = TrackTypes("vide", Stsd({c.entry}));
    ASSERT_FALSE(t.list.empty()) << c.what;
    for (const CMediaType& mt : t.list) {
      int w, h, x, y;
      ASSERT_TRUE(ExtractVideoSizeAndAspect(&mt, w, h, x, y)) << c.what;
      // Cross-multiplying compares the ratios without reducing them, so 4:3 would pass for an
      // expected 640:480.
      EXPECT_EQ(c.x * DWORD(y), c.y * DWORD(x)) << c.what << ": " << x << ":" << y;
    }
  }
}

TEST(Mp4MediaTypes, EntriesWithoutDescriptorsByTheirFourcc) {
  Types svq3 = TrackTypes("vide", Stsd({VisualEntry("SVQ3", 32, 16, {})}));
  // The code is offered as the file writes it and then in the other case, since a decoder may be
  // registered under either one.
  ASSERT_EQ(2u, svq3.list.size());
  EXPECT_EQ(Fourcc("SVQ3"), svq3.list[0].subtype);
  EXPECT_EQ(Fourcc("svq3"), svq3.list[1].subtype);
  EXPECT_EQ(FORMAT_VideoInfo, svq3.list[0].formattype);
  EXPECT_EQ(MAKEFOURCC('S', 'V', 'Q', '3'),
            reinterpret_cast<const VIDEOINFOHEADER*>(svq3.list[0].Format())->bmiHeader.biCompression);
  // ".mp3" maps to wave tag 0x55, "ms" followed by two bytes carries the tag in those bytes (00 11
  // is 0x11), and another code such as "twos" becomes the subtype itself.
  const struct {
    const char* entry;
    DWORD tag;
  } sounds[] = {{".mp3", 0x55}, {"ms\x00\x11", 0x11}, {"twos", MAKEFOURCC('t', 'w', 'o', 's')}};
  for (const auto& c : sounds) {
    Types t = TrackTypes("soun", Stsd({AudioEntry(c.entry, 2, 16, 22050, {})}));
    ASSERT_EQ(1u, t.list.size()) << c.entry;
    EXPECT_EQ(dsguid::FourccSubtype(c.tag), t.list[0].subtype);
    auto* wfe = reinterpret_cast<const WAVEFORMATEX*>(t.list[0].Format());
    // wFormatTag has 16 bits, so a four-character code cannot fit and the field is expected to be
    // 0; the subtype alone identifies such a format.
    EXPECT_EQ(c.tag <= 0xFFFF ? c.tag : 0u, wfe->wFormatTag);
    EXPECT_EQ(22050u, wfe->nSamplesPerSec);
    EXPECT_EQ(4, wfe->nBlockAlign);
    EXPECT_EQ(t.list[0].FormatLength(), sizeof(WAVEFORMATEX) + wfe->cbSize);
  }
}

// The Opus decoder takes Ogg's OpusHead: the dOps fields, little-endian, the channel mapping as stored.
TEST(Mp4MediaTypes, AnOpusEntryGivesTheOpusHeadOfItsDopsBox) {
  // In the first case version 0 becomes 1, the pre-skip 01 38 becomes 38 01, the rate 00 00 BB 80
  // (48000) becomes 80 BB 00 00 and the gain FF FE becomes FE FF. The second case adds a mapping
  // table, whose single bytes need no swapping.
  const struct {
    Bytes dOps;
    Bytes head;  // after "OpusHead"
  } cases[] = {
      {{0, 2, 0x01, 0x38, 0, 0, 0xBB, 0x80, 0xFF, 0xFE, 0}, {1, 2, 0x38, 0x01, 0x80, 0xBB, 0, 0, 0xFE, 0xFF, 0}},
      {{0, 3, 0, 0x10, 0, 0, 0xAC, 0x44, 0, 0, 1, 2, 1, 0, 2, 1},
       {1, 3, 0x10, 0, 0x44, 0xAC, 0, 0, 0, 0, 1, 2, 1, 0, 2, 1}},
  };
  for (const auto& c : cases) {
    Types t = TrackTypes("soun", Stsd({AudioEntry("Opus", 2, 16, 48000, Box("dOps", c.dOps))}));
    ASSERT_EQ(1u, t.list.size());
    EXPECT_EQ(dsguid::FourccSubtype(0x704F), t.list[0].subtype);
    auto* wfe = reinterpret_cast<const WAVEFORMATEX*>(t.list[0].Format());
    EXPECT_EQ(0x704F, wfe->wFormatTag);
    Bytes head = {'O', 'p', 'u', 's', 'H', 'e', 'a', 'd'};
    head.insert(head.end(), c.head.begin(), c.head.end());
    ASSERT_EQ(sizeof(WAVEFORMATEX) + head.size(), t.list[0].FormatLength());
    EXPECT_EQ(head, Bytes(t.list[0].Format() + sizeof(WAVEFORMATEX), t.list[0].Format() + t.list[0].FormatLength()));
  }
}

TEST(Mp4MediaTypes, EntryBytesBeyondWhatTheWaveFormatCanCountAreLeftOut) {
  // cbSize is 16-bit: a block that said 70,000 bytes modulo 65,536 would hold more than it says.
  Types t = TrackTypes("soun", Stsd({AudioEntry("twos", 2, 16, 8000, Box("free", Zeros(70000)))}));
  ASSERT_EQ(1u, t.list.size());
  auto* wfe = reinterpret_cast<const WAVEFORMATEX*>(t.list[0].Format());
  // The extra bytes stop at 65,535, the most a WORD can count. A plain cast of 70,000 would have
  // left 4,464.
  EXPECT_EQ(0xFFFF, wfe->cbSize);
  EXPECT_EQ(sizeof(WAVEFORMATEX) + 0xFFFF, t.list[0].FormatLength());
}

TEST(Mp4MediaTypes, MpegDescriptions) {
  const Bytes vol = {0, 0, 1, 0xB0, 1};
  Types mp4v = TrackTypes("vide", Stsd({VisualEntry("mp4v", 32, 16, Esds(0x20, 4, 8000, vol))}));
  ASSERT_EQ(2u, mp4v.list.size());
  for (const CMediaType& mt : mp4v.list) EXPECT_EQ(FORMAT_MPEG2Video, mt.formattype);
  EXPECT_EQ(Fourcc("MP4V"), mp4v.list[1].subtype);
  // The five bytes of decoder configuration go into the sequence header as they are, without the
  // length prefixes that the AVC sets carry.
  EXPECT_EQ(5u, reinterpret_cast<const MPEG2VIDEOINFO*>(mp4v.list[0].Format())->cbSequenceHeader);
  // Six channels by the configuration, whatever the entry says.
  Types aac = TrackTypes("soun", Stsd({AudioEntry("mp4a", 2, 16, 48000, Esds(0x40, 5, 128000, {0x11, 0xB0}))}));
  ASSERT_EQ(1u, aac.list.size());
  auto* wfe = reinterpret_cast<const WAVEFORMATEX*>(aac.list[0].Format());
  EXPECT_EQ(0xFF, wfe->wFormatTag);
  // The configuration 11 B0 splits into object type 2 (five bits), rate index 3 (four bits) and
  // channel configuration 6 (four bits), which overrides the entry's 2 channels.
  EXPECT_EQ(6, wfe->nChannels);
  // The descriptor's bit rate in bytes: 128000 / 8 = 16000.
  EXPECT_EQ(16000u, wfe->nAvgBytesPerSec);
  EXPECT_EQ(2, wfe->cbSize);
  // Object types the table does not list give nothing.
  EXPECT_TRUE(TrackTypes("vide", Stsd({VisualEntry("mp4v", 32, 16, Esds(0x21, 4, 0, {}))})).list.empty());
  EXPECT_TRUE(TrackTypes("soun", Stsd({AudioEntry("mp4a", 2, 16, 48000, Esds(0xA5, 5, 0, {}))})).list.empty());
}

TEST(Mp4MediaTypes, SubpicturesAndTextCarryTheirHeaders) {
  Bytes palette;
  // Sixteen entries of four bytes, a zero and then luma and two chroma values. Luma 16 is black
  // and 235 white, with 128 as neutral chroma, so only entry 1 comes out as ffffff.
  for (int i = 0; i < 16; ++i) palette = Cat({palette, Bytes{0, BYTE(i == 1 ? 235 : 16), 128, 128}});
  const Bytes mp4s = Box("mp4s", Cat({Zeros(6), U16(1), Esds(0xE0, 0x38, 0, palette)}));
  Bytes file = Mp4File({{1, "subp", Stsd({mp4s}), {Bytes(8, 0)}}});
  // Without "tkhd" the size line says 720 by 576.
  auto at = std::search(file.begin(), file.end(), std::begin("tkhd"), std::begin("tkhd") + 4);
  ASSERT_NE(file.end(), at);
  // Renaming the box to another four-letter type hides the track header while every box size and
  // sample offset in the file stays valid.
  std::copy_n("free", 4, at);
  Types vobsub = TypesOf(file);
  ASSERT_EQ(1u, vobsub.list.size());
  EXPECT_EQ(dsguid::SubtypeVobSub, vobsub.list[0].subtype);
  std::string colours = "000000,ffffff";
  for (int i = 2; i < 16; ++i) colours += ",000000";
  EXPECT_EQ("# VobSub index file, v7 (do not modify this line!)\nsize: 720x576\npalette: " + colours + "\n",
            vobsub.header);
  auto* info = reinterpret_cast<const SubtitleInfoBlock*>(vobsub.list[0].Format());
  EXPECT_EQ(520u, info->dwOffset);
  EXPECT_STREQ("kor", info->IsoLang);
  EXPECT_STREQ(L"Name", info->TrackName);
  // Fewer than 64 bytes of palette: no type.
  const Bytes shortPalette = Box("mp4s", Cat({Zeros(6), U16(1), Esds(0xE0, 0x38, 0, Zeros(63))}));
  // One byte short of the 16 * 4 = 64 that a full palette takes.
  EXPECT_TRUE(TrackTypes("subp", Stsd({shortPalette})).list.empty());

  // This frame differs from the default 640 by 480, so the header shows that its play resolution
  // comes from the argument.
  Types text = TypesOf(Mp4File({{1, "text", Stsd({Tx3gEntry(0, 0, "serif")}), {Bytes(2, 0)}}}), {320, 240});
  ASSERT_EQ(1u, text.list.size());
  EXPECT_EQ(dsguid::SubtypeSsaScript, text.list[0].subtype);
  EXPECT_EQ(MakeSsaHeader({320, 240}), text.header);
  // QuickTime text gets the same type.
  Types quickTime = TypesOf(Mp4File({{1, "text", Stsd({Box("text", Zeros(60))}), {Bytes(2, 0)}}}));
  ASSERT_EQ(1u, quickTime.list.size());
  EXPECT_EQ(dsguid::SubtypeSsaScript, quickTime.list[0].subtype);
  EXPECT_NE(std::string::npos, text.header.find("PlayResX: 320\nPlayResY: 240\n[V4++ Styles]\nStyle: Text,Arial,12,"));
}

}  // namespace
