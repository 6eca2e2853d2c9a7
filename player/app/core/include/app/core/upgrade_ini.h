// The downloaded upgrade description, read by the player's start-up check and by the updater: an ini file
// whose sections are merged into one key table. It comes from a server, so its size, its keys and its
// values are bounded.
#pragma once

#include <afx.h>

#include <map>

class UpgradeIni {
 public:
  // Every key of every section; when a key occurs twice the first in file order wins. A missing file
  // or one above kMaxFileBytes leaves the table empty and gives false.
  bool Load(const CString& path);
  // Empty for a key that is not there; keys are compared exactly.
  CString Get(const CString& key) const;

  static constexpr DWORD kMaxFileBytes = 64 * 1024;
  static constexpr DWORD kMaxListChars = 1024;  // section list, key list of a section, one value
  static constexpr size_t kMaxKeys = 4096;

 private:
  std::map<CString, CString> m_values;
};

// A serial as the updater compares it: 1 to 9 decimal digits, above 0.
bool ParseSerial(const CString& text, unsigned long& value);
