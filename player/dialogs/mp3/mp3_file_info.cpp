/*
 * Load copies the tags and audio properties of an MP3 file into plain records, callers change
 * these and mark ID3v2 fields through SetModified, and Save writes them back. Save checks the
 * records first, then lets WriteTags work on a copy beside the file, opens that copy again to test
 * it and only then swaps it in. A failing step sets m_saveError, which GetSaveErrorText turns into
 * the message for the user. A record whose present field is 0 has its tag stripped from the file
 * on saving.
 */
#include <dialogs/mp3_file_info.h>

#include <id3v1genres.h>
#include <id3v1tag.h>
#include <id3v2header.h>
#include <id3v2tag.h>
#include <mpegfile.h>
#include <tfilestream.h>

#include "id3v2_frames.h"
#include "sibling_copy.h"
#include "tag_text.h"

namespace {

const char* VersionName(TagLib::MPEG::Header::Version version) {
  switch (version) {
    case TagLib::MPEG::Header::Version1: return "MPEG 1.0";
    case TagLib::MPEG::Header::Version2: return "MPEG 2.0";
    case TagLib::MPEG::Header::Version2_5: return "MPEG 2.5";
  }
  return "MPEG x.0";
}

LPCWSTR ChannelModeName(TagLib::MPEG::Header::ChannelMode mode) {
  switch (mode) {
    case TagLib::MPEG::Header::Stereo: return L"Stereo";
    case TagLib::MPEG::Header::JointStereo: return L"Joint Stereo";
    case TagLib::MPEG::Header::DualChannel: return L"Dual Channel";
    case TagLib::MPEG::Header::SingleChannel: return L"Single Channel";
  }
  return L"Unknown";
}



CString TempFolder() {
  wchar_t folder[MAX_PATH + 1] = {};
  const DWORD n = GetTempPathW(MAX_PATH, folder);
  // GetTempPathW returns 0 on failure and the size it needs when the buffer is too small, so a
  // result above MAX_PATH means that the folder was not filled in.
  if (n == 0 || n > MAX_PATH) return CString();
  CString text(folder);
  // id3v2::picture joins folder and file name without a separator, so the backslash must be there.
  if (text.Right(1) != L"\\") text += L'\\';
  return text;
}

// The ID3v2 tag's header claims more bytes than the file holds: the tag is cut, and a save would write
// the frames TagLib could not read as lost.
bool ID3v2RunsPastEnd(TagLib::MPEG::File& file) {
  if (!file.hasID3v2Tag()) return false;
  const TagLib::ID3v2::Tag* tag = file.ID3v2Tag();
  const long start = file.find("ID3", 0);
  if (start < 0 || !tag->header()) return false;
  // The complete size includes the tag's own header: a tag at offset 0 with 4990 bytes of content
  // takes 5000, which is too much for a file of 4096 bytes. A tag that ends exactly at the end of
  // the file passes.
  return start + long(tag->header()->completeTagSize()) > file.length();
}

// Counts UTF-16 units, not bytes; a text of exactly 4096 is still accepted.
bool TooLong(const CString& text) { return text.GetLength() > CMP3FileInfo::kMaxTextLength; }

}  // namespace

CMP3FileInfo::CMP3FileInfo() = default;
CMP3FileInfo::~CMP3FileInfo() = default;

int CMP3FileInfo::Load(const CString& path, bool withLyricsAndPicture) {
  // The records are cleared before the first return, so a failed load leaves empty ones and not
  // those of the previous file.
  m_id3v1 = ID3v1TagInfo();
  m_id3v2 = ID3v2TagInfo();
  m_audio = MP3AudioInfo();
  m_path = path;
  if (GetFileAttributesW(path) == INVALID_FILE_ATTRIBUTES) return 0;

  // Read only, and not kept open beyond the load.
  TagLib::FileStream stream(path.GetString(), true);
  if (!stream.isOpen()) return 1;
  // The file works on the stream through a pointer, so the stream is declared first and thereby
  // destroyed last.
  TagLib::MPEG::File file(&stream, TagLib::ID3v2::FrameFactory::instance(), true,
                          TagLib::AudioProperties::Average);
  if (!file.isValid()) return 1;

  if (file.hasID3v1Tag()) {
    const TagLib::ID3v1::Tag* tag = file.ID3v1Tag();
    // A tag without content leaves present at 0, just like a missing tag.
    if (!tag->isEmpty()) {
      m_id3v1.present = 1;
      m_id3v1.title = TagToText(tag->title());
      m_id3v1.artist = TagToText(tag->artist());
      m_id3v1.album = TagToText(tag->album());
      m_id3v1.comment = TagToText(tag->comment());
      m_id3v1.genre = TagToText(tag->genre());
      m_id3v1.year = int(tag->year());
      m_id3v1.track = int(tag->track());
    }
  }
  if (const TagLib::MPEG::Properties* audio = file.audioProperties()) {
    m_audio.fileSize = int(file.length());
    m_audio.length = audio->lengthInSeconds();
    m_audio.bitRate = audio->bitrate();
    m_audio.sampleRate = audio->sampleRate();
    m_audio.channels = audio->channels();
    // %S takes a narrow string in a wide format, which is why VersionName returns char; the result
    // reads like MPEG 1.0 Layer 3.
    m_audio.version.Format(L"%S Layer %d", VersionName(audio->version()), audio->layer());
    m_audio.channelMode = ChannelModeName(audio->channelMode());
  }
  if (file.hasID3v2Tag()) {
    const TagLib::ID3v2::Tag* tag = file.ID3v2Tag();
    if (!tag->isEmpty()) {
      m_id3v2.present = 1;
      m_id3v2.title = TagToText(tag->title());
      m_id3v2.artist = TagToText(tag->artist());
      m_id3v2.album = TagToText(tag->album());
      m_id3v2.comment = TagToText(tag->comment());
      m_id3v2.genre = TagToText(tag->genre());
      m_id3v2.year = int(tag->year());
      m_id3v2.track = int(tag->track());
      m_id3v2.composer = TagToText(id3v2::composer(*tag));
      m_id3v2.originalArtist = TagToText(id3v2::originalArtist(*tag));
      m_id3v2.copyright = TagToText(id3v2::copyright(*tag));
      m_id3v2.url = TagToText(id3v2::url(*tag));
      m_id3v2.encodedBy = TagToText(id3v2::encodedBy(*tag));
      // Without the flag both fields stay empty even if the file has them. Marking kID3Lyrics or
      // kID3Picture after such a load, without filling the field, makes Save remove those frames.
      if (withLyricsAndPicture) {
        m_id3v2.lyrics = LyricsToText(id3v2::lyrics(*tag));
        const CString folder = TempFolder();
        if (!folder.IsEmpty()) m_id3v2.picturePath = TagToText(id3v2::picture(*tag, TextToTag(folder)));
      }
    }
  }
  return 1;
}

// Runs before anything is written, so a refusal here costs no copy of the file.
MP3SaveError CMP3FileInfo::CheckRecords() const {
  for (const CString* text : {&m_id3v1.title, &m_id3v1.artist, &m_id3v1.album, &m_id3v1.genre, &m_id3v1.comment,
                              &m_id3v2.title, &m_id3v2.artist, &m_id3v2.album, &m_id3v2.genre, &m_id3v2.comment,
                              &m_id3v2.composer, &m_id3v2.originalArtist, &m_id3v2.copyright, &m_id3v2.url,
                              &m_id3v2.encodedBy, &m_id3v2.picturePath})
    if (TooLong(*text)) return kMP3SaveTooLarge;
  if (m_id3v2.lyrics.GetLength() > kMaxLyricsLength) return kMP3SaveTooLarge;
  // WriteTags casts these numbers to unsigned, where -1 would turn into 4294967295.
  if (m_id3v1.year < 0 || m_id3v1.track < 0 || m_id3v2.year < 0 || m_id3v2.track < 0) return kMP3SaveTooLarge;
  // The image is looked at only when WriteTags will embed it; an empty path is a request to remove
  // the picture and needs no file.
  if (m_id3v2.present == 1 && (m_dirty & kID3Picture) && !m_id3v2.picturePath.IsEmpty()) {
    WIN32_FILE_ATTRIBUTE_DATA image{};
    if (!GetFileAttributesExW(m_id3v2.picturePath, GetFileExInfoStandard, &image) ||
        (image.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
      return kMP3SavePicture;
    // The high half must be zero before the low half means anything: a file of 4 GiB and 10 bytes
    // has a low half of 10. Exactly 16777216 bytes are still accepted.
    if (image.nFileSizeHigh || LONGLONG(image.nFileSizeLow) > kMaxPictureBytes) return kMP3SaveTooLarge;
  }
  return kMP3SaveOk;
}

// Changes the file at the given path directly and may fail halfway, with the ID3v1 part already
// written. It must therefore be given the copy, which Save deletes on an error, and not the user's
// file.
MP3SaveError CMP3FileInfo::WriteTags(const CString& path) const {
  TagLib::MPEG::File file(path.GetString(), TagLib::ID3v2::FrameFactory::instance(), false);
  if (!file.isValid() || file.readOnly() || ID3v2RunsPastEnd(file)) return kMP3SaveNotMpeg;

  if (m_id3v1.present) {
    // The argument true creates the tag when the file has none.
    TagLib::ID3v1::Tag* tag = file.ID3v1Tag(true);
    tag->setTitle(TextToAnsiTag(m_id3v1.title));
    tag->setArtist(TextToAnsiTag(m_id3v1.artist));
    tag->setAlbum(TextToAnsiTag(m_id3v1.album));
    tag->setComment(TextToAnsiTag(m_id3v1.comment));
    tag->setGenre(TextToAnsiTag(m_id3v1.genre));
    // A zero skips the call, so the year or track already stored in the file stays.
    if (m_id3v1.year) tag->setYear(unsigned(m_id3v1.year));
    if (m_id3v1.track) tag->setTrack(unsigned(m_id3v1.track));
  } else {
    file.strip(TagLib::MPEG::File::ID3v1);
  }
  // Saves the ID3v1 tag alone. StripNone leaves the other tags in the file, and DoNotDuplicate
  // keeps TagLib from filling gaps in one tag with values from the other.
  if (!file.save(TagLib::MPEG::File::ID3v1, TagLib::File::StripNone, TagLib::ID3v2::v4, TagLib::File::DoNotDuplicate))
    return kMP3SaveWriteFailed;

  if (m_id3v2.present == 1) {
    TagLib::ID3v2::Tag& tag = *file.ID3v2Tag(true);
    const ID3v2TagInfo& v = m_id3v2;
    const unsigned d = m_dirty;
    // The tag still holds the frames read from the file, so a field without its dirty bit, and
    // frames this class does not know, are kept.
    if (d & kID3Title) id3v2::setTitle(tag, TextToTag(v.title));
    if (d & kID3Artist) id3v2::setArtist(tag, TextToTag(v.artist));
    if (d & kID3Album) id3v2::setAlbum(tag, TextToTag(v.album));
    if (d & kID3Comment) id3v2::setComment(tag, TextToTag(v.comment));
    if (d & kID3Genre) id3v2::setGenre(tag, TextToTag(v.genre));
    if ((d & kID3Year) && v.year) id3v2::setYear(tag, unsigned(v.year));
    if ((d & kID3Track) && v.track) id3v2::setTrack(tag, unsigned(v.track));
    if (d & kID3Composer) id3v2::setComposer(tag, TextToTag(v.composer));
    if (d & kID3OriginalArtist) id3v2::setOriginalArtist(tag, TextToTag(v.originalArtist));
    if (d & kID3Copyright) id3v2::setCopyright(tag, TextToTag(v.copyright));
    if (d & kID3Url) id3v2::setUrl(tag, TextToTag(v.url));
    if (d & kID3EncodedBy) id3v2::setEncodedBy(tag, TextToTag(v.encodedBy));
    if (d & kID3Lyrics) id3v2::setLyrics(tag, TextToTag(v.lyrics));
    // CheckRecords has seen the image, but it can still vanish or be locked before it is read
    // here.
    if ((d & kID3Picture) && !id3v2::setPicture(tag, TextToTag(v.picturePath))) return kMP3SavePicture;
  } else {
    file.strip(TagLib::MPEG::File::ID3v2);
  }
  if (!file.save(TagLib::MPEG::File::ID3v2, TagLib::File::StripNone, TagLib::ID3v2::v4, TagLib::File::DoNotDuplicate))
    return kMP3SaveWriteFailed;
  return kMP3SaveOk;
}

int CMP3FileInfo::Save() {
  const DWORD attributes = GetFileAttributesW(m_path);
  if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
    m_saveError = kMP3SaveMissing;
    return 0;
  }
  // Has to be tested on the original: MakeSiblingCopy gives the copy normal attributes, so
  // WriteTags would not notice the flag.
  if (attributes & FILE_ATTRIBUTE_READONLY) {
    m_saveError = kMP3SaveReadOnly;
    return 0;
  }
  m_saveError = CheckRecords();
  if (m_saveError != kMP3SaveOk) return 0;
  const CString copy = MakeSiblingCopy(m_path);
  if (copy.IsEmpty()) {
    m_saveError = kMP3SaveWriteFailed;
    return 0;
  }
  m_saveError = WriteTags(copy);
  if (m_saveError != kMP3SaveOk) {
    DeleteFileW(copy);
    return 0;
  }
  // The tagged copy must read back as an MP3 file before it takes the original's place.
  {
    // The inner block closes the stream before PutCopyInPlace moves the copy, as an open handle
    // could block the move.
    TagLib::FileStream stream(copy.GetString(), true);
    TagLib::MPEG::File check(&stream, TagLib::ID3v2::FrameFactory::instance(), false);
    if (!stream.isOpen() || !check.isValid() || ID3v2RunsPastEnd(check)) m_saveError = kMP3SaveWriteFailed;
  }
  if (m_saveError == kMP3SaveOk && !PutCopyInPlace(m_path, copy)) m_saveError = kMP3SaveWriteFailed;
  if (m_saveError != kMP3SaveOk) {
    // Needed when the check above fails; after a failed PutCopyInPlace the copy is already gone
    // and this call does nothing.
    DeleteFileW(copy);
    return 0;
  }
  return 1;
}

CString CMP3FileInfo::GetSaveErrorText() const {
  switch (m_saveError) {
    case kMP3SaveOk: return CString();
    case kMP3SaveMissing: return L"파일을 찾을 수 없어 태그를 저장하지 못했습니다.";
    case kMP3SaveReadOnly: return L"읽기 전용 파일이라 태그를 저장할 수 없습니다.";
    case kMP3SaveNotMpeg: return L"MP3 파일이 아니거나 손상된 파일이라 태그를 저장하지 않았습니다.";
    case kMP3SaveTooLarge: return L"태그 항목이 너무 길어 저장하지 않았습니다.";
    case kMP3SavePicture: return L"앨범사진 파일을 읽을 수 없어 태그를 저장하지 않았습니다.";
    // Shares the general message below, which also serves a value outside the list.
    case kMP3SaveWriteFailed: break;
  }
  return L"태그를 저장하지 못했습니다. 파일은 바뀌지 않았습니다.";
}

CString CMP3FileInfo::GetGenreName(int index) { return TagToText(TagLib::ID3v1::genre(index)); }

// The reverse of GetGenreName for names in the list: Rock gives 17, and 17 gives Rock.
int CMP3FileInfo::GetGenreIndex(const CString& genre) {
  return TagLib::ID3v1::genreIndex(TextToAnsiTag(genre));
}
