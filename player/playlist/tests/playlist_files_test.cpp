// Playlist files read and written, folder scans and subtitle lookups, on files written here.
#include <afx.h>

#include <gtest/gtest.h>

#include <playlist/playlist_files.h>

#include <string>
#include <vector>

namespace {

class PlaylistFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    // The tests of this fixture run side by side, each in its own process.
    m_folder.Format(L"%sorvalon playlist files 목록 %lu", temp, GetCurrentProcessId());
    // Clears what an earlier run with the same process id may have left behind.
    Remove(m_folder);
    CreateDirectoryW(m_folder, nullptr);
  }
  void TearDown() override { Remove(m_folder); }
  // Writes the bytes as they are, so a test decides on encoding, mark and line ends. A file of the
  // same name is replaced, and the full path is returned so that the call can stand directly in a
  // reader's arguments.
  CString Write(const wchar_t* name, const std::string& bytes) {
    const CString path = m_folder + L"\\" + name;
    HANDLE f = CreateFileW(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    DWORD written = 0;
    WriteFile(f, bytes.data(), DWORD(bytes.size()), &written, nullptr);
    CloseHandle(f);
    return path;
  }
  // Returns the raw bytes, which lets the tests check the UTF-8 mark and the exact end of a file.
  std::string Read(const CString& path) {
    HANDLE f = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    std::string data(GetFileSize(f, nullptr), '\0');
    DWORD read = 0;
    if (!data.empty()) ReadFile(f, &data[0], DWORD(data.size()), &read, nullptr);
    CloseHandle(f);
    return data;
  }
  static void Remove(const CString& folder) {
    WIN32_FIND_DATAW found;
    HANDLE h = FindFirstFileW(folder + L"\\*", &found);
    if (h != INVALID_HANDLE_VALUE) {
      do {
        const CString name = found.cFileName;
        if (name == L"." || name == L"..") continue;
        // A read-only file could not be deleted, so the attributes are reset first.
        SetFileAttributesW(folder + L"\\" + name, FILE_ATTRIBUTE_NORMAL);
        if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
          Remove(folder + L"\\" + name);
        else
          DeleteFileW(folder + L"\\" + name);
      } while (FindNextFileW(h, &found));
      // An open search handle would keep the folder from being removed below.
      FindClose(h);
    }
    RemoveDirectoryW(folder);
  }
  CString m_folder;
};

struct Entry {
  CString file, label;
  LONGLONG duration;
  int files;
};

// Copies the fields out so that tests can index them. Only the first file is kept by name; files
// tells how many the item holds.
std::vector<Entry> Entries(CPlaylist& list) {
  std::vector<Entry> out;
  for (POSITION p = list.GetHeadPosition(); p;) {
    const CPlaylistItem& item = list.GetNext(p);
    out.push_back({item.m_fns.IsEmpty() ? CString() : item.m_fns.GetHead(), item.m_label, item.m_duration,
                   int(item.m_fns.GetCount())});
  }
  return out;
}

}  // namespace

TEST_F(PlaylistFiles, M3uNeedsItsHeaderAndResolvesRelativePaths) {
  CPlaylist none;
  // Without the #EXTM3U line even a plain path is not taken.
  ReadM3UPlaylist(Write(L"none.m3u", "song.mp3\r\n"), none);
  EXPECT_EQ(none.GetCount(), 0);
  CPlaylist list;
  // Each #EXTINF line applies to the next path only, so the last path, which has none, ends up
  // with duration 0. Only the relative name gets the list's folder in front; the address and the
  // absolute path stay as they are.
  ReadM3UPlaylist(Write(L"list.m3u", "#EXTM3U\r\n#EXTINF:123,Artist - Title\r\nsong.mp3\r\n"
                                     "#EXTINF:5,A: B\r\nhttp://radio.example/live\r\nD:\\abs.avi\r\n"),
                  list);
  const std::vector<Entry> e = Entries(list);
  ASSERT_EQ(e.size(), 3u);
  EXPECT_EQ(e[0].file, m_folder + L"\\song.mp3");
  EXPECT_EQ(e[0].label, L"Artist - Title");
  EXPECT_EQ(e[0].duration, 123);
  EXPECT_EQ(e[1].label, L"A") << "the title stops at a further colon";
  EXPECT_EQ(e[1].file, L"http://radio.example/live");
  EXPECT_EQ(e[2].file, L"D:\\abs.avi");
  EXPECT_EQ(e[2].duration, 0);
}

// An ".m3u8" list is UTF-8 without a mark too; an ".m3u" without one stays in the ANSI code page.
TEST_F(PlaylistFiles, M3u8ListsAreUtf8) {
  const std::string utf8 = "#EXTM3U\r\n#EXTINF:7,\xEB\x85\xB8\xEB\x9E\x98\r\n\xED\x95\x9C\xEA\xB8\x80 \xE0\xB8\x81.mp3\r\n";
  // The same label and Korean file name in code page 949, without the Thai letter, which that code
  // page does not have. This case passes only where 949 is the ANSI code page.
  const std::string cp949 = "#EXTM3U\r\n#EXTINF:7,\xB3\xEB\xB7\xA1\r\n\xC7\xD1\xB1\xDB.mp3\r\n";
  const struct {
    const wchar_t* name;
    std::string bytes;
    const wchar_t* file;
    // The same UTF-8 bytes are read with and without the mark, so for .m3u8 the extension alone
    // must decide.
    const wchar_t* label;
  } cases[] = {{L"list.m3u8", utf8, L"한글 ก.mp3", L"노래"},
               {L"marked.m3u8", "\xEF\xBB\xBF" + utf8, L"한글 ก.mp3", L"노래"},
               {L"list.m3u", cp949, L"한글.mp3", L"노래"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(CStringA(c.name).GetString());
    CPlaylist list;
    ReadM3UPlaylist(Write(c.name, c.bytes), list);
    const std::vector<Entry> e = Entries(list);
    ASSERT_EQ(e.size(), 1u);
    EXPECT_EQ(e[0].file, m_folder + L"\\" + c.file);
    EXPECT_EQ(e[0].label, c.label);
    EXPECT_EQ(e[0].duration, 7);
  }
}

TEST_F(PlaylistFiles, PlsEntriesEndAtTheCountOrTheFile) {
  CPlaylist list;
  // There is no count here, so the list ends where no further File entry follows. The second file
  // has neither title nor length and still counts.
  ReadPLSPlaylist(Write(L"a.pls", "[playlist]\r\nFile1=a.mp3\r\nTitle1=첫째\r\nLength1=60\r\nFile2=b.mp3\r\n"), list);
  std::vector<Entry> e = Entries(list);
  ASSERT_EQ(e.size(), 2u);
  EXPECT_EQ(e[0].duration, 60);
  EXPECT_EQ(e[1].file, m_folder + L"\\b.mp3");
  CPlaylist early;
  // The count line ends the reading wherever it stands, so a File line after it is never reached,
  // although the count says 1.
  ReadPLSPlaylist(Write(L"b.pls", "[playlist]\r\nNumberOfEntries=1\r\nFile1=a.mp3\r\n"), early);
  EXPECT_EQ(early.GetCount(), 0);
}

TEST_F(PlaylistFiles, AsxEntriesWithRefsTitlesAndDurations) {
  // Tags and attributes come in mixed case and both kinds of quotes, and must be read alike. The
  // spaces around the title are to be trimmed.
  const CString path = Write(L"a.asx",  // UTF-8 with its mark: without one a list is read in the ANSI code page
                             "\xEF\xBB\xBF<ASX version = \"3.0\">\r\n<Entry><Title> 하나 </Title><Ref href=\"C:\\a.avi\"/>"
                             "<Ref HREF='C:\\a2.avi'/><Duration value=\"00:03:25\"/></Entry>\r\n"
                             "<entry><ref href=\"http://s.example/b.asf\"/></entry></asx>");
  EXPECT_TRUE(IsASXFile(path));
  EXPECT_FALSE(IsASXFile(Write(L"not.asx", "RIFF....AVI")));
  CPlaylist list;
  ReadASXPlaylist(path, list);
  const std::vector<Entry> e = Entries(list);
  ASSERT_EQ(e.size(), 2u);
  EXPECT_EQ(e[0].label, L"하나");
  // Two refs in one entry are two files of one item, not two items.
  EXPECT_EQ(e[0].files, 2);
  // 00:03:25 is 3 * 60 + 25 seconds.
  EXPECT_EQ(e[0].duration, 205);
  EXPECT_EQ(e[1].duration, 0) << "an entry without a duration has none";
  EXPECT_EQ(e[1].label, L"");
  POSITION second = list.GetHeadPosition();
  // GetNext returns the first item and moves the position on, so GetAt below reads the second.
  const int firstId = list.GetNext(second).m_id;
  EXPECT_NE(firstId, list.GetAt(second).m_id) << "every entry has its own id";
}

TEST_F(PlaylistFiles, WrittenListsReadBackTheSame) {
  CPlaylist list;
  CPlaylistItem a, b, empty;
  a.m_fns.AddTail(L"C:\\영화\\하나.avi");
  a.m_label = L"하나";
  // Longer than an hour, so a format that splits the time into parts has to carry the hours
  // through as well.
  a.m_duration = 3725;
  b.m_fns.AddTail(L"http://radio.example/live");
  list.AddTail(a);
  list.AddTail(b);
  // An item without files. The PLS count includes it, while a reader may drop it, which is why the
  // lists read back need only two entries or more.
  list.AddTail(empty);
  const CString asx = m_folder + L"\\OrvaPlaylist.asx", m3u = m_folder + L"\\list.m3u", pls = m_folder + L"\\list.pls";
  ASSERT_TRUE(WriteASXPlaylist(asx, list));
  ASSERT_TRUE(WriteM3UPlaylist(m3u, list));
  ASSERT_TRUE(WritePLSPlaylist(pls, list));
  // The count has to come after the entries, since ReadPLSPlaylist stops at it.
  EXPECT_EQ(Read(pls).substr(Read(pls).find("NumberOfEntries")), "NumberOfEntries=3\r\nVersion=2\r\n");
  // "</asx>" has six characters, so nothing may follow it, not even a line break.
  EXPECT_EQ(Read(asx).rfind("</asx>"), Read(asx).size() - 6);
  for (auto reader : {ReadASXPlaylist, ReadM3UPlaylist, ReadPLSPlaylist}) {
    CPlaylist back;
    // The function pointer tells which of the three files belongs to the reader.
    reader(reader == ReadASXPlaylist ? asx : reader == ReadM3UPlaylist ? m3u : pls, back);
    const std::vector<Entry> e = Entries(back);
    ASSERT_GE(e.size(), 2u);
    EXPECT_EQ(e[0].file, L"C:\\영화\\하나.avi");
    EXPECT_EQ(e[0].label, L"하나");
    EXPECT_EQ(e[0].duration, 3725);
    EXPECT_EQ(e[1].file, L"http://radio.example/live");
  }
  // A list replacing a UTF-8 file with its mark is written in UTF-8 with the mark again.
  Write(L"utf8.pls", "\xEF\xBB\xBF[playlist]\r\n");
  ASSERT_TRUE(WritePLSPlaylist(m_folder + L"\\utf8.pls", list));
  EXPECT_EQ(Read(m_folder + L"\\utf8.pls").substr(0, 3), "\xEF\xBB\xBF");
  // This list was a new file and its Korean names fit the code page, so it carries no mark.
  EXPECT_NE(Read(pls).substr(0, 3), "\xEF\xBB\xBF");
  // Writers do not create folders; a path that cannot be opened is reported as false.
  EXPECT_FALSE(WriteASXPlaylist(m_folder + L"\\no such folder\\x.asx", list));
}

// Names beyond the ANSI code page (949 here: Thai and Hungarian letters) would be lost to "?": such a list is
// written in UTF-8 with its mark, a new file as one that replaces an ANSI list, and reads back whole.
TEST_F(PlaylistFiles, NamesBeyondTheAnsiCodePageSurviveWritingAndReading) {
  CPlaylist list;
  CPlaylistItem item;
  item.m_fns.AddTail(L"C:\\เพลง\\Gődör 노래.mp3");
  item.m_label = L"เพลง ő";
  list.AddTail(item);
  const struct {
    const wchar_t* name;
    bool (*write)(const CString&, CPlaylist&);
    void (*read)(const CString&, CPlaylist&);
  } formats[] = {{L"wide.asx", WriteASXPlaylist, ReadASXPlaylist},
                 {L"wide.m3u", WriteM3UPlaylist, ReadM3UPlaylist},
                 {L"wide.pls", WritePLSPlaylist, ReadPLSPlaylist}};
  for (const auto& f : formats) {
    for (const bool replacesAnsi : {false, true}) {
      SCOPED_TRACE(CStringA(f.name) + (replacesAnsi ? " over an ANSI list" : " new"));
      const CString path = m_folder + L"\\" + f.name;
      // A marked file left at this path would itself call for UTF-8 and hide whether the names
      // alone do.
      DeleteFileW(path);
      // The short ANSI file has no mark, so without the foreign letters its replacement would stay
      // ANSI too.
      if (replacesAnsi) Write(f.name, "#EXTM3U\r\n");
      ASSERT_TRUE(f.write(path, list));
      // The mark is needed for reading back, as an .m3u without one is taken as ANSI text.
      EXPECT_EQ(Read(path).substr(0, 3), "\xEF\xBB\xBF");
      CPlaylist back;
      f.read(path, back);
      const std::vector<Entry> e = Entries(back);
      ASSERT_EQ(e.size(), 1u);
      // Comparing with the item itself catches any letter that was replaced by "?".
      EXPECT_EQ(e[0].file, item.m_fns.GetHead());
      EXPECT_EQ(e[0].label, item.m_label);
    }
  }
}

TEST_F(PlaylistFiles, OwnListsFoldersPatternsAndSubtitles) {
  CPlaylist own;
  // The first line identifies the format. Only lines starting with "mediapath=" give entries, so
  // "other line" is passed over, and a relative path is resolved against the list's folder.
  ReadOrvaplsPlaylist(Write(L"mine.orvapls", "ORVALONPLAYERPLAYLIST\r\nmediapath=clip.avi\r\nother line\r\n"
                                             "mediapath=D:\\x.mkv\r\n"),
                      own);
  std::vector<Entry> e = Entries(own);
  ASSERT_EQ(e.size(), 2u);
  EXPECT_EQ(e[0].file, m_folder + L"\\clip.avi");

  CreateDirectoryW(m_folder + L"\\sub", nullptr);
  CreateDirectoryW(m_folder + L"\\hidden", nullptr);
  SetFileAttributesW(m_folder + L"\\hidden", FILE_ATTRIBUTE_HIDDEN);
  // The extension is in upper case here and in lower case in the pattern, so the scan has to
  // ignore case.
  Write(L"sub\\b.MKV", "x");
  Write(L"hidden\\c.avi", "x");
  Write(L"movie.avi", "x");
  Write(L"movie.smi", "<SAMI>");
  CStringList found;
  // Finds movie.avi and sub\b.MKV. The third argument lets hidden folders in, which adds
  // hidden\c.avi to the second scan.
  ScanFolder(m_folder, true, false, L".avi;.mkv;", found);
  EXPECT_EQ(found.GetCount(), 2);
  CStringList all;
  ScanFolder(m_folder, true, true, L".avi;.mkv;", all);
  EXPECT_EQ(all.GetCount(), 3);
  CStringList matched;
  // The pattern matches movie.avi and movie.smi, whatever their kind.
  EXPECT_EQ(FindMatchingFiles(m_folder + L"\\movie.*", matched), 2);

  CStringList folders, subtitles;
  // Folders are given relative to the video's own, so "." means beside it.
  folders.AddTail(L".");
  folders.AddTail(L"sub");
  // movie.avi shares the name but is no subtitle, so only movie.smi counts.
  EXPECT_EQ(FindSubtitleFiles(m_folder + L"\\movie.avi", folders, subtitles), 1);
  EXPECT_EQ(subtitles.GetHead(), m_folder + L"\\movie.smi");
  CStringList none;
  // The video lies in sub, and neither there nor in a folder below it is there a subtitle with its
  // name.
  EXPECT_EQ(FindSubtitleFiles(m_folder + L"\\sub\\b.MKV", folders, none), 0);

  CStringList paths, labels;
  // Has to be asked before VIDEO_TS is created, since the same folder then counts as a DVD.
  EXPECT_EQ(ScanDisc(m_folder, paths, labels), kDiscNone);
  CreateDirectoryW(m_folder + L"\\VIDEO_TS", nullptr);
  Write(L"VIDEO_TS\\VIDEO_TS.IFO", "DVDVIDEO");
  EXPECT_EQ(ScanDisc(m_folder, paths, labels), kDiscDvdVideo);
  // Supplies the titles in place of a real disc. The empty second title stands for a track that
  // has no name.
  auto threeTracks = [](wchar_t, CStringList& titles) {
    titles.AddTail(L"첫 곡");
    titles.AddTail(L"");
    titles.AddTail(L"셋");
    return true;
  };
  CStringList cdPaths, cdLabels;
  EXPECT_EQ(ScanDisc(L"E:\\", cdPaths, cdLabels, threeTracks), kDiscAudioCd);
  // Track files are numbered from 1 with two digits, so the first title goes with track01.
  EXPECT_EQ(cdPaths.GetHead(), L"E:\\track01.cda");
  EXPECT_EQ(cdLabels.GetHead(), L"첫 곡");
}

// Each case names the files that must come out, in order, so both a lost entry and an invented one
// fail. Absolute paths are used where resolving a name plays no part.
TEST_F(PlaylistFiles, MalformedListsGiveWhatTheyHoldAndNoMore) {
  struct Case {
    const wchar_t* name;
    std::string bytes;
    std::vector<CString> files;
  };
  const CString folder = m_folder + L"\\";
  const Case cases[] = {
      // Cut in the middle of its last line: the piece is an entry like any line.
      {L"cut.m3u", "#EXTM3U\r\n#EXTINF:10,One\r\nC:\\a.mp3\r\nC:\\b.m", {L"C:\\a.mp3", L"C:\\b.m"}},
      // Information with nothing after it gives no item.
      {L"dangling.m3u", "#EXTM3U\r\nC:\\a.mp3\r\n#EXTINF:10,Gone\r\n", {L"C:\\a.mp3"}},
      // Bytes that are no text of the code page are read, not trusted: the list still has its entry.
      {L"bytes.m3u", "#EXTM3U\r\nC:\\\xFF\xFE\x80.mp3\r\n", {}},
      // A count far above the entries allocates nothing for it.
      {L"count.pls", "[playlist]\r\nNumberOfEntries=999999999\r\nFile1=C:\\a.mp3\r\n", {}},
      {L"entries.pls", "[playlist]\r\nFile1=C:\\a.mp3\r\nFile2=C:\\b.mp3\r\nNumberOfEntries=999999999\r\n",
       {L"C:\\a.mp3", L"C:\\b.mp3"}},
      // A list that names itself is an entry, not a list to open again.
      {L"self.asx", "<asx version=\"3.0\"><entry><ref href=\"" + std::string("self.asx") + "\"/></entry></asx>",
       {L"self.asx"}},
      // Cut inside an entry: the unfinished entry is not added.
      {L"cut.asx", "<asx version=\"3.0\"><entry><ref href=\"C:\\a.avi\"/></entry><entry><ref href=\"C:\\b.avi\"/></en",
       {L"C:\\a.avi"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const CString path = Write(c.name, c.bytes);
    CPlaylist list;
    const CString name = c.name;
    // The last four characters choose the reader, so a new case needs one of these three
    // extensions or its list stays empty.
    if (name.Right(4) == L".m3u") ReadM3UPlaylist(path, list);
    if (name.Right(4) == L".pls") ReadPLSPlaylist(path, list);
    if (name.Right(4) == L".asx") ReadASXPlaylist(path, list);
    const std::vector<Entry> entries = Entries(list);
    // What these bytes turn into depends on the code page, so only the number of entries is
    // checked and the empty list in the table is not compared.
    if (name == L"bytes.m3u") {
      EXPECT_EQ(entries.size(), 1u);
      continue;
    }
    std::vector<CString> files;
    for (const Entry& e : entries) files.push_back(e.file);
    EXPECT_EQ(files, c.files);
  }
}
