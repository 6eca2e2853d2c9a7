// Audio-CD information without a drive: a table of contents from a fake drive, entries from the cache,
// cdplayer.ini and a scripted CD-database server on loopback.
#include <winsock2.h>

#include <afx.h>

#include <gtest/gtest.h>

#include <playlist/cd_info.h>

#include "loopback_http_server.h"

namespace {

// A disc of three audio tracks (frames 150, 15000, 30000) and a data track, lead-out at 45000 or more.
class FakeDrive : public ICdDrive {
 public:
  // With dataTrack set, a fourth track starts at frame 40000 and the lead-out stays at 45000.
  explicit FakeDrive(bool dataTrack = false) : m_data(dataTrack) {}
  int Read(wchar_t, CdTableOfContents& toc) override {
    toc.tracks = m_data ? 4 : 3;
    toc.audioTracks = 3;
    toc.start = m_data ? std::vector<DWORD>{150, 15000, 30000, 40000, 45000} : std::vector<DWORD>{150, 15000, 30000, 45000};
    // start holds one value more than there are tracks, the lead-out, so the last track has an end
    // too. The plain disc gets the lengths 14850, 15000 and 15000.
    for (int t = 0; t < toc.tracks; ++t) toc.length.push_back(toc.start[size_t(t) + 1] - toc.start[size_t(t)]);
    toc.identity = L"12345";
    // 12345 is 3039 in hexadecimal, which is the section name the cdplayer.ini test writes.
    toc.identityNumber = 12345;
    return 0;
  }
  void Close() override {}
  DWORD ReadScsiToc(wchar_t, int format, uint8_t* buffer, DWORD length) override {
    // A reply that does not fit the buffer counts as no reply, so the caller never gets a cut one.
    if (format != 5 || cdText.empty() || cdText.size() > length) return 0;
    memcpy(buffer, cdText.data(), cdText.size());
    return DWORD(cdText.size());
  }
  // Empty unless a test fills it, so by default the disc has no CD-Text.
  std::vector<uint8_t> cdText;

 private:
  bool m_data;
};

void Write(const CString& path, const std::string& text) {
  HANDLE f = CreateFileW(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  DWORD written = 0;
  WriteFile(f, text.data(), DWORD(text.size()), &written, nullptr);
  CloseHandle(f);
}

// Works from the inside out, since RemoveDirectoryW takes only an empty folder. A folder that does
// not exist skips the loop and the last call fails without effect, which lets SetUp call this
// before anything is there.
void RemoveTree(const CString& folder) {
  WIN32_FIND_DATAW found;
  HANDLE h = FindFirstFileW(folder + L"\\*", &found);
  if (h != INVALID_HANDLE_VALUE) {
    do {
      const CString name = found.cFileName;
      if (name == L"." || name == L"..") continue;
      if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
        RemoveTree(folder + L"\\" + name);
      else
        DeleteFileW(folder + L"\\" + name);
    } while (FindNextFileW(h, &found));
    // The search handle has to be closed before the folder is removed, as an open one keeps the
    // folder in use.
    FindClose(h);
  }
  RemoveDirectoryW(folder);
}

// At 75 frames a second the tracks start at 2, 200 and 400 seconds, whose digits add up to 2, 2
// and 4. The lead-out is at 600 seconds, and 598 is 0256 in hexadecimal, which gives 08, 0256 and
// 03.
const char kDiscId[] = "08025603";  // ((2+2+4) % 255) << 24 | (600 - 2) << 8 | 3

class CdInfo : public ::testing::Test {
 protected:
  void SetUp() override {
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    // The tests of this fixture run side by side, each in its own process.
    m_root.Format(L"%sorvalon_cddb_test %lu", temp, GetCurrentProcessId());
    RemoveTree(m_root);
    CreateDirectoryW(m_root, nullptr);
    CreateDirectoryW(m_root + L"\\cddb", nullptr);
  }
  void TearDown() override { RemoveTree(m_root); }
  // A reader whose sources are this test's folder, with no server unless one is given.
  std::unique_ptr<CCDInfo> Reader(bool dataTrack = false, FakeDrive** drive = nullptr) {
    auto fake = std::make_unique<FakeDrive>(dataTrack);
    // The reader owns the drive; the pointer given out is valid only as long as the reader lives.
    if (drive) *drive = fake.get();
    auto info = std::make_unique<CCDInfo>(std::move(fake));
    info->m_cacheFolder = m_root + L"\\cddb";
    CreateDirectoryW(info->m_cacheFolder, nullptr);
    info->m_cdPlayerIniPath = m_root + L"\\cdplayer.ini";
    info->m_freeDb.m_host = L"127.0.0.1";
    // Nothing is expected to listen on port 1, so a lookup that gets as far as the server fails
    // locally instead of leaving the machine.
    info->m_freeDb.m_port = 1;
    info->m_freeDb.m_timeout = 2;
    return info;
  }
  CString m_root;
};

}  // namespace

TEST(CdInfoId, TheFreedbIdentifierOfATableOfContents) {
  EXPECT_EQ(CCDInfo::ComputeDiscId({150, 15000, 30000}, 45000, 3), CString(kDiscId));
}

// The drive letter is passed in lower case and must come back in upper case. Titles are indexed by
// track number, so the data track after three audio tracks is number 4.
TEST_F(CdInfo, ADataTrackIsNamedAndTheAudioTracksCount) {
  auto info = Reader(true);
  EXPECT_EQ(info->ReadDisc(L'e'), 0);
  EXPECT_EQ(info->m_audioTracks, 3);
  EXPECT_EQ(info->m_trackTitles[4], L"data");
  EXPECT_EQ(info->m_letter, L'E');
}

TEST_F(CdInfo, ACacheRangeFileAnswersWithoutTheServer) {
  CreateDirectoryW(m_root + L"\\cddb\\rock", nullptr);
  // The file name gives a range for the first two digits of the identifier, and 08 lies between 00
  // and 3f. The file holds two entries; the first has another identifier, so its "Other / Disc"
  // must not be taken.
  Write(m_root + L"\\cddb\\rock\\00to3f",
        std::string("#FILENAME=1111aaaa\r\nDTITLE=Other / Disc\r\n#FILENAME=") + kDiscId +
            "\r\n# xmcd\r\nDTITLE=가수 / 앨범\r\nTTITLE0=첫 \r\nTTITLE0=곡\r\nTTITLE1=Two\r\nDYEAR=1999\r\n");
  auto info = Reader();
  ASSERT_EQ(info->ReadDisc(L'E'), 0);
  EXPECT_EQ(info->m_artist, L"가수");
  EXPECT_EQ(info->m_title, L"앨범");
  // TTITLE0 belongs to track 1, as the entry counts from 0 and m_trackTitles from 1. The space at
  // the end of the first piece has to survive the joining.
  EXPECT_EQ(info->m_trackTitles[1], L"첫 곡") << "a value over two lines is one title";
  EXPECT_EQ(info->m_trackTitles[2], L"Two");
  EXPECT_EQ(info->m_year, L"1999");
  // The entry itself names no category; it comes from the folder the file lies in.
  EXPECT_EQ(info->m_category, L"rock");
}

TEST_F(CdInfo, CdPlayerIniByTheMediaIdentity) {
  // The section is the media identity as eight hexadecimal digits, and its keys count tracks from
  // 0. The second section also has a key 0, which must not replace "Intro".
  Write(m_root + L"\\cdplayer.ini", "[00003039]\r\nartist=Band\r\ntitle=Record\r\n0=Intro\r\n1=Song\r\n[other]\r\n0=x\r\n");
  auto info = Reader();
  ASSERT_EQ(info->ReadDisc(L'E'), 0);
  EXPECT_EQ(info->m_artist, L"Band");
  EXPECT_EQ(info->m_trackTitles[1], L"Intro");
  EXPECT_EQ(info->m_trackTitles[2], L"Song");
  // The section has no key 2, so the third track keeps an empty title.
  EXPECT_EQ(info->m_trackTitles[3], L"");
}

TEST_F(CdInfo, TheServersSecondMatchIsReadAndKeptInTheCache) {
  LoopbackHttpServer server([](const std::string& request) {
    const std::string head = "HTTP/1.0 200 OK\r\nContent-Type: text/plain\r\n\r\n";
    // The query carries the identifier, the number of tracks, each start frame and the disc's
    // length in seconds, 45000 / 75 = 600.
    if (request.find("cmd=cddb+query+08025603+3+150+15000+30000+600&") != std::string::npos)
      return head + "211 Found inexact matches\r\nrock 08025603 A / B\r\nmisc 08025603 Solo\r\n../../x 08025603 Evil\r\n.\r\n";
    if (request.find("cmd=cddb+read+misc+08025603&") != std::string::npos)
      return head + "210 misc 08025603\r\n# xmcd\r\nDTITLE=Solo\r\nTTITLE0=One\r\n.\r\n";
    // Reading the "rock" match ends up here, so the reader has to go on to the "misc" match to
    // find an entry.
    return head + "500 Unknown\r\n";
  });
  auto info = Reader();
  info->m_freeDb.m_port = server.Port();
  ASSERT_EQ(info->ReadDisc(L'E'), 0);
  EXPECT_EQ(info->m_artist, L"Solo");
  EXPECT_EQ(info->m_title, L"Solo");
  EXPECT_EQ(info->m_trackTitles[1], L"One");
  EXPECT_EQ(info->m_category, L"misc");
  ASSERT_GE(server.Requests().size(), 2u);
  EXPECT_NE(server.Requests()[0].find("&proto=6 HTTP/1.0\r\n"), std::string::npos);
  EXPECT_NE(server.Requests()[0].find("+OrvalonPlayer+"), std::string::npos);
  // Kept: a second reader finds it in the cache with no server at all.
  auto again = Reader();
  // This reader still has port 1, so the title can only come from what the first one stored.
  ASSERT_EQ(again->ReadDisc(L'E'), 0);
  EXPECT_EQ(again->m_trackTitles[1], L"One");
  // A missing file fails this check too, because INVALID_FILE_ATTRIBUTES has every bit set, the
  // directory bit included.
  EXPECT_EQ(GetFileAttributesW(m_root + L"\\cddb\\misc\\08to08") & FILE_ATTRIBUTE_DIRECTORY, 0u);
  EXPECT_EQ(GetFileAttributesW(m_root + L"\\x"), INVALID_FILE_ATTRIBUTES);
}

// The cache folder is empty, there is no cdplayer.ini and no server answers, so the disc's own
// text is the only source left.
TEST_F(CdInfo, NothingFoundLeavesCdTextToTheDisc) {
  FakeDrive* drive = nullptr;
  auto info = Reader(false, &drive);
  // Title packs of block 0: the disc's title, then tracks 1 and 2, strings running over the packs.
  std::vector<uint8_t> reply(4, 0);
  // Twelve characters go into each pack: "Album" and "First" with their terminators fill the first
  // exactly, and "Second" with padding fills the other.
  const char text[] = "Album\0First\0Second\0\0\0\0\0\0";
  for (int pack = 0; pack < 2; ++pack) {
    // A pack is 18 bytes: four of header, twelve of text and two of checksum, left at zero here.
    // Type 0x80 marks titles and 0x81 performers. Both title packs say track 0, so the expected
    // track numbers follow from counting the terminated strings.
    uint8_t p[18] = {0x80, 0, uint8_t(pack), 0};
    memcpy(p + 4, text + 12 * pack, 12);
    reply.insert(reply.end(), p, p + 18);
  }
  uint8_t performer[18] = {0x81, 0, 2, 0, 'B', 'a', 'n', 'd'};
  reply.insert(reply.end(), performer, performer + 18);
  // Has to be set before ReadDisc, which is when the drive is asked.
  drive->cdText = reply;
  ASSERT_EQ(info->ReadDisc(L'E'), 0);
  EXPECT_EQ(info->m_title, L"Album");
  EXPECT_EQ(info->m_artist, L"Band");
  EXPECT_EQ(info->m_trackTitles[1], L"First");
  EXPECT_EQ(info->m_trackTitles[2], L"Second");
}

TEST_F(CdInfo, AnEntryWithoutASlashNamesBothArtistAndTitle) {
  auto info = Reader();
  ASSERT_TRUE(info->ParseEntry("DTITLE=Only Album\r\n", CP_UTF8, L"misc"));
  EXPECT_EQ(info->m_artist, L"Only Album");
  EXPECT_EQ(info->m_title, L"Only Album");
  // A category becomes a folder name in the cache, so one that could climb out of it has to be
  // refused.
  EXPECT_FALSE(IsPlainCategory(L"..\\..\\x"));
  EXPECT_TRUE(IsPlainCategory(L"classical"));
}

// A 202 reply is a single line without the closing dot of a longer one, and the command must not
// wait for that dot. The text handed back starts after the code.
TEST(FreeDb, AStatusWithoutMoreLinesReturnsAtOnce) {
  LoopbackHttpServer server([](const std::string&) { return std::string("HTTP/1.0 200 OK\r\n\r\n202 No match found\r\n"); });
  CFreeDB db;
  db.m_host = L"127.0.0.1";
  db.m_port = server.Port();
  std::vector<char> reply;
  const char* text = nullptr;
  EXPECT_EQ(db.SendCommand("cddb+query+00000000+1+150+2", reply, &text), 202);
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(std::string(text).substr(0, 14), "No match found");
  // The "&" would end the command and begin another parameter of the request. It gives -2, the
  // same result as the failed connection below.
  EXPECT_EQ(db.SendCommand("cddb+read+misc+x&evil=1", reply, &text), -2) << "a command that changes the request";
  db.m_port = 1;
  EXPECT_EQ(db.SendCommand("cddb+query+00000000+1+150+2", reply, &text), -2);
}
