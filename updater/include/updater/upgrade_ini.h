// The downloaded upgrade description: an ini file whose sections are merged into one key table. It
// comes from a server, so its size and values are bounded and its serial must parse.
#pragma once

#include <afx.h>

#include <map>

class UpgradeIni {
 public:
  // Every key of every section; when a key occurs twice the first in file order wins. A missing file
  // or one above kMaxFileBytes leaves the table empty.
  void Load(const CString& path);
  // Empty for a key that is not there; keys are compared exactly.
  CString Get(const CString& key) const;

  static constexpr DWORD kMaxFileBytes = 64 * 1024;
  static constexpr DWORD kMaxListChars = 1024;  // section list, key list of a section, one value

 private:
  std::map<CString, CString> m_values;
};

// A serial as the player compares it: 1 to 9 decimal digits, above 0.
bool ParseSerial(const CString& text, unsigned long& value);
