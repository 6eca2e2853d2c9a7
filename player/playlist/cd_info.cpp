/*
 * Identifies an audio CD and finds its artist, title and track names. ReadDisc reads the track
 * table through an ICdDrive, computes the disc identifier and, for a disc it has not just seen,
 * asks four sources in turn: the cache folder, cdplayer.ini, the server and the disc's own
 * CD-TEXT. The first three feed ParseEntry, which fills the text members. A server answer also
 * goes into the cache, whose files collect entries by a range of first identifier bytes and are
 * split as they grow.
 */
#include <playlist/cd_info.h>

#include <app/core/orvalon_config.h>
#include <app/core/text_helpers.h>

#include <mmsystem.h>

#include <algorithm>
#include <cstring>

namespace {

int DigitSum(DWORD n) {
  int sum = 0;
  for (; n; n /= 10) sum += int(n % 10);
  return sum;
}

CString Widen(const std::string& bytes, UINT codePage) {
  return CString::FromCodePage(bytes.c_str(), codePage ? codePage : CP_ACP, int(bytes.size()));
}

// Files above the limit are refused, and a short read counts as failure. An empty file succeeds
// with empty data.
bool ReadWholeFile(const CString& path, std::string& data, DWORD limit) {
  HANDLE f = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (f == INVALID_HANDLE_VALUE) return false;
  const DWORD size = GetFileSize(f, nullptr);
  bool ok = size != INVALID_FILE_SIZE && size <= limit;
  if (ok) {
    data.assign(size, '\0');
    DWORD read = 0;
    ok = size == 0 || (ReadFile(f, &data[0], size, &read, nullptr) && read == size);
  }
  CloseHandle(f);
  return ok;
}

// CREATE_ALWAYS cuts an existing file to nothing first, so data must hold the complete new
// content.
bool WriteWholeFile(const CString& path, const std::string& data) {
  HANDLE f = CreateFileW(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  if (f == INVALID_HANDLE_VALUE) return false;
  DWORD written = 0;
  const bool ok = data.empty() || (WriteFile(f, data.data(), DWORD(data.size()), &written, nullptr) && written == data.size());
  CloseHandle(f);
  return ok;
}

// A range file's name "AAtoBB": its first and last first bytes.
bool RangeOf(const CString& name, int& low, int& high) {
  // "40to4f" gives 64 and 79. The digit tests at the end are needed because wcstol also accepts a
  // blank or a sign, as in "+4". Both outputs may be written even when the result is false.
  if (name.GetLength() != 6 || name.Mid(2, 2).CompareNoCase(L"to") != 0) return false;
  wchar_t* end = nullptr;
  const CString a = name.Left(2), b = name.Right(2);
  low = int(wcstol(a, &end, 16));
  if (*end) return false;
  high = int(wcstol(b, &end, 16));
  return !*end && iswxdigit(a[0]) && iswxdigit(a[1]) && iswxdigit(b[0]) && iswxdigit(b[1]);
}

// Must stay readable for RangeOf, which wants exactly six characters, so both values have to lie
// in 0 to 255.
CString RangeName(int low, int high) {
  CString name;
  name.Format(L"%02xto%02x", low, high);
  return name;
}

// The first two hexadecimal digits of an identifier decide which range file holds it: "48..."
// gives 72.
int FirstByte(const CString& discId) { return int(wcstol(discId.Left(2), nullptr, 16)); }

// Lists either folders or files, without their path. Names that start with a dot are left out,
// which also drops "." and "..". A missing folder gives an empty list.
std::vector<CString> ListFolder(const CString& folder, bool folders) {
  std::vector<CString> names;
  WIN32_FIND_DATAW found;
  HANDLE h = FindFirstFileW(folder + L"\\*", &found);
  if (h == INVALID_HANDLE_VALUE) return names;
  do {
    const bool isFolder = found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY;
    if (found.cFileName[0] != L'.' && isFolder == folders) names.push_back(found.cFileName);
  } while (FindNextFileW(h, &found));
  FindClose(h);
  return names;
}

// The entries of a range file by identifier: [start of its "#FILENAME=" line, end).
struct CacheEntry {
  std::string id;
  size_t begin, end;
};
// An entry reaches up to the next marker, so cutting [begin, end) removes its name line and its
// body together. Text before the first marker belongs to no entry.
std::vector<CacheEntry> SplitRangeFile(const std::string& data) {
  std::vector<CacheEntry> entries;
  const std::string marker = "#FILENAME=";
  size_t at = data.find(marker);
  while (at != std::string::npos) {
    const size_t next = data.find(marker, at + marker.size());
    const size_t lineEnd = data.find_first_of("\r\n", at);
    std::string id = data.substr(at + marker.size(), (lineEnd == std::string::npos ? data.size() : lineEnd) - at - marker.size());
    entries.push_back({id, at, next == std::string::npos ? data.size() : next});
    at = next;
  }
  return entries;
}

// What the multimedia "CDAudio" device tells of a disc, refined by the drive's SCSI table of contents.
class SystemCdDrive : public ICdDrive {
 public:
  ~SystemCdDrive() override { Close(); }
  // Returns 0, the multimedia error of a failed open, or 2 when the track count can't be read. The
  // device stays open after success until Close or the next Read.
  int Read(wchar_t letter, CdTableOfContents& toc) override {
    Close();
    // The thread number in the alias keeps threads from using each other's device name.
    m_alias.Format(L"orvalon_cd_%lu", GetCurrentThreadId());
    CString command;
    command.Format(L"open %c: type cdaudio alias %s shareable wait", letter, m_alias.GetString());
    const MCIERROR opened = mciSendStringW(command, nullptr, 0, nullptr);
    if (opened) return int(opened);
    m_open = true;
    // Positions and lengths must arrive as minutes:seconds:frames, the only form that Frames
    // understands, so this comes before the queries.
    Send(L"set %s time format msf wait");
    const CString count = Send(L"status %s number of tracks wait");
    if (count.IsEmpty()) return 2;
    toc.tracks = std::min(_wtoi(count), 100);
    // One slot more than there are tracks: the last one holds the lead-out, where the disc's last
    // track ends.
    toc.start.assign(size_t(toc.tracks) + 1, 0);
    toc.length.assign(size_t(toc.tracks), 0);
    for (int t = 1; t <= toc.tracks; ++t) {
      const CString position = SendTrack(L"status %s position track %d wait", t);
      const CString length = SendTrack(L"status %s length track %d wait", t);
      // One missing answer marks the table incomplete, and ReadDisc then computes no identifier
      // from it.
      if (position.IsEmpty() || length.IsEmpty()) toc.complete = false;
      toc.start[size_t(t) - 1] = Frames(position);
      toc.length[size_t(t) - 1] = Frames(length);
    }
    // The lead-out is derived from the last track: a start of 200000 and a length of 14999 give
    // 215000.
    if (toc.tracks) toc.start[size_t(toc.tracks)] = toc.start[size_t(toc.tracks) - 1] + toc.length[size_t(toc.tracks) - 1] + 1;
    toc.audioTracks = toc.tracks;
    // Only the last track is tested, so one data track at the end is left out of the audio count.
    if (toc.tracks && SendTrack(L"status %s type track %d wait", toc.tracks).CompareNoCase(L"audio") != 0) --toc.audioTracks;
    toc.identity = Send(L"info %s identity wait");
    toc.identityNumber = DWORD(wcstoul(toc.identity, nullptr, 10));
    Send(L"set %s time format tmsf wait");
    return 0;
  }
  void Close() override {
    if (m_open) Send(L"close %s wait");
    m_open = false;
  }
  // Tries up to seven times with 20 ms between and takes the first answer that is not empty. The
  // shared lock is held throughout, pauses included, and the handle is closed after each try.
  DWORD ReadScsiToc(wchar_t letter, int format, uint8_t* buffer, DWORD length) override {
    EnterCriticalSection(&CAspi::TocLock());
    DWORD got = 0;
    for (int attempt = 0; attempt < 7 && !got; ++attempt) {
      if (attempt) Sleep(20);
      if (m_aspi.OpenPassThrough(letter)) got = m_aspi.ReadToc(format, buffer, length);
      m_aspi.ClosePassThrough();
    }
    LeaveCriticalSection(&CAspi::TocLock());
    return got;
  }

 private:
  // A second has 75 frames and a minute 4500: "02:03:04" gives 9000 + 225 + 4 = 9229. An empty
  // text gives 0, as the fields start at 0.
  static DWORD Frames(const CString& msf) {
    int m = 0, s = 0, f = 0;
    swscanf(msf, L"%d:%d:%d", &m, &s, &f);
    return DWORD(m * 4500 + s * 75 + f);
  }
  // A failed command and an empty answer look the same to the caller: an empty string.
  CString Send(const wchar_t* format) {
    CString command;
    command.Format(format, m_alias.GetString());
    wchar_t answer[256] = {};
    return mciSendStringW(command, answer, 256, nullptr) ? CString() : CString(answer);
  }
  CString SendTrack(const wchar_t* format, int track) {
    CString command;
    command.Format(format, m_alias.GetString(), track);
    wchar_t answer[256] = {};
    return mciSendStringW(command, answer, 256, nullptr) ? CString() : CString(answer);
  }
  CString m_alias;
  bool m_open = false;
  CAspi m_aspi;
};

}  // namespace

std::unique_ptr<ICdDrive> MakeSystemCdDrive() { return std::make_unique<SystemCdDrive>(); }

// The category becomes a folder name, so dots, separators and blanks are refused and the length is
// limited.
bool IsPlainCategory(const CString& category) {
  if (category.IsEmpty() || category.GetLength() > 32) return false;
  for (int i = 0; i < category.GetLength(); ++i) {
    const wchar_t c = category[i];
    if (!((c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z') || (c >= L'0' && c <= L'9') || c == L'_' || c == L'-'))
      return false;
  }
  return true;
}

CCDInfo::CCDInfo(std::unique_ptr<ICdDrive> drive) : m_drive(std::move(drive)) {
  m_cacheFolder = COrvalonConfig::GetInstance()->GetPath(0) + L"\\cddb";
  if (GetFileAttributesW(m_cacheFolder) == INVALID_FILE_ATTRIBUTES) CreateDirectoryW(m_cacheFolder, nullptr);
  wchar_t windows[MAX_PATH] = {};
  GetWindowsDirectoryW(windows, MAX_PATH - 50);
  m_cdPlayerIniPath = CString(windows) + L"\\cdplayer.ini";
  // Tracks count from 1, so slot 0 stays empty. The highest index is 101: Read reports at most 100
  // tracks and ReadDisc may add one.
  m_trackTitles.assign(102, CString());
  m_trackExtended.assign(102, CString());
}

CCDInfo::~CCDInfo() { CloseDevice(); }

// Also clears m_open, which makes the next ReadDisc query the drive again. Tables and texts
// remain.
void CCDInfo::CloseDevice() {
  if (m_drive) m_drive->Close();
  m_open = false;
}

// Builds the CDDB identifier from a digit checksum, the playing time and the track count. Starts
// 150 and 15150 with lead-out 30150 are seconds 2, 202 and 402: the digit sums 2 + 4 give 6, the
// time is 400 = 0x190, and with 2 tracks the result is 06019002.
CString CCDInfo::ComputeDiscId(const std::vector<DWORD>& starts, DWORD leadOut, int tracks) {
  int n = 0;
  for (int t = 0; t < tracks && t < int(starts.size()); ++t) n += DigitSum(starts[size_t(t)] / 75);
  const DWORD total = leadOut / 75, first = starts.empty() ? 0 : starts[0] / 75;
  CString id;
  // The remainder by 255 keeps the checksum within the top byte.
  id.Format(L"%08x", unsigned((DWORD(n % 255) << 24) | ((total - first) << 8) | DWORD(tracks)));
  return id;
}

void CCDInfo::ResetTexts() {
  m_category = L"-";
  m_revision = -1;
  m_matches.clear();
  for (CString& t : m_trackTitles) t.Empty();
  for (CString& t : m_trackExtended) t.Empty();
  m_artist.Empty();
  m_title.Empty();
  m_year.Empty();
  m_genre.Empty();
  m_extd.Empty();
  m_playOrder.Empty();
  m_rawTitle.Empty();
  m_offsetsSet = false;
}

// Returns 0 for a disc with audio tracks, 3 for one without, or the drive's error, which leaves
// the earlier tables as they were.
int CCDInfo::ReadDisc(wchar_t letter) {
  letter = wchar_t(towupper(letter));
  // While a drive counts as open its disc is not looked at again, so CloseDevice has to come first
  // after a change of disc.
  if (m_open && letter == m_letter) return 0;
  CloseDevice();
  CdTableOfContents toc;
  const int read = m_drive->Read(letter, toc);
  if (read) return read;
  m_open = true;
  m_letter = letter;
  m_tracks = toc.tracks;
  m_audioTracks = toc.audioTracks;
  m_start = toc.start;
  m_length = toc.length;
  // The drive's own table of contents is exact where the multimedia one rounds.
  uint8_t reply[4 + 8 * 102] = {};
  const DWORD got = m_drive->ReadScsiToc(letter, 0, reply, sizeof(reply));
  const int descriptors = got >= 4 ? int((got - 4) / 8) : 0;
  // The reply has one descriptor for each track plus the lead-out, so a count of one more than the
  // tracks agrees, and one further track is accepted too. With another count the multimedia table
  // stays in use.
  if (descriptors == m_tracks + 1 || descriptors == m_tracks + 2) {
    m_tracks = descriptors - 1;
    m_start.assign(size_t(descriptors), 0);
    // resize keeps the lengths already known; an added track starts with 0 and gets its length
    // below.
    m_length.resize(size_t(m_tracks), 0);
    for (int i = 0; i < descriptors; ++i) {
      const uint8_t* d = reply + 4 + 8 * i;
      m_start[size_t(i)] = (DWORD(d[4]) << 24 | DWORD(d[5]) << 16 | DWORD(d[6]) << 8 | d[7]) + 150;
    }
    for (int t = 0; t < m_tracks; ++t) {
      const DWORD span = m_start[size_t(t) + 1] - m_start[size_t(t)];
      // A length that is missing or longer than the distance to the next start is replaced by that
      // distance.
      if (m_length[size_t(t)] == 0 || span < m_length[size_t(t)]) m_length[size_t(t)] = span;
    }
  }
  // In either table the last element is the lead-out, not a track.
  const DWORD leadOut = m_start.empty() ? 0 : m_start.back();
  m_totalSeconds = leadOut / 75;
  if (toc.complete) m_discId = ComputeDiscId(m_start, leadOut, m_tracks);
  // Texts are looked up only when the identity changes, so reopening the same disc keeps them and
  // causes no new server request.
  if (toc.identity != m_identity) {
    m_identity = toc.identity;
    m_iniSection.Format(L"%08x", toc.identityNumber);
    ResetTexts();
    for (int t = m_audioTracks + 1; t <= m_tracks; ++t) m_trackTitles[size_t(t)] = L"data";
    if (m_audioTracks > 0) LookupTexts();
  }
  if (m_audioTracks > 0) return 0;
  // Nothing here can be played, so the device is released although the tables stay filled.
  CloseDevice();
  return 3;
}

bool CCDInfo::LookupTexts() {
  // The evaluation stops at the first source that answers: local files come before the network,
  // and the server is asked only when both fail.
  if (FindInCache(CString()) || FindInCdPlayerIni() || ReadFromServer()) return true;
  uint8_t reply[4 + 18 * 109] = {};
  // Format 5 requests CD-TEXT. The buffer has room for the header and 109 packs, the same limit
  // that ApplyCdText applies.
  const DWORD got = m_drive ? m_drive->ReadScsiToc(m_letter, 5, reply, sizeof(reply)) : 0;
  return got && ApplyCdText(reply, got);
}

// Reads one entry of "KEY=value" lines, with comments after "#", into the text members and adds it
// to m_matches. It returns false only when a listed frame offset contradicts the disc. Repeated
// keys are joined, because long values are spread over several lines; only the year is replaced.
bool CCDInfo::ParseEntry(const std::string& text, UINT codePage, const CString& category) {
  bool emptied = false, offsets = false;
  int offsetIndex = 0;
  auto appendTo = [&](CString& target, const std::string& value) { target += Widen(value, codePage); };
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find_first_of("\r\n", at);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(at, std::min<size_t>(end - at, 1024));
    at = end + 1;
    // Carriage return and line feed each end a line here, so a pair of them leaves an empty one to
    // skip.
    if (line.empty()) continue;
    // A bracket starts the next section of an ini file; FindInCdPlayerIni passes all the text
    // after its header and relies on this stop.
    if (line[0] == '[') break;
    const size_t sep = line.find_first_of("=:");
    if (sep == std::string::npos) {
      // A comment, or a frame offset of the list that a "# Track frame offsets" line started.
      if (offsets && line[0] == '#') {
        const char* p = line.c_str() + 1;
        while (*p == ' ' || *p == '\t') ++p;
        if (*p >= '0' && *p <= '9') {
          const DWORD offset = DWORD(strtoul(p, nullptr, 10));
          // Offsets are compared only after some entry has listed as many as the disc has tracks.
          // They appear as lines like "# 150", with neither "=" nor ":".
          if (m_offsetsSet && offsetIndex < m_tracks && offset != m_start[size_t(offsetIndex)]) return false;
          if (++offsetIndex == m_tracks && !m_offsetsSet) {
            // The first entry that lists every offset replaces what was found before it.
            m_matches.clear();
            m_offsetsSet = true;
          }
        }
      }
      continue;
    }
    std::string key = line.substr(0, std::min<size_t>(sep, 255));
    for (char& c : key) c = char(toupper(static_cast<unsigned char>(c)));
    std::string value = line.substr(sep + 1, 255);
    // The name line of the next entry in a range file ends this one.
    if (key == "#FILENAME") break;
    // Old texts are emptied at the first "=" line and not at the start, so an entry refused by its
    // offsets before that leaves them untouched.
    if (line[sep] == '=' && !emptied) {
      emptied = true;
      m_artist.Empty(), m_title.Empty(), m_year.Empty(), m_genre.Empty(), m_extd.Empty(), m_playOrder.Empty();
      m_rawTitle.Empty();
      for (CString& t : m_trackTitles) t.Empty();
      for (CString& t : m_trackExtended) t.Empty();
    }
    // Keys number tracks from 0 and the slots from 1: "TTITLE0" and the ini file's plain "0" both
    // fill slot 1. Numbers above 99 are ignored.
    if (key.compare(0, 6, "TTITLE") == 0 || (!key.empty() && isdigit(static_cast<unsigned char>(key[0])))) {
      const int n = atoi(key.c_str() + (isdigit(static_cast<unsigned char>(key[0])) ? 0 : 6));
      if (n >= 0 && n <= 99) appendTo(m_trackTitles[size_t(n) + 1], value);
    } else if (key.compare(0, 4, "EXTT") == 0) {
      const int n = atoi(key.c_str() + 4);
      if (n >= 0 && n <= 99) appendTo(m_trackExtended[size_t(n) + 1], value);
    } else if (key == "ARTIST") {
      appendTo(m_artist, value);
    } else if (key == "TITLE") {
      appendTo(m_title, value);
    } else if (key == "YEAR" || key == "DYEAR") {
      m_year = Widen(value, codePage);
    } else if (key == "GENRE" || key == "DGENRE") {
      appendTo(m_genre, value);
    } else if (key == "ORDER" || key == "PLAYORDER") {
      appendTo(m_playOrder, value);
    } else if (key == "EXTD") {
      appendTo(m_extd, value);
    } else if (key == "DTITLE") {
      appendTo(m_rawTitle, value);
    } else if (key == "# REVISION") {
      m_revision = atoi(value.c_str());
    } else if (key == "# TRACK FRAME OFFSETS") {
      offsets = true;
    } else if (key == "# SUBMITTED VIA") {
      m_submittedVia = TrimString(Widen(value, codePage), 0);
    }
  }
  // Done after the last line because the title itself may be continued. "A / B" gives artist A and
  // title B; without the separator both take the whole text.
  const int split = m_rawTitle.Find(L" / ");
  if (split >= 0) {
    m_artist = m_rawTitle.Left(split);
    m_title = m_rawTitle.Mid(split + 3);
  } else if (!m_rawTitle.IsEmpty()) {
    m_artist = m_title = m_rawTitle;
  }
  m_matches.push_back({category, m_discId, m_artist + L" / " + m_title});
  return true;
}

// Searches one category, or every category folder when the argument is empty. A file counts if it
// is named after the identifier or if its range includes the identifier's first byte.
bool CCDInfo::FindInCache(const CString& category) {
  if (m_discId.IsEmpty()) return false;
  // Kept so that a second search can start from the same list instead of adding its hits twice.
  std::vector<CdMatch> before = m_matches;
  size_t found = 0;
  std::vector<CString> categories = category.IsEmpty() ? ListFolder(m_cacheFolder, true) : std::vector<CString>{category};
  for (const CString& cat : categories) {
    const CString folder = m_cacheFolder + L"\\" + cat;
    for (const CString& name : ListFolder(folder, false)) {
      int low = 0, high = 0;
      const bool single = name.CompareNoCase(m_discId) == 0;
      if (!single && !(RangeOf(name, low, high) && FirstByte(m_discId) >= low && FirstByte(m_discId) <= high)) continue;
      std::string data;
      if (!ReadWholeFile(folder + L"\\" + name, data, kMaxEditedBytes)) continue;
      if (single) {
        // Adds 1 for an accepted entry and 0 for a refused one.
        found += ParseEntry(data, CP_UTF8, cat);
        continue;
      }
      for (const CacheEntry& e : SplitRangeFile(data)) {
        if (CString(e.id.c_str()).CompareNoCase(m_discId) != 0) continue;
        const size_t body = data.find('\n', e.begin);
        // The body starts after the name line, since ParseEntry would stop at that line at once.
        if (body != std::string::npos && body < e.end) found += ParseEntry(data.substr(body + 1, e.end - body - 1), CP_UTF8, cat);
      }
    }
  }
  // Each hit overwrites the texts of the one before, so with several hits the search is repeated
  // in the second one's category alone. The named category keeps this branch from being taken
  // again.
  if (found >= 2 && category.IsEmpty() && m_matches.size() >= 2) {
    const CString second = m_matches[1].category;
    m_matches = before;
    return FindInCache(second);
  }
  if (!found) return false;
  m_category = m_matches.back().category;
  return true;
}

// The section is compared without regard to case on a lowered copy. The copy has the same length,
// so positions found in it are valid in the original, which keeps the titles' own case.
bool CCDInfo::FindInCdPlayerIni() {
  std::string data;
  if (m_iniSection.IsEmpty() || !ReadWholeFile(m_cdPlayerIniPath, data, kMaxEditedBytes)) return false;
  std::string lowered = data;
  for (char& c : lowered) c = char(tolower(static_cast<unsigned char>(c)));
  std::string section = "[" + std::string(CStringA(m_iniSection).GetString()) + "]";
  for (char& c : section) c = char(tolower(static_cast<unsigned char>(c)));
  const size_t at = lowered.find(section);
  if (at == std::string::npos) return false;
  const size_t body = data.find('\n', at);
  if (body == std::string::npos) return false;
  return ParseEntry(data.substr(body + 1), CP_ACP, L"-");
}

// Sends a query with the track starts, picks one match, reads its entry and caches it. For the
// two-track disc above the query is "cddb+query+06019002+2+150+15150+402".
bool CCDInfo::ReadFromServer() {
  if (m_discId.IsEmpty()) return false;
  CStringA query;
  query.Format("cddb+query+%s+%d", CStringA(m_discId).GetString(), m_tracks);
  for (int t = 0; t < m_tracks; ++t) {
    CStringA frame;
    frame.Format("+%lu", m_start[size_t(t)]);
    query += frame;
  }
  CStringA total;
  total.Format("+%lu", m_totalSeconds);
  query += total;
  std::vector<char> reply;
  const char* text = nullptr;
  const int code = m_freeDb.SendCommand(query, reply, &text);
  std::vector<CdMatch> found;
  auto parseMatch = [&found](const std::string& line) {
    // A match is "category identifier title", and the title may itself contain blanks. A line with
    // fewer than two blanks, such as the closing ".", is dropped.
    const size_t a = line.find(' '), b = a == std::string::npos ? a : line.find(' ', a + 1);
    if (b == std::string::npos) return;
    const CString category(line.substr(0, a).c_str()), id(line.substr(a + 1, b - a - 1).c_str());
    // Both name a cache file later: a plain category and an identifier of 8 hexadecimal digits only.
    if (!IsPlainCategory(category) || id.GetLength() != 8 || id.SpanIncluding(L"0123456789abcdefABCDEF") != id) return;
    found.push_back({category, id, CString(line.substr(b + 1).c_str())});
  };
  if (!text) return false;
  const std::string body(text);
  // Code 200 carries a single match in its first line; 210 to 219 announce a list that begins on
  // the next line.
  if (code == 200) {
    parseMatch(body.substr(0, body.find_first_of("\r\n")));
  } else if (code >= 210 && code <= 219) {
    size_t at = body.find('\n');
    while (at != std::string::npos && at + 1 < body.size()) {
      const size_t end = body.find_first_of("\r\n", at + 1);
      const std::string line = body.substr(at + 1, (end == std::string::npos ? body.size() : end) - at - 1);
      if (!line.empty()) parseMatch(line);
      at = body.find('\n', at + 1);
    }
  }
  if (found.empty()) return false;
  // With several matches the second is taken, the same choice as in FindInCache.
  const CdMatch& chosen = found.size() >= 2 ? found[1] : found[0];
  CStringA read;
  read.Format("cddb+read+%s+%s", CStringA(chosen.category).GetString(), CStringA(chosen.discId).GetString());
  const int readCode = m_freeDb.SendCommand(read, reply, &text);
  if (readCode < 210 || readCode > 219 || !text) return false;
  std::string entry(text);
  // The first line is the server's status, so it is cut off before parsing and storing.
  const size_t firstLine = entry.find('\n');
  entry = firstLine == std::string::npos ? std::string() : entry.substr(firstLine + 1);
  if (!ParseEntry(entry, CP_UTF8, chosen.category)) return false;
  // Set before StoreInCache, which uses it as the folder name. Its result is ignored, because the
  // texts are already loaded even if caching fails.
  m_category = chosen.category;
  StoreInCache(entry);
  return true;
}

// Removes older entries of the disc, picks the range file that suits its first byte best, appends
// the entry, and then splits or renames the file when needed. The entry is filed under m_discId,
// the name that a later FindInCache looks for.
bool CCDInfo::StoreInCache(const std::string& entry) {
  if (m_discId.IsEmpty() || !IsPlainCategory(m_category)) return false;
  const CString folder = m_cacheFolder + L"\\" + m_category;
  const std::string id = std::string(CStringA(m_discId).GetString());
  const int first = FirstByte(m_discId);
  // An older entry of this disc goes first.
  for (const CString& name : ListFolder(folder, false)) {
    if (name.CompareNoCase(m_discId) == 0) {
      DeleteFileW(folder + L"\\" + name);
      continue;
    }
    int low = 0, high = 0;
    if (!RangeOf(name, low, high) || first < low || first > high) continue;
    std::string data;
    if (!ReadWholeFile(folder + L"\\" + name, data, kMaxEditedBytes)) continue;
    for (const CacheEntry& e : SplitRangeFile(data)) {
      if (CString(e.id.c_str()).CompareNoCase(m_discId) != 0) continue;
      data.erase(e.begin, e.end - e.begin);
      if (data.empty())
        DeleteFileW(folder + L"\\" + name);
      else
        WriteWholeFile(folder + L"\\" + name, data);
      // Erasing shifts the text, so the positions of the remaining entries no longer hold and the
      // loop must end.
      break;
    }
  }
  CreateDirectoryW(m_cacheFolder, nullptr);
  CreateDirectoryW(folder, nullptr);
  CString target;
  // The starting score lies below any possible one, as the lowest is -256, so the first range file
  // found is always taken up.
  int bestLow = first, bestHigh = first, bestScore = -1000;
  for (const CString& name : ListFolder(folder, false)) {
    int low = 0, high = 0;
    if (!RangeOf(name, low, high)) continue;
    // Inside a range: the farther from both ends the better; outside, the nearer the better.
    const int score = (first >= low && first <= high) ? std::min(first - low, high - first)
                                                       : -std::min(std::abs(first - low), std::abs(first - high)) - 1;
    // For first byte 0x48, "40to4f" scores min(8, 7) = 7 and "50to5f" scores -8 - 1 = -9, so an
    // enclosing range beats a neighbour. On equal scores the first one listed stays.
    if (score > bestScore) {
      bestScore = score;
      target = name;
      bestLow = low;
      bestHigh = high;
    }
  }
  // Without any range file a new one begins with a range of one value, such as "48to48".
  if (target.IsEmpty()) target = RangeName(first, first);
  std::string data;
  ReadWholeFile(folder + L"\\" + target, data, kMaxEditedBytes);
  data += "#FILENAME=" + id + "\r\n" + entry;
  if (!WriteWholeFile(folder + L"\\" + target, data)) return false;
  if (data.size() > kSplitBytes && data.size() < kMaxEditedBytes) {
    std::vector<CacheEntry> entries = SplitRangeFile(data);
    std::vector<int> firsts;
    for (const CacheEntry& e : entries) firsts.push_back(int(strtol(e.id.substr(0, 2).c_str(), nullptr, 16)));
    std::vector<int> sorted = firsts;
    std::sort(sorted.begin(), sorted.end());
    // Splitting at the median shares out the entries evenly: first bytes 40, 44, 48 and 4c give
    // 48, so two entries fall below it and two do not. If all entries have the same first byte,
    // nothing falls below it and no split follows.
    const int median = sorted.empty() ? first : sorted[sorted.size() / 2];
    std::string below, above;
    for (size_t i = 0; i < entries.size(); ++i)
      (firsts[i] < median ? below : above) += data.substr(entries[i].begin, entries[i].end - entries[i].begin);
    const int low = std::min(bestLow, first), high = std::max(bestHigh, first);
    if (!below.empty() && !above.empty() && median > low && WriteWholeFile(folder + L"\\" + RangeName(median, high), above)) {
      WriteWholeFile(folder + L"\\" + target, below);
      MoveFileW(folder + L"\\" + target, folder + L"\\" + RangeName(low, median - 1));
    }
    return true;
  }
  int low = 0, high = 0;
  // An entry added to a neighbouring file widens its name: 48 in "50to5f" makes it "48to5f".
  // Otherwise RangeOf would pass the file over when the disc is looked up.
  if (RangeOf(target, low, high) && (first < low || first > high))
    MoveFileW(folder + L"\\" + target, folder + L"\\" + RangeName(std::min(low, first), std::max(high, first)));
  return true;
}

// Reads titles (0x80) and performers (0x81) from CD-TEXT packs of 18 bytes: 4 of header, 12 of
// text and 2 of checksum. It returns whether any name was found.
bool CCDInfo::ApplyCdText(const uint8_t* reply, DWORD length) {
  if (length < 4 + 18) return false;
  const DWORD packs = std::min<DWORD>((length - 4) / 18, 109);
  bool any = false;
  for (int kind : {0x80, 0x81}) {
    std::string text;
    int track = -1;
    for (DWORD i = 0; i < packs; ++i) {
      const uint8_t* pack = reply + 4 + 18 * i;
      if (pack[0] != kind || (pack[3] & 0x70) != 0) continue;  // block 0 only
      // Only the first pack's track number is used; from there on, each terminating zero moves on
      // to the next track.
      if (track < 0) track = pack[1] & 0x7F;
      text.append(reinterpret_cast<const char*>(pack + 4), 12);
    }
    // The strings run on from track to track; the zeros that pad the last pack name nothing.
    std::vector<std::string> pieces;
    size_t start = 0;
    // Starting at track 0, "Album", "One" and "Two", each ended by a zero, give the disc title and
    // the names of tracks 1 and 2.
    for (size_t zero; (zero = text.find('\0', start)) != std::string::npos; start = zero + 1)
      pieces.push_back(text.substr(start, zero - start));
    if (start < text.size()) pieces.push_back(text.substr(start));
    while (!pieces.empty() && pieces.back().empty()) pieces.pop_back();
    // An empty piece between others still takes its turn, which keeps the later names on their
    // tracks. Performers of single tracks have no slot and are passed over.
    for (const std::string& piece : pieces) {
      const CString value = Widen(piece, CP_ACP);
      if (kind == 0x80 && track == 0) m_title = value;
      if (kind == 0x80 && track >= 1 && track <= m_tracks) m_trackTitles[size_t(track)] = value;
      if (kind == 0x81 && track == 0) m_artist = value;
      any |= !piece.empty();
      ++track;
    }
  }
  return any;
}
