// The playlist file formats (ASX, M3U, PLS read and written; the player's own list read) and the
// scans that turn a folder, a pattern or a disc into file names.
#pragma once

#include <playlist/playlist.h>

// ".asx;.m3u;.m3u8;.pls;.wvx;.wax;.wmx;.orvapls;"
extern const wchar_t kPlaylistExtensions[];
// ".srt;.sub;.smi;.psb;.ssa;.ass;.idx;.usf;.xss;.txt;"
extern const wchar_t kSubtitleExtensions[];

// What a reader on a worker thread asks of its caller: whether to stop, and what to show after an entry.
class PlaylistReadControl {
 public:
  virtual ~PlaylistReadControl() = default;
  virtual bool Cancelled() = 0;
  virtual void Progress(const CString& path, int count) = 0;
};

// The text encoding (of the subtitle text file) a list without a byte-order mark is read in: UTF-8 for an
// ".m3u8" list, else the ANSI code page.
int PlaylistDefaultEncoding(const CString& path);

// An entry of an M3U, PLS or own list as a full path or address.
CString ResolvePlaylistEntry(const CString& listPath, const CString& entry);

bool IsASXFile(const CString& path);
// The entries of an ASX text. With a control it stops when asked, reports every reference and keeps no
// durations.
void ReadASXText(const CString& text, CPlaylist& list, PlaylistReadControl* control);
void ReadASXPlaylist(const CString& path, CPlaylist& list);
// Also ".m3u8" lists, which are M3U in UTF-8.
void ReadM3UPlaylist(const CString& path, CPlaylist& list);
void ReadPLSPlaylist(const CString& path, CPlaylist& list);
void ReadOrvaplsPlaylist(const CString& path, CPlaylist& list);
bool WriteASXPlaylist(const CString& path, CPlaylist& list);
bool WriteM3UPlaylist(const CString& path, CPlaylist& list);
bool WritePLSPlaylist(const CString& path, CPlaylist& list);

void ScanFolder(const CString& folder, bool recurse, bool includeHidden, const CString& extensions, CStringList& out);
int FindMatchingFiles(const CString& pattern, CStringList& out);

enum DiscKind : int { kDiscAudioCd = 1, kDiscVideoCd = 2, kDiscDvdVideo = 3, kDiscNone = 4 };
// The audio-CD step needs the CD information of the drive; without it only Video CD and DVD are found.
using AudioCdTracks = bool (*)(wchar_t drive, CStringList& titles);
DiscKind ScanDisc(const CString& root, CStringList& paths, CStringList& labels, AudioCdTracks tracks = nullptr,
                  bool useCdTitles = true);

int FindSubtitleFiles(const CString& mediaPath, const CStringList& folders, CStringList& out);

// The number of levels a folder scan descends: a loop of junctions must end.
constexpr int kMaxScanDepth = 32;
