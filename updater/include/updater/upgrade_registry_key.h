// The player's "Upgrade" key as the updater's command line names it: a root name followed by the
// sub-key. Only the current user's and the machine's roots are accepted; any other name gives no key,
// so reads are empty and writes do nothing.
#pragma once

#include <afx.h>

class UpgradeRegistryKey {
 public:
  explicit UpgradeRegistryKey(const CString& registryPath);
  bool IsValid() const { return m_root != nullptr; }
  HKEY Root() const { return m_root; }
  const CString& SubKey() const { return m_subKey; }
  // A REG_SZ value read into a buffer of 259 bytes; empty when the key or value cannot be read.
  CString Read(const CString& name) const;
  // Creates the key when needed and writes a REG_SZ; failures are ignored.
  void Write(const CString& name, const CString& text) const;

 private:
  HKEY m_root = nullptr;
  CString m_subKey;
};
