// The box reader on files written by box_writer.h: the tracks, samples and
// descriptions they hold, and what it does with boxes cut short, sizes and
// counts that lie, 64-bit sizes and offsets, sizes of 0 and deep nesting.
#include <gtest/gtest.h>

#include <mp4/ap4_file.h>

#include "box_writer.h"
#include "memory_stream.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <functional>

namespace {

using namespace boxes;

const Bytes kAvcC = {1, 0x42, 0xC0, 0x1E, 0xFF, 0xE1, 0, 2, 0x67, 0x42, 1, 0, 2, 0x68, 0xCE};
const Bytes kAacConfig = {0x12, 0x10};

// ftyp, mdat, moov: a video track (4 samples in 2 chunks, two of them sync) and an audio track
// (3 samples, one a chunk), the samples' bytes filled with their track and index.
struct TwoTrackFile {
  // The chunk positions count from the start of the file, so tests can compare them directly with
  // the offsets the reader gives.
  Bytes bytes;
  uint64_t videoChunks[2], audioChunks[3];
};

// The hook gets a finished box with its name and returns the bytes to use in its place, which lets
// a test damage one box and leave the rest as it was. The media comes before the movie box, so an
// edit that changes a length does not move the chunks.
TwoTrackFile MakeTwoTrackFile(const std::function<Bytes(const char*, Bytes)>& edit = nullptr) {
  auto e = [&](const char* what, Bytes b) { return edit ? edit(what, std::move(b)) : b; };
  TwoTrackFile f;
  const Bytes ftyp = Box("ftyp", Cat({Text("isom"), U32(0x200), Text("isomavc1")}));
  // The first media byte follows the 8-byte header of mdat.
  const uint64_t base = ftyp.size() + 8;
  // The chunks interleave as video 10 + 20, audio 5, video 30 + 40, audio 5, audio 5. That puts
  // them at 0, 30, 35, 105 and 110 from the base and fills the 115 bytes.
  f.videoChunks[0] = base, f.audioChunks[0] = base + 30, f.videoChunks[1] = base + 35;
  f.audioChunks[1] = base + 105, f.audioChunks[2] = base + 110;
  Bytes media(115, 0);
  // Each media byte holds its own position, so a sample's first byte tells where it was read from.
  for (size_t i = 0; i < media.size(); ++i) media[i] = AP4_Byte(i);
  // The one stsc run gives both chunks 2 samples, and the sync samples are listed backwards on
  // purpose. The composition offsets are 200 for the first sample and 100 for the other three.
  const Bytes video = Trak(
      e("video tkhd", Tkhd(1, 10 << 16, 20 << 16, 64 << 16, 48 << 16)), e("video mdhd", Mdhd(1000, 400)),
      e("video hdlr", Hdlr("vide", "Picture")),
      e("video stsd", Stsd({VisualEntry("avc1", 64, 48, Box("avcC", kAvcC))})),
      Cat({e("video stts", Stts({{4, 100}})), e("video ctts", Ctts({{1, 200}, {3, 100}})),
           e("video stsc", Stsc({{1, 2, 1}})), e("video stsz", Stsz({10, 20, 30, 40})),
           e("video stco", Stco({f.videoChunks[0], f.videoChunks[1]})), e("video stss", Stss({3, 1}))}));
  const Bytes audio = Trak(
      Tkhd(2), Mdhd(8000, 3072, "und"), Hdlr("soun", "Sound"),
      e("audio stsd", Stsd({AudioEntry("mp4a", 2, 16, 8000, Esds(0x40, 5, 16000, kAacConfig))})),
      Cat({Stts({{3, 1024}}), Stsc({{1, 1, 1}}), Stsz({5, 5, 5}),
           e("audio stco", Stco({f.audioChunks[0], f.audioChunks[1], f.audioChunks[2]}))}));
  // This edit sees the movie box after the edits inside it, with its size already written.
  const Bytes moov = e("moov", Box("moov", Cat({Mvhd(600), video, audio})));
  f.bytes = Cat({ftyp, Box("mdat", media), moov});
  return f;
}

// The file refers to the stream, so the stream is declared first and destroyed last. Both live on
// the heap, which keeps that reference good when an Opened is moved.
struct Opened {
  std::unique_ptr<MemoryStream> stream;
  std::unique_ptr<AP4_File> file;
  AP4_Movie* movie() const { return file->GetMovie(); }
};

// The claimed length lets the stream report a file longer than the bytes it has.
Opened Open(Bytes bytes, AP4_LargeSize claimedLength = 0) {
  Opened o;
  o.stream = std::make_unique<MemoryStream>(std::move(bytes), claimedLength);
  o.file = std::make_unique<AP4_File>(*o.stream);
  return o;
}

TEST(BoxReader, ReadsTracksSamplesAndTheirTimes) {
  TwoTrackFile f = MakeTwoTrackFile();
  Opened o = Open(f.bytes);
  ASSERT_NE(nullptr, o.movie());
  ASSERT_EQ(2u, o.movie()->GetTracks().size());
  AP4_Track* video = o.movie()->GetTrack(1);
  ASSERT_NE(nullptr, video);
  EXPECT_EQ(AP4_Track::TYPE_VIDEO, video->GetType());
  EXPECT_EQ(1000u, video->GetMediaTimeScale());
  EXPECT_EQ(400u, video->GetDurationMs());
  EXPECT_EQ("Picture", video->GetTrackName());
  EXPECT_EQ("eng", video->GetTrackLanguage());
  ASSERT_EQ(4u, video->GetSampleCount());
  // Within a chunk the second offset adds the first sample's size. Composition time is decoding
  // time plus offset: 0 + 200, 100 + 100, 200 + 100 and 300 + 100, so the first two are equal.
  const struct {
    uint64_t offset;
    uint32_t size;
    uint64_t dts, cts;
  } expected[] = {{f.videoChunks[0], 10, 0, 200},
                  {f.videoChunks[0] + 10, 20, 100, 200},
                  {f.videoChunks[1], 30, 200, 300},
                  {f.videoChunks[1] + 30, 40, 300, 400}};
  for (AP4_Ordinal i = 0; i < 4; ++i) {
    AP4_Sample s;
    ASSERT_EQ(AP4_SUCCESS, video->GetSample(i, s)) << i;
    EXPECT_EQ(expected[i].offset, s.GetOffset()) << i;
    EXPECT_EQ(expected[i].size, s.GetSize()) << i;
    EXPECT_EQ(expected[i].dts, s.GetDts()) << i;
    EXPECT_EQ(expected[i].cts, s.GetCts()) << i;
    EXPECT_EQ(100u, s.GetDuration());
    // The file numbers descriptions from 1, the reader from 0.
    EXPECT_EQ(0u, s.GetDescriptionIndex());
  }
  // Backwards within a chunk and again: the same offsets.
  AP4_Sample s;
  // The loop ended in the second chunk, so this lookup has to start again from the first chunk's
  // offset and add the 10 bytes of sample 0.
  ASSERT_EQ(AP4_SUCCESS, video->GetSample(1, s));
  EXPECT_EQ(expected[1].offset, s.GetOffset());
  EXPECT_EQ(AP4_ERROR_OUT_OF_RANGE, video->GetSample(4, s));

  AP4_DataBuffer data;
  ASSERT_EQ(AP4_SUCCESS, video->ReadSample(2, s, data));
  ASSERT_EQ(30u, data.GetDataSize());
  // Sample 2 opens the second video chunk, 35 bytes into the media.
  EXPECT_EQ(AP4_Byte(35), data.GetData()[0]);

  // A value no lookup here can give, so an index left unset would show.
  AP4_Ordinal index = 99;
  // At 1000 units a second, 250 ms is 250 units, and 250 / 100 is sample 2.
  ASSERT_EQ(AP4_SUCCESS, video->GetSampleIndexForTimeStampMs(250, index));
  EXPECT_EQ(2u, index);
  // The four samples end at 4 * 100 = 400, so that time belongs to none of them.
  EXPECT_NE(AP4_SUCCESS, video->GetSampleIndexForTimeStampMs(400, index));

  // Sync samples come sorted whatever order the file lists them in.
  auto* stss = dynamic_cast<AP4_StssAtom*>(video->GetTrakAtom()->FindChild("mdia/minf/stbl/stss"));
  ASSERT_NE(nullptr, stss);
  EXPECT_EQ((std::vector<AP4_UI32>{1, 3}), stss->GetEntries());
  auto* tkhd = dynamic_cast<AP4_TkhdAtom*>(video->GetTrakAtom()->GetChild(AP4_ATOM_TYPE('t', 'k', 'h', 'd')));
  ASSERT_NE(nullptr, tkhd);
  // Positions and sizes in this box are 16.16 fixed point.
  EXPECT_EQ(10 << 16, tkhd->GetTranslationX());
  EXPECT_EQ(20 << 16, tkhd->GetTranslationY());
  EXPECT_EQ(48u << 16, tkhd->GetHeight());

  AP4_Track* audio = o.movie()->GetTrack(2);
  ASSERT_NE(nullptr, audio);
  EXPECT_EQ(AP4_Track::TYPE_AUDIO, audio->GetType());
  EXPECT_EQ("und", audio->GetTrackLanguage());
  ASSERT_EQ(3u, audio->GetSampleCount());
  ASSERT_EQ(AP4_SUCCESS, audio->GetSample(2, s));
  EXPECT_EQ(f.audioChunks[2], s.GetOffset());
  // Two samples of 1024 units come before this one.
  EXPECT_EQ(2048u, s.GetDts());
}

TEST(BoxReader, TheFirstEditPlacesTheMediaInThePresentation) {
  // The video's composition times are 200, 200, 300, 400 ms; the movie counts 600 units a second.
  using Edits = std::vector<std::pair<uint64_t, int64_t>>;
  // An edit pairs a length in movie units with a media time, and -1 as media time means an empty
  // stretch. In the second case 300 / 600 s is 500 ms of nothing and the media then starts at 200,
  // so the offset is 500 - 200 = 300 and the duration 500 + 400 = 900.
  const struct {
    const char* what;
    Edits edits;
    int version;
    AP4_SI64 offset;
    // A seek takes presentation time, so the offset is taken off first: in the first case 150 +
    // 200 = 350 falls in sample 3, in the second 350 - 300 = 50 falls in sample 0. Rejected edit
    // lists keep offset 0 and the 400 ms of the media.
    AP4_UI32 durationMs, seekMs, seekIndex;
  } cases[] = {
      {"one edit from 200 ms: the first picture at 0", {{240, 200}}, 0, -200, 400, 150, 3},
      {"an empty 500 ms first", {{300, -1}, {240, 200}}, 0, 300, 900, 350, 0},
      {"in 64-bit fields", {{300, -1}, {240, 200}}, 1, 300, 900, 650, 3},
      {"later edits are not followed", {{240, 0}, {600, 300}}, 0, 0, 1400, 250, 2},
      {"only an empty edit: none", {{300, -1}}, 0, 0, 400, 250, 2},
      {"a media time below -1: none", {{240, -5}}, 0, 0, 400, 250, 2},
      {"a segment of 2^62 units: none", {{uint64_t(1) << 62, 0}}, 1, 0, 400, 250, 2},
      {"a media time of 2^62: none", {{240, int64_t(1) << 62}}, 1, 0, 400, 250, 2},
  };
  for (const auto& c : cases) {
    // The edit list is appended to the track header's bytes, which makes it the next box in the
    // track.
    Opened o = Open(MakeTwoTrackFile([&](const char* what, Bytes b) {
                      return std::string(what) == "video tkhd" ? Cat({b, Edts(c.edits, c.version)}) : b;
                    }).bytes);
    AP4_Track* video = o.movie() ? o.movie()->GetTrack(1) : nullptr;
    ASSERT_NE(nullptr, video) << c.what;
    EXPECT_EQ(c.offset, video->GetPresentationOffset()) << c.what;
    EXPECT_EQ(c.durationMs, video->GetDurationMs()) << c.what;
    AP4_Ordinal index = 99;
    EXPECT_EQ(AP4_SUCCESS, video->GetSampleIndexForTimeStampMs(c.seekMs, index)) << c.what;
    EXPECT_EQ(c.seekIndex, index) << c.what;
    EXPECT_EQ(0, o.movie()->GetTrack(2)->GetPresentationOffset());  // the sound has no edit list
  }
}

TEST(BoxReader, OnlyPlainRightAngleMatricesTurnThePicture) {
  // In 16.16 fixed point these are 1, one half and about 0.7071.
  constexpr int32_t k1 = 0x10000, kHalf = 0x8000, kCos45 = 0xB505;
  // Pure turns by 90, 180 and 270 degrees are reported; mirrors, scaling, shear, other angles and
  // perspective give 0. The huge values include INT32_MIN, whose negation does not fit in 32 bits.
  const struct {
    const char* what;
    TkhdMatrix matrix;
    int degrees;
  } cases[] = {
      {"identity", kIdentityMatrix, 0},
      {"a quarter turn clockwise", {0, k1, 0, -k1, 0, 0}, 90},
      {"a half turn", {-k1, 0, 0, 0, -k1, 0}, 180},
      {"a quarter turn anticlockwise", {0, -k1, 0, k1, 0, 0}, 270},
      {"a mirror", {-k1, 0, 0, 0, k1, 0}, 0},
      {"a mirrored quarter turn", {0, k1, 0, k1, 0, 0}, 0},
      {"a shear", {k1, 0, 0, kHalf, k1, 0}, 0},
      {"45 degrees", {kCos45, kCos45, 0, -kCos45, kCos45, 0}, 0},
      {"a quarter turn scaled twice", {0, 2 * k1, 0, -2 * k1, 0, 0}, 0},
      {"a quarter turn with a perspective row", {0, k1, 0x40000000, -k1, 0, 0}, 0},
      {"huge values", {INT32_MAX, INT32_MIN, INT32_MAX, INT32_MIN, INT32_MAX, INT32_MIN}, 0},
      {"all zero", {0, 0, 0, 0, 0, 0}, 0},
  };
  for (const auto& c : cases) {
    Opened o = Open(MakeTwoTrackFile([&](const char* what, Bytes b) {
                      // The header is replaced whole, with the same 64 by 48 size as the original.
                      return std::string(what) == "video tkhd" ? Tkhd(1, 0, 0, 64 << 16, 48 << 16, c.matrix) : b;
                    }).bytes);
    AP4_Track* video = o.movie() ? o.movie()->GetTrack(1) : nullptr;
    ASSERT_NE(nullptr, video) << c.what;
    auto* tkhd = dynamic_cast<AP4_TkhdAtom*>(video->GetTrakAtom()->GetChild(AP4_ATOM_TYPE('t', 'k', 'h', 'd')));
    ASSERT_NE(nullptr, tkhd) << c.what;
    EXPECT_EQ(c.degrees, tkhd->GetRightAngleRotation()) << c.what;
    // The height follows the matrix in the box, so a right value shows that the matrix was read at
    // its full length.
    EXPECT_EQ(48u << 16, tkhd->GetHeight()) << c.what;
  }
}

TEST(BoxReader, DescribesEntriesByTheirDescriptorAndHandler) {
  TwoTrackFile f = MakeTwoTrackFile();
  Opened o = Open(f.bytes);
  ASSERT_NE(nullptr, o.movie());
  AP4_Track* video = o.movie()->GetTrack(1);
  // AVC carries no elementary-stream descriptor: no description, the entry by path.
  EXPECT_EQ(nullptr, video->GetSampleDescription(0));
  // The path goes through stsd to the entry, so this also shows that the entries are children of
  // that box.
  auto* avc1 = dynamic_cast<AP4_Avc1SampleEntry*>(video->GetTrakAtom()->FindChild("mdia/minf/stbl/stsd/avc1"));
  ASSERT_NE(nullptr, avc1);
  EXPECT_EQ(64, avc1->GetWidth());
  ASSERT_NE(nullptr, avc1->GetAvcCAtom());
  // The configuration has to come back byte for byte.
  EXPECT_EQ(kAvcC, avc1->GetAvcCAtom()->GetRawBytes());

  // The sound entry does carry a descriptor. Object type, bitrate and decoder bytes come from it,
  // the rate, channels and sample size from the entry around it.
  auto* aac = dynamic_cast<AP4_MpegAudioSampleDescription*>(o.movie()->GetTrack(2)->GetSampleDescription(0));
  ASSERT_NE(nullptr, aac);
  EXPECT_EQ(0x40, aac->GetObjectTypeId());
  EXPECT_EQ(16000u, aac->GetAvgBitrate());
  EXPECT_EQ(kAacConfig, aac->GetDecoderInfo());
  EXPECT_EQ(8000u, aac->GetSampleRate());
  EXPECT_EQ(2, aac->GetChannelCount());
  EXPECT_EQ(16, aac->GetSampleSize());
}

// One track of the handler with the entries given, opened; its descriptions and entries.
Opened OneTrack(const char* handler, const Bytes& stsd) {
  // One sample of one byte makes the tables complete; these tests look at the entries, not at
  // media. With the id fixed at 7, they take the track by position.
  const Bytes trak = Trak(Tkhd(7), Mdhd(1000, 0), Hdlr(handler, ""), stsd,
                          Cat({Stts({{1, 1}}), Stsc({{1, 1, 1}}), Stsz({1}), Stco({0})}));
  return Open(Cat({Box("moov", trak)}));
}

TEST(BoxReader, SampleDescriptionsOfEachKind) {
  const Bytes mp4vInfo = {0, 0, 1, 0xB0, 1};
  {
    // The three entries take three ways through AP4_MakeSampleDescription: a plain descriptor, an
    // encrypted entry whose description is wrapped, and a picture format without a descriptor,
    // which gives null.
    Opened o = OneTrack("vide", Stsd({VisualEntry("mp4v", 320, 240, Esds(0x20, 4, 1000, mp4vInfo)),
                                      VisualEntry("encv", 16, 16, Esds(0x20, 4, 0, {})),
                                      VisualEntry("SVQ3", 8, 8, {})}));
    AP4_Track* t = o.movie()->GetTracks().at(0);
    auto* mp4v = dynamic_cast<AP4_MpegVideoSampleDescription*>(t->GetSampleDescription(0));
    ASSERT_NE(nullptr, mp4v);
    EXPECT_EQ(0x20, mp4v->GetObjectTypeId());
    EXPECT_EQ(320, mp4v->GetWidth());
    EXPECT_EQ(mp4vInfo, mp4v->GetDecoderInfo());
    auto* crypt = dynamic_cast<AP4_IsmaCrypSampleDescription*>(t->GetSampleDescription(1));
    ASSERT_NE(nullptr, crypt);
    // The wrapped description is still the video kind, because the entry's class decides it and
    // not the type encv.
    EXPECT_NE(nullptr, dynamic_cast<AP4_MpegVideoSampleDescription*>(crypt->GetOriginalSampleDescription()));
    EXPECT_EQ(nullptr, t->GetSampleDescription(2));
    // Index 3 is one past the last entry.
    EXPECT_EQ(nullptr, t->GetSampleDescription(3));
  }
  {
    // QuickTime sound: version 1 gives bytes per frame; an "mp4a" keeps its descriptor inside "wave".
    Opened o = OneTrack("soun", Stsd({AudioEntry("sowt", 2, 16, 44100, {}, 1, Cat({U32(1), U32(2), U32(4), U32(2)})),
                                      AudioEntry("mp4a", 1, 16, 22050,
                                                 Box("wave", Cat({Box("frma", Text("mp4a")),
                                                                  Esds(0x6B, 5, 8000, {})})),
                                                 1, Zeros(16))}));
    AP4_Track* t = o.movie()->GetTracks().at(0);
    // Sound without a descriptor has no description, so its fields are checked on the entry
    // itself.
    EXPECT_EQ(nullptr, t->GetSampleDescription(0));
    auto* stsd = dynamic_cast<AP4_StsdAtom*>(t->GetTrakAtom()->FindChild("mdia/minf/stbl/stsd"));
    ASSERT_NE(nullptr, stsd);
    auto* sowt = dynamic_cast<AP4_AudioSampleEntry*>(stsd->GetSampleEntry(0));
    ASSERT_NE(nullptr, sowt);
    EXPECT_EQ(44100u, sowt->GetSampleRate());
    // Of the four extra words of version 1, the third is bytes per frame.
    EXPECT_EQ(4u, sowt->GetBytesPerFrame());
    // The descriptor is found although it lies one level down. That also needs the 16 version 1
    // bytes to be stepped over, or the child boxes would be looked for too early.
    auto* mp3 = dynamic_cast<AP4_MpegAudioSampleDescription*>(t->GetSampleDescription(1));
    ASSERT_NE(nullptr, mp3);
    EXPECT_EQ(0x6B, mp3->GetObjectTypeId());
    EXPECT_EQ(22050u, mp3->GetSampleRate());
  }
  {
    // The fields carry different values where order matters: the box runs top 1, left 2, bottom 3,
    // right 4, and a swapped pair would show. A font table follows as a child box.
    const Bytes tx3g = Box("tx3g", Cat({Zeros(6), U16(1), U32(0x800), U8(1), U8(0xFF), Text("\x10\x20\x30\x40"),
                                        U16(1), U16(2), U16(3), U16(4), U16(0), U16(0), U16(5), U8(3), U8(18),
                                        Text("\xAA\xBB\xCC\xDD"),
                                        Box("ftab", Cat({U16(1), U16(5), U8(5), Text("serif")}))}));
    // The second entry is neither picture nor sound, so its child boxes start right after the
    // reference index and its descriptor makes a system description.
    Opened o = OneTrack("text", Stsd({tx3g, Box("mp4s", Cat({Zeros(6), U16(1), Esds(0xE0, 0x38, 0, Zeros(64))}))}));
    AP4_Track* t = o.movie()->GetTracks().at(0);
    EXPECT_EQ(AP4_Track::TYPE_TEXT, t->GetType());
    auto* unknown = dynamic_cast<AP4_UnknownSampleDescription*>(t->GetSampleDescription(0));
    ASSERT_NE(nullptr, unknown);
    auto* entry = dynamic_cast<AP4_Tx3gSampleEntry*>(unknown->GetSampleEntry());
    ASSERT_NE(nullptr, entry);
    const AP4_Tx3gDescription& d = entry->GetDescription();
    EXPECT_EQ(0x800u, d.displayFlags);
    EXPECT_EQ(1, d.horizontalJustification);
    // The byte 0xFF is read as signed.
    EXPECT_EQ(-1, d.verticalJustification);
    EXPECT_EQ(0x40, d.backgroundColor[3]);
    EXPECT_EQ(4, d.right);
    EXPECT_EQ(5, d.defaultStyle.fontId);
    EXPECT_EQ(18, d.defaultStyle.fontSize);
    EXPECT_EQ(0xCC, d.defaultStyle.textColor[2]);
    ASSERT_NE(nullptr, entry->GetFtabAtom());
    // The style's font id 5 leads to this entry of the table.
    ASSERT_NE(nullptr, entry->GetFtabAtom()->LookupFont(5));
    EXPECT_EQ("serif", *entry->GetFtabAtom()->LookupFont(5));
    auto* system = dynamic_cast<AP4_MpegSystemSampleDescription*>(t->GetSampleDescription(1));
    ASSERT_NE(nullptr, system);
    EXPECT_EQ(64u, system->GetDecoderInfo().size());
  }
}

TEST(BoxReader, ChaptersAndMetadataOfTheMovie) {
  // Each chapter is a 64-bit start, a name length in one byte and the name without a terminator.
  const Bytes chpl = Box("chpl", Cat({U32(0x01000000), U32(0), U8(2), U64(0), U8(5), Text("Intro"), U64(50000000),
                                      U8(3), Text("End")}));
  // The first byte of this type is above 0x7F, which tests that types are compared as unsigned
  // bytes.
  const Bytes item = Box("\xA9nam", Box("data", Cat({U32(1), U32(0), Text("Title")})));
  const Bytes ilst = Box("ilst", Cat({item, Box("trkn", Box("data", Cat({U32(0), U32(0), U16(0), U16(7), U16(9)})))}));
  // Here meta has a version-and-flags word before its children; taking that word for a box header
  // would lose the list.
  const Bytes meta = FullBox("meta", 0, Cat({Hdlr("mdir", ""), ilst}));
  // The movie has no tracks and must open all the same.
  Opened o = Open(Box("moov", Box("udta", Cat({chpl, meta}))));
  ASSERT_NE(nullptr, o.movie());
  auto* chapters = dynamic_cast<AP4_ChplAtom*>(o.movie()->GetMoovAtom()->FindChild("udta/chpl"));
  ASSERT_NE(nullptr, chapters);
  ASSERT_EQ(2u, chapters->GetChapters().size());
  EXPECT_EQ(50000000u, chapters->GetChapters()[1].start);
  EXPECT_EQ("End", chapters->GetChapters()[1].name);
  auto* list = dynamic_cast<AP4_ContainerAtom*>(o.movie()->GetMoovAtom()->FindChild("udta/meta/ilst"));
  ASSERT_NE(nullptr, list);
  ASSERT_EQ(2u, list->GetChildren().size());
  auto* title = dynamic_cast<AP4_ContainerAtom*>(list->GetChildren()[0].get());
  ASSERT_NE(nullptr, title);
  auto* data = dynamic_cast<AP4_DataAtom*>(title->GetChild(AP4_ATOM_TYPE('d', 'a', 't', 'a')));
  ASSERT_NE(nullptr, data);
  EXPECT_EQ(Text("Title"), data->GetData());
}

TEST(BoxReader, SixtyFourBitSizesAndOffsetsAndSizeZero) {
  // A 64-bit mdat size before the movie, chunk offsets past 4 GB.
  const uint64_t far = (uint64_t(5) << 32) + 100;
  const Bytes trak = Trak(Tkhd(1), Mdhd(10, 20), Hdlr("soun", ""), Stsd({AudioEntry("twos", 1, 8, 8000, {})}),
                          Cat({Stts({{2, 10}}), Stsc({{1, 2, 1}}), Stsz({3, 4}), Co64({far})}));
  const Bytes moov = Box("moov", trak);
  // A 32-bit size of 1 announces the 64-bit size after the type; it counts its own 16 header bytes
  // and the 8 bytes of media.
  const Bytes mdat = Cat({U32(1), Text("mdat"), U64(16 + 8)});
  const Bytes file = Cat({mdat, Zeros(8), moov});
  Opened o = Open(file, file.size() + far);  // the stream claims a file larger than 4 GB
  ASSERT_NE(nullptr, o.movie());
  AP4_Track* t = o.movie()->GetTracks().at(0);
  AP4_Sample s;
  ASSERT_EQ(AP4_SUCCESS, t->GetSample(1, s));
  // The second sample follows the 3 bytes of the first.
  EXPECT_EQ(far + 3, s.GetOffset());
  // The stream's bytes end long before: the read fails, it is not taken from elsewhere.
  AP4_DataBuffer data;
  EXPECT_NE(AP4_SUCCESS, t->ReadSample(1, s, data));

  // A last box of size 0 runs to the end of the file; the sample past that end is not read.
  Bytes open = file;
  // The mdat box takes 16 + 8 = 24 bytes, so these four are the size field of moov.
  std::fill(open.begin() + 24, open.begin() + 28, 0);
  // No length is claimed this time, so the chunk offset lies beyond the end of the file.
  Opened small = Open(open);
  ASSERT_NE(nullptr, small.movie());
  EXPECT_EQ(AP4_ERROR_OUT_OF_RANGE, small.movie()->GetTracks().at(0)->ReadSample(0, s, data));
}

TEST(BoxReader, NestingDeeperThanTheLimitIsNotWalked) {
  Bytes nested = Box("chpl", Cat({U32(0), U8(0)}));
  // The two container types alternate, 200 levels around one small box.
  for (int i = 0; i < 200; ++i) nested = Box(i % 2 ? "udta" : "ilst", nested);
  Opened o = Open(Box("moov", nested));
  ASSERT_NE(nullptr, o.movie());
  // Counts the containers from moov down to the last one that was given no children; moov itself
  // is level 1.
  int depth = 1;
  for (const AP4_ContainerAtom* c = o.movie()->GetMoovAtom(); !c->GetChildren().empty(); ++depth)
    c = dynamic_cast<const AP4_ContainerAtom*>(c->GetChildren()[0].get());
  EXPECT_EQ(AP4_MAX_ATOM_DEPTH, depth);
}

size_t SampleCount(const Opened& o, AP4_UI32 id) {
  AP4_Track* t = o.movie() ? o.movie()->GetTrack(id) : nullptr;
  // A missing movie, a missing track and an empty one all count as 0, so the table below needs one
  // number for each case.
  return t ? t->GetSampleCount() : 0;
}

// Overwrites the 32-bit field at `at` bytes into the box.
std::function<Bytes(Bytes)> Field(size_t at, uint32_t value) {
  return [at, value](Bytes b) {
    // Writes the highest byte first. Positions include the 8-byte box header, so 12 is the entry
    // count of most tables; in stsz the count is at 16, behind the common size. A position outside
    // the box makes at() throw.
    for (int i = 0; i < 4; ++i) b.at(at + i) = AP4_Byte(value >> (24 - 8 * i));
    return b;
  };
}

TEST(BoxReader, CountsAndSizesThatLieAreBoundedByTheirBoxes) {
  const struct {
    const char* box;
    std::function<Bytes(Bytes)> edit;
    // The count left is the smallest any table still supports. One chunk of 2 samples leaves 2,
    // while a first run at chunk 3 of 2 leaves no run and so no samples.
    size_t videoSamples;
  } cases[] = {
      // Entry counts beyond the entries the box holds.
      {"video stsz", Field(16, 0xFFFFFFFF), 4},
      {"video stts", Field(12, 1000000), 4},
      {"video stsc", Field(12, 0x40000000), 4},
      {"video stco", Field(12, 0xFFFFFFF0), 4},
      {"video stss", Field(12, 0xFFFFFFFF), 4},
      {"video ctts", Field(12, 0xFFFFFFFF), 4},
      // A run that starts past the chunk count ends the table; chunk 1 alone holds 2 samples.
      {"video stco", Field(12, 1), 2},
      {"video stsc", Field(16, 3), 0},
      // One stts entry claiming a billion samples: the other tables still hold four.
      {"video stts", Field(16, 1000000000), 4},
      // A sample-to-chunk entry naming description 0 still gives samples.
      {"video stsc", Field(24, 0), 4},
      // Box sizes larger than their container: the walk of that container ends there.
      {"video stsz", Field(0, 0x7FFFFFFF), 0},
      {"video tkhd", Field(0, 0xFFFF), 0},
      {"video stsz", Field(0, 3), 0},
      {"moov", Field(0, 0x7FFFFFFF), 0},
      // A 64-bit size field that is itself cut short.
      {"moov", Field(0, 1), 0},
  };
  for (const auto& c : cases) {
    // strcmp gives nonzero for other names, so those boxes pass unchanged.
    TwoTrackFile f = MakeTwoTrackFile([&](const char* what, Bytes b) { return strcmp(what, c.box) ? b : c.edit(b); });
    Opened o = Open(f.bytes);
    EXPECT_EQ(c.videoSamples, SampleCount(o, 1)) << c.box;
    AP4_Track* video = o.movie() ? o.movie()->GetTrack(1) : nullptr;
    // When the damage hides the track, the count of 0 above is the whole check.
    if (!video) continue;
    AP4_Sample s;
    AP4_DataBuffer data;
    for (AP4_Ordinal i = 0; i < video->GetSampleCount(); ++i) {
      EXPECT_EQ(AP4_SUCCESS, video->GetSample(i, s)) << c.box << " " << i;
      // The read may fail or succeed; it is made to exercise the offsets and sizes found.
      video->ReadSample(i, s, data);
    }
  }
}

// Every prefix of the file and every 32-bit field set to lying values: the reader never makes more
// samples than the file's tables hold, and every sample it gives can be asked for.
TEST(BoxReader, EveryCutAndEveryLyingFieldStaysWithinTheTables) {
  const Bytes whole = MakeTwoTrackFile().bytes;
  // The lambda returns void because a failed ASSERT leaves by a plain return; that ends this
  // check, and the loops go on to the next file.
  auto check = [](const Bytes& bytes, const std::string& what) {
    Opened o = Open(bytes);
    // Refusing the file is a valid outcome.
    if (!o.movie()) return;
    for (AP4_Track* t : o.movie()->GetTracks()) {
      // The larger of the two tracks has 4 samples.
      ASSERT_LE(t->GetSampleCount(), 4u) << what;
      AP4_Sample s;
      AP4_DataBuffer data;
      for (AP4_Ordinal i = 0; i < t->GetSampleCount(); ++i) {
        ASSERT_EQ(AP4_SUCCESS, t->GetSample(i, s)) << what;
        if (AP4_SUCCEEDED(t->ReadSample(i, s, data))) {
          // A read may fail, but one that succeeds must deliver the full size.
          ASSERT_EQ(s.GetSize(), data.GetDataSize()) << what;
        }
      }
      AP4_Ordinal index = 0;
      t->GetSampleIndexForTimeStampMs(100, index);
      // Each track is written with one entry, so the later indexes also ask past the end.
      for (AP4_Ordinal i = 0; i < 4; ++i) t->GetSampleDescription(i);
    }
  };
  for (size_t cut = 0; cut < whole.size(); ++cut) check(Bytes(whole.begin(), whole.begin() + cut), "cut");
  // Steps by one byte, so the values also land across two fields, on box types and on media bytes.
  for (size_t at = 0; at + 4 <= whole.size(); ++at) {
    // As a box size, 0 means up to the end, 1 announces a 64-bit size and 7 is less than a header.
    // The other two are the largest signed and unsigned values.
    for (uint32_t value : {0u, 1u, 7u, 0x7FFFFFFFu, 0xFFFFFFFFu}) {
      // A fresh copy each time, so that one field lies at a time.
      Bytes b = whole;
      for (int i = 0; i < 4; ++i) b[at + i] = AP4_Byte(value >> (24 - 8 * i));
      check(b, "field at " + std::to_string(at));
    }
  }
}

TEST(BoxReader, TheFileHoldsOneReferenceToItsStream) {
  // The stream is a local object with a reference of its own, so the count has to return to 1 and
  // not reach 0 when the file goes.
  MemoryStream stream(MakeTwoTrackFile().bytes);
  {
    AP4_File file(stream);
    EXPECT_EQ(2, stream.m_refs);
  }
  EXPECT_EQ(1, stream.m_refs);
}

}  // namespace
