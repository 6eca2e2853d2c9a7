/*
 * Tags a copy of an MP3 fixture with Korean text under a Hangul path, reopens it read-only and
 * checks the tag, the audio properties and that the audio bytes are unchanged. The last comparison
 * strips a leading tag from both files, since the new tag shifts the audio. A second test feeds a
 * file of zeros, which must not pass as playable MPEG.
 */
#include <gtest/gtest.h>
#include <taglib/id3v2tag.h>
#include <taglib/mpegfile.h>
#include <taglib/tfilestream.h>

#include <vector>

#include "test_support.h"

namespace {

// The MPEG frames after a leading ID3v2 tag (size from its syncsafe header).
std::vector<uint8_t> AudioAfterTag(const std::vector<uint8_t>& file) {
  // A file without a leading tag is compared whole.
  if (file.size() < 10 || file[0] != 'I' || file[1] != 'D' || file[2] != '3') return file;
  // Each size byte carries seven bits: 0, 0, 2, 1 means 2 * 128 + 1 = 257.
  size_t size = (size_t(file[6]) << 21) | (size_t(file[7]) << 14) | (size_t(file[8]) << 7) | file[9];
  // The stored size excludes the ten-byte header and the footer of the same length that flag 0x10
  // announces.
  size_t skip = 10 + size + ((file[5] & 0x10) ? 10 : 0);
  // Clamped so that a size beyond the end gives an empty result.
  return std::vector<uint8_t>(file.begin() + std::min(skip, file.size()), file.end());
}

TEST(taglib, WritesAndReadsBackAKoreanId3v2TagUnderAHangulPath) {
  deptest::TempDir dir;
  const std::wstring path = dir.File(L"노래 시험.mp3");
  const std::vector<uint8_t> original = deptest::ReadFile(deptest::FixturePath(L"tone.mp3"));
  ASSERT_FALSE(original.empty());
  ASSERT_TRUE(deptest::WriteFile(path, original));

  const TagLib::String title(L"안녕하세요 세상"), artist(L"가수 홍길동"), album(L"앨범 \u321d");
  {
    // The inner scope closes the file before it is opened again below.
    TagLib::MPEG::File f(path.c_str());
    ASSERT_TRUE(f.isValid());
    // true creates the tag if the file has none; it belongs to the file object.
    TagLib::ID3v2::Tag* tag = f.ID3v2Tag(true);
    tag->setTitle(title);
    tag->setArtist(artist);
    tag->setAlbum(album);
    tag->setYear(2026);
    tag->setTrack(7);
    ASSERT_TRUE(f.save(TagLib::MPEG::File::ID3v2));
  }

  // Read-only, as the player reads tags.
  TagLib::FileStream stream(path.c_str(), true);
  // The file object uses the stream without owning it; declared later, it is destroyed first.
  TagLib::MPEG::File f(&stream, TagLib::ID3v2::FrameFactory::instance(), true);
  ASSERT_TRUE(f.isValid());
  ASSERT_TRUE(f.hasID3v2Tag());
  TagLib::ID3v2::Tag* tag = f.ID3v2Tag();
  EXPECT_EQ(tag->title(), title);
  EXPECT_EQ(tag->artist(), artist);
  EXPECT_EQ(tag->album(), album);
  EXPECT_EQ(tag->year(), 2026u);
  EXPECT_EQ(tag->track(), 7u);
  ASSERT_NE(f.audioProperties(), nullptr);
  EXPECT_EQ(f.audioProperties()->sampleRate(), 44100);
  EXPECT_EQ(f.audioProperties()->channels(), 1);
  // Accepts 280 to 400 ms, as MPEG lengths count whole frames and so can exceed the 300 ms tone.
  EXPECT_NEAR(f.audioProperties()->lengthInMilliseconds(), 340, 60);

  // The audio itself is untouched by the tag.
  EXPECT_EQ(AudioAfterTag(deptest::ReadFile(path)), AudioAfterTag(original));
}

TEST(taglib, ReportsAFileThatIsNotMpegAsInvalid) {
  deptest::TempDir dir;
  const std::wstring path = dir.File(L"noise.mp3");
  ASSERT_TRUE(deptest::WriteFile(path, std::vector<uint8_t>(3000, 0)));
  TagLib::MPEG::File f(path.c_str());
  // Passes if any one of the three conditions fails; the order keeps a null properties pointer
  // from being used.
  EXPECT_FALSE(f.isValid() && f.audioProperties() && f.audioProperties()->lengthInMilliseconds() > 0);
}

}  // namespace
