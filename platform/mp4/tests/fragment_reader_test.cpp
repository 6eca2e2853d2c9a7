// The box reader on fragmented files written by box_writer.h: the defaults of
// "trex" and "tfhd", the data offsets each flag gives, sync flags, composition
// offsets and times; and fragments whose counts, offsets or sizes lie, or that
// the end of the file cuts, are cut there with the reason, never read past.
#include <gtest/gtest.h>

#include <mp4/ap4_file.h>

#include "box_writer.h"
#include "memory_stream.h"

#include <functional>

namespace {

using namespace boxes;

// Track fragment header and track run flags.
constexpr uint32_t kBaseOffset = 0x1, kDescription = 0x2, kDuration = 0x8, kSize = 0x10, kBaseIsMoof = 0x20000;
constexpr uint32_t kDataOffset = 0x1, kFirstFlags = 0x4, kRunDurations = 0x100, kRunSizes = 0x200,
                   kRunFlags = 0x400, kRunCompositions = 0x800;
constexpr uint32_t kNonSync = 0x10000;

Bytes FlagsBox(const char* type, int version, uint32_t flags, const Bytes& payload) {
  return Box(type, Cat({U32(uint32_t(version) << 24 | flags), payload}));
}
Bytes Trex(uint32_t track, uint32_t description, uint32_t duration, uint32_t size, uint32_t flags) {
  return FullBox("trex", 0, Cat({U32(track), U32(description), U32(duration), U32(size), U32(flags)}));
}
Bytes Tfdt(uint64_t time) { return FullBox("tfdt", 1, U64(time)); }

Bytes Track(uint32_t id, const char* handler, uint32_t scale) {
  const Bytes entry = std::string(handler) == "vide" ? VisualEntry("avc1", 64, 48, {}) : AudioEntry("mp4a", 2, 16, 8000, {});
  return Trak(Tkhd(id), Mdhd(scale, 0), Hdlr(handler, "h"), Stsd({entry}),
              Cat({Stts({}), Stsc({}), Stsz({}), Stco({})}));
}

// ftyp, a movie of a picture track (1, 1000 units a second) and a sound track (2, 100), its "mvex"
// (the defaults and `mvexExtra`), then each fragment's box followed by its media data box.
struct FragmentedFile {
  Bytes bytes;
  std::vector<uint64_t> fragmentStarts, mediaStarts;
};

// `traf(i, moofStart, mediaStart)` gives the track fragments of fragment i; `media[i]` its media bytes.
FragmentedFile MakeFile(size_t fragments, const std::function<Bytes(size_t, uint64_t, uint64_t)>& trafs,
                        const std::vector<size_t>& media, const Bytes& mvexExtra = {}) {
  FragmentedFile f;
  const Bytes mvex = Box("mvex", Cat({mvexExtra, Trex(1, 1, 40, 10, kNonSync), Trex(2, 1, 5, 3, 0)}));
  f.bytes = Cat({Box("ftyp", Cat({Text("iso6"), U32(0), Text("iso6")})),
                 Box("moov", Cat({Mvhd(1000), Track(1, "vide", 1000), Track(2, "soun", 100), mvex}))});
  for (size_t i = 0; i < fragments; ++i) {
    const uint64_t start = f.bytes.size();
    // The fragment's size does not depend on the offsets its fields hold: made once to know it.
    const size_t moofSize = Box("moof", Cat({FullBox("mfhd", 0, U32(i + 1)), trafs(i, start, 0)})).size();
    const uint64_t mediaStart = start + moofSize + 8;
    Bytes data(media[i]);
    for (size_t b = 0; b < data.size(); ++b) data[b] = AP4_Byte(i * 64 + b);
    f.bytes = Cat({f.bytes, Box("moof", Cat({FullBox("mfhd", 0, U32(i + 1)), trafs(i, start, mediaStart)})),
                   Box("mdat", data)});
    f.fragmentStarts.push_back(start);
    f.mediaStarts.push_back(mediaStart);
  }
  return f;
}

struct Opened {
  std::unique_ptr<MemoryStream> stream;
  std::unique_ptr<AP4_File> file;
  AP4_Track* Track(uint32_t id) const { return file->GetMovie() ? file->GetMovie()->GetTrack(id) : nullptr; }
};
Opened Open(Bytes bytes, AP4_LargeSize claimedLength = 0) {
  Opened o;
  o.stream = std::make_unique<MemoryStream>(std::move(bytes), claimedLength);
  o.file = std::make_unique<AP4_File>(*o.stream);
  return o;
}

struct Expected {
  uint64_t offset;
  uint32_t size;
  uint64_t dts, cts;
  uint32_t duration, description;
};

void ExpectSamples(const AP4_Track& track, const std::vector<Expected>& expected) {
  ASSERT_EQ(expected.size(), track.GetSampleCount());
  for (size_t i = 0; i < expected.size(); ++i) {
    SCOPED_TRACE(i);
    AP4_Sample s;
    ASSERT_EQ(AP4_SUCCESS, track.GetSample(AP4_Ordinal(i), s));
    EXPECT_EQ(expected[i].offset, s.GetOffset());
    EXPECT_EQ(expected[i].size, s.GetSize());
    EXPECT_EQ(expected[i].dts, s.GetDts());
    EXPECT_EQ(expected[i].cts, s.GetCts());
    EXPECT_EQ(expected[i].duration, s.GetDuration());
    EXPECT_EQ(expected[i].description, s.GetDescriptionIndex());
  }
}

// Fragment 0: the picture track's fragment based at its box, with a run of three samples (the first
// a sync sample by the run's first-sample flags, composition offsets signed) and a run that follows
// it in the file, then the sound's fragment, whose data follows the picture's. Fragment 1: both
// tracks by explicit base offsets, the sound's data first, and no decoding times.
FragmentedFile TwoTracksTwoFragments(const Bytes& mvexExtra = {}) {
  return MakeFile(2, [](size_t i, uint64_t moof, uint64_t media) {
    if (i == 0) {
      const Bytes video = Box("traf", Cat({FlagsBox("tfhd", 0, kBaseIsMoof, U32(1)), Tfdt(1000),
        FlagsBox("trun", 1, kDataOffset | kFirstFlags | kRunDurations | kRunCompositions,
                 Cat({U32(3), U32(uint32_t(media ? media - moof : 0)), U32(0), U32(40), U32(uint32_t(-20)), U32(50),
                      U32(0), U32(30), U32(80)})),
        FlagsBox("trun", 0, kRunSizes | kRunFlags, Cat({U32(1), U32(7), U32(0)}))}));
      const Bytes audio = Box("traf", Cat({FlagsBox("tfhd", 0, kDuration | kDescription, Cat({U32(2), U32(2), U32(6)})),
        FlagsBox("trun", 0, 0, U32(2))}));
      return Cat({video, audio});
    }
    return Cat({Box("traf", Cat({FlagsBox("tfhd", 0, kBaseOffset | kSize, Cat({U32(1), U64(media + 4), U32(2)})),
                                 FlagsBox("trun", 0, 0, U32(2))})),
                Box("traf", Cat({FlagsBox("tfhd", 0, kBaseOffset, Cat({U32(2), U64(media)})), Tfdt(500),
                                 FlagsBox("trun", 0, kRunSizes, Cat({U32(1), U32(4)}))}))});
  }, {43, 8}, mvexExtra);
}

TEST(FragmentReader, DefaultsOffsetsFlagsAndTimesOfEachHeader) {
  const FragmentedFile f = TwoTracksTwoFragments();
  Opened o = Open(f.bytes);
  AP4_Track* video = o.Track(1);
  AP4_Track* audio = o.Track(2);
  ASSERT_TRUE(video && audio);
  EXPECT_EQ("", o.file->GetFragmentProblem());
  EXPECT_TRUE(video->IsFragmented());
  const uint64_t m0 = f.mediaStarts[0], m1 = f.mediaStarts[1];
  ExpectSamples(*video, {{m0, 10, 1000, 980, 40, 0}, {m0 + 10, 10, 1040, 1040, 50, 0}, {m0 + 20, 10, 1090, 1170, 30, 0},
                         {m0 + 30, 7, 1120, 1120, 40, 0},
                         // Without a decoding time the next fragment goes on where the track ended.
                         {m1 + 4, 2, 1160, 1160, 40, 0}, {m1 + 6, 2, 1200, 1200, 40, 0}});
  ExpectSamples(*audio, {{m0 + 37, 3, 0, 0, 6, 1}, {m0 + 40, 3, 6, 6, 6, 1}, {m1, 4, 500, 500, 5, 0}});
  // Sync: the first sample by the run's flags, the second run's by its own, the rest by the defaults.
  ASSERT_NE(nullptr, video->GetSyncSampleNumbers());
  EXPECT_EQ((std::vector<AP4_UI32>{1, 4}), *video->GetSyncSampleNumbers());
  EXPECT_EQ(nullptr, audio->GetSyncSampleNumbers());
  // Without the movie extends header the samples give the length.
  EXPECT_EQ(1240u, video->GetDurationMs());
  EXPECT_EQ(5050u, audio->GetDurationMs());
  AP4_Ordinal index = 99;
  ASSERT_EQ(AP4_SUCCESS, video->GetSampleIndexForTimeStampMs(1100, index));
  EXPECT_EQ(2u, index);
  ASSERT_EQ(AP4_SUCCESS, video->GetSampleIndexForTimeStampMs(0, index));  // before the first fragment
  EXPECT_EQ(0u, index);
  EXPECT_NE(AP4_SUCCESS, video->GetSampleIndexForTimeStampMs(1240, index));
  AP4_DataBuffer data;
  AP4_Sample s;
  ASSERT_EQ(AP4_SUCCESS, video->ReadSample(4, s, data));
  EXPECT_EQ(Bytes({68, 69}), Bytes(data.GetData(), data.GetData() + data.GetDataSize()));

  // The movie extends header gives the whole movie's length.
  Opened withLength = Open(TwoTracksTwoFragments(FullBox("mehd", 0, U32(9000))).bytes);
  ASSERT_TRUE(withLength.Track(1));
  EXPECT_EQ(9000u, withLength.Track(1)->GetDurationMs());
}

struct HostileCase {
  const char* name;
  Bytes run;           // the picture track's one run, in fragment 0 of media `media` bytes long
  size_t media;
  size_t cutAt;        // 0: the file whole; else this many bytes from the end are cut off
  size_t samples;      // the picture samples kept
  const char* problem;
};

void PrintTo(const HostileCase& c, std::ostream* out) { *out << c.name; }

class FragmentReaderHostile : public ::testing::TestWithParam<HostileCase> {};

TEST_P(FragmentReaderHostile, IsCutOrRefusedWithItsReason) {
  const HostileCase& c = GetParam();
  const FragmentedFile f = MakeFile(1, [&](size_t, uint64_t, uint64_t) {
    return Box("traf", Cat({FlagsBox("tfhd", 0, kBaseIsMoof, U32(1)), c.run}));
  }, {c.media});
  Bytes bytes = f.bytes;
  bytes.resize(bytes.size() - c.cutAt);
  Opened o = Open(bytes);
  ASSERT_TRUE(o.Track(1));
  EXPECT_EQ(c.samples, o.Track(1)->GetSampleCount());
  EXPECT_NE(std::string::npos, o.file->GetFragmentProblem().find(c.problem)) << o.file->GetFragmentProblem();
  AP4_Sample s;
  AP4_DataBuffer data;
  for (AP4_Ordinal i = 0; i < o.Track(1)->GetSampleCount(); ++i) {
    ASSERT_EQ(AP4_SUCCESS, o.Track(1)->GetSample(i, s));
    EXPECT_LE(s.GetOffset() + s.GetSize(), bytes.size());
    EXPECT_GE(s.GetOffset(), f.mediaStarts[0]);
  }
}

// The data offset from the fragment box to its media: the box is 8 + 16 + 8 + 16 + the run box long.
uint32_t AfterFragment(size_t runBytes) { return uint32_t(8 + 16 + 8 + 16 + runBytes + 8); }

INSTANTIATE_TEST_SUITE_P(
    Cases, FragmentReaderHostile,
    ::testing::Values(
        // Sizes per sample for 2^32 - 1 samples, in a run that holds two.
        HostileCase{"CountBeyondTheRun", FlagsBox("trun", 0, kDataOffset | kRunSizes,
                                                  Cat({U32(0xFFFFFFFF), U32(AfterFragment(28)), U32(4), U32(4)})),
                    8, 0, 2, "counts more samples than it holds"},
        // Every sample of the default size: the media data box (the last box) holds five of 2^32 - 1.
        HostileCase{"CountBeyondTheMediaData", FlagsBox("trun", 0, kDataOffset, Cat({U32(0xFFFFFFFF), U32(AfterFragment(20))})),
                    50, 0, 5, "past the end of the file"},
        HostileCase{"OffsetPastTheFile", FlagsBox("trun", 0, kDataOffset, Cat({U32(1), U32(0x7FFFFFF0)})), 10, 0, 0,
                    "past the end of the file"},
        HostileCase{"OffsetIntoTheFragmentBox", FlagsBox("trun", 0, kDataOffset, Cat({U32(1), U32(0)})), 10, 0, 0,
                    "outside its media data box"},
        HostileCase{"OffsetBeforeTheFile", FlagsBox("trun", 0, kDataOffset, Cat({U32(1), U32(0x80000000)})), 10, 0, 0,
                    "before the file"},
        HostileCase{"RunCutShort", FlagsBox("trun", 0, kDataOffset | kFirstFlags, U32(1)), 10, 0, 0, "cut short"},
        // The file ends in the middle of the fourth sample: three play.
        HostileCase{"FileCutInTheMedia", FlagsBox("trun", 0, kDataOffset, Cat({U32(5), U32(AfterFragment(20))})), 50,
                    15, 3, "past the end of the file"}),
    [](const ::testing::TestParamInfo<HostileCase>& info) { return std::string(info.param.name); });

TEST(FragmentReader, FragmentsThatCannotBeReadLeaveTheOnesBefore) {
  const FragmentedFile f = TwoTracksTwoFragments();
  // Cut inside the second fragment's box.
  Opened cut = Open(Bytes(f.bytes.begin(), f.bytes.begin() + long(f.fragmentStarts[1] + 20)));
  ASSERT_TRUE(cut.Track(1));
  EXPECT_EQ(4u, cut.Track(1)->GetSampleCount());
  EXPECT_NE(std::string::npos, cut.file->GetFragmentProblem().find("ends inside a movie fragment"));

  // A track fragment of a track the movie lacks is left out; a fragment box larger than the reader takes
  // is refused before anything is read of it.
  Bytes bytes = f.bytes;
  const size_t tfhdId = size_t(f.fragmentStarts[1]) + 8 + 16 + 8 + 12;
  bytes[tfhdId + 3] = 9;
  Opened stranger = Open(bytes);
  ASSERT_TRUE(stranger.Track(1));
  EXPECT_EQ(4u, stranger.Track(1)->GetSampleCount());
  EXPECT_NE(std::string::npos, stranger.file->GetFragmentProblem().find("names no track"));

  bytes = f.bytes;
  bytes.resize(f.fragmentStarts[1]);
  bytes = Cat({bytes, U32(1), Text("moof"), U64(uint64_t(1) << 33)});
  Opened huge = Open(bytes, (AP4_LargeSize(1) << 33) + bytes.size());
  ASSERT_TRUE(huge.Track(1));
  EXPECT_EQ(4u, huge.Track(1)->GetSampleCount());
  EXPECT_NE(std::string::npos, huge.file->GetFragmentProblem().find("too large"));
}

}  // namespace
