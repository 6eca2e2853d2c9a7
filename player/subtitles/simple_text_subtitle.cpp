/*
 * Turns a subtitle script of unknown format into timed entries and answers which of them are
 * visible at a given time. Open offers the file to one reader after another; a reader stores
 * captions through Add, and CreateSegments then cuts the timeline at every start and end, so that
 * each segment lists the entries that overlap it. An entry added later is worked into those
 * segments one at a time. Segments refer to entries by index, and times stay in the unit of the
 * script until StoredToMs converts them with the frame rate the caller supplies.
 */
#include <subtitles/simple_text_subtitle.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <utility>
#include <vector>

#include <app/core/diagnostics.h>

#include "subtitle_alerts.h"
#include "subtitle_readers.h"
#include "subtitle_text.h"
#include "subtitle_text.h"
#include "text_file.h"
#include "web_text_file.h"

namespace {

// A reader that does not recognise the file must return false and add no entries: Open takes false
// with entries present as a damaged file of this format and tries no further reader.
struct SubtitleFormat {
  SubtitleReader read;
  int timeMode;
  const wchar_t* name;
};

// The order is part of the behaviour: Open goes from top to bottom and the first reader that
// accepts the file, or leaves entries behind, settles the format.
const SubtitleFormat kSubtitleFormats[] = {
    {ReadSubRip, 0, L"SubRip"},
    {ReadBracketTimes, 0, L"bracket-time"},
    {ReadSubViewer, 0, L"SubViewer"},
    {ReadMicroDvd, 1, L"MicroDVD"},
    {ReadSami, 0, L"SAMI"},
    {ReadVPlayer, 0, L"VPlayer"},
    {ReadSubStationAlpha, 0, L"SSA"},
    {ReadXombie, 0, L"XombieSub"},
    {ReadUsf, 0, L"USF"},
    {ReadMpl2, 0, L"MPL2"},
};

constexpr LONGLONG kSubtitleDownloadLimit = 1048576;

}  // namespace

CSimpleTextSubtitle::CSimpleTextSubtitle() = default;

CSimpleTextSubtitle::~CSimpleTextSubtitle() {
  Clear();
}

// Name, time mode, encoding and path are not touched here; a successful Open overwrites them. Open
// also calls this between readers, so that nothing a failed reader declared, such as styles,
// reaches the next one.
void CSimpleTextSubtitle::Clear() {
  m_screenSize = {0, 0};
  m_styles.DeleteAllStyles();
  m_segments.RemoveAll();
  // This is the running total of the indices in all segment lists, so it has to fall to zero
  // together with them; a stale total would reach kMaxSegmentIndices too early.
  m_segmentIndexCount = 0;
  m_segmentsFull = false;
  m_samiClasses.RemoveAll();
  RemoveAll();
  m_selectedSamiClass.Empty();
  m_embeddedFonts.RemoveAll();
}

void CSimpleTextSubtitle::CopyFrom(CSimpleTextSubtitle& other) {
  // Without this check, Clear would empty the source before anything is copied.
  if (&other == this) return;
  Clear();
  m_name = other.m_name;
  m_timeMode = other.m_timeMode;
  m_screenSize = other.m_screenSize;
  m_wrapStyle = other.m_wrapStyle;
  m_collisionMode = other.m_collisionMode;
  m_scaledBorderAndShadow = other.m_scaledBorderAndShadow;
  m_encoding = other.m_encoding;
  m_defaultStyleGenerated = other.m_defaultStyleGenerated;
  CopyStylesFrom(other.m_styles);
  // The lists hold entry indices, which fit the copy because Copy below brings the entries over in
  // the same order. The total and the full flag go with them, so that later additions continue
  // from the same state.
  m_segments.Copy(other.m_segments);
  m_segmentIndexCount = other.m_segmentIndexCount;
  m_segmentsFull = other.m_segmentsFull;
  Copy(other);
}

bool CSimpleTextSubtitle::Open(const CString& fileName, int charSet, const CString& name) {
  Clear();
  CWebTextFile file(kSubtitleDownloadLimit);
  if (!file.Open(fileName)) return false;
  // Without a given name, the name is the part between the last two dots of the file name, or the
  // whole stem if it has one dot: "C:\subs\movie.ko.smi" gives "ko", "movie.smi" gives "movie".
  CString derived(name);
  if (derived.IsEmpty()) {
    CString path(fileName);
    path.Replace(L'\\', L'/');
    int dot = path.ReverseFind(L'.');
    if (dot >= 0) path = path.Left(dot);
    int slash = path.ReverseFind(L'/');
    if (slash >= 0) path = path.Mid(slash + 1);
    dot = path.ReverseFind(L'.');
    if (dot >= 0) path = path.Mid(dot + 1);
    derived = path;
  }
  return Open(&file, charSet, derived);
}

bool CSimpleTextSubtitle::Open(CTextFile* file, int charSet, const CString& name) {
  Clear();
  const ULONGLONG start = file->GetPosition();
  for (const SubtitleFormat& format : kSubtitleFormats) {
    bool read = false;
    {
      // Keeping the segments current entry by entry would cost the square of the entries of an unsorted file.
      struct Defer {
        // Refers to m_segmentsDeferred itself, since the assignment below yields the member. The
        // flag drops when the inner block ends, also if the reader throws, and until then Add
        // leaves the segments alone.
        bool& flag;
        ~Defer() { flag = false; }
      } defer{m_segmentsDeferred = true};
      read = format.read(file, *this, charSet);
    }
    if (read) {
      m_name = name;
      m_timeMode = format.timeMode;
      m_encoding = file->GetEncoding();
      m_path = file->GetFilePath();
      CreateSegments();
      CWebTextFile styleFile(kSubtitleDownloadLimit);
      // Optional companion, such as "movie.smi.style" beside "movie.smi"; its absence or a failed
      // read does not fail the load. It is read before the default style is ensured and unknown
      // style names are mapped, so that its styles count in both steps.
      if (!m_path.IsEmpty() && styleFile.Open(m_path + L".style")) ReadSubStationAlpha(&styleFile, *this, charSet);
      EnsureDefaultStyle(charSet);
      MapUnknownStylesToDefault();
      // Applies only if both sides are zero; a script that gave just one of them keeps what it
      // set.
      if (m_screenSize.cx == 0 && m_screenSize.cy == 0) m_screenSize = {384, 288};
      return true;
    }
    if (GetCount() > 0) {
      // The position is taken as an argument before the call seeks back to the start. It marks how
      // far the reader got.
      int lines = CountLinesBetween(file, start, file->GetPosition());
      diag::Reject(L"subtitles", L"%ls file broken at line %d after %u entries", format.name, lines + 1,
                   static_cast<unsigned>(GetCount()));
      CString text;
      text.Format(L"자막 파싱 에러 %d!\t", lines + 1);
      ShowSubtitleMessageBox(text, L"OrvalonPlayer", MB_OK | MB_ICONERROR);
      Clear();
      return false;
    }
    file->Seek(static_cast<LONGLONG>(start), CFile::begin);
    Clear();
  }
  diag::Reject(L"subtitles", L"no subtitle format recognises %.200ls", file->GetFilePath().GetString());
  return false;
}

int CountLinesBetween(CTextFile* file, ULONGLONG from, ULONGLONG to) {
  file->Seek(static_cast<LONGLONG>(from), CFile::begin);
  int count = 0;
  CString line;
  while (file->ReadString(line) && file->GetPosition() < to) ++count;
  return count;
}

bool CSimpleTextSubtitle::OpenFromMemory(const BYTE* data, int length, int charSet, const CString& name) {
  if (!data || length < 0) return false;
  wchar_t folder[MAX_PATH + 1] = {}, path[MAX_PATH + 1] = {};
  // GetTempFileNameW with a zero number also creates the file, which is why the failure path below
  // has to delete it.
  if (!GetTempPathW(MAX_PATH, folder) || !GetTempFileNameW(folder, L"vs", 0, path)) return false;
  FILE* out = _wfopen(path, L"wb");
  if (!out) {
    DeleteFileW(path);
    return false;
  }
  bool written = true;
  int done = 0;
  // Whole blocks first, then the remainder: 2500 bytes go out as two blocks of 1024 and one of
  // 452. A short write ends the loop and skips the remainder.
  while (written && length - done >= 1024) {
    written = fwrite(data + done, 1, 1024, out) == 1024;
    done += 1024;
  }
  if (written && length > done)
    written = fwrite(data + done, 1, length - done, out) == static_cast<size_t>(length - done);
  // Buffered data may reach the disk only here, so a failed close means an incomplete file.
  if (fclose(out) != 0) written = false;
  // Open runs only on a completely written file; if writing failed, the entries loaded before stay
  // as they were.
  bool result = written && Open(CString(path), charSet, name);
  DeleteFileW(path);
  return result;
}

// Lists are in read order, and entries mostly come in read order: look from the back.
void CSimpleTextSubtitle::InsertIntoSegmentList(SegmentEntries& list, int entry) {
  // An equal read order goes behind those already there: order 4 put into 1, 4, 6 lands between 4
  // and 6.
  const int order = GetAt(entry).readOrder;
  size_t k = list.GetCount();
  while (k > 0 && GetAt(list[k - 1]).readOrder > order) --k;
  if (k == list.GetCount())
    list.Add(entry);
  else
    list.InsertAt(k, entry);
  ++m_segmentIndexCount;
}

// Returns the index of the new entry, or -1 if the text is blank or the end lies before the start.
// An entry with equal start and end is stored but belongs to no segment.
int CSimpleTextSubtitle::Add(CString text, bool unicode, int start, int end, const CString& samiClass, CString style,
                             const CString& actor, const CString& effect, const RECT& marginRect, int layer,
                             int readOrder) {
  TrimSpacesInPlace(text);
  if (text.IsEmpty() || end < start) return -1;
  // Carriage returns go first, so that a CR LF pair becomes a single "\N".
  if (text.Find(L'\r') >= 0) text.Remove(L'\r');
  if (text.Find(L'\n') >= 0) text.Replace(L"\n", L"\\N");
  if (style.IsEmpty()) style = L"Default";
  style.TrimLeft(L'*');

  // Moved, not copied: a script of many events would otherwise copy every text twice more.
  const int n = static_cast<int>(CAtlArray<STSEntry>::Add());
  STSEntry& entry = GetAt(n);
  entry.text = std::move(text);
  entry.unicode = unicode;
  entry.style = std::move(style);
  entry.actor = actor;
  entry.effect = effect;
  entry.marginRect = marginRect;
  entry.layer = layer;
  entry.start = start;
  entry.end = end;
  // A negative read order means that the script gave none; the index then stands in for it.
  entry.readOrder = readOrder < 0 ? n : readOrder;
  entry.samiClass = samiClass;
  if (!m_segmentsDeferred) AddToSegments(n);
  return n;
}

// Splits the segments at the entry's start and end, adds the entry to every segment between and covers
// the times no segment held yet.
void CSimpleTextSubtitle::AddToSegments(int n) {
  if (m_segmentsFull) return;
  // Tested before the entry is added, so the last one accepted may take the total past the limit.
  // The flag then stays up until Clear or CreateSegments, and the cut is reported once.
  if (m_segmentIndexCount >= kMaxSegmentIndices) {
    m_segmentsFull = true;
    ReportSegmentsCut(1);
    return;
  }
  const int start = GetAt(n).start, end = GetAt(n).end;
  CAtlArray<STSSegment>& segs = m_segments;
  auto single = [this, n](int s, int e) {
    STSSegment seg(s, e);
    seg.subs.Add(n);
    ++m_segmentIndexCount;
    return seg;
  };
  // The first segment that ends after the entry starts; segments are in order and do not overlap.
  size_t k = 0, hi = segs.GetCount();
  // Ends are exclusive: a segment from 0 to 1000 is passed over for an entry that starts at 1000.
  while (k < hi) {
    const size_t mid = (k + hi) / 2;
    if (segs[mid].end <= start)
      k = mid + 1;
    else
      hi = mid;
  }
  int pos = start;  // the entry is in the segments up to here
  // With a segment 0-1000 and a new entry 500-1500, the first round splits off 0-500, the second
  // adds the entry to 500-1000, and the rest, 1000-1500, is inserted after the loop.
  while (pos < end && k < segs.GetCount() && segs[k].start < end) {
    STSSegment& s = segs[k];
    if (pos < s.start) {
      // Saved first, because InsertAt may move the array and leave `s` dangling. The other
      // branches likewise finish with `s` before they insert.
      const int gapEnd = s.start;
      segs.InsertAt(k, single(pos, gapEnd));
      pos = gapEnd;
    } else if (s.start < pos) {
      STSSegment head(s);
      head.end = pos;
      s.start = pos;
      // The split duplicates the list, so its indices count a second time.
      m_segmentIndexCount += head.subs.GetCount();
      segs.InsertAt(k, head);
    } else if (s.end <= end) {
      InsertIntoSegmentList(s.subs, n);
      pos = s.end;
    } else {
      STSSegment head(s);
      head.end = end;
      s.start = end;
      m_segmentIndexCount += head.subs.GetCount();
      InsertIntoSegmentList(head.subs, n);
      segs.InsertAt(k, head);
      pos = end;
    }
    ++k;
  }
  if (pos < end) segs.InsertAt(k, single(pos, end));
}

void CSimpleTextSubtitle::ReportSegmentsCut(size_t leftOut) {
  diag::Reject(L"subtitles", L"%u entries overlap beyond the %u indices the segments hold; they are not shown",
               static_cast<unsigned>(leftOut), static_cast<unsigned>(kMaxSegmentIndices));
}

namespace {

// The first bound at or after `time`. Entries mostly come in time order, so the search gallops from the
// place found last (`hint`) where that lies before the answer: a search through all bounds per entry
// spends its time on mispredicted branches.
size_t BoundIndex(const std::vector<int>& bounds, int time, size_t hint) {
  const size_t size = bounds.size();
  auto first = bounds.begin(), last = bounds.end();
  // The hint is usable only if everything before it is earlier than `time`; otherwise the whole
  // range is searched.
  if (hint < size && (hint == 0 || bounds[hint - 1] < time)) {
    size_t lo = hint, step = 1;
    while (lo < size && bounds[lo] < time) {
      // Everything up to `lo` is now known to be earlier. For 40 in 0, 10, 20, 30, 40, 50 from
      // hint 1, the probes are at 1, 2 and 4, which leaves only place 3 to search; 30 is too
      // early, so the end of that range, 4, is the answer.
      hint = lo + 1;
      lo += step;
      step *= 2;
    }
    first = bounds.begin() + static_cast<std::ptrdiff_t>(hint);
    last = bounds.begin() + static_cast<std::ptrdiff_t>(std::min(lo, size));
  }
  return static_cast<size_t>(std::lower_bound(first, last, time) - bounds.begin());
}

}  // namespace

void CSimpleTextSubtitle::CreateSegments() {
  m_segments.RemoveAll();
  m_segmentIndexCount = 0;
  m_segmentsFull = false;
  std::vector<int> bounds;
  bounds.reserve(GetCount() * 2);
  for (size_t i = 0; i < GetCount(); ++i) {
    bounds.push_back(GetAt(i).start);
    bounds.push_back(GetAt(i).end);
  }
  std::sort(bounds.begin(), bounds.end());
  // A time shared by several entries would otherwise give segments of no length.
  bounds.erase(std::unique(bounds.begin(), bounds.end()), bounds.end());
  // Sized once: growing the list segment by segment would move every segment again at each doubling.
  if (bounds.size() > 1) m_segments.SetCount(bounds.size() - 1);
  for (size_t k = 0; k + 1 < bounds.size(); ++k) {
    m_segments[k].start = bounds[k];
    m_segments[k].end = bounds[k + 1];
  }
  // Which segments each entry belongs to, first; then every list is sized once and filled, so that the lists
  // take no more memory than the indices they hold.
  const size_t count = m_segments.GetCount();
  // Half-open ranges of segment numbers. An entry that is skipped below keeps the empty range 0 to
  // 0 and is not filled in anywhere.
  std::vector<std::pair<size_t, size_t>> ranges(GetCount());
  // Holds where the list sizes change, with one extra place for ranges that end at the last
  // segment. Entries 0-1000 and 500-1500 give three segments and the steps 1, 1, -1, -1, whose
  // running sum gives the sizes 1, 2, 1.
  std::vector<int> sizeSteps(count + 1, 0);
  size_t leftOut = 0;
  size_t hint = 0;
  for (size_t i = 0; i < GetCount(); ++i) {
    const STSEntry& e = GetAt(i);
    // The entry's segments: from the first that starts at or after it to the last that ends by its end.
    // Segment k runs from bounds[k] to bounds[k + 1], and both of the entry's times are bounds: the places
    // of its times in the bounds are the segments.
    const size_t startBound = BoundIndex(bounds, e.start, hint);
    hint = BoundIndex(bounds, e.end, startBound);
    const size_t lo = std::min(startBound, count);
    const size_t last = std::max(lo, std::min(hint, count));
    if (last == lo) continue;
    // An entry is shown for all of its time or not at all.
    if (m_segmentIndexCount + (last - lo) > kMaxSegmentIndices) {
      // The loop goes on, so a later entry that covers fewer segments may still fit.
      ++leftOut;
      continue;
    }
    ranges[i] = {lo, last};
    ++sizeSteps[lo];
    --sizeSteps[last];
    m_segmentIndexCount += last - lo;
  }
  // The next free place in each list.
  std::vector<size_t> filled(count, 0);
  int size = 0;
  for (size_t k = 0; k < count; ++k) {
    size += sizeSteps[k];
    m_segments[k].subs.SetCount(static_cast<size_t>(size));
  }
  for (size_t i = 0; i < ranges.size(); ++i)
    for (size_t k = ranges[i].first; k < ranges[i].second; ++k) m_segments[k].subs[filled[k]++] = static_cast<int>(i);
  if (leftOut) ReportSegmentsCut(leftOut);
  NotifyChanged();
}

int CSimpleTextSubtitle::StoredToMs(int value, double fps) const {
  if (m_timeMode == TimeInMilliseconds) return value;
  if (m_timeMode != TimeInFrames) return 0;
  // Written as a negation so that NaN is refused along with zero and negative rates.
  if (!(fps > 0)) return 0;
  // Frame 250 at 25 fps becomes 250000 / 25 = 10000 ms. The product is formed unsigned because
  // signed overflow would be undefined.
  const int thousands = static_cast<int>(static_cast<unsigned int>(value) * 1000u);
  double ms = std::trunc(thousands / fps);
  // A rate below 1 can push the quotient beyond int, and converting such a double would be
  // undefined.
  if (ms >= INT_MAX) return INT_MAX;
  if (ms <= INT_MIN) return INT_MIN;
  return static_cast<int>(ms);
}

int CSimpleTextSubtitle::EntryStartMs(int i, double fps) const {
  return i < 0 || static_cast<size_t>(i) >= GetCount() ? -1 : StoredToMs(GetAt(i).start, fps);
}
int CSimpleTextSubtitle::EntryEndMs(int i, double fps) const {
  return i < 0 || static_cast<size_t>(i) >= GetCount() ? -1 : StoredToMs(GetAt(i).end, fps);
}
int CSimpleTextSubtitle::SegmentStartMs(int i, double fps) const {
  return i < 0 || static_cast<size_t>(i) >= m_segments.GetCount() ? -1 : StoredToMs(m_segments[i].start, fps);
}
int CSimpleTextSubtitle::SegmentEndMs(int i, double fps) const {
  return i < 0 || static_cast<size_t>(i) >= m_segments.GetCount() ? -1 : StoredToMs(m_segments[i].end, fps);
}

// Sets *index to the segment found, to the one before `t` when `t` falls in a gap, to -1 before
// the first and to the segment count after the last. With no segments, or a single one that starts
// after `t`, *index keeps the caller's value.
const STSSegment* CSimpleTextSubtitle::FindSegment(int t, double fps, int* index, int* count) const {
  const int n = static_cast<int>(m_segments.GetCount());
  if (count) *count = n;
  const int j = n - 1;
  if (j >= 0 && SegmentStartMs(j, fps) <= t && t < SegmentEndMs(j, fps)) {
    if (index) *index = j;
    return &m_segments[j];
  }
  if (j >= 0 && t >= SegmentEndMs(j, fps)) {
    if (index) *index = n;
    return nullptr;
  }
  if (n <= 1) return nullptr;
  if (t < SegmentStartMs(0, fps)) {
    if (index) *index = -1;
    return nullptr;
  }
  // The last segment that starts at or before t.
  int lo = 0, hi = j;
  while (lo < hi) {
    // Rounded up, because `lo = mid` would otherwise never advance once `lo` and `hi` are
    // neighbours.
    int mid = lo + (hi - lo + 1) / 2;
    if (SegmentStartMs(mid, fps) <= t)
      lo = mid;
    else
      hi = mid - 1;
  }
  if (index) *index = lo;
  const STSSegment& s = m_segments[lo];
  // Gaps come in two forms: CreateSegments makes segments with empty lists for them, while
  // AddToSegments leaves them out. Both give null.
  return s.subs.GetCount() > 0 && t < SegmentEndMs(lo, fps) ? &s : nullptr;
}

CString CSimpleTextSubtitle::EntryText(int i, bool keepSsaCodes) const {
  if (i < 0 || static_cast<size_t>(i) >= GetCount()) return CString();
  const STSEntry& e = GetAt(i);
  CString text = e.text;
  if (keepSsaCodes) return text;
  const int charSet = const_cast<CSimpleTextSubtitle*>(this)->EntryCharSet(i);
  // Each search resumes at `open`, since the deletion has moved the following text there. An
  // opening brace without a closing one stays in the text. The character set matters for text that
  // is not Unicode, where a byte of a double-byte character can equal a brace.
  for (int open = FindTextChar(text, L'{', 0, e.unicode, charSet); open >= 0;
       open = FindTextChar(text, L'{', open, e.unicode, charSet)) {
    int close = FindTextChar(text, L'}', open, e.unicode, charSet);
    if (close < 0) break;
    text.Delete(open, close - open + 1);
  }
  text.Replace(L"\\N", L"\n");
  text.Replace(L"\\n", L"\n");
  text.Replace(L"\\h", L" ");
  return text;
}

CString CSimpleTextSubtitle::EntryUnicodeText(int i) const {
  if (i < 0 || static_cast<size_t>(i) >= GetCount()) return CString();
  const STSEntry& e = GetAt(i);
  if (e.unicode) return e.text;
  const UINT codePage = CodePageOfCharSet(const_cast<CSimpleTextSubtitle*>(this)->EntryCharSet(i));
  // Such an entry holds one byte in each wide character; the bytes are put back together and
  // decoded with the entry's own character set. Override codes stay in the text.
  CStringA bytes = NarrowString(e.text);
  return CString::FromCodePage(bytes.GetString(), codePage, bytes.GetLength());
}

void CSimpleTextSubtitle::AddSamiClass(const CString& name, const CString& displayName, const CString& language,
                                       bool unicode, int charSet) {
  SamiClass c;
  c.name = name;
  c.displayName = displayName;
  c.language = language;
  c.unicode = unicode;
  c.charSet = charSet;
  m_samiClasses.Add(c);
}

CString CSimpleTextSubtitle::SamiClassName(int index) const {
  if (index < 0 || index >= SamiClassCount()) return CString();
  return m_samiClasses[index].displayName;
}

// Gives the first class whose language matches, or -1, which SelectSamiClass takes as no
// selection.
int CSimpleTextSubtitle::SamiClassOfLanguage(LANGID lang) const {
  wchar_t iso[9] = {};
  if (!GetLocaleInfoW(MAKELCID(lang, SORT_DEFAULT), LOCALE_SISO639LANGNAME, iso, 9) || !iso[0]) return -1;
  for (int i = 0; i < SamiClassCount(); ++i) {
    const CString& language = m_samiClasses[i].language;
    // Only the part before the dash is compared: "KO-KR" matches the system's "ko".
    const int dash = language.Find(L'-');
    if (EqualsNoCaseAscii(dash < 0 ? language : language.Left(dash), iso)) return i;
  }
  return -1;
}

bool CSimpleTextSubtitle::SelectSamiClass(int index) {
  if (index == -1) {
    m_selectedSamiClass.Empty();
    return true;
  }
  if (index < 0 || index >= SamiClassCount()) return false;
  // Keeps the class name, the label that entries carry, and not the display name that
  // SamiClassName returns. An index out of range leaves the earlier selection in place.
  m_selectedSamiClass = m_samiClasses[index].name;
  return true;
}
