// The tags and audio properties of one MP3 file, read through TagLib into three plain records that the
// tag editor's pages and the playlist change in place; the ID3v2 fields go back one by one, each only
// when its dirty bit is set.
#pragma once

#include <afx.h>

struct ID3v2TagInfo {
  int present = 0;
  CString title, artist, album;
  int track = 0;
  int year = 0;
  CString genre, comment, composer, originalArtist, copyright, url, encodedBy, lyrics;
  // Reading: a temporary file holding the picture. Writing: the image file to embed; empty = none.
  CString picturePath;
};

struct ID3v1TagInfo {
  int present = 0;
  CString title, artist, album;
  int track = 0;
  int year = 0;
  CString genre, comment;
};

struct MP3AudioInfo {
  int fileSize = 0;
  int length = 0;
  int bitRate = 0;
  int sampleRate = 0;
  int channels = 0;
  CString version;
  CString channelMode;
};

// Dirty bits of the ID3v2 fields.
enum ID3v2Field : unsigned {
  kID3Title = 0x0001,
  kID3Artist = 0x0002,
  kID3Album = 0x0004,
  kID3Track = 0x0008,
  kID3Year = 0x0010,
  kID3Genre = 0x0020,
  kID3Comment = 0x0040,
  kID3Composer = 0x0080,
  kID3OriginalArtist = 0x0100,
  kID3Copyright = 0x0200,
  kID3Url = 0x0400,
  kID3EncodedBy = 0x0800,
  kID3Lyrics = 0x1000,
  kID3Picture = 0x2000,
  // What the information page writes: every field it shows.
  kID3InfoPageFields = 0x06FF,
};

// Why a save wrote nothing; the file is then as it was.
enum MP3SaveError : int {
  kMP3SaveOk = 0,
  kMP3SaveMissing,
  kMP3SaveReadOnly,
  kMP3SaveNotMpeg,      // not an MP3 file TagLib can read, or its ID3v2 tag runs past the end
  kMP3SaveTooLarge,     // a field beyond its limit
  kMP3SavePicture,      // the image to embed cannot be read
  kMP3SaveWriteFailed,  // the tagged copy could not be written or put in place
};

class CMP3FileInfo {
 public:
  CMP3FileInfo();
  virtual ~CMP3FileInfo();

  // 0 when the path does not exist, else 1 (also when TagLib found no tags or audio).
  int Load(const CString& path, bool withLyricsAndPicture);
  // Writes the ID3v1 record and the dirty ID3v2 fields. The tags are written into a copy beside the
  // file, which replaces it only once complete; 1 when the file was replaced, 0 when the save was
  // refused or failed (GetSaveError, GetSaveErrorText) and the file is untouched.
  int Save();

  ID3v2TagInfo* GetID3v2Info() { return &m_id3v2; }
  ID3v1TagInfo* GetID3v1Info() { return &m_id3v1; }
  MP3AudioInfo* GetAudioInfo() { return &m_audio; }
  unsigned SetModified(unsigned bits) { return m_dirty |= bits; }
  unsigned GetModified() const { return m_dirty; }
  const CString& GetPath() const { return m_path; }

  MP3SaveError GetSaveError() const { return m_saveError; }
  // The message the editor shows for the last refused save; empty after a good one.
  CString GetSaveErrorText() const;

  static CString GetGenreName(int index);
  // 255 when the genre is not in TagLib's ID3v1 list.
  static int GetGenreIndex(const CString& genre);

  // Limits beyond which a save is refused rather than written.
  static const int kMaxTextLength = 4096;
  static const int kMaxLyricsLength = 256 * 1024;
  static const LONGLONG kMaxPictureBytes = 16 * 1024 * 1024;

 private:
  MP3SaveError CheckRecords() const;
  MP3SaveError WriteTags(const CString& path) const;

  CString m_path;
  ID3v2TagInfo m_id3v2;
  ID3v1TagInfo m_id3v1;
  MP3AudioInfo m_audio;
  unsigned m_dirty = 0;
  MP3SaveError m_saveError = kMP3SaveOk;
};
