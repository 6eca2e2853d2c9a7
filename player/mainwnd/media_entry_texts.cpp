/*
 * Converts between stored text and what the window shows or opens. A bookmark is one line,
 * name;start;path;path..., written by FormatBookmarkEntry and split again by ParseBookmarkEntry,
 * while BookmarkMenuText reads just its first two fields. The rest are independent rules for
 * display names, similar titles and capture file names. Nothing here keeps state, and file checks
 * come in as callbacks.
 */
#include <mainwnd/media_entry_texts.h>

namespace {

// Accepts an optional sign followed by digits only; an empty field or a lone sign fails, and out
// is written only on success.
bool ParseStart(const CString& field, REFERENCE_TIME& out) {
  const int n = field.GetLength();
  int i = 0;
  bool negative = false;
  if (i < n && (field[i] == L'-' || field[i] == L'+')) negative = field[i++] == L'-';
  if (i == n) return false;
  unsigned long long value = 0;
  for (; i < n; ++i) {
    if (field[i] < L'0' || field[i] > L'9') return false;
    const unsigned digit = field[i] - L'0';
    // Tests before multiplying so value cannot overflow: after 922337203685477580 a 7 still fits
    // the signed 64-bit maximum, an 8 is refused.
    if (value > (0x7FFFFFFFFFFFFFFFull - digit) / 10) return false;
    value = value * 10 + digit;
  }
  // A negative start is valid but becomes 0, so "-5" reads as the beginning.
  out = negative ? 0 : static_cast<REFERENCE_TIME>(value);
  return true;
}

}  // namespace

CString PathDisplayName(const CString& path) {
  CString name = path;
  name.Replace(L'\\', L'/');
  if (name.Find(L"://") >= 0) {
    const int query = name.Find(L'?');
    if (query >= 0) name = name.Left(query);
  } else {
    const int slash = name.ReverseFind(L'/');
    if (slash >= 0) name = name.Mid(slash + 1);
  }
  return name;
}

CString FormatBookmarkEntry(const CString& name, REFERENCE_TIME start, const std::vector<CString>& paths) {
  CString clean = name;
  // A semicolon in the name would shift the fields on reading, so "a;b" is stored as "ab".
  clean.Remove(L';');
  CString entry;
  entry.Format(L"%s;%I64d", clean.GetString(), start < 0 ? 0LL : static_cast<long long>(start));
  for (const CString& path : paths) entry += L";" + path;
  return entry;
}

bool ParseBookmarkEntry(const CString& text, BookmarkFields& out) {
  out = BookmarkFields();
  std::vector<CString> fields;
  int from = 0;
  for (;;) {
    const int semicolon = text.Find(L';', from);
    fields.push_back(semicolon < 0 ? text.Mid(from) : text.Mid(from, semicolon - from));
    if (semicolon < 0) break;
    from = semicolon + 1;
  }
  if (fields.size() < 3 || !ParseStart(fields[1], out.start)) return false;
  out.name = fields[0];
  for (size_t i = 2; i < fields.size(); ++i)
    if (!fields[i].IsEmpty()) out.paths.push_back(fields[i]);
  // Empty path fields are skipped, so "n;0;" has its three fields and still fails. out may be
  // partly filled by then; use it only on true.
  return !out.paths.empty();
}

bool IsOpenableBookmarkPath(const CString& path, const std::function<bool(const CString&)>& fileExists) {
  if (path.IsEmpty() || path.GetLength() > kMaxEntryPathLength) return false;
  const int scheme_end = path.Find(L"://");
  // Text without a scheme is a local path and must exist; a stream address is judged by its scheme
  // alone, in any letter case.
  if (scheme_end < 0) return fileExists(path);
  CString scheme = path.Left(scheme_end);
  scheme.MakeLower();
  return scheme == L"pnm" || scheme == L"mms" || scheme == L"http";
}

CString BookmarkMenuText(const CString& entry) {
  CString text = entry;
  // In menu text a single & marks a mnemonic and a tab starts the right-hand column, so both are
  // neutralised before the name is used.
  text.Replace(L"&", L"&&");
  text.Replace(L'\t', L' ');
  const int first = text.Find(L';');
  const CString name = first < 0 ? text : text.Left(first);
  if (name.IsEmpty()) return CString();
  REFERENCE_TIME start = 0;
  if (first >= 0) {
    const int second = text.Find(L';', first + 1);
    if (!ParseStart(second < 0 ? text.Mid(first + 1) : text.Mid(first + 1, second - first - 1), start)) start = 0;
  }
  CString item;
  if (start > 0) {
    // Start is in 100 ns units: 36610000000 is 3661 seconds, shown as 01:01:01.
    const long long seconds = start / 10000000;
    item.Format(L"파일 : %s\t시간 : %02d:%02d:%02d", name.GetString(), static_cast<int>(seconds / 3600),
                static_cast<int>(seconds / 60 % 60), static_cast<int>(seconds % 60));
  } else {
    item.Format(L"파일 : %s", name.GetString());
  }
  return item;
}

bool IsAllDigits(const CString& text) {
  for (int i = 0; i < text.GetLength(); ++i)
    if (text[i] < L'0' || text[i] > L'9') return false;
  return true;
}

bool IsSimilarTitle(const CString& title, const CString& candidate, bool numbered) {
  const int n = title.GetLength();
  if (candidate.GetLength() != n) return false;
  // For numbered titles the length and the digits decide; the title's own characters are not
  // compared.
  if (numbered) return IsAllDigits(candidate);
  int same = 0;
  for (int i = 0; i < n; ++i) same += title[i] == candidate[i];
  // Compares position by position: ten characters need eight equal, four need all four, since 3.2
  // is not reached by three.
  return same >= 0.8 * n;
}

CString CaptureFileName(const CString& folder, const SYSTEMTIME& when, const CString& extension,
                        const std::function<bool(const CString&)>& taken) {
  CString base = folder;
  if (!base.IsEmpty() && base[base.GetLength() - 1] != L'\\') base += L'\\';
  CString stem;
  stem.Format(L"%sOrvalonCap_%04u%02u%02u_%02u%02u%02u_%03u", base.GetString(), when.wYear, when.wMonth, when.wDay,
              when.wHour, when.wMinute, when.wSecond, when.wMilliseconds);
  CString name = stem + extension;
  // The first clash gets _2, and the search ends at _9999.
  for (int n = 2; taken(name) && n < 10000; ++n) name.Format(L"%s_%d%s", stem.GetString(), n, extension.GetString());
  return name;
}
