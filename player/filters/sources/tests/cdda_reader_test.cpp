// The CD audio track reader on a fake drive: track names, the table of contents, the made WAVE header,
// raw reads (and their failures) and CD-Text.
#include <filters/sources/cdda_reader.h>

#include <app/core/diagnostics.h>
#include <gtest/gtest.h>

#include <cstring>
#include <ntddcdrm.h>
#include <set>
#include <vector>

#include "source_graph.h"

namespace {

using Bytes = std::vector<BYTE>;

// Tracks 1-5 at sectors 0, 10, 20, 30, 40 (track 4 data), lead-out at 55. Sector n is filled with
// n + 1; reads of `failing` sectors fail.
struct FakeDrive : CdDeviceIo {
  // Points into the fixture: the stream owns the drive, so this string is how a test learns which
  // device path was asked for.
  std::wstring* opened;
  std::set<DWORD> failing;
  Bytes cdText;  // descriptors; empty: the drive reports none
  explicit FakeDrive(std::wstring* o) : opened(o) {}
  bool Open(const std::wstring& device) override {
    *opened = device;
    // The path is recorded before the answer, so a refused open still shows what was tried. Only
    // drive Q: refuses.
    return device != L"\\\\.\\Q:";
  }
  void Close() override {}
  static void Address(TRACK_DATA& t, DWORD lba) {
    // Table-of-contents addresses are minutes, seconds and frames at 75 frames a second, and count
    // the two-second lead-in of 150 frames. Sector 55 becomes 205, which is 0 min, 2 s, 55 frames.
    lba += 150;
    t.Address[1] = BYTE(lba / 4500), t.Address[2] = BYTE(lba / 75 % 60), t.Address[3] = BYTE(lba % 75);
  }
  bool Control(DWORD code, const void* in, DWORD, void* out, DWORD outSize, DWORD* returned) override {
    if (code == IOCTL_CDROM_READ_TOC) {
      CDROM_TOC toc = {};
      toc.FirstTrack = 1, toc.LastTrack = 5;
      // The sixth entry is the lead-out, numbered 0xAA. Without it the last track would have no
      // end: track 5 runs from 40 to 55, so 15 sectors.
      for (int i = 0; i < 6; ++i) {
        toc.TrackData[i].TrackNumber = BYTE(i == 5 ? 0xAA : i + 1);
        // Bit 4 marks a data track (track 4 here). Track 2 carries bit 1, pre-emphasis, which is
        // still audio, so a reader that refused every nonzero value would lose it.
        toc.TrackData[i].Control = i == 3 ? 4 : (i == 1 ? 1 : 0);
        Address(toc.TrackData[i], i == 5 ? 55 : i * 10);
      }
      memcpy(out, &toc, sizeof(toc));
      *returned = sizeof(toc);
      return true;
    }
    if (code == IOCTL_CDROM_RAW_READ) {
      const auto* info = static_cast<const RAW_READ_INFO*>(in);
      // Raw reads are addressed in units of 2048 bytes although each sector returns 2352. Sector
      // 12 is therefore asked for at offset 24576.
      const DWORD lba = DWORD(info->DiskOffset.QuadPart / 2048);
      if (failing.count(lba) || outSize < 2352) return false;
      // The value n + 1 keeps sector 0 from looking like an untouched zero buffer. The highest
      // sector, 54, gives 55, so every value fits a byte.
      memset(out, int(lba + 1), 2352);
      *returned = 2352;
      return true;
    }
    if (code == IOCTL_CDROM_READ_TOC_EX && !cdText.empty()) {
      Bytes reply(4 + cdText.size(), 0);
      // The big-endian length leaves out its own two bytes but counts the two reserved ones after
      // it. Six descriptors of 18 bytes give 108 + 2 = 110 in a reply of 112.
      const size_t length = cdText.size() + 2;
      reply[0] = BYTE(length >> 8), reply[1] = BYTE(length);
      memcpy(&reply[4], cdText.data(), cdText.size());
      // A short buffer gets only the front of the reply, while the length field still tells the
      // full size.
      const DWORD n = DWORD(std::min<size_t>(outSize, reply.size()));
      memcpy(out, reply.data(), n);
      *returned = n;
      return true;
    }
    return false;
  }
};

// One 18-byte CD-Text descriptor.
Bytes Descriptor(BYTE type, BYTE track, BYTE position, const char* text12) {
  Bytes d = {type, track, 0, position};
  // Copies by count, not up to a zero, because zeros inside the text separate the titles of
  // successive tracks. The literal must supply all 12 bytes.
  for (int i = 0; i < 12; ++i) d.push_back(BYTE(text12[i]));
  d.push_back(0), d.push_back(0);
  return d;
}

class CddaTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Each drive takes its own copy of failing and cdText when it is made, so a test has to fill
    // them before it calls Load.
    CdDeviceIo::SetFactory([this] {
      auto* d = new FakeDrive(&opened);
      d->failing = failing;
      d->cdText = cdText;
      return std::unique_ptr<CdDeviceIo>(d);
    });
  }
  // The factory holds this fixture's address and must not outlive it.
  void TearDown() override { CdDeviceIo::SetFactory(nullptr); }
  Bytes Read(LONGLONG at, DWORD n, HRESULT* hr = nullptr) { return ReadStreamAt(stream, at, n, hr); }
  std::wstring opened;
  std::set<DWORD> failing;
  Bytes cdText;
  // Declared last and so destroyed first, while the string that its drive points to still exists.
  CCDDAStream stream;
};

TEST_F(CddaTest, TrackNamesAsTheShellShowsThem) {
  const struct {
    const wchar_t* name;
    bool ok;
    const wchar_t* device;
    LONGLONG length;
  } cases[] = {
      {L"D:\\Track05.cda", true, L"\\\\.\\D:", 15 * 2352},  // the last track ends at the lead-out
      {L"d:\\track2.CDA", true, L"\\\\.\\d:", 10 * 2352},
      {L"E:\\Audio CD\\Track01.cda", true, L"\\\\.\\E:", 10 * 2352},
      {L"D:\\Track04.cda", false, nullptr, 0},  // a data track
      {L"D:\\Track06.cda", false, nullptr, 0},
      {L"D:\\Track.cda", false, nullptr, 0},
      {L"Track01.cda", false, nullptr, 0},
      {L"Q:\\Track01.cda", false, nullptr, 0},  // the drive does not open
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(&c - cases);
    diag::ScopedCapture cap;
    // Cleared for each case, so that the device path of an earlier case cannot satisfy the check
    // below.
    opened.clear();
    ASSERT_EQ(c.ok, stream.Load(c.name));
    if (!c.ok) {
      EXPECT_FALSE(cap.Taken().empty());
      continue;
    }
    EXPECT_EQ(c.device, opened);
    EXPECT_EQ(c.length + 44, stream.Size());
  }
}

TEST_F(CddaTest, TheMadeHeaderComesFirstAndTheSectorsAfterIt) {
  ASSERT_TRUE(stream.Load(L"D:\\Track02.cda"));
  EXPECT_EQ(10 * 2352 + 44, stream.Size());
  Bytes header = Read(0, 44);
  ASSERT_EQ(44u, header.size());
  EXPECT_EQ(0, memcmp(header.data(), "RIFF", 4));
  DWORD riff, rate, data;
  // Offsets in the 44-byte WAVE header: RIFF size at 4, sample rate at 24, data size at 40. For
  // ten sectors the data size is 23520 and the RIFF size 23556, the 36 extra being the header
  // bytes after the size field.
  memcpy(&riff, &header[4], 4), memcpy(&rate, &header[24], 4), memcpy(&data, &header[40], 4);
  EXPECT_EQ(10u * 2352 + 36, riff);
  EXPECT_EQ(44100u, rate);
  EXPECT_EQ(10u * 2352, data);
  Bytes more = Read(0, 100);
  ASSERT_EQ(100u, more.size());
  EXPECT_EQ(header, Bytes(more.begin(), more.begin() + 44));
  EXPECT_EQ(11, more[44]);  // sector 10, the track's first
  // The last byte of sector 10 and the first of sector 11, which shows that the 44 header bytes
  // are taken off before the sector is worked out.
  Bytes across = Read(44 + 2352 - 1, 2);
  EXPECT_EQ((Bytes{11, 12}), across);
  HRESULT hr = E_FAIL;
  // A read past the end is cut to the five bytes left and still reports S_OK.
  EXPECT_EQ(5u, Read(44 + 10 * 2352 - 5, 100, &hr).size());
  EXPECT_EQ(S_OK, hr);
  // The position just after the last byte is accepted; one byte further is not.
  EXPECT_EQ(S_OK, stream.SetPointer(10 * 2352 + 44));
  EXPECT_EQ(S_FALSE, stream.SetPointer(10 * 2352 + 45));
}

// A sector the drive cannot read fails the read; no stale bytes go out as audio.
TEST_F(CddaTest, AFailedRawReadFailsTheRead) {
  failing = {12};
  ASSERT_TRUE(stream.Load(L"D:\\Track02.cda"));
  diag::ScopedCapture cap;
  HRESULT hr = S_OK;
  // Asks for sectors 10 to 13. The first two arrive, sector 12 fails, and the count stays at the
  // 4704 bytes already delivered.
  Bytes got = Read(44, 4 * 2352, &hr);
  EXPECT_EQ(E_FAIL, hr);
  EXPECT_EQ(2u * 2352, got.size());
  EXPECT_TRUE(cap.Has(L"cdda", L"sector 12"));
}

TEST_F(CddaTest, CdTextNamesTheTrackAndTheDisc) {
  // Order matters, since text runs on from one descriptor to the next. Type 0x80 is titles and
  // 0x81 performers, track 0 stands for the disc, and the 0x8F entry must leave no trace in the
  // names.
  for (const Bytes& d : {Descriptor(0x80, 0, 0, "The Disc\0\0\0\0"), Descriptor(0x80, 1, 0, "A Very Long "),
                         Descriptor(0x80, 1, 12, "Name\0Second\0\0"), Descriptor(0x80, 2, 5, "Song\0\0\0\0\0\0\0\0"),
                         Descriptor(0x81, 0, 0, "Band\0\0\0\0\0\0\0\0"), Descriptor(0x8F, 9, 0, "skipped\0\0\0\0\0")})
    cdText.insert(cdText.end(), d.begin(), d.end());
  CCDDAStream one, two;
  ASSERT_TRUE(one.Load(L"D:\\Track01.cda"));
  EXPECT_EQ(L"A Very Long Name", one.m_trackTitle);
  EXPECT_EQ(L"The Disc", one.m_discTitle);
  EXPECT_EQ(L"Band", one.m_discArtist);
  ASSERT_TRUE(two.Load(L"D:\\Track02.cda"));
  EXPECT_EQ(L"SecondSong", two.m_trackTitle);  // the tail after a zero begins the next track's text

  HRESULT hr = S_OK;
  CCDDAReader* reader = new CCDDAReader(nullptr, &hr);
  // DirectShow objects start with a count of zero. Without this reference, releasing the file
  // interface below would destroy the reader.
  reader->AddRef();
  IFileSourceFilter* file = nullptr;
  reader->QueryInterface(IID_IFileSourceFilter, reinterpret_cast<void**>(&file));
  ASSERT_EQ(S_OK, file->Load(L"D:\\Track03.cda", nullptr));
  file->Release();
  IAMMediaContent* content = nullptr;
  ASSERT_EQ(S_OK, reader->QueryInterface(IID_IAMMediaContent, reinterpret_cast<void**>(&content)));
  BSTR title = nullptr, author = nullptr;
  EXPECT_EQ(S_OK, content->get_Title(&title));
  // Track 3 has no descriptor in cdText, so both its title and its author fall back to the disc's.
  EXPECT_STREQ(L"The Disc", title);  // no title of its own: the disc's
  EXPECT_EQ(S_OK, content->get_AuthorName(&author));
  EXPECT_STREQ(L"Band", author);
  EXPECT_EQ(E_POINTER, content->get_Title(nullptr));
  SysFreeString(title), SysFreeString(author);
  content->Release();
  EXPECT_EQ(MEDIASUBTYPE_WAVE, reader->LoadType()->subtype);
  reader->Release();
}

}  // namespace
