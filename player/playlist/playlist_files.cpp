/*
 * Reads playlist files into a CPlaylist, writes them back, and collects file names from folders,
 * patterns, discs and subtitle folders. The M3U, PLS and own-list readers load all lines, skip up
 * to a header line, resolve each entry against the list's folder and append it; the ASX reader
 * works on the tokens of markup::scanner instead. The writers build the whole text in a
 * PlaylistWriter, and the target changes only in its Save. Readers and scans append to the list
 * they are given and do not empty it first.
 */
#include <playlist/playlist_files.h>

#include <app/core/text_helpers.h>
#include <playlist/markup_scanner.h>

#include <shlwapi.h>

#include "text_file.h"

#include <vector>

const wchar_t kPlaylistExtensions[] = L".asx;.m3u;.m3u8;.pls;.wvx;.wax;.wmx;.orvapls;";
// The ";" after the last entry is needed: InList looks for an extension with a ";" on both sides.
const wchar_t kSubtitleExtensions[] = L".srt;.sub;.smi;.psb;.ssa;.ass;.idx;.usf;.xss;.txt;";

namespace {

// Every line of a text file, without line ends; empty when it cannot be opened.
bool ReadLines(const CString& path, std::vector<CString>& lines) {
  CTextFile file(PlaylistDefaultEncoding(path));
  if (!file.Open(path)) return false;
  CString line;
  while (file.ReadString(line)) lines.push_back(line);
  file.Close();
  return true;
}

CString FolderOf(const CString& path) {
  const int slash = std::max(path.ReverseFind(L'\\'), path.ReverseFind(L'/'));
  return slash < 0 ? CString() : path.Left(slash);
}


// Takes digits up to the first other character, so "-1" and an empty text give 0. The limit lets
// at most nine digits through, 999999999, which fits an int.
int LeadingNumber(const CString& text) {
  int n = 0;
  for (int i = 0; i < text.GetLength() && text[i] >= L'0' && text[i] <= L'9' && n < 100000000; ++i)
    n = n * 10 + (text[i] - L'0');
  return n;
}

// Splits at any of the separators, skipping empty pieces.
std::vector<CString> Pieces(const CString& text, const wchar_t* separators) {
  std::vector<CString> pieces;
  CString piece;
  // Runs one step past the last character so that the final piece is stored too. "a:,b" gives "a"
  // and "b".
  for (int i = 0; i <= text.GetLength(); ++i) {
    if (i == text.GetLength() || wcschr(separators, text[i])) {
      if (!piece.IsEmpty()) pieces.push_back(piece);
      piece.Empty();
    } else {
      piece += text[i];
    }
  }
  return pieces;
}

// The type stays kItemOther, which lets the information worker derive it from the name.
void AddEntry(CPlaylist& list, const CString& path, const CString& label, LONGLONG duration) {
  CPlaylistItem item;
  item.m_fns.AddTail(path);
  item.m_label = label;
  item.m_duration = duration;
  list.AddTail(item);
}

bool FitsAnsiCodePage(const CString& text) {
  // The conversion below fails for a length of 0, which would read as "does not fit".
  if (text.IsEmpty()) return true;
  BOOL lossy = FALSE;
  // Only measures, with no output buffer. Without best-fit mapping a character that would turn
  // into a mere look-alike counts as lost.
  const int bytes = WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, text, text.GetLength(), nullptr, 0, nullptr, &lossy);
  return bytes > 0 && !lossy;
}

// A writer keeps the encoding of the file it replaces; a new file is in the ANSI code page.
class PlaylistWriter {
 public:
  explicit PlaylistWriter(const CString& path) : m_path(path) {
    CTextFile existing(CTextFile::AnsiCodePage);
    if (existing.Open(path)) {
      // TextMode is replaced by AnsiCodePage because Save tests for that value before it changes
      // to UTF-8.
      m_encoding = existing.GetEncoding() == CTextFile::TextMode ? CTextFile::AnsiCodePage : existing.GetEncoding();
      existing.Close();
    }
  }
  void Write(const CString& text) { m_text += text; }
  // The list goes to a new file beside the old one, which it replaces only once it is complete: a write
  // that fails half-way leaves the old list as it was.
  bool Save() {
    // A name the ANSI code page cannot hold would come back as "?" and its entry would be lost: such a list
    // goes out in UTF-8 with its mark, which every reader takes.
    if (m_encoding == CTextFile::AnsiCodePage && !FitsAnsiCodePage(m_text)) m_encoding = CTextFile::Utf8;
    wchar_t temporary[MAX_PATH] = {};
    CString folder = FolderOf(m_path);
    // The temporary file must be on the volume of the target, as the move below is not allowed to
    // copy. A path without a folder means the current directory.
    if (folder.IsEmpty()) folder = L".";
    // This call also creates the file, which is why each failure after it deletes it.
    if (!GetTempFileNameW(folder, L"opl", 0, temporary)) return false;
    bool written = false;
    {
      // The inner scope ends the file object before the file is moved or deleted.
      CTextFile file;
      if (!file.Save(temporary, m_encoding)) {
        DeleteFileW(temporary);
        return false;
      }
      try {
        // The text file writes each line feed as CR LF.
        file.WriteString(m_text);
        file.Close();
        written = true;
      } catch (CException* e) {
        e->Delete();
      }
    }
    if (written && MoveFileExW(temporary, m_path, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) return true;
    DeleteFileW(temporary);
    return false;
  }

 private:
  CString m_path;
  CString m_text;
  int m_encoding = CTextFile::AnsiCodePage;
};

CString FirstFile(const CPlaylistItem& item) { return item.m_fns.IsEmpty() ? CString() : item.m_fns.GetHead(); }

CString LowerExtension(const CString& name) {
  const int dot = name.ReverseFind(L'.');
  const int slash = std::max(name.ReverseFind(L'\\'), name.ReverseFind(L'/'));
  // A dot before the last slash belongs to a folder name and is no extension.
  if (dot < 0 || dot < slash) return CString();
  CString ext = name.Mid(dot);
  ext.MakeLower();
  return ext;
}

// With ";" on both sides ".m3u" does not match inside ".m3u8;". The search is case-sensitive, so
// ext must be lower case, as LowerExtension returns it.
bool InList(const CString& list, const CString& ext) {
  return !ext.IsEmpty() && (CString(L";") + list).Find(CString(L";") + ext + L";") >= 0;
}

// Appends the files of one folder and calls itself for subfolders. A folder that cannot be opened
// adds nothing, and the scan goes on with the next.
void ScanFolderAt(const CString& folder, bool recurse, bool hidden, const CString& extensions, CStringList& out,
                  int depth) {
  WIN32_FIND_DATAW found;
  HANDLE search = FindFirstFileW(folder + L"\\*.*", &found);
  if (search == INVALID_HANDLE_VALUE) return;
  do {
    const CString name = found.cFileName;
    if (name == L"." || name == L"..") continue;
    const bool isHidden = found.dwFileAttributes & FILE_ATTRIBUTE_HIDDEN;
    const CString path = folder + L"\\" + name;
    if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
      // The starting folder has depth 0, so folders down to depth 32 are read. Without the flag a
      // hidden folder is skipped with all it contains.
      if (recurse && (!isHidden || hidden) && depth < kMaxScanDepth)
        ScanFolderAt(path, recurse, hidden, extensions, out, depth + 1);
      continue;
    }
    if (isHidden && !hidden) continue;
    // An empty extension list accepts every file.
    if (extensions.IsEmpty() || InList(extensions, LowerExtension(name))) out.AddTail(path);
  } while (FindNextFileW(search, &found));
  FindClose(search);
}

}  // namespace

int PlaylistDefaultEncoding(const CString& path) {
  return LowerExtension(path) == L".m3u8" ? CTextFile::Utf8 : CTextFile::AnsiCodePage;
}

// Addresses and paths with a drive stay, others join the list's folder.
CString ResolvePlaylistEntry(const CString& listPath, const CString& entry) {
  // With the list "C:\m\a.m3u", "x\b.mp3" becomes "C:\m\x\b.mp3" and "..\b.mp3" becomes
  // "C:\b.mp3".
  if (entry.Find(L"://") >= 0 || PathGetDriveNumberW(entry) >= 0) return entry;
  wchar_t joined[MAX_PATH] = {};
  // Fails when the joined path does not fit MAX_PATH; the entry then stays as written.
  if (!PathCombineW(joined, FolderOf(listPath), entry)) return entry;
  return joined;
}

bool IsASXFile(const CString& path) {
  std::vector<CString> lines;
  if (!ReadLines(path, lines)) return false;
  for (const CString& line : lines)
    if (line.Find(L"asx version") >= 0 || line.Find(L"</asx>") >= 0) return true;
  return false;
}

void ReadASXPlaylist(const CString& path, CPlaylist& list) {
  std::vector<CString> lines;
  if (!ReadLines(path, lines)) return;
  CString text;
  for (const CString& line : lines) text += line;
  ReadASXText(text, list, nullptr);
}

void ReadASXText(const CString& text, CPlaylist& list, PlaylistReadControl* control) {
  str_istream input(text.GetString(), text.GetString() + text.GetLength());
  markup::scanner scanner(input);
  // One item is filled and reused: it is reset at each "entry" start tag and added as a copy at
  // the end tag.
  CPlaylistItem pending;
  CString buffer;
  for (;;) {
    if (control && control->Cancelled()) break;
    const markup::scanner::token_type token = scanner.get_token();
    if (token == markup::scanner::TT_EOF || token == markup::scanner::TT_ERROR) break;
    const CString tag = scanner.get_tag_name();
    switch (token) {
      case markup::scanner::TT_TAG_START:
        if (tag.CompareNoCase(L"entry") == 0) {
          // A title of the list itself, ahead of the entries, has been stored here too; without
          // the reset the first entry could inherit it.
          pending.m_label.Empty();
          pending.m_fns.RemoveAll();
          pending.m_subs.RemoveAll();
          pending.m_duration = 0;
        }
        buffer.Empty();
        break;
      case markup::scanner::TT_WORD:
      case markup::scanner::TT_SPACE:
        // Collects the text since the last tag, joining the separate word and space tokens into
        // one title.
        buffer += scanner.get_value();
        break;
      case markup::scanner::TT_TAG_END:
        if (tag.CompareNoCase(L"title") == 0) pending.m_label = TrimString(buffer, 2);
        if (tag.CompareNoCase(L"entry") == 0) {
          list.AddTail(pending);
          // The copy in the list keeps the id, so the next entry needs a new one or FindById would
          // stop at the wrong item.
          pending.RenewId();
        }
        buffer.Empty();
        break;
      case markup::scanner::TT_ATTR: {
        const CString name = scanner.get_attr_name();
        if (tag.CompareNoCase(L"ref") == 0 && name.CompareNoCase(L"href") == 0) {
          // Several references in one entry are all kept, in order; labels, tags and length go by
          // the first. The address is taken as written, without the list's folder.
          pending.m_fns.AddTail(scanner.get_value());
          // The count is of finished entries, without the one being read.
          if (control) control->Progress(scanner.get_value(), static_cast<int>(list.GetCount()));
        } else if (!control && tag.CompareNoCase(L"DURATION") == 0 && name.CompareNoCase(L"VALUE") == 0) {
          LONGLONG seconds = 0;
          for (const CString& piece : Pieces(scanner.get_value(), L":"))
            if (seconds < (LONGLONG(1) << 40)) seconds = seconds * 60 + LeadingNumber(piece);
          pending.m_duration = seconds;
        }
        break;
      }
      default:
        break;
    }
  }
}

void ReadM3UPlaylist(const CString& path, CPlaylist& list) {
  std::vector<CString> lines;
  if (!ReadLines(path, lines)) return;
  bool header = false;
  CString title;
  LONGLONG duration = 0;
  for (size_t i = 0; i < lines.size(); ++i) {
    CString line = TrimString(lines[i], 2);
    if (!header) {
      header = line.CompareNoCase(L"#EXTM3U") == 0;
      continue;
    }
    if (line.Find(L"#EXTINF:") >= 0) {
      // "#EXTINF:215,Song" splits into "#EXTINF", "215" and "Song", so the length is 215 and the
      // title "Song".
      const std::vector<CString> pieces = Pieces(line, L":,");
      duration = pieces.size() > 1 ? LeadingNumber(pieces[1]) : 0;
      title = pieces.size() > 2 ? pieces[2] : CString();
      // The next line is the path this information belongs to; if the file ends here, nothing is
      // added.
      if (++i >= lines.size()) break;
      line = TrimString(lines[i], 2);
    }
    AddEntry(list, ResolvePlaylistEntry(path, line), title, duration);
    // Cleared so that a path without its own "#EXTINF" line does not take over the previous title
    // and length.
    title.Empty();
    duration = 0;
  }
}

void ReadPLSPlaylist(const CString& path, CPlaylist& list) {
  std::vector<CString> lines;
  if (!ReadLines(path, lines)) return;
  bool header = false;
  CString file, title;
  LONGLONG length = 0;
  // Title and length come after their file line, so an entry is added only when the next file line
  // or the end shows it is complete. Emptying the name makes a second call harmless.
  auto flush = [&] {
    if (!file.IsEmpty()) AddEntry(list, file, title, length);
    file.Empty();
  };
  for (const CString& raw : lines) {
    const CString line = TrimString(raw, 2);
    if (!header) {
      header = line.CompareNoCase(L"[playlist]") == 0;
      continue;
    }
    const int equals = line.Find(L'=');
    if (equals < 0) continue;
    const CString key = line.Left(equals), value = line.Mid(equals + 1);
    if (key.Find(L"File") >= 0) {
      flush();
      file = ResolvePlaylistEntry(path, value);
      title.Empty();
      length = 0;
    } else if (key.Find(L"Title") >= 0) {
      title = value;
    } else if (key.Find(L"Length") >= 0) {
      length = LeadingNumber(value);
    } else if (key.Find(L"NumberOfEntries") >= 0) {
      // WritePLSPlaylist puts this key after the entries; the last one is still pending and is
      // added before reading stops.
      flush();
      return;
    }
  }
  flush();
}

void ReadOrvaplsPlaylist(const CString& path, CPlaylist& list) {
  std::vector<CString> lines;
  if (!ReadLines(path, lines)) return;
  bool header = false;
  for (const CString& raw : lines) {
    const CString line = TrimString(raw, 2);
    if (!header) {
      header = line.CompareNoCase(L"ORVALONPLAYERPLAYLIST") == 0;
      continue;
    }
    const int at = line.Find(L"mediapath");
    if (at < 0) continue;
    // Skips the nine letters of the key and one separator: in "1mediapath=a.mp3" the key is found
    // at 1 and the entry starts at 11.
    const CString entry = line.Mid(at + 10);
    if (!entry.IsEmpty()) AddEntry(list, ResolvePlaylistEntry(path, entry), CString(), 0);
  }
}

bool WriteASXPlaylist(const CString& path, CPlaylist& list) {
  PlaylistWriter out(path);
  out.Write(L"<asx version = \"3.0\" >\n");
  for (POSITION p = list.GetHeadPosition(); p;) {
    const CPlaylistItem& item = list.GetNext(p);
    out.Write(L"\t<entry>\n");
    CString line;
    if (!item.m_label.IsEmpty()) {
      line.Format(L"\t\t<title>%s</title>\n", item.m_label.GetString());
      out.Write(line);
    }
    if (!FirstFile(item).IsEmpty()) {
      line.Format(L"\t\t<ref href = \"%s\" />\n", FirstFile(item).GetString());
      out.Write(line);
    }
    if (item.m_duration > 0) {
      const unsigned seconds = unsigned(item.m_duration & 0xFFFFFFFF);
      // 215 seconds are written as "00:03:35", the form ReadASXText adds up again.
      line.Format(L"\t\t<DURATION VALUE = \"%02d:%02d:%02d\" />\n", seconds / 3600, seconds / 60 % 60, seconds % 60);
      out.Write(line);
    }
    out.Write(L"\t</entry>\n");
  }
  out.Write(L"</asx>");
  return out.Save();
}

bool WriteM3UPlaylist(const CString& path, CPlaylist& list) {
  PlaylistWriter out(path);
  out.Write(L"#EXTM3U\n");
  for (POSITION p = list.GetHeadPosition(); p;) {
    const CPlaylistItem& item = list.GetNext(p);
    // An item without a file is left out whole, because ReadM3UPlaylist takes the line after
    // "#EXTINF" as the path.
    if (FirstFile(item).IsEmpty()) continue;
    CString line;
    line.Format(L"#EXTINF:%d,%s\n%s\n", int(item.m_duration & 0xFFFFFFFF), item.m_label.GetString(),
                FirstFile(item).GetString());
    out.Write(line);
  }
  return out.Save();
}

bool WritePLSPlaylist(const CString& path, CPlaylist& list) {
  PlaylistWriter out(path);
  out.Write(L"[playlist]\n");
  int n = 0;
  for (POSITION p = list.GetHeadPosition(); p;) {
    const CPlaylistItem& item = list.GetNext(p);
    // Counts skipped items too, so a number is the item's place in the list: with no file in the
    // second of three, File1 and File3 are written and NumberOfEntries is 3.
    ++n;
    if (FirstFile(item).IsEmpty()) continue;
    CString line;
    line.Format(L"File%d=%s\nTitle%d=%s\nLength%d=%d\n", n, FirstFile(item).GetString(), n, item.m_label.GetString(), n,
                int(item.m_duration & 0xFFFFFFFF));
    out.Write(line);
  }
  CString tail;
  tail.Format(L"NumberOfEntries=%d\nVersion=%d\n", int(list.GetCount()), 2);
  out.Write(tail);
  return out.Save();
}

void ScanFolder(const CString& folder, bool recurse, bool includeHidden, const CString& extensions, CStringList& out) {
  ScanFolderAt(folder, recurse, includeHidden, extensions, out, 0);
}

int FindMatchingFiles(const CString& pattern, CStringList& out) {
  WIN32_FIND_DATAW found;
  HANDLE search = FindFirstFileW(pattern, &found);
  if (search == INVALID_HANDLE_VALUE) return 0;
  const CString folder = FolderOf(pattern);
  int added = 0;
  do {
    const CString name = found.cFileName;
    if (name == L"." || name == L".." || (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) continue;
    // The search returns bare names, so the folder of the pattern is put back in front; a pattern
    // without one gives names relative to the current directory.
    out.AddTail(folder.IsEmpty() ? name : folder + L"\\" + name);
    ++added;
  } while (FindNextFileW(search, &found));
  FindClose(search);
  return added;
}

// Tries Video CD, then DVD, then audio CD, and the first kind with a hit decides. Labels are
// filled only for an audio CD, one for each path.
DiscKind ScanDisc(const CString& root, CStringList& paths, CStringList& labels, AudioCdTracks tracks, bool useCdTitles) {
  CString base = root;
  // "D:" must become "D:\", since "D:name" would mean the current directory of that drive.
  if (!base.IsEmpty() && base[base.GetLength() - 1] != L'\\') base += L'\\';
  int found = 0;
  for (const wchar_t* pattern : {L"mpegav\\avseq??.dat", L"mpegav\\avseq??.mpg", L"mpeg2\\avseq??.dat",
                                 L"mpeg2\\avseq??.mpg", L"mpegav\\music??.dat", L"mpegav\\music??.mpg",
                                 L"mpeg2\\music??.dat", L"mpeg2\\music??.mpg"})
    found += FindMatchingFiles(base + pattern, paths);
  if (found) return kDiscVideoCd;
  if (FindMatchingFiles(base + L"VIDEO_TS\\video_ts.ifo", paths)) return kDiscDvdVideo;
  CStringList titles;
  if (tracks && !base.IsEmpty() && tracks(base[0], titles) && !titles.IsEmpty()) {
    int n = 0;
    for (POSITION p = titles.GetHeadPosition(); p;) {
      const CString& title = titles.GetNext(p);
      CString track;
      // The number is the title's place in the list: the second title on "D:\" gives
      // "D:\track02.cda".
      track.Format(L"%strack%02d.cda", base.GetString(), ++n);
      paths.AddTail(track);
      labels.AddTail(useCdTitles ? title : track);
    }
    return kDiscAudioCd;
  }
  return kDiscNone;
}

int FindSubtitleFiles(const CString& mediaPath, const CStringList& folders, CStringList& out) {
  const int slash = std::max(mediaPath.ReverseFind(L'\\'), mediaPath.ReverseFind(L'/'));
  const CString fileName = mediaPath.Mid(slash + 1);
  for (POSITION p = folders.GetHeadPosition(); p;) {
    const CString& folder = folders.GetNext(p);
    CString search = mediaPath;
    // The folder "." stands for the folder of the media file itself; others are joined with its
    // bare name.
    if (folder != L".") {
      wchar_t joined[MAX_PATH] = {};
      if (!PathCombineW(joined, folder, fileName)) continue;
      search = joined;
    }
    const int dot = search.ReverseFind(L'.');
    const int searchSlash = std::max(search.ReverseFind(L'\\'), search.ReverseFind(L'/'));
    // "movie.avi" gives "movie.*", which finds "movie.srt" and also "movie.en.srt". A dot in a
    // folder name is not cut at.
    const CString pattern = (dot > searchSlash ? search.Left(dot) : search) + L".*";
    WIN32_FIND_DATAW found;
    HANDLE h = FindFirstFileW(pattern, &found);
    if (h == INVALID_HANDLE_VALUE) continue;
    const CString matchFolder = FolderOf(pattern);
    do {
      if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) continue;
      if (InList(kSubtitleExtensions, LowerExtension(found.cFileName))) {
        out.AddTail(matchFolder.IsEmpty() ? CString(found.cFileName) : matchFolder + L"\\" + found.cFileName);
        // The first match in folder order ends the search, so at most one file is added and the
        // search handle is closed here as well.
        FindClose(h);
        return 1;
      }
    } while (FindNextFileW(h, &found));
    FindClose(h);
  }
  return 0;
}
