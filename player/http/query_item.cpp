/*
 * Holds the data side of one request: it splits the address, keeps the header lines, builds the
 * form body and collects the answer's text. SetUrl separates the query from the address and stores
 * it as raw parameters, which BuildParameterText prefers to the single fields; BuildFormBody then
 * encodes that text. Copying carries over everything except the lock and the in-use count, which
 * belong to the object itself.
 */
#include <http/query_item.h>

#include <app/core/text_helpers.h>

#include <cwctype>

namespace {

bool IsLocalPath(const CString& text) {
  // Four characters are the least accepted: "C:\" alone is refused and "C:\a" passes. This also
  // keeps the indexing below in range.
  if (text.GetLength() < 4) return false;
  const wchar_t drive = text[0];
  return ((drive >= L'A' && drive <= L'Z') || (drive >= L'a' && drive <= L'z')) && text[1] == L':' &&
         (text[2] == L'\\' || text[2] == L'/');
}

// The colon counts as a host character so that SplitAddress gets host and port in one run.
bool IsHostChar(wchar_t c) {
  return (c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z') || (c >= L'0' && c <= L'9') || c == L'-' || c == L'.' ||
         c == L':';
}

}  // namespace

// Earlier entries are not cleared, so a second call adds to the map and overwrites equal names,
// while the raw text is replaced.
void CHttpHeader::Parse(const CString& text) {
  m_raw = text;
  int start = 0;
  // A last line without a line feed ends at the text's length; start then becomes length + 1,
  // which ends the loop.
  while (start <= text.GetLength()) {
    int end = text.Find(L'\n', start);
    if (end < 0) end = text.GetLength();
    CString line = text.Mid(start, end - start);
    start = end + 1;
    if (!line.IsEmpty() && line[line.GetLength() - 1] == L'\r') line = line.Left(line.GetLength() - 1);
    // The first colon splits, so a value may contain colons. A line without one, such as a status
    // line, is skipped.
    const int colon = line.Find(L':');
    if (line.IsEmpty() || colon < 0) continue;
    Set(TrimString(line.Left(colon), 2), TrimString(line.Mid(colon + 1), 2));
  }
}

CString CHttpHeader::Get(const CString& name) const {
  auto it = m_values.find(ToLowerString(name));
  return it == m_values.end() ? CString() : it->second;
}

void CHttpHeader::Set(const CString& name, const CString& value) { m_values[ToLowerString(name)] = value; }

// Sets the iterator GetNext relies on, so each walk must begin here. A copied header needs this
// too, as its copied iterator still refers to the source's map.
bool CHttpHeader::GetFirst(CString& name, CString& value) {
  m_walk = m_values.begin();
  return GetNext(name, value);
}

bool CHttpHeader::GetNext(CString& name, CString& value) {
  if (m_walk == m_values.end()) return false;
  name = m_walk->first;
  value = m_walk->second;
  ++m_walk;
  return true;
}

CQueryItem::CQueryItem(const CQueryItem& other) { CopyFrom(other); }

CQueryItem& CQueryItem::operator=(const CQueryItem& other) {
  if (this != &other) CopyFrom(other);
  return *this;
}

// Takes neither item's lock, so the caller must keep the source from changing meanwhile. An
// assigned item keeps its own in-use count and a newly constructed one starts at zero.
void CQueryItem::CopyFrom(const CQueryItem& o) {
  m_manager = o.m_manager;
  m_host = o.m_host;
  m_port = o.m_port;
  m_scheme = o.m_scheme;
  m_path = o.m_path;
  m_address = o.m_address;
  m_owner = o.m_owner;
  m_localPath = o.m_localPath;
  m_uploadPath = o.m_uploadPath;
  m_flags = o.m_flags;
  m_priority = o.m_priority;
  m_id = o.m_id;
  m_completion = o.m_completion;
  m_progress = o.m_progress;
  m_uploadProgress = o.m_uploadProgress;
  m_userValue = o.m_userValue;
  m_body = o.m_body;
  m_result = o.m_result;
  m_group = o.m_group;
  m_state = o.m_state;
  m_parameters = o.m_parameters;
  m_rawText = o.m_rawText;
  m_raw = o.m_raw;
  m_headers = o.m_headers;
  // The handles are copied as plain values, so both items then name the same WinINet handles and
  // only one of them may close them.
  session = o.session;
  connection = o.connection;
  request = o.request;
}

void CQueryItem::Reset() {
  const CQueryItem defaults;
  CopyFrom(defaults);
}

void CQueryItem::SetUrl(const CString& address) {
  const int query = address.Find(L'?');
  if (query >= 0) {
    SetUrl(address.Left(query));
    SetRawParameters(address.Mid(query + 1));
    return;
  }
  if (address.IsEmpty()) return;
  m_address = address;
  SplitAddress(address);
}

void CQueryItem::SplitAddress(const CString& address) {
  m_scheme.Empty();
  m_host.Empty();
  m_path.Empty();
  m_port = 80;
  int hostStart = 0;
  const int separator = address.Find(L"://");
  if (separator < 0) {
    // Tested before the host scan, which would read the drive letter of "C:\a" as a host and its
    // colon as the start of a port.
    if (IsLocalPath(address)) {
      m_scheme = L"FILE";
      m_path = address;
      return;
    }
    m_scheme = L"HTTP";
  } else {
    m_scheme = address.Left(separator);
    m_scheme.MakeUpper();
    hostStart = separator + 3;
    if (m_scheme == L"FILE") {
      const CString rest = address.Mid(hostStart);
      if (IsLocalPath(rest)) {
        m_path = rest;
        return;
      }
      m_scheme = L"HTTP";
    }
  }
  int end = hostStart;
  while (end < address.GetLength() && IsHostChar(address[end])) ++end;
  const CString run = address.Mid(hostStart, end - hostStart);
  const int colon = run.Find(L':');
  if (colon >= 0) {
    m_host = run.Left(colon);
    m_port = 0;
    // The bound keeps a long run of digits from overflowing the int: a value of 100000 or more
    // takes no further digit, so the result is at most 999999. ":8443" goes through 8, 84 and 844
    // to 8443, and a colon without digits leaves 0.
    for (int i = colon + 1; i < run.GetLength() && run[i] >= L'0' && run[i] <= L'9' && m_port < 100000; ++i)
      m_port = m_port * 10 + (run[i] - L'0');
  } else {
    m_host = run;
  }
  // Whatever follows the host run, slash included; empty when the address ends with the host.
  m_path = address.Mid(end);
}

void CQueryItem::SetRawParameters(const CString& text) {
  m_rawText = text;
  // Set even for empty text, so an address ending in "?" sends no parameters rather than the
  // single fields.
  m_raw = 1;
}

void CQueryItem::ClearParameters() {
  m_parameters.clear();
  // The raw text itself stays, but BuildParameterText ignores it while this is 0.
  m_raw = 0;
}

int CQueryItem::AddParameter(const Parameter& parameter) {
  m_parameters.push_back(parameter);
  return int(m_parameters.size()) - 1;
}

CString CQueryItem::BuildParameterText() const {
  if (m_raw == 1) return m_rawText;
  CString text;
  for (size_t i = 0; i < m_parameters.size(); ++i) {
    const Parameter& p = m_parameters[i];
    // Names of one control character mark fields that are never sent.
    if (p.name == L"\x01" || p.name == L"\x02") continue;
    text += p.name;
    text += L'=';
    if (p.kind == 1) {
      text += p.text;
    } else {
      // The longest value, -2147483648, takes 11 characters and the terminator, so 16 are enough.
      wchar_t number[16];
      wsprintfW(number, L"%d", p.value);
      text += number;
    }
    if (i + 1 != m_parameters.size()) text += L'&';
  }
  return text;
}

std::vector<BYTE> CQueryItem::BuildFormBody(bool utf8) const {
  const CString text = BuildParameterText();
  if (text.IsEmpty()) return {};
  const CStringA bytes = text.ToCodePage(utf8 ? CP_UTF8 : CP_ACP);
  return std::vector<BYTE>(bytes.GetString(), bytes.GetString() + bytes.GetLength());
}

bool CQueryItem::AppendBody(const BYTE* bytes, DWORD length, bool answerIsUtf8) {
  // Checked before the length, so a null block fails even when its length is zero.
  if (!bytes) return false;
  if (length == 0) return true;
  // UTF-8 needs both the item's flag and the answer's own statement; otherwise the system's ANSI
  // code page is used.
  const bool utf8 = (m_flags & kQueryBodyUtf8) && answerIsUtf8;
  try {
    m_body += CString::FromCodePage(reinterpret_cast<const char*>(bytes), utf8 ? CP_UTF8 : CP_ACP, int(length));
  } catch (const std::bad_alloc&) {
    return false;
  }
  return true;
}

void CQueryItem::RaiseInUse() {
  // This lock guards the count alone; the item's other members are read and written without it.
  CSingleLock lock(&m_lock, TRUE);
  ++m_inUse;
}

LONG CQueryItem::GetInUse() {
  CSingleLock lock(&m_lock, TRUE);
  return m_inUse;
}
