// MP3 tags read from files ffmpeg tagged, and saved tags read back by ffprobe and by TagLib; a save
// that cannot be made leaves the file as it was.
#include <dialogs/mp3_file_info.h>

#include <attachedpictureframe.h>
#include <id3v2tag.h>
#include <mpegfile.h>
#include <textidentificationframe.h>
#include <unsynchronizedlyricsframe.h>

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <vector>

#include "host_tools.h"

namespace {

// Korean characters do not fit a byte, so these names survive only as Unicode text or in a code
// page that holds them; a detour through plain Latin-1 would fail the comparisons.
const wchar_t kKoreanTitle[] = L"가을 아침 노래";
const wchar_t kKoreanArtist[] = L"아이유";

// Binary mode keeps each carriage return and zero byte, so the length equals the size on disk and
// two readings can be compared byte for byte. A file that cannot be opened gives an empty string.
std::string ReadBytes(const std::wstring& path) {
  std::ifstream in(path.c_str(), std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

// Replaces the whole content. The string is written by its length, so zero bytes inside it do not
// end the output.
void WriteBytes(const std::wstring& path, const std::string& bytes) {
  std::ofstream out(path.c_str(), std::ios::binary | std::ios::trunc);
  out << bytes;
}

// Counts the entries named like the file plus ".~" and anything after it, which is how a copy left
// behind by a save would show. No match makes the search handle invalid and counts as 0.
int SiblingsOf(const std::wstring& name) {
  WIN32_FIND_DATAW found;
  HANDLE find = FindFirstFileW(WorkPath(name + L".~*").c_str(), &found);
  if (find == INVALID_HANDLE_VALUE) return 0;
  int n = 0;
  // FindFirstFileW has already delivered the first match, so it is counted before the next one is
  // asked for: two matches give 1, then 2.
  do ++n;
  while (FindNextFileW(find, &found));
  FindClose(find);
  return n;
}

class Mp3Tags : public ::testing::Test {
 protected:
  // A fresh untagged one-second MP3 under the given name.
  std::wstring Plain(const std::string& name) {
    // EXPECT and not ASSERT, because a fatal assertion returns without a value and cannot stand in
    // a function that returns a string.
    EXPECT_TRUE(MakeMp3(name, "-map_metadata -1 -id3v2_version 0 -write_xing 0"));
    return WorkPath(Utf8ToWide(name));
  }
};

struct FfmpegCase {
  const char* name;
  const char* options;
};

// One set of metadata goes through two tag versions, and the same expectations must hold for both,
// so a reader that handles the year or the text encoding of only one version fails here.
TEST_F(Mp3Tags, ReadsTheTagsFfmpegWrote) {
  const std::string meta = "-metadata title='" + WideToUtf8(kKoreanTitle) + "' -metadata artist='" +
                           WideToUtf8(kKoreanArtist) + "' -metadata album='Autumn' -metadata date=2003 " +
                           "-metadata track=7 -metadata genre=Rock " +
                           "-metadata composer='Kim' -metadata copyright='(c) 2003'";
  // Only the second file gets an ID3v1 tag as well; the checks after the loop depend on it.
  for (const FfmpegCase& c : {FfmpegCase{"ffmpeg_v24.mp3", "-id3v2_version 4"},
                              FfmpegCase{"ffmpeg_v23.mp3", "-id3v2_version 3 -write_id3v1 1"}}) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(MakeMp3(c.name, meta + " " + c.options));
    CMP3FileInfo info;
    ASSERT_EQ(1, info.Load(WorkPath(Utf8ToWide(c.name)).c_str(), true));
    const ID3v2TagInfo& v2 = *info.GetID3v2Info();
    EXPECT_EQ(1, v2.present);
    EXPECT_STREQ(kKoreanTitle, v2.title);
    EXPECT_STREQ(kKoreanArtist, v2.artist);
    EXPECT_STREQ(L"Autumn", v2.album);
    EXPECT_EQ(2003, v2.year);
    EXPECT_EQ(7, v2.track);
    EXPECT_STREQ(L"Rock", v2.genre);
    EXPECT_STREQ(L"Kim", v2.composer);
    EXPECT_STREQ(L"(c) 2003", v2.copyright);
    const MP3AudioInfo& audio = *info.GetAudioInfo();
    EXPECT_STREQ(L"MPEG 1.0 Layer 3", audio.version);
    EXPECT_STREQ(L"Single Channel", audio.channelMode);
    EXPECT_EQ(44100, audio.sampleRate);
    EXPECT_EQ(1, audio.channels);
    // The tolerance accepts 120 to 136, since frames and tag bytes need not average out to exactly
    // 128.
    EXPECT_NEAR(128, audio.bitRate, 8) << "an average over the file";
    EXPECT_EQ(int(ReadBytes(WorkPath(Utf8ToWide(c.name))).size()), audio.fileSize);
  }
  // The ID3v1 record is filled with the second argument false too; that argument decides about the
  // lyrics, as LegacyAnsiTextAndLyricLineEnds shows.
  CMP3FileInfo v1;
  v1.Load(WorkPath(L"ffmpeg_v23.mp3").c_str(), false);
  EXPECT_EQ(1, v1.GetID3v1Info()->present);
  EXPECT_STREQ(L"Autumn", v1.GetID3v1Info()->album);
  EXPECT_EQ(2003, v1.GetID3v1Info()->year);
}

// Writes a full ID3v2 record into an untagged file and reads it back twice, by ffprobe as an
// independent reader and by a second CMP3FileInfo.
TEST_F(Mp3Tags, SavedTagsReadBackByFfprobe) {
  const std::wstring path = Plain("saved.mp3");
  CMP3FileInfo info;
  ASSERT_EQ(1, info.Load(path.c_str(), true));
  // Loading an untagged file succeeds and leaves present at 0, so the test has to set it to 1
  // before the record can stand for a tag.
  EXPECT_EQ(0, info.GetID3v2Info()->present);
  ID3v2TagInfo& v2 = *info.GetID3v2Info();
  v2.present = 1;
  v2.title = kKoreanTitle;
  v2.artist = kKoreanArtist;
  v2.album = L"두 번째 앨범";
  v2.year = 2024;
  v2.track = 5;
  v2.genre = L"Jazz";
  v2.comment = L"메모 comment";
  v2.composer = L"작곡가";
  v2.url = L"http://example.com/a?b=c";
  // The ID3v2 fields are saved by their dirty bits. A field assigned without its bit stays out of
  // the file, as the original artist does in FieldRulesOfTheStandardFrames.
  info.SetModified(kID3InfoPageFields);
  ASSERT_EQ(1, info.Save());
  EXPECT_EQ(0, SiblingsOf(L"saved.mp3"));

  // Reading with at() makes a tag that ffprobe does not report fail the test by an exception,
  // where an index operator would quietly yield an empty string.
  const auto tags = ProbeTags("saved.mp3");
  EXPECT_EQ(WideToUtf8(kKoreanTitle), tags.at("title"));
  EXPECT_EQ(WideToUtf8(kKoreanArtist), tags.at("artist"));
  EXPECT_EQ(WideToUtf8(L"두 번째 앨범"), tags.at("album"));
  EXPECT_EQ("2024", tags.at("date"));
  EXPECT_EQ("5", tags.at("track"));
  EXPECT_EQ("Jazz", tags.at("genre"));
  EXPECT_EQ(WideToUtf8(L"메모 comment"), tags.at("comment"));
  EXPECT_EQ(WideToUtf8(L"작곡가"), tags.at("composer"));

  CMP3FileInfo again;
  again.Load(path.c_str(), true);
  EXPECT_STREQ(kKoreanTitle, again.GetID3v2Info()->title);
  EXPECT_STREQ(L"http://example.com/a?b=c", again.GetID3v2Info()->url);
  EXPECT_EQ(0, again.GetID3v1Info()->present) << "an absent ID3v1 record writes no ID3v1 tag";
}

// Needs a process whose ANSI code page holds Korean, such as 949. There the title takes 9 bytes,
// two for each of the four syllables and one for the space, well inside the 30 of an ID3v1 title.
TEST_F(Mp3Tags, Id3v1RecordIsWrittenInTheAnsiCodePage) {
  const std::wstring path = Plain("v1.mp3");
  CMP3FileInfo info;
  info.Load(path.c_str(), false);
  ID3v1TagInfo& v1 = *info.GetID3v1Info();
  v1.present = 1;
  v1.title = L"한글 제목";
  v1.year = 1999;
  v1.track = 3;
  // No SetModified call comes before this: the ID3v1 record is governed by its present flag, not
  // by dirty bits. The untouched ID3v2 record must not create a tag either, which the next block
  // checks.
  ASSERT_EQ(1, info.Save());
  {
    // The inner block ends the life of the TagLib object, and with it the open handle, before the
    // same path is loaded and saved again.
    TagLib::MPEG::File file(path.c_str(), false);
    ASSERT_TRUE(file.hasID3v1Tag());
    EXPECT_FALSE(file.hasID3v2Tag());
  }
  CMP3FileInfo again;
  again.Load(path.c_str(), false);
  EXPECT_STREQ(L"한글 제목", again.GetID3v1Info()->title);
  // A year or track of 0 keeps what the tag held.
  again.GetID3v1Info()->year = 0;
  again.GetID3v1Info()->track = 0;
  ASSERT_EQ(1, again.Save());
  CMP3FileInfo third;
  third.Load(path.c_str(), false);
  EXPECT_EQ(1999, third.GetID3v1Info()->year);
  EXPECT_EQ(3, third.GetID3v1Info()->track);
  // No ID3v1 record: the tag goes.
  third.GetID3v1Info()->present = 0;
  ASSERT_EQ(1, third.Save());
  TagLib::MPEG::File file(path.c_str(), false);
  EXPECT_FALSE(file.hasID3v1Tag());
}

// Frames put straight into a file through TagLib, for the cases ffmpeg does not write.
void WriteFrames(const std::wstring& path, void (*fill)(TagLib::ID3v2::Tag&)) {
  // The false skips the audio properties, which are not needed to edit frames.
  TagLib::MPEG::File file(path.c_str(), false);
  // The true creates an ID3v2 tag when the file has none, so the pointer can be dereferenced even
  // for a file fresh from Plain.
  fill(*file.ID3v2Tag(true));
  // StripNone leaves other kinds of tag in place. A failure here returns only from this helper;
  // the calling test runs on.
  ASSERT_TRUE(file.save(TagLib::MPEG::File::ID3v2, TagLib::File::StripNone));
}

// Stores each byte as one character, so "\xC7" becomes U+00C7 whatever the code page. The tag
// takes ownership of the frame in addFrame, so it must not be deleted here.
void AddLatin1(TagLib::ID3v2::Tag& tag, const char* id, const std::string& bytes) {
  auto* frame = new TagLib::ID3v2::TextIdentificationFrame(id, TagLib::String::Latin1);
  frame->setText(TagLib::String(bytes, TagLib::String::Latin1));
  tag.addFrame(frame);
}

TEST_F(Mp3Tags, LegacyAnsiTextAndLyricLineEnds) {
  const std::wstring path = Plain("legacy.mp3");
  WriteFrames(path, [](TagLib::ID3v2::Tag& tag) {
    // Two bytes make one character: C7 D1 is the first syllable and B1 DB the second. The expected
    // title appears only if the reader turns the Latin-1 characters back into bytes and decodes
    // them in that code page.
    AddLatin1(tag, "TIT2", "\xC7\xD1\xB1\xDB");  // 한글 in code page 949
    AddLatin1(tag, "USLT", "");
    tag.removeFrames("USLT");
    auto* lyrics = new TagLib::ID3v2::UnsynchronizedLyricsFrame(TagLib::String::Latin1);
    lyrics->setText(TagLib::String("a\rb\r\nc\r", TagLib::String::Latin1));
    tag.addFrame(lyrics);
  });
  CMP3FileInfo info;
  info.Load(path.c_str(), true);
  EXPECT_STREQ(L"한글", info.GetID3v2Info()->title);
  // Of the three carriage returns in the frame, the one after a gains a line feed, the one after b
  // already has its own, and the last, with no text behind it, is expected to stay alone.
  EXPECT_STREQ(L"a\r\nb\r\nc\r", info.GetID3v2Info()->lyrics);
  CMP3FileInfo noLyrics;
  noLyrics.Load(path.c_str(), false);
  EXPECT_TRUE(noLyrics.GetID3v2Info()->lyrics.IsEmpty());

  // Unicode lyrics keep their line ends as stored.
  info.GetID3v2Info()->lyrics = L"가\r나";
  info.SetModified(kID3Lyrics);
  ASSERT_EQ(1, info.Save());
  CMP3FileInfo again;
  again.Load(path.c_str(), true);
  EXPECT_STREQ(L"가\r나", again.GetID3v2Info()->lyrics);
}

// Opens the file anew on each call, so it counts what is on disk and not what a CMP3FileInfo
// holds. A file without an ID3v2 tag and a tag without such a frame both give 0.
int FrameCount(const std::wstring& path, const char* id) {
  TagLib::MPEG::File file(path.c_str(), false);
  return file.hasID3v2Tag() ? int(file.ID3v2Tag()->frameListMap()[id].size()) : 0;
}

// Pins down what a save does to frames that exist already: a text replaces all frames of its id,
// an empty text removes them, a 0 number leaves them, and a field without its dirty bit is not
// touched.
TEST_F(Mp3Tags, FieldRulesOfTheStandardFrames) {
  const std::wstring path = Plain("rules.mp3");
  WriteFrames(path, [](TagLib::ID3v2::Tag& tag) {
    AddLatin1(tag, "TIT2", "one");
    AddLatin1(tag, "TIT2", "two");
    AddLatin1(tag, "TYER", "1990");
    AddLatin1(tag, "TRCK", "9");
    AddLatin1(tag, "TOPE", "kept");
  });
  CMP3FileInfo info;
  info.Load(path.c_str(), false);
  info.GetID3v2Info()->title = L"short";
  info.GetID3v2Info()->year = 0;  // 0 leaves the year frames alone, though the bit is set
  info.GetID3v2Info()->track = 0;
  info.GetID3v2Info()->originalArtist = L"changed";
  info.SetModified(kID3InfoPageFields);
  ASSERT_EQ(1, info.Save());
  // The two title frames have become one, while the year and track frames are still there because
  // both numbers were 0.
  EXPECT_EQ(1, FrameCount(path, "TIT2"));
  EXPECT_EQ(1, FrameCount(path, "TYER"));
  EXPECT_EQ(1, FrameCount(path, "TRCK"));
  {
    TagLib::MPEG::File file(path.c_str(), false);
    auto* title = dynamic_cast<TagLib::ID3v2::TextIdentificationFrame*>(file.ID3v2Tag()->frameListMap()["TIT2"].front());
    ASSERT_NE(nullptr, title);
    // The new title fits Latin-1, so it is expected in that encoding and not as UTF-16.
    EXPECT_EQ(TagLib::String::Latin1, title->textEncoding());
    EXPECT_EQ("kept", file.ID3v2Tag()->frameListMap()["TOPE"].front()->toString().to8Bit()) << "0x0100 was not set";
  }
  // The same object is saved again without another SetModified, so this part also relies on the
  // dirty bits outliving a save. Now the empty title removes its frame, and the year 2001 puts a
  // TDRC frame in the place of TYER.
  info.GetID3v2Info()->title.Empty();
  info.GetID3v2Info()->year = 2001;
  ASSERT_EQ(1, info.Save());
  EXPECT_EQ(0, FrameCount(path, "TIT2"));
  EXPECT_EQ(0, FrameCount(path, "TYER"));
  EXPECT_EQ(1, FrameCount(path, "TDRC"));
  // The dirty bits stay across loads of the same object.
  info.Load(path.c_str(), false);
  // Passing 0 adds no bit and serves to read those that are set. Whoever reuses an object for
  // another file carries its dirty bits along.
  EXPECT_EQ(unsigned(kID3InfoPageFields), info.SetModified(0));
}

struct PictureCase {
  const wchar_t* file;
  const char* mime;
};

TEST_F(Mp3Tags, PicturesEmbeddedWithTheirTypeAndRemoved) {
  const std::wstring path = Plain("picture.mp3");
  // All four images have the same content, so only the path can decide the MIME type. The space
  // after \xE0 also ends that escape.
  const std::string jpeg = "\xFF\xD8\xFF\xE0 not really a picture";
  CreateDirectoryW(WorkPath(L"cover.JPG.d").c_str(), nullptr);
  // The type follows from the whole path, without regard to case. The plain .bmp gets an empty
  // type, but the one inside the folder cover.JPG.d is expected as image/jpeg because the folder
  // name contains the extension.
  for (const PictureCase& c : {PictureCase{L"cover.jpeg", "image/jpeg"}, PictureCase{L"COVER.PNG", "image/png"},
                               PictureCase{L"cover.bmp", ""}, PictureCase{L"cover.JPG.d\\inner.bmp", "image/jpeg"}}) {
    SCOPED_TRACE(WideToUtf8(c.file));
    WriteBytes(WorkPath(c.file), jpeg);
    CMP3FileInfo info;
    info.Load(path.c_str(), true);
    info.GetID3v2Info()->present = 1;
    info.GetID3v2Info()->picturePath = WorkPath(c.file).c_str();
    info.SetModified(kID3Picture);
    ASSERT_EQ(1, info.Save());
    TagLib::MPEG::File file(path.c_str(), false);
    const auto& frames = file.ID3v2Tag()->frameListMap()["APIC"];
    // Every pass saves into the same MP3, so a count of 1 also proves that a new picture replaces
    // the one from the pass before.
    ASSERT_EQ(1u, frames.size());
    auto* pic = dynamic_cast<TagLib::ID3v2::AttachedPictureFrame*>(frames.front());
    EXPECT_EQ(c.mime, pic->mimeType().to8Bit());
    EXPECT_EQ(TagLib::ID3v2::AttachedPictureFrame::FrontCover, pic->type());
    EXPECT_EQ(jpeg, std::string(pic->picture().data(), pic->picture().size()));
  }
  // A JPEG cover reads back into the temporary folder.
  CMP3FileInfo jpg;
  jpg.GetID3v2Info()->present = 1;
  jpg.Load(path.c_str(), true);
  jpg.GetID3v2Info()->picturePath = WorkPath(L"cover.jpeg").c_str();
  jpg.SetModified(kID3Picture);
  ASSERT_EQ(1, jpg.Save());
  jpg.Load(path.c_str(), true);
  // The name has 12 characters; the folder before it depends on the machine and is not compared.
  EXPECT_EQ(L"op_cover.jpg", std::wstring(jpg.GetID3v2Info()->picturePath.Right(12)));
  EXPECT_EQ(jpeg, ReadBytes(jpg.GetID3v2Info()->picturePath.GetString()));
  // The picture bit is still set from the save above, so an empty path now means that the pictures
  // are to be removed.
  jpg.GetID3v2Info()->picturePath.Empty();
  ASSERT_EQ(1, jpg.Save());
  EXPECT_EQ(0, FrameCount(path, "APIC"));
}

TEST_F(Mp3Tags, BackCoverShowsNoPicture) {
  const std::wstring path = Plain("back.mp3");
  WriteFrames(path, [](TagLib::ID3v2::Tag& tag) {
    AddLatin1(tag, "TIT2", "t");
    auto* pic = new TagLib::ID3v2::AttachedPictureFrame();
    // The MIME type is one that is otherwise read back, which leaves the picture type as the
    // reason for the empty path.
    pic->setType(TagLib::ID3v2::AttachedPictureFrame::BackCover);
    pic->setMimeType("image/jpeg");
    pic->setPicture(TagLib::ByteVector("xx", 2));
    tag.addFrame(pic);
  });
  CMP3FileInfo info;
  info.Load(path.c_str(), true);
  EXPECT_TRUE(info.GetID3v2Info()->picturePath.IsEmpty());
}

// What a refused save leaves: the file byte for byte, no copy beside it, and the reason.
void ExpectRefused(CMP3FileInfo& info, const std::wstring& name, MP3SaveError why) {
  const std::wstring path = WorkPath(name);
  // Taken before the save as the reference. The caller must have set up the obstacle and marked a
  // change by now.
  const std::string before = ReadBytes(path);
  EXPECT_EQ(0, info.Save());
  EXPECT_EQ(why, info.GetSaveError());
  EXPECT_FALSE(info.GetSaveErrorText().IsEmpty());
  EXPECT_EQ(before, ReadBytes(path));
  EXPECT_EQ(0, SiblingsOf(name));
}

TEST_F(Mp3Tags, RefusedSavesLeaveTheFileAsItWas) {
  const std::wstring readOnly = Plain("readonly.mp3");
  CMP3FileInfo info;
  info.Load(readOnly.c_str(), false);
  info.GetID3v2Info()->present = 1;
  info.GetID3v2Info()->title = L"x";
  info.SetModified(kID3Title);
  // Set after the load, so that only the save meets the read-only file. The attribute is cleared
  // again below, or a later run could not replace the file.
  SetFileAttributesW(readOnly.c_str(), FILE_ATTRIBUTE_READONLY);
  ExpectRefused(info, L"readonly.mp3", kMP3SaveReadOnly);
  SetFileAttributesW(readOnly.c_str(), FILE_ATTRIBUTE_NORMAL);

  // A file cut inside its ID3v2 tag: writing would drop the frames that were cut off.
  ASSERT_TRUE(MakeMp3("cut.mp3", "-metadata title=Whole -metadata album=Cut"));
  {
    TagLib::MPEG::File file(WorkPath(L"cut.mp3").c_str(), false);
    auto* pic = new TagLib::ID3v2::AttachedPictureFrame();
    pic->setMimeType("image/png");
    // These 4000 bytes make the tag longer than the 2000 bytes kept below, so the cut is certain
    // to fall inside the tag whatever the text frames take.
    pic->setPicture(TagLib::ByteVector(4000, 'p'));
    file.ID3v2Tag(true)->addFrame(pic);
    ASSERT_TRUE(file.save(TagLib::MPEG::File::ID3v2, TagLib::File::StripNone));
  }
  const std::string whole = ReadBytes(WorkPath(L"cut.mp3"));
  WriteBytes(WorkPath(L"cut.mp3"), whole.substr(0, 2000));
  CMP3FileInfo cut;
  cut.Load(WorkPath(L"cut.mp3").c_str(), false);
  cut.GetID3v2Info()->present = 1;
  cut.GetID3v2Info()->title = L"new";
  cut.SetModified(kID3Title);
  ExpectRefused(cut, L"cut.mp3", kMP3SaveNotMpeg);

  const std::wstring big = Plain("limits.mp3");
  CMP3FileInfo limits;
  limits.Load(big.c_str(), false);
  limits.GetID3v2Info()->present = 1;
  // One character over the limit, the smallest text that must be refused.
  limits.GetID3v2Info()->title = CString(L'a', CMP3FileInfo::kMaxTextLength + 1);
  limits.SetModified(kID3Title);
  ExpectRefused(limits, L"limits.mp3", kMP3SaveTooLarge);

  // An image that cannot be read keeps the pictures the file has.
  limits.GetID3v2Info()->title = L"ok";
  // The title bit is still set, but the title fits again, so the missing image is the only reason
  // left for a refusal.
  limits.GetID3v2Info()->picturePath = WorkPath(L"no such cover.jpg").c_str();
  limits.SetModified(kID3Picture);
  ExpectRefused(limits, L"limits.mp3", kMP3SavePicture);

  CMP3FileInfo missing;
  EXPECT_EQ(0, missing.Load(WorkPath(L"missing.mp3").c_str(), true));
  // A failed load still keeps the path; the save needs it to find that the file is missing.
  EXPECT_STREQ(WorkPath(L"missing.mp3").c_str(), missing.GetPath());
  missing.GetID3v2Info()->present = 1;
  EXPECT_EQ(0, missing.Save());
  EXPECT_EQ(kMP3SaveMissing, missing.GetSaveError());
}

TEST_F(Mp3Tags, SaveKeepsTheCreationTimeAndAttributes) {
  const std::wstring path = Plain("times.mp3");
  // The right to write attributes is enough for SetFileTime. The handle shares nothing, so it has
  // to be closed before the file is loaded and saved.
  HANDLE handle = CreateFileW(path.c_str(), FILE_WRITE_ATTRIBUTES, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  FILETIME old{};
  // The fields run year, month, day of week, day, hour: noon on 1 January 2000.
  // SystemTimeToFileTime ignores the day of week, so 0 will do.
  SYSTEMTIME y2000{2000, 1, 0, 1, 12, 0, 0, 0};
  SystemTimeToFileTime(&y2000, &old);
  SetFileTime(handle, &old, nullptr, nullptr);
  CloseHandle(handle);
  WIN32_FILE_ATTRIBUTE_DATA before{};
  GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &before);
  // Wine on a host file system keeps no creation time of its own; then only the attributes are checked.
  const bool keepsCreation = CompareFileTime(&old, &before.ftCreationTime) == 0;
  SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_HIDDEN);
  CMP3FileInfo info;
  info.Load(path.c_str(), false);
  info.GetID3v2Info()->present = 1;
  info.GetID3v2Info()->title = L"t";
  info.SetModified(kID3Title);
  ASSERT_EQ(1, info.Save());
  WIN32_FILE_ATTRIBUTE_DATA after{};
  ASSERT_TRUE(GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &after));
  if (keepsCreation) {
    EXPECT_EQ(0, CompareFileTime(&old, &after.ftCreationTime));
  }
  EXPECT_TRUE(after.dwFileAttributes & FILE_ATTRIBUTE_HIDDEN);
  // Windows refuses to create a file over a hidden one unless the attribute is repeated, so it is
  // cleared for the next run.
  SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
}

// The numbers are those of the ID3v1 genre list; 255 is the answer for a name that is not in it.
TEST(Mp3Genres, NamesAndIndexes) {
  EXPECT_STREQ(L"Blues", CMP3FileInfo::GetGenreName(0));
  EXPECT_STREQ(L"Rock", CMP3FileInfo::GetGenreName(17));
  EXPECT_EQ(17, CMP3FileInfo::GetGenreIndex(L"Rock"));
  EXPECT_EQ(255, CMP3FileInfo::GetGenreIndex(L"없는 장르"));
}

}  // namespace
