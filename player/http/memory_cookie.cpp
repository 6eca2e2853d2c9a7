/*
 * Turns Set-Cookie text into records kept per domain and builds the request's Cookie line from
 * them. AddRawCookie parses the text, checks the domain against the request host and passes the
 * record to AddCookie, which files or merges it. GetCookieHeader goes the other way, collecting
 * the matching records through FindCookies into one temporary record. Both directions rely on
 * Merge, which holds the rules for duplicate names and the value limit. Nothing here takes a lock.
 */
#include <http/memory_cookie.h>

#include <app/core/text_helpers.h>

void CCookieInfo::Clear() {
  m_values.clear();
  m_domain.Empty();
  m_path.Empty();
  m_secure = false;
  m_cursor = 0;
}

void CCookieInfo::AddValue(const CString& name, const CString& value) { m_values.emplace_back(name, value); }

// Also rewinds the cursor, so call it before a NextValue walk; calling it during one starts the
// walk again.
bool CCookieInfo::HasValues() {
  m_cursor = 0;
  return !m_values.empty();
}

bool CCookieInfo::NextValue(CString& name, CString& value) {
  if (m_cursor >= m_values.size()) return false;
  name = m_values[m_cursor].first;
  value = m_values[m_cursor].second;
  ++m_cursor;
  return true;
}

// The other record's value wins for a name both have. Walking it moves its cursor, hence the
// non-const reference.
void CCookieInfo::Merge(CCookieInfo& other) {
  CString name, value;
  other.HasValues();
  while (other.NextValue(name, value)) {
    if (name.IsEmpty()) continue;
    bool replaced = false;
    for (auto& pair : m_values) {
      if (pair.first == name) {
        pair.second = value;
        replaced = true;
        break;
      }
    }
    // At the limit new names are dropped silently, while names already held still get their new
    // value.
    if (!replaced && m_values.size() < CMemoryCookie::kMaxValuesPerDomain) m_values.emplace_back(name, value);
  }
}

bool CMemoryCookie::ParseRawCookie(const CString& text, CCookieInfo& record) {
  std::vector<CString> parts;
  SplitStringToVector(StripControlChars(text, 0), ";", parts);
  for (const CString& raw : parts) {
    const CString part = TrimString(raw, 2);
    if (part == L"secure") {
      record.SetSecure(true);
      continue;
    }
    // Only the first equals sign splits, so "a=b=c" gives name "a" and value "b=c".
    const int equals = part.Find(L'=');
    if (equals < 0) continue;
    const CString name = part.Left(equals);
    const CString value = part.Mid(equals + 1);
    if (name.IsEmpty() || name == L"expires") continue;
    if (name == L"path")
      record.SetPath(value);
    else if (name == L"domain")
      record.SetDomain(value);
    else
      record.AddValue(name, value);
  }
  return true;
}

bool CMemoryCookie::DomainMatches(const CString& host, const CString& domain) {
  CString stored = domain;
  if (!stored.IsEmpty() && stored[0] == L'.') stored = stored.Mid(1);
  if (stored.IsEmpty() || host.IsEmpty()) return false;
  if (host.CompareNoCase(stored) == 0) return true;
  const int tail = host.GetLength() - stored.GetLength();
  return tail > 0 && host[tail - 1] == L'.' && host.Mid(tail).CompareNoCase(stored) == 0;
}

bool CMemoryCookie::AddRawCookie(const CString& text, const CString& requestHost) {
  CCookieInfo record;
  // The length is tested first, so overlong text is never parsed.
  if (text.GetLength() > kMaxCookieChars || !ParseRawCookie(text, record)) {
    m_lastError = L"Invalid cookie raw data. data : " + text.Left(kMaxCookieChars);
    return false;
  }
  // A server may set cookies only for itself or a domain above it, never for another site.
  if (!requestHost.IsEmpty() && !record.GetDomain().IsEmpty() && !DomainMatches(requestHost, record.GetDomain())) {
    m_lastError = L"Invalid cookie info. domain does not match the host.";
    return false;
  }
  return AddCookie(record);
}

bool CMemoryCookie::AddCookie(CCookieInfo& record) {
  if (record.GetDomain().IsEmpty()) {
    m_lastError = L"Invalid cookie info. domain is empty.";
    return false;
  }
  for (CCookieInfo& stored : m_records) {
    if (stored.GetDomain() == record.GetDomain()) {
      // Merge carries over values only; the path and secure flag stay those of the first cookie
      // filed.
      stored.Merge(record);
      return true;
    }
  }
  if (m_records.size() >= kMaxDomains) {
    m_lastError = L"Invalid cookie info. too many domains.";
    return false;
  }
  CCookieInfo copy;
  copy.SetDomain(record.GetDomain());
  copy.SetPath(record.GetPath());
  copy.SetSecure(record.IsSecure());
  // Filling the copy through Merge applies the same rules for empty names, duplicates and the
  // limit as for a known domain.
  copy.Merge(record);
  m_records.push_back(copy);
  return true;
}

bool CMemoryCookie::FindCookies(const CString& host, const CString& path, CCookieInfo& out) {
  out.SetDomain(host);
  out.SetPath(path);
  bool found = false;
  for (CCookieInfo& stored : m_records) {
    if (DomainMatches(host, stored.GetDomain())) {
      // Records merge in the order they were filed, so for a name set by two matching domains the
      // later record wins.
      out.Merge(stored);
      found = true;
    }
  }
  return found;
}

CString CMemoryCookie::GetCookieHeader(const CString& host, const CString& path) {
  CCookieInfo collected;
  FindCookies(host, path, collected);
  CString line, name, value;
  collected.HasValues();
  while (collected.NextValue(name, value)) {
    // A cookie set to an empty value stays in the jar but is not sent. Values a=1 and b=2 give
    // "Cookie: a=1; b=2; ", with the last separator kept.
    if (name.IsEmpty() || value.IsEmpty()) continue;
    line += name + L"=" + value + L"; ";
  }
  return line.IsEmpty() ? line : L"Cookie: " + line;
}
