/*
 * Checks what CAviRiffFile makes of a file: chunk tables, times, names, tags and frame aspect, and
 * which damaged files it refuses. A test describes a file as a TestAvi, mostly starting from
 * VideoAndAudio(), BuildAvi() turns that into bytes, and OpenedAvi writes them to a temporary file
 * and opens it. Damage is done to the bytes between those two steps. The expected numbers come
 * from the common model of four video chunks at 25 frames a second and four audio chunks of 801
 * bytes, so changing that model changes them throughout.
 */
#include <gtest/gtest.h>

#include <dsutil/ds_util.h>
#include <splitters/avi/avi_riff_file.h>
#include "avi_media_types.h"
#include "riff_writer.h"

namespace {

std::vector<BYTE> Payload(size_t size, BYTE fill) {
  return std::vector<BYTE>(size, fill);
}

// Video chunks are 10 to 13 bytes long, with 0 and 2 as key frames, and alternate with 16-bit mono
// audio at 8000 Hz. The fill byte carries the chunk's number, so a test can tell from one byte
// which payload it has read.
TestAvi VideoAndAudio(TestIndex index) {
  TestAvi avi;
  avi.index = index;
  TestStream video;
  TestStream audio;
  audio.type = "auds";
  // The length is given because a string made from the literal alone would end at its first zero
  // and be empty.
  audio.handler = std::string("\0\0\0\0", 4);
  audio.scale = 1;
  audio.rate = 8000;
  audio.format = WaveFormat(1, 1, 8000, 2, 16);
  avi.streams = {video, audio};
  for (int i = 0; i < 4; ++i) {
    avi.chunks.push_back({0, Payload(10 + i, BYTE(i)), i % 2 == 0});
    avi.chunks.push_back({1, Payload(801, BYTE(0x80 + i))});  // odd: padded by RIFF, rounded up by nBlockAlign
  }
  return avi;
}

struct OpenedAvi {
  explicit OpenedAvi(const std::vector<BYTE>& bytes) : path(WriteTempFile(bytes)) {
    file.reset(new CAviRiffFile(path.c_str(), &hr));
  }
  // The reader goes first, so that it no longer has the file open when the file is deleted.
  ~OpenedAvi() {
    file.reset();
    DeleteFileW(path.c_str());
  }
  // The DWORD at a chunk's position: its id when the entry points at the header.
  DWORD IdAt(const AviChunkEntry& c) {
    DWORD id = 0;
    file->PayloadCursor()->ReadAt(c.position, &id, 4);
    return id;
  }
  std::wstring path;
  HRESULT hr = S_OK;
  std::unique_ptr<CAviRiffFile> file;
};

// Becomes part of the test's name, so each value needs its own text of letters and digits.
std::string IndexName(TestIndex index) {
  switch (index) {
    case TestIndex::OldRelative:
      return "OldRelative";
    case TestIndex::OldAbsolute:
      return "OldAbsolute";
    case TestIndex::OpenDml:
      return "OpenDml";
    default:
      return "None";
  }
}

class AviIndexKinds : public ::testing::TestWithParam<TestIndex> {};

// The same expectations hold for three ways of indexing one file, so the tables must not depend on
// the kind of index.
TEST_P(AviIndexKinds, ChunkTablesMatchTheFile) {
  TestAvi avi = VideoAndAudio(GetParam());
  // Four of the eight alternating chunks, two of each stream, stay in the first part. The tables
  // must therefore be joined from two 'movi' lists.
  avi.firstPartChunks = 4;  // OpenDML: the rest goes into an 'AVIX' part
  OpenedAvi f(BuildAvi(avi));
  ASSERT_EQ(S_OK, f.hr);
  ASSERT_EQ(2u, f.file->streams.size());
  AviStreamRecord& video = *f.file->streams[0];
  AviStreamRecord& audio = *f.file->streams[1];
  ASSERT_EQ(4u, video.chunks.size());
  ASSERT_EQ(4u, audio.chunks.size());
  if (GetParam() == TestIndex::OpenDml) {
    EXPECT_EQ(2u, f.file->moviPositions.size());
  }
  for (size_t i = 0; i < 4; ++i) {
    const AviChunkEntry& c = video.chunks[i];
    EXPECT_EQ(10 + i, c.size);
    EXPECT_EQ(i % 2 == 0, bool(c.keyFrame)) << i;
    // An entry may point at the chunk's header or straight at its payload, and hasHeader says
    // which. Each form is checked by what lies at the position: the id, or the fill byte.
    if (c.hasHeader) {  // the entry points at the header
      EXPECT_EQ(MakeFourCC('0', '0', 'd', 'c'), f.IdAt(c));
    } else {
      // 0xFF is no video fill byte, so a read that delivers nothing fails the comparison.
      BYTE first = 0xFF;
      f.file->PayloadCursor()->ReadAt(c.position, &first, 1);
      EXPECT_EQ(BYTE(i), first);
    }
    EXPECT_TRUE(audio.chunks[i].keyFrame);
    EXPECT_EQ(802u * i, audio.chunks[i].cumulativeSize);  // 801 rounded up to the block of 2
  }
  EXPECT_EQ(4 * 802u, audio.totalSize);
  // Video time counts chunks, not bytes: 4 / 25 s is 1600000 units of 100 ns.
  EXPECT_EQ(4 * 10000000 / 25, video.TimeOfChunk(4, video.totalSize));
  EXPECT_EQ(2005000, audio.TimeOfChunk(4, audio.totalSize));  // 3208 bytes = 1604 blocks at 8000/s
  // The file lasts as long as its longest stream, here the audio with 2005000 against 1600000.
  EXPECT_EQ(f.file->TotalDuration(), audio.TimeOfChunk(4, audio.totalSize));
}

INSTANTIATE_TEST_SUITE_P(Indexes, AviIndexKinds,
                         ::testing::Values(TestIndex::OldRelative, TestIndex::OldAbsolute, TestIndex::OpenDml),
                         [](const auto& info) { return IndexName(info.param); });

TEST(AviRiffFile, NoIndexLeavesEmptyTablesAndDurationFromMainHeader) {
  TestAvi avi = VideoAndAudio(TestIndex::None);
  OpenedAvi f(BuildAvi(avi));
  ASSERT_EQ(S_OK, f.hr);
  EXPECT_TRUE(f.file->streams[0]->chunks.empty());
  EXPECT_TRUE(f.file->streams[1]->chunks.empty());
  // 40000 microseconds a frame times 4 frames, times 10 for units of 100 ns: 1600000. The longer
  // audio does not count here, because its table is empty.
  EXPECT_EQ(REFERENCE_TIME(40000) * 4 * 10, f.file->TotalDuration());
  // With an empty table there is no chunk to name, and -1 says so for both searches.
  EXPECT_EQ(-1, f.file->streams[0]->ChunkAtTime(0));
  EXPECT_EQ(-1, f.file->streams[0]->KeyChunkAtTime(10000000));
}

TEST(AviRiffFile, StreamNameBeforeHeaderAndInfoTags) {
  TestAvi avi = VideoAndAudio(TestIndex::OldRelative);
  avi.streams[1].name = "Commentary";
  avi.streams[1].nameFirst = true;
  avi.info = {{"INAM", "Title"}, {"IART", "Artist"}, {"IXYZ", "ignored"}};
  // The first RIFF part carries the type that normally marks a later one, and the file must open
  // all the same.
  avi.riffType = "AVIX";
  OpenedAvi f(BuildAvi(avi));
  ASSERT_EQ(S_OK, f.hr);
  ASSERT_EQ(2u, f.file->streams.size());
  EXPECT_EQ("Commentary", f.file->streams[1]->name);
  EXPECT_TRUE(f.file->streams[1]->IsAudio());
  EXPECT_EQ("Title", f.file->info[MakeFourCC('I', 'N', 'A', 'M')]);
  EXPECT_EQ("Artist", f.file->info[MakeFourCC('I', 'A', 'R', 'T')]);
  // Uses count(), because operator[] would add the missing key while looking for it.
  EXPECT_EQ(0u, f.file->info.count(MakeFourCC('I', 'X', 'Y', 'Z')));
}

TEST(AviRiffFile, TheVideoPropertiesFrameAspectReachesTheVideoType) {
  // 'vprp': format token, standard, refresh rate, horizontal and vertical totals, then the frame aspect.
  auto properties = [](WORD x, WORD y, size_t size) {
    std::vector<BYTE> p(size);
    // The horizontal part goes into the high word: 16:9 is 0x00100009.
    const DWORD aspect = DWORD(x) << 16 | y;
    if (size >= 24) memcpy(&p[20], &aspect, 4);
    return p;
  };
  // Where no usable aspect is given, the picture size decides: 720 by 576 reduces to 5:4. The zero
  // case shows that half an aspect counts as none.
  const struct {
    const char* what;
    std::vector<BYTE> vprp;
    int x, y;
  } cases[] = {
      {"16:9", properties(16, 9, 44), 16, 9},
      {"4:3", properties(4, 3, 44), 4, 3},
      {"none", {}, 5, 4},
      {"cut before the aspect", properties(16, 9, 16), 5, 4},
      {"a zero", properties(0, 9, 44), 5, 4},
  };
  for (const auto& c : cases) {
    TestAvi avi = VideoAndAudio(TestIndex::OldRelative);
    avi.streams[0].format = BitmapFormat(720, 576, "dvsd");
    avi.streams[0].videoProperties = c.vprp;
    OpenedAvi f(BuildAvi(avi));
    ASSERT_EQ(S_OK, f.hr) << c.what;
    const AviStreamMediaType t = BuildAviMediaType(*f.file->streams[0], 100, 4);
    int w, h, x, y;
    ASSERT_TRUE(ExtractVideoSizeAndAspect(&t.type, w, h, x, y)) << c.what;
    EXPECT_EQ(c.x, x) << c.what;
    EXPECT_EQ(c.y, y) << c.what;
  }
}

TEST(AviRiffFile, SharedOffsetsUseTheIndexedSize) {
  TestAvi avi = VideoAndAudio(TestIndex::OldRelative);
  std::vector<BYTE> bytes = BuildAvi(avi);
  // Point the second index entry at the first one's offset.
  size_t idx = 0;
  // Searches backwards, since the index lies behind the media data. Starting 8 bytes before the
  // end leaves room for the id and the size.
  for (size_t i = bytes.size() - 8; i > 0; --i)
    if (memcmp(&bytes[i], "idx1", 4) == 0) {
      idx = i + 8;
      break;
    }
  ASSERT_NE(0u, idx);
  // The offset is the third DWORD of a 16-byte entry. Entry 0 is the first video chunk and entry 1
  // the first audio chunk, so both now name the same place.
  memcpy(&bytes[idx + 16 + 8], &bytes[idx + 8], 4);
  OpenedAvi f(bytes);
  ASSERT_EQ(S_OK, f.hr);
  // One header cannot describe two chunks, so video chunk 0 goes by its index entry. Chunk 1 has
  // an offset to itself and keeps its header.
  EXPECT_FALSE(f.file->streams[0]->chunks[0].hasHeader);
  EXPECT_TRUE(f.file->streams[0]->chunks[1].hasHeader);
}

TEST(AviRiffFile, AudioTimingRules) {
  TestAvi avi = VideoAndAudio(TestIndex::OldRelative);
  // The block size equals the 1152 samples of an MP3 frame. The reader then replaces the stream's
  // 1/16000 with 1152/44100, about 26 ms a chunk.
  avi.streams[1].format = WaveFormat(0x55, 2, 44100, 1152, 0, 30);  // MPEG layer 3 with the odd block
  avi.streams[1].scale = 1;
  avi.streams[1].rate = 16000;
  OpenedAvi mp3(BuildAvi(avi));
  ASSERT_EQ(S_OK, mp3.hr);
  EXPECT_EQ(1152u, mp3.file->streams[1]->header.dwScale);
  EXPECT_EQ(44100u, mp3.file->streams[1]->header.dwRate);

  // Rounding to blocks and converting to time would both divide by this zero. The file still
  // opens, and sizes and times come out as 0.
  avi.streams[1].format = WaveFormat(1, 1, 8000, 0, 16);  // nBlockAlign 0
  avi.streams[1].rate = 8000;
  OpenedAvi zero(BuildAvi(avi));
  ASSERT_EQ(S_OK, zero.hr);
  AviStreamRecord& audio = *zero.file->streams[1];
  EXPECT_EQ(0u, audio.PaddedChunkSize(801));
  EXPECT_EQ(0, audio.TimeOfChunk(3, 2400));
  EXPECT_EQ(0u, audio.totalSize);
}

TEST(AviRiffFile, ChunkAndKeyChunkAtTime) {
  TestAvi avi = VideoAndAudio(TestIndex::OldRelative);
  OpenedAvi f(BuildAvi(avi));
  ASSERT_EQ(S_OK, f.hr);
  AviStreamRecord& video = *f.file->streams[0];
  EXPECT_EQ(0, video.ChunkAtTime(0));
  EXPECT_EQ(1, video.ChunkAtTime(400000));
  EXPECT_EQ(3, video.ChunkAtTime(1200000));
  EXPECT_EQ(3, video.ChunkAtTime(100000000));  // limited to the last chunk
  // Chunk 3 holds this time but is no key frame, so the search steps back to 2. In the same way
  // the next line goes from 1 to 0.
  EXPECT_EQ(2, video.KeyChunkAtTime(1200000));
  EXPECT_EQ(0, video.KeyChunkAtTime(400000));
  AviStreamRecord& audio = *f.file->streams[1];
  EXPECT_EQ(0, audio.ChunkAtTime(500000));    // 0.05 s = 800 bytes, inside chunk 0
  EXPECT_EQ(2, audio.ChunkAtTime(1100000));   // 1760 bytes: chunk 2 starts at 1604
  EXPECT_EQ(3, audio.ChunkAtTime(90000000));  // past the end: the last chunk
}

// `make` is a plain function pointer, so the lambdas given for it cannot capture anything.
struct BadFile {
  const char* name;
  std::vector<BYTE> (*make)();
  HRESULT expected;
};

std::vector<BYTE> Truncated(size_t keep) {
  std::vector<BYTE> b = BuildAvi(VideoAndAudio(TestIndex::OldRelative));
  b.resize(keep);
  return b;
}

// Finds the first match from the front. A missing id gives 0, which is also where 'RIFF' stands,
// so ask just for ids the file is known to hold.
size_t Find(const std::vector<BYTE>& b, const char* id) {
  for (size_t i = 0; i + 4 <= b.size(); ++i)
    if (memcmp(&b[i], id, 4) == 0) return i;
  return 0;
}

class AviBadFiles : public ::testing::TestWithParam<BadFile> {};

TEST_P(AviBadFiles, FailOrOpenWithoutCrash) {
  OpenedAvi f(GetParam().make());
  EXPECT_EQ(GetParam().expected, f.hr);
  if (SUCCEEDED(f.hr)) {
    // The undamaged file has four chunks a stream, so damage must not add entries. TotalDuration()
    // is called merely to show that it copes with what was read.
    for (auto& s : f.file->streams) EXPECT_LE(s->chunks.size(), 4u);
    f.file->TotalDuration();
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, AviBadFiles,
    ::testing::Values(BadFile{"Empty", [] { return std::vector<BYTE>(); }, E_FAIL},
                      BadFile{"NotRiff", [] { return std::vector<BYTE>(64, 'x'); }, E_FAIL},
                      BadFile{"CutInHeaders", [] { return Truncated(100); }, E_FAIL},
                      BadFile{"CutInMovi",
                              [] {
                                std::vector<BYTE> b = BuildAvi(VideoAndAudio(TestIndex::OldRelative));
                                // The headers stay whole and the index is lost. That is enough to
                                // open, unlike the cut at 100 bytes above.
                                b.resize(Find(b, "movi") + 40);
                                return b;
                              },
                              S_OK},
                      BadFile{"HugeIndexSize",
                              [] {
                                std::vector<BYTE> b = BuildAvi(VideoAndAudio(TestIndex::OldRelative));
                                DWORD huge = 0x7FFFFFF0;
                                memcpy(&b[Find(b, "idx1") + 4], &huge, 4);
                                return b;
                              },
                              S_OK},
                      BadFile{"HugeFormatSize",
                              [] {
                                std::vector<BYTE> b = BuildAvi(VideoAndAudio(TestIndex::OldRelative));
                                // So close to 2^32 that adding an offset in 32 bits would wrap
                                // round to a small number and look as if it fitted.
                                DWORD huge = 0xFFFFFFF0;
                                memcpy(&b[Find(b, "strf") + 4], &huge, 4);
                                return b;
                              },
                              E_FAIL},
                      BadFile{"SuperIndexPointsOutside",
                              [] {
                                TestAvi avi = VideoAndAudio(TestIndex::OpenDml);
                                std::vector<BYTE> b = BuildAvi(avi);
                                uint64_t outside = 0x7FFFFFFFFFFull;
                                // Past the chunk's 8-byte header and the super index's own 24
                                // bytes lies the first entry, which begins with its 64-bit offset.
                                memcpy(&b[Find(b, "indx") + 8 + 24], &outside, 8);
                                DWORD count = 0x0FFFFFFF;  // more entries than the chunk holds
                                memcpy(&b[Find(b, "indx") + 8 + 4], &count, 4);
                                return b;
                              },
                              S_OK},
                      BadFile{"ZeroChunkIdBeforeMovi",
                              [] {
                                std::vector<BYTE> b = BuildAvi(VideoAndAudio(TestIndex::OldRelative));
                                memset(&b[Find(b, "JUNK")], 0, 4);
                                return b;
                              },
                              E_FAIL},
                      BadFile{"ZeroChunkIdAfterMovi",
                              [] {
                                std::vector<BYTE> b = BuildAvi(VideoAndAudio(TestIndex::OldRelative));
                                // The same zero id that fails the open before 'movi' is accepted
                                // here, because the streams and the media data have been found by
                                // then.
                                memset(&b[Find(b, "idx1")], 0, 4);
                                return b;
                              },
                              S_OK}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
