// The information files of a volume authored by dvdauthor (dvd_volume.sh: two titles of 3 and 2 s with
// a third in a second title set,
// chapters at whole seconds, English and German AC-3, an English subpicture), and damaged copies of them.
#include <dvdnav/dvd_volume.h>

#include <gtest/gtest.h>

#include <cstring>

namespace {

using namespace dvdnav;

const std::wstring kVolume = ORVALON_DVD_VOLUME;
// Built from kVolume, so it must stay below it: namespace-scope objects in one source file are
// initialised in order of declaration.
const std::wstring kVideoTs = kVolume + L"\\VIDEO_TS";

// Reads one information file of the fixture, at most 1 MiB. The check is an EXPECT because ASSERT
// returns without a value and would not compile in a function that returns a vector; a failed read
// is recorded and the caller still gets the vector, so it must check the size before indexing.
std::vector<uint8_t> Load(const wchar_t* name) {
  std::vector<uint8_t> bytes;
  EXPECT_TRUE(ReadWholeFile(kVideoTs + L"\\" + name, 1 << 20, bytes)) << "the volume fixture did not run";
  return bytes;
}

TEST(IfoReader, ReadsTheTitlesChaptersTimesAndLanguagesItWasAuthoredWith) {
  Disc disc;
  std::string error;
  // The volume root, the root with a trailing backslash, the VIDEO_TS folder and the manager's
  // file itself must all resolve to the same folder. The one Disc is reopened each time, so the
  // checks below run on the last form.
  for (const std::wstring& place : {kVolume, kVolume + L"\\", kVideoTs, kVideoTs + L"\\VIDEO_TS.IFO"}) {
    ASSERT_TRUE(disc.Open(place, error)) << error;
    EXPECT_EQ(disc.Folder(), kVideoTs);
  }
  ASSERT_EQ(disc.Info().titles.size(), 3u);
  EXPECT_EQ(disc.Info().titles[0].chapters, 3);
  EXPECT_EQ(disc.Info().titles[1].chapters, 2);
  // Entries are in disc order from index 0, while set and in-set numbers count from 1: disc title
  // 2 is the second title of set 1, and disc title 3 starts again as title 1 of set 2.
  EXPECT_EQ(disc.Info().titles[1].titleSet, 1);
  EXPECT_EQ(disc.Info().titles[1].titleInSet, 2);
  EXPECT_EQ(disc.Info().titles[2].chapters, 1);
  EXPECT_EQ(disc.Info().titles[2].titleSet, 2);
  EXPECT_EQ(disc.Info().titles[2].titleInSet, 1);
  const TitleSet* second = disc.LoadTitleSet(2, error);
  ASSERT_NE(second, nullptr) << error;
  ASSERT_EQ(second->audio.size(), 2u);
  EXPECT_EQ(second->audio[0].language, "fr");
  EXPECT_EQ(FirstPlayTitle(disc.Info()), 1);

  const TitleSet* set = disc.LoadTitleSet(1, error);
  ASSERT_NE(set, nullptr) << error;
  ASSERT_EQ(set->audio.size(), 2u);
  EXPECT_EQ(set->audio[0].language, "en");
  EXPECT_EQ(set->audio[1].language, "de");
  for (const AudioAttributes& a : set->audio) {
    EXPECT_EQ(a.coding, AudioAttributes::kAc3);
    EXPECT_EQ(a.channels, 2);
  }
  ASSERT_EQ(set->subpictures.size(), 1u);
  EXPECT_EQ(set->subpictures[0].language, "en");
  EXPECT_TRUE(set->video.pal);
  EXPECT_EQ(set->video.height, 576);
  EXPECT_FALSE(set->vobuSectors.empty());

  VobSpace space;
  // This opens the title VOBs of set 1 only. Titles 1 and 2 both live there, which is why title 3
  // is not among the cases below.
  ASSERT_TRUE(space.Open(disc.Folder(), 1));
  const struct {
    int title;
    double seconds;
    std::vector<double> chapters;
  } cases[] = {{1, 3.0, {0, 1, 2}}, {2, 2.0, {0, 1}}};
  for (const auto& c : cases) {
    TitlePlan plan;
    ASSERT_TRUE(disc.PlanTitle(c.title, 1, space.Sectors(), plan, error)) << error;
    // Times are in 100 ns units, so 3 s is 30000000 and dividing by 1e7 gives seconds.
    EXPECT_NEAR(plan.duration / 1e7, c.seconds, 0.2) << c.title;
    EXPECT_DOUBLE_EQ(plan.fps, 25.0);
    ASSERT_EQ(plan.chapterStart.size(), c.chapters.size());
    for (size_t i = 0; i < c.chapters.size(); ++i) {
      EXPECT_NEAR(plan.chapterStart[i] / 1e7, c.chapters[i], 0.65) << c.title << " chapter " << i + 1;
      // A chapter includes its own first instant, and ChapterAt counts from 1: the start stored at
      // index 1 must give chapter 2, not 1.
      EXPECT_EQ(plan.ChapterAt(plan.chapterStart[i]), int(i + 1));
    }
    ASSERT_NE(plan.firstPgc, nullptr);
    // The chain maps a logical stream number to a stream of the VOB, with -1 for none. Two audio
    // tracks were authored, so 0 and 1 map to themselves and 2 is absent.
    EXPECT_EQ(plan.firstPgc->audioStreams[0], 0);
    EXPECT_EQ(plan.firstPgc->audioStreams[1], 1);
    EXPECT_EQ(plan.firstPgc->audioStreams[2], -1);
    EXPECT_EQ(plan.firstPgc->subpictureStreams[1], -1);
    // Each cell begins with a NAV pack: a pack header, then the PCI's private stream 2.
    std::vector<uint8_t> sector(kSectorBytes);
    for (const Cell& cell : plan.cells) {
      ASSERT_TRUE(space.Read(cell.firstSector, 1, sector.data()));
      // A start code is 00 00 01 and an identifying byte, so index 3 holds the identifier of the
      // first one.
      EXPECT_EQ(sector[3], 0xBA);
      // Skips the 14-byte pack header and a 24-byte system header; the identifier of the next
      // start code is then at 14 + 24 + 3 = 41.
      EXPECT_EQ(sector[14 + 24 + 3], 0xBF);
    }
  }
  std::vector<uint8_t> sector(kSectorBytes);
  // Sectors() is a count, so the last readable sector is Sectors() - 1. The first read starts just
  // past the end, the second starts inside and crosses it.
  EXPECT_FALSE(space.Read(space.Sectors(), 1, sector.data()));
  EXPECT_FALSE(space.Read(space.Sectors() - 1, 2, sector.data()));
  TitlePlan plan;
  EXPECT_FALSE(disc.PlanTitle(4, 1, space.Sectors(), plan, error));
  EXPECT_FALSE(disc.PlanTitle(1, 1, 10, plan, error));  // cells past the VOBs' end
}

// Reads a big-endian 32-bit number. Each byte is widened before its shift so that a top byte of
// 0x80 or more does not shift into the sign of an int. There is no bounds check; the caller
// answers for i + 3.
uint32_t At32(const std::vector<uint8_t>& b, size_t i) {
  return uint32_t(b[i]) << 24 | uint32_t(b[i + 1]) << 16 | uint32_t(b[i + 2]) << 8 | b[i + 3];
}

// The fixture's title 1 with its last two cells made one angle block (dvdauthor writes no angles): each
// angle plays the cells outside the block and its own cell of it.
TEST(IfoReader, AnAngleBlockPlaysTheCellOfTheChosenAngle) {
  std::vector<uint8_t> vmg = Load(L"VIDEO_TS.IFO"), vts = Load(L"VTS_01_0.IFO");
  ASSERT_GE(vmg.size(), 0x1000u);
  // Table pointers in the header count sectors from the start of the file, hence the
  // multiplication to get a byte offset.
  const size_t titles = size_t(At32(vmg, 0xC4)) * kSectorBytes;
  vmg[titles + 8 + 1] = 2;  // title 1: two angles
  const size_t pgci = size_t(At32(vts, 0xCC)) * kSectorBytes;
  // Past the table's 8-byte header, the first entry holds the chain's offset at its byte 4. That
  // offset is in bytes from the start of the table, not of the file.
  const size_t pgc = pgci + At32(vts, pgci + 8 + 4);
  // The chain gives its cell table as a 16-bit big-endian offset from the chain's own start.
  const size_t cells = pgc + (size_t(vts[pgc + 0xE8]) << 8 | vts[pgc + 0xE9]);
  // The edits below land on the second and third cell records, so the chain must have exactly
  // three cells for the block to end on the last one.
  ASSERT_EQ(vts[pgc + 3], 3);
  // Cell records are 24 bytes, so this is the first byte of the second. The top two bits give the
  // place in the block (01 first, 11 last) and the next two, 01, make it an angle block.
  vts[cells + 24] = 0x50;      // angle block, first cell
  vts[cells + 2 * 24] = 0xD0;  // angle block, last cell
  wchar_t temp[MAX_PATH];
  GetTempPathW(MAX_PATH, temp);
  const std::wstring folder = std::wstring(temp) + L"dvdnav_angles";
  // The result is ignored because the folder may remain from an earlier run; CREATE_ALWAYS below
  // then replaces the files in it.
  CreateDirectoryW(folder.c_str(), nullptr);
  for (const auto& [name, bytes] : {std::make_pair(L"VIDEO_TS.IFO", &vmg), std::make_pair(L"VTS_01_0.IFO", &vts)}) {
    HANDLE f = CreateFileW((folder + L"\\" + name).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(f, INVALID_HANDLE_VALUE);
    DWORD written = 0;
    WriteFile(f, bytes->data(), DWORD(bytes->size()), &written, nullptr);
    CloseHandle(f);
  }
  Disc disc;
  std::string error;
  ASSERT_TRUE(disc.Open(folder, error)) << error;
  EXPECT_EQ(disc.Info().titles[0].angles, 2);
  const TitleSet* set = disc.LoadTitleSet(1, error);
  ASSERT_NE(set, nullptr) << error;
  // Refers to the cells inside the loaded set, so the comparisons below rely on disc keeping that
  // set in place during the PlanTitle calls.
  const std::vector<Cell>& authored = set->pgcs[0].cells;
  EXPECT_EQ(authored[1].block, CellBlock::kAngleFirst);
  EXPECT_EQ(authored[2].block, CellBlock::kAngleLast);
  const struct {
    int angle;
    std::vector<size_t> cells;
  } cases[] = {{1, {0, 1}}, {2, {0, 2}}, {3, {0, 2}}};  // past the title's angles: its last
  for (const auto& c : cases) {
    TitlePlan plan;
    // The folder holds no VOBs to measure, so a very large sector count is passed to keep the
    // end-of-VOB test from refusing the cells.
    ASSERT_TRUE(disc.PlanTitle(1, c.angle, 0xFFFFFFF, plan, error)) << error;
    ASSERT_EQ(plan.cells.size(), c.cells.size()) << c.angle;
    for (size_t i = 0; i < c.cells.size(); ++i)
      EXPECT_EQ(plan.cells[i].firstSector, authored[c.cells[i]].firstSector) << c.angle << " cell " << i;
    // Only the cells played count towards the duration; adding both cells of the block would make
    // the title too long.
    EXPECT_EQ(plan.duration, authored[0].playbackTime.ToReferenceTime() +
                                 authored[c.cells[1]].playbackTime.ToReferenceTime());
  }
}

TEST(IfoReader, TimeCodesReadAsBcdWithTheirFrameRate) {
  // The top two bits of the last byte select the rate and the rest is the frame in BCD. 0x40 |
  // 0x12 is frame 12 at 25 fps, 12 * 400000 units; 0xC0 | 0x15 is frame 15 at 30000/1001 fps,
  // 5005000 units. Minutes of 0x0A are refused for a digit that is not decimal, and 0x60 because
  // 60 is out of range.
  const struct {
    uint8_t bytes[4];
    bool ok;
    int64_t time;
  } cases[] = {
      {{0x01, 0x02, 0x03, 0x40 | 0x12}, true, (3600 + 120 + 3) * 10000000LL + 12 * 400000},
      {{0x00, 0x00, 0x01, 0xC0 | 0x15}, true, 10000000LL + 5005000},
      {{0x00, 0x0A, 0x00, 0x40}, false, 0},
      {{0x00, 0x60, 0x00, 0x40}, false, 0},
  };
  for (const auto& c : cases) {
    TimeCode t;
    ASSERT_EQ(DecodeTimeCode(c.bytes, t), c.ok);
    if (c.ok) {
      EXPECT_EQ(t.ToReferenceTime(), c.time);
    }
  }
  // 3723 s is 1 h 2 min 3 s, and the remaining 4800000 units at 400000 a frame make frame 12.
  const TimeCode back = TimeCode::FromReferenceTime(3723 * 10000000LL + 4800000, 25.0);
  EXPECT_EQ(back.hours, 1);
  EXPECT_EQ(back.minutes, 2);
  EXPECT_EQ(back.seconds, 3);
  EXPECT_EQ(back.frames, 12);
}

// Every cut of both files, and bytes changed at each table: a clear refusal or records within the file,
// never a read outside it.
TEST(IfoReader, DamagedFilesAreRefusedOrReadWithinTheirBounds) {
  const std::vector<uint8_t> vmg = Load(L"VIDEO_TS.IFO"), vts = Load(L"VTS_01_0.IFO");
  ASSERT_FALSE(vmg.empty());
  ASSERT_FALSE(vts.empty());
  std::string error;
  for (size_t length = 0; length < vmg.size(); ++length) {
    Volume v;
    // Copied into a vector of exactly this length, so the reader sees the cut as the end of the
    // file and the later bytes are not behind it.
    const std::vector<uint8_t> cut(vmg.begin(), vmg.begin() + length);
    if (!ReadVolume(cut, v, error)) {
      EXPECT_FALSE(error.empty());
    }
  }
  size_t refused = 0;
  for (size_t length = 0; length < vts.size(); ++length) {
    TitleSet t;
    const std::vector<uint8_t> cut(vts.begin(), vts.begin() + length);
    if (!ReadTitleSet(cut, t, error)) {
      ++refused;
      continue;
    }
    // Chapters number their chains from 1, so a value equal to the chain count is still valid.
    for (const auto& chapters : t.titles)
      for (const Chapter& c : chapters) ASSERT_LE(c.pgc, t.pgcs.size());
  }
  EXPECT_GE(refused, 0x400u);  // at least every cut inside the header

  // Mutations: each table pointer, count and offset the reader follows, set to values that point away.
  const struct {
    bool volume;
    size_t offset;
    uint32_t value;
    int bytes;
  } mutations[] = {
      {true, 0xC4, 0xFFFFFFFF, 4}, {true, 0xC4, 2, 4},   {true, 0x84, 0x7FFFFFF0, 4}, {true, 0x800, 0xFFFF, 2},
      {true, 0x800, 0, 2},         {true, 0x80E, 0, 1},  {false, 0xC8, 0xFFFFFF, 4},  {false, 0xCC, 0x10000, 4},
      {false, 0xE4, 0xFFFF, 4},    {false, 0x202, 9, 2}, {false, 0x254, 33, 2},       {false, 0x200, 0xFFFF, 2},
  };
  for (const auto& m : mutations) {
    std::vector<uint8_t> bytes = m.volume ? vmg : vts;
    // Writes the value big-endian over the given width: 0xFFFF over 4 bytes becomes 00 00 FF FF.
    for (int i = 0; i < m.bytes; ++i) bytes[m.offset + i] = uint8_t(m.value >> (8 * (m.bytes - 1 - i)));
    Volume v;
    TitleSet t;
    const bool ok = m.volume ? ReadVolume(bytes, v, error) : ReadTitleSet(bytes, t, error);
    if (!ok) {
      EXPECT_FALSE(error.empty()) << m.offset;
    }
  }
  // Bytes of the chapter and chain tables set to every value one at a time, a sample of positions.
  const size_t tablesFrom = 0x800, tablesTo = std::min<size_t>(vts.size(), 0x1400);
  // A step of 7 shares no factor with the 8-byte entries or 24-byte cell records, so successive
  // samples fall on different bytes within them.
  for (size_t at = tablesFrom; at < tablesTo; at += 7) {
    for (uint8_t value : {uint8_t(0x00), uint8_t(0x7F), uint8_t(0xFF)}) {
      std::vector<uint8_t> bytes = vts;
      bytes[at] = value;
      TitleSet t;
      if (!ReadTitleSet(bytes, t, error)) continue;
      for (const auto& chapters : t.titles)
        for (const Chapter& c : chapters) {
          // These must be ASSERTs in this order: pgcs is indexed with c.pgc - 1 just below, and a
          // 0 or a number past the end would read outside it.
          ASSERT_GE(c.pgc, 1);
          ASSERT_LE(c.pgc, t.pgcs.size());
          ASSERT_LE(c.program, t.pgcs[c.pgc - 1].programEntryCells.size());
        }
      // Entry cells also count from 1, so the largest allowed equals the number of cells.
      for (const ProgramChain& p : t.pgcs)
        for (uint8_t entry : p.programEntryCells) ASSERT_LE(entry, p.cells.size());
    }
  }
}

}  // namespace
