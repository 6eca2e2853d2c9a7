// An audio CD's table of contents, its CD-database identifier and its texts (disc artist and title,
// track titles), found in turn in the local cache of database entries, the system's cdplayer.ini, a
// CD-database server and the disc's own CD-TEXT.
#pragma once

#include <afx.h>
#include <playlist/cd_aspi.h>
#include <playlist/free_db.h>

#include <memory>
#include <string>
#include <vector>

// What a drive reports of the disc in it.
struct CdTableOfContents {
  int tracks = 0;                    // every track, audio or not (at most 100)
  int audioTracks = 0;
  std::vector<DWORD> start;          // frames (1/75 s) of tracks 1..n, then the lead-out
  std::vector<DWORD> length;         // frames of tracks 1..n
  bool complete = true;              // every answer came
  CString identity;                  // the disc's media identity; its number names the cdplayer.ini section
  DWORD identityNumber = 0;
};

// The disc's reader: the multimedia "CDAudio" device, refined by the drive's own table of contents.
class ICdDrive {
 public:
  virtual ~ICdDrive() = default;
  // 0 when read, 2 when the track count could not be read, else the device's error.
  virtual int Read(wchar_t letter, CdTableOfContents& toc) = 0;
  virtual void Close() = 0;
  // READ TOC of a format through the drive's SCSI channel; the bytes given, or 0.
  virtual DWORD ReadScsiToc(wchar_t letter, int format, uint8_t* buffer, DWORD length) = 0;
};
std::unique_ptr<ICdDrive> MakeSystemCdDrive();

struct CdMatch {
  CString category, discId, title;  // title: disc artist and title joined by " / "
};

class CCDInfo {
 public:
  explicit CCDInfo(std::unique_ptr<ICdDrive> drive = MakeSystemCdDrive());
  virtual ~CCDInfo();

  // 0 with audio tracks (tracks and texts filled), 3 without, 2 when the track count cannot be read,
  // else the device's error.
  int ReadDisc(wchar_t letter);
  void CloseDevice();

  // freedb (CDDB1) identifier of the table of contents, as 8 lower-case hexadecimal digits.
  static CString ComputeDiscId(const std::vector<DWORD>& starts, DWORD leadOut, int tracks);

  // The steps of the lookup; public for the callers that name a source and for the tests.
  bool LookupTexts();
  bool FindInCache(const CString& category);
  bool FindInCdPlayerIni();
  bool ReadFromServer();
  bool StoreInCache(const std::string& entry);
  bool ParseEntry(const std::string& text, UINT codePage, const CString& category);
  bool ApplyCdText(const uint8_t* reply, DWORD length);
  void ResetTexts();

  // The disc as read.
  int m_tracks = 0;
  int m_audioTracks = 0;
  DWORD m_totalSeconds = 0;
  std::vector<DWORD> m_start;  // tracks 1..n then the lead-out
  std::vector<DWORD> m_length;
  CString m_discId;
  wchar_t m_letter = 0;
  CString m_identity;
  CString m_iniSection;
  // Its texts.
  CString m_artist, m_title, m_year, m_genre, m_extd, m_playOrder, m_category = L"-", m_submittedVia, m_rawTitle;
  std::vector<CString> m_trackTitles;  // index t for track t (0 unused)
  std::vector<CString> m_trackExtended;
  int m_revision = -1;
  std::vector<CdMatch> m_matches;

  CString m_cacheFolder;       // the program folder's "cddb"
  CString m_cdPlayerIniPath;   // the Windows folder's cdplayer.ini
  CFreeDB m_freeDb;

  static constexpr DWORD kSplitBytes = 64000;
  static constexpr DWORD kMaxEditedBytes = 10000000;

 private:
  std::unique_ptr<ICdDrive> m_drive;
  bool m_open = false;
  // Lookup state of the offset check across the entries of one lookup.
  bool m_offsetsSet = false;
};

// A category from the outside (a server's match line) names a cache folder: a plain word only.
bool IsPlainCategory(const CString& category);
