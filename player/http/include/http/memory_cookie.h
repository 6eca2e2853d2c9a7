// The in-memory cookie jar of one query manager: the cookies each domain set, sent back as the
// "Cookie: " line of later requests to that domain. Nothing is written to disk.
#pragma once

#include <afx.h>

#include <utility>
#include <vector>

// The cookies one domain set.
class CCookieInfo {
 public:
  virtual ~CCookieInfo() = default;
  void Clear();
  const CString& GetDomain() const { return m_domain; }
  void SetDomain(const CString& domain) { m_domain = domain; }
  const CString& GetPath() const { return m_path; }
  void SetPath(const CString& path) { m_path = path; }
  void SetSecure(bool secure) { m_secure = secure; }
  bool IsSecure() const { return m_secure; }
  void AddValue(const CString& name, const CString& value);
  bool HasValues();
  bool NextValue(CString& name, CString& value);
  void Merge(CCookieInfo& other);
  size_t ValueCount() const { return m_values.size(); }

 private:
  std::vector<std::pair<CString, CString>> m_values;
  CString m_domain;
  CString m_path;
  bool m_secure = false;
  size_t m_cursor = 0;
};

class CMemoryCookie {
 public:
  virtual ~CMemoryCookie() = default;

  // A Set-Cookie value as it arrived. With a request host, a cookie is kept only when its domain is
  // that host or a parent domain of it.
  bool AddRawCookie(const CString& text, const CString& requestHost = CString());
  bool AddCookie(CCookieInfo& record);
  bool FindCookies(const CString& host, const CString& path, CCookieInfo& out);
  CString GetCookieHeader(const CString& host, const CString& path);
  const CString& GetLastError() const { return m_lastError; }

  static bool ParseRawCookie(const CString& text, CCookieInfo& record);
  static bool DomainMatches(const CString& host, const CString& domain);

  // What one jar keeps at most: a server cannot make it grow without bound.
  static constexpr size_t kMaxDomains = 64;
  static constexpr size_t kMaxValuesPerDomain = 64;
  static constexpr int kMaxCookieChars = 4096;

 private:
  std::vector<CCookieInfo> m_records;
  CString m_lastError;
};
