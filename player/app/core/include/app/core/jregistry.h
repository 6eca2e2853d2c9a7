// Registry accessor for the player's own keys: one key per call, made of the base path and a section.
// Reads never fail towards the caller (they give the caller's default); writes create missing keys.
#pragma once

#include <afx.h>

class CJRegistry {
 public:
  CJRegistry(LPCWSTR base_path, HKEY root);
  virtual ~CJRegistry();

  CString ReadString(const CString& section, const CString& name, const CString& default_text);
  DWORD ReadDWORD(const CString& section, const CString& name, DWORD default_value);
  BOOL WriteString(const CString& section, const CString& name, LPCWSTR text);
  BOOL WriteDWORD(const CString& section, const CString& name, DWORD value);
  // TRUE when at least one byte was read; the number of bytes is not reported.
  BOOL ReadBinary(const CString& section, const CString& name, void* buffer, DWORD buffer_bytes);
  BOOL WriteBinary(const CString& section, const CString& name, const void* data, DWORD bytes);
  // Deletes the section's key with everything below it.
  BOOL DeleteKey(const CString& section);

  HKEY GetRoot() const { return root_; }
  const CString& GetBasePath() const { return base_path_; }

 private:
  HKEY Open(const CString& section, REGSAM access) const;
  HKEY Create(const CString& section) const;
  BOOL SetValue(const CString& section, const CString& name, DWORD type, const void* data, DWORD bytes);

  HKEY root_;
  CString base_path_;
};
