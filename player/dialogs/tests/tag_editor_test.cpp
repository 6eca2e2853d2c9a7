// The tag editor on files ffmpeg made: what each page shows, and what Save writes (read back by
// ffprobe), keeps or refuses.
#include <dialogs/id3_main_dlg.h>

#include <attachedpictureframe.h>
#include <id3v2tag.h>
#include <mpegfile.h>

#include <fstream>
#include <sstream>

#include "dialog_driver.h"
#include "host_tools.h"

namespace {

// Reads the raw file, so that two calls can show whether a save changed a single byte.
std::string Bytes(const std::wstring& path) {
  std::ifstream in(path.c_str(), std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

class TagEditor : public DialogTest {
 protected:
  // An MP3 with Korean ID3v2 tags and a JPEG front cover.
  std::wstring Tagged(const std::string& name) {
    // One red frame of 64x48 becomes the cover. It is written under its host path and read below
    // under its Windows path.
    RunOnHost(std::string(ORVALON_FFMPEG) + " -nostdin -loglevel error -y -f lavfi -i color=c=red:size=64x48 -frames:v 1 '" +
              WorkPathUnix("editor_cover.jpg") + "'");
    // The Korean title is quoted for the host shell, which receives the whole option text.
    EXPECT_TRUE(MakeMp3(name, "-metadata title='" + WideToUtf8(L"봄날") + "' -metadata artist=Band -metadata album=First " +
                                  "-metadata date=2010 -metadata track=4 -metadata genre=Pop"));
    const std::wstring path = WorkPath(Utf8ToWide(name));
    CMP3FileInfo info;
    info.Load(path.c_str(), false);
    info.GetID3v2Info()->picturePath = WorkPath(L"editor_cover.jpg").c_str();
    // The change has to be flagged before Save, since the flags say which parts were changed.
    info.SetModified(kID3Picture);
    EXPECT_EQ(1, info.Save());
    return path;
  }
};

// Checks the pages of a freshly loaded file, then the switch between tabs, and leaves by the
// button that ends the dialog with IDCANCEL.
TEST_F(TagEditor, PagesShowTheLoadedTags) {
  const std::wstring path = Tagged("editor_show.mp3");
  CID3_MainDlg editor;
  editor.SetFilePath(path.c_str());
  const INT_PTR result = RunModal(editor, [&](CDialog&) {
    EXPECT_EQ(4, editor.Tabs().GetPageCount());
    const HWND summary = editor.SummaryTab().m_hWnd;
    EXPECT_STREQ(L"봄날", ItemText(summary, 3138));
    EXPECT_STREQ(L"Band", ItemText(summary, 3139));
    EXPECT_STREQ(L"MPEG 1.0 Layer 3", ItemText(summary, 3141));
    EXPECT_STREQ(L"00:00:01", ItemText(summary, 3142));
    // The sine source of ffmpeg is mono at 44100 Hz by default.
    EXPECT_STREQ(L"44100 Hz, Single Channel", ItemText(summary, 3143));
    EXPECT_STREQ(path.c_str(), ItemText(summary, 3144));
    EXPECT_TRUE(Shown(summary));
    EXPECT_FALSE(Shown(editor.InfoTab().m_hWnd));

    const HWND info = editor.InfoTab().m_hWnd;
    EXPECT_STREQ(L"First", ItemText(info, 11068));
    EXPECT_STREQ(L"4", ItemText(info, 11066));
    EXPECT_STREQ(L"2010", ItemText(info, 11065));
    EXPECT_EQ(148, SendDlgItemMessageW(info, 3137, CB_GETCOUNT, 0, 0));
    // Pop has number 13 in the ID3v1 genre table, so the list has to keep the order of that table.
    EXPECT_EQ(13, SendDlgItemMessageW(info, 3137, CB_GETCURSEL, 0, 0)) << "Pop";
    // Setting text in an edit raises the same change notification as typing, so loading must not
    // leave the page marked as modified.
    EXPECT_EQ(0, editor.InfoTab().m_modified) << "filling the page is no change";
    EXPECT_TRUE(editor.PictureTab().HasPicture());

    editor.Tabs().SelectTab(1);
    EXPECT_TRUE(Shown(info));
    EXPECT_FALSE(Shown(summary));
    Press(editor.m_hWnd, 3060);
  });
  EXPECT_EQ(IDCANCEL, result);
}

// Changes two fields and checks that the others on the page survive the rewrite.
TEST_F(TagEditor, SaveWritesTheChangedPages) {
  const std::wstring path = Tagged("editor_save.mp3");
  CID3_MainDlg editor;
  editor.SetFilePath(path.c_str());
  const INT_PTR result = RunModal(editor, [&](CDialog&) {
    Type(editor.InfoTab().m_hWnd, 3136, L"여름날");
    Type(editor.InfoTab().m_hWnd, 11069, L"새 메모");
    Press(editor.m_hWnd, 3059);
  });
  EXPECT_EQ(IDOK, result);
  // An exact comparison: a lyrics or picture flag set by mistake would fail here.
  EXPECT_EQ(unsigned(kID3InfoPageFields), editor.GetFileInfo()->GetModified());
  // ffprobe reads the file independently of the editor's own code. A missing tag makes at() throw,
  // which fails the test.
  const auto tags = ProbeTags("editor_save.mp3");
  EXPECT_EQ(WideToUtf8(L"여름날"), tags.at("title"));
  EXPECT_EQ(WideToUtf8(L"새 메모"), tags.at("comment"));
  EXPECT_EQ("Band", tags.at("artist"));
  EXPECT_EQ("2010", tags.at("date"));
  EXPECT_EQ("4", tags.at("track"));
  EXPECT_EQ("Pop", tags.at("genre"));
}

// Only the lyrics are typed and the cover deleted, yet the information page is flagged too. Its
// fields must therefore be written back with their loaded values, which the title check confirms.
TEST_F(TagEditor, LyricsChangeRewritesTheInformationPageAndPictureDeleteRemovesCovers) {
  const std::wstring path = Tagged("editor_lyrics.mp3");
  CID3_MainDlg editor;
  editor.SetFilePath(path.c_str());
  RunModal(editor, [&](CDialog&) {
    Type(editor.LyricTab().m_hWnd, 3145, L"첫 줄\r\n둘째 줄");
    Press(editor.PictureTab().m_hWnd, 1078);
    EXPECT_FALSE(editor.PictureTab().HasPicture());
    Press(editor.m_hWnd, 3059);
  });
  EXPECT_EQ(unsigned(kID3InfoPageFields | kID3Lyrics | kID3Picture), editor.GetFileInfo()->GetModified());
  CMP3FileInfo again;
  again.Load(path.c_str(), true);
  EXPECT_STREQ(L"첫 줄\r\n둘째 줄", again.GetID3v2Info()->lyrics);
  EXPECT_STREQ(L"봄날", again.GetID3v2Info()->title);
  TagLib::MPEG::File file(path.c_str(), false);
  // Looking up a missing frame id yields an empty list, so this holds whether the entry is absent
  // or empty.
  EXPECT_TRUE(file.ID3v2Tag()->frameListMap()["APIC"].isEmpty());
}

// Saving without an edit must end with IDOK and leave the file identical. With an edit on a
// read-only file, Save must show one message, end with IDCANCEL and write nothing.
TEST_F(TagEditor, SaveWithoutChangeTouchesNothingAndReadOnlyIsRefused) {
  const std::wstring path = Tagged("editor_same.mp3");
  const std::string before = Bytes(path);
  {
    CID3_MainDlg editor;
    editor.SetFilePath(path.c_str());
    EXPECT_EQ(IDOK, RunModal(editor, [&](CDialog&) { Press(editor.m_hWnd, 3059); }));
  }
  EXPECT_EQ(before, Bytes(path));

  SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_READONLY);
  CID3_MainDlg editor;
  editor.SetFilePath(path.c_str());
  const INT_PTR result = RunModal(editor, [&](CDialog&) {
    Type(editor.InfoTab().m_hWnd, 3136, L"other");
    Press(editor.m_hWnd, 3059);
  });
  // Made writable again before the checks, because a failing ASSERT returns at once and would
  // leave a read-only file in the work folder.
  SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
  EXPECT_EQ(IDCANCEL, result);
  ASSERT_EQ(1u, boxes_.size());
  // The message says that the tags cannot be saved because the file is read-only.
  EXPECT_EQ(std::wstring(L"읽기 전용 파일이라 태그를 저장할 수 없습니다."), boxes_[0]);
  EXPECT_EQ(before, Bytes(path));
}

TEST_F(TagEditor, Id3v1OnlyFileAndMissingFile) {
  // ffmpeg writes its ID3v1 tag only beside an ID3v2 one.
  ASSERT_TRUE(MakeMp3("editor_v1.mp3", "-id3v2_version 3 -write_id3v1 1 -metadata title=Old -metadata artist=V1"));
  const std::wstring path = WorkPath(L"editor_v1.mp3");
  {
    TagLib::MPEG::File file(path.c_str(), false);
    // Removes the ID3v2 tag so that only ID3v1 is left. The block closes this file object before
    // the editor opens the same path.
    ASSERT_TRUE(file.strip(TagLib::MPEG::File::ID3v2));
  }
  CID3_MainDlg editor;
  editor.SetFilePath(path.c_str());
  RunModal(editor, [&](CDialog&) {
    // Both pages must fall back on the ID3v1 values when there is no ID3v2 tag.
    EXPECT_STREQ(L"Old", ItemText(editor.InfoTab().m_hWnd, 3136));
    EXPECT_STREQ(L"Old", ItemText(editor.SummaryTab().m_hWnd, 3138));
    Type(editor.InfoTab().m_hWnd, 11068, L"Album");
    Press(editor.m_hWnd, 3059);
  });
  CMP3FileInfo again;
  again.Load(path.c_str(), false);
  // Saving the typed album creates an ID3v2 tag, which also takes over the title that came from
  // ID3v1.
  EXPECT_EQ(1, again.GetID3v2Info()->present);
  EXPECT_STREQ(L"Old", again.GetID3v2Info()->title);
  EXPECT_STREQ(L"Album", again.GetID3v2Info()->album);
  EXPECT_STREQ(L"V1", again.GetID3v1Info()->artist) << "the ID3v1 tag is written again as loaded";

  CID3_MainDlg missing;
  missing.SetFilePath(WorkPath(L"not here.mp3").c_str());
  RunModal(missing, [&](CDialog&) {
    const HWND summary = missing.SummaryTab().m_hWnd;
    // A file that cannot be found gives zero values and an empty genre list, and the dialog still
    // opens.
    EXPECT_STREQ(L"0.00 Bytes", ItemText(summary, 1098));
    EXPECT_STREQ(L"00:00:00", ItemText(summary, 3142));
    EXPECT_STREQ(L"0 Kbps", ItemText(summary, 1091));
    EXPECT_STREQ(L"0 Hz, ", ItemText(summary, 3143));
    EXPECT_EQ(0, SendDlgItemMessageW(missing.InfoTab().m_hWnd, 3137, CB_GETCOUNT, 0, 0));
    Press(missing.m_hWnd, 3060);
  });
}

TEST(TagEditorTexts, SizesAndLengths) {
  struct Case {
    int bytes;
    const wchar_t* text;
  };
  // The unit changes just above 1024: 1024 stays in bytes, while 1025 / 1024 = 1.001 is shown as
  // 1.00 KB. The last size, 2147482624, lies 1023 below the largest int and rounds to 2.00 GB.
  for (const Case& c : {Case{0, L"0.00 Bytes"}, Case{1024, L"1024.00 Bytes"}, Case{1025, L"1.00 KB"},
                        Case{5 * 1024 * 1024, L"5.00 MB"}, Case{2047 * 1024 * 1024 + 1024 * 1023, L"2.00 GB"}})
    EXPECT_STREQ(c.text, CID3_SummaryTab::FormatFileSize(c.bytes)) << c.bytes;
  // 3725 = 1 * 3600 + 2 * 60 + 5.
  EXPECT_STREQ(L"01:02:05", CID3_SummaryTab::FormatLength(3725));
}

}  // namespace
