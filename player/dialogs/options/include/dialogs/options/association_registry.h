// The two ways the file types page reaches the registry: with the player's own rights, or through the
// registry object of OPUtil (possibly elevated), whose reads come back through a mailslot.
#pragma once

#include <afx.h>

struct IOPUtilObject;

class IAssociationRegistry {
 public:
  virtual ~IAssociationRegistry() = default;
  // A REG_SZ value with its terminating zero; the key is created as needed. An empty name is the default.
  virtual bool WriteString(HKEY root, const CString& key, const CString& name, const CString& text) = 0;
  // FALSE when the value does not exist; `broken` is set when it exists but its text could not be had.
  virtual bool ReadString(HKEY root, const CString& key, const CString& name, CString& text, bool& broken) = 0;
  // The key with all its subkeys.
  virtual bool DeleteKey(HKEY root, const CString& key) = 0;
  virtual bool DeleteValue(HKEY root, const CString& key, const CString& name) = 0;
  // Only the registry object replaces Explorer's per-user choice of a type.
  virtual bool WritesUserChoice() const = 0;
};

class CDirectAssociationRegistry : public IAssociationRegistry {
 public:
  bool WriteString(HKEY root, const CString& key, const CString& name, const CString& text) override;
  bool ReadString(HKEY root, const CString& key, const CString& name, CString& text, bool& broken) override;
  bool DeleteKey(HKEY root, const CString& key) override;
  bool DeleteValue(HKEY root, const CString& key, const CString& name) override;
  bool WritesUserChoice() const override { return false; }
};

class CObjectAssociationRegistry : public IAssociationRegistry {
 public:
  // Neither is owned; the mailslot is the read end of the object's replies.
  CObjectAssociationRegistry(IOPUtilObject* object, HANDLE mailslot) : object_(object), mailslot_(mailslot) {}
  bool WriteString(HKEY root, const CString& key, const CString& name, const CString& text) override;
  bool ReadString(HKEY root, const CString& key, const CString& name, CString& text, bool& broken) override;
  bool DeleteKey(HKEY root, const CString& key) override;
  bool DeleteValue(HKEY root, const CString& key, const CString& name) override;
  bool WritesUserChoice() const override { return true; }

 private:
  IOPUtilObject* object_;
  HANDLE mailslot_;
};

// The mailslot the registry object answers reads into.
constexpr wchar_t kAssociationMailslot[] = L"\\\\.\\mailslot\\MyMailSlot";

// The value writer of the direct form: 1 when written, 0 when the key could not be created or the value
// not written. With `binary` the UTF-16 text is written as REG_BINARY of as many bytes as it has characters.
int WriteRegistryValue(HKEY root, const CString& key, const CString& name, const CString& text, BOOL binary);

// Creates a COM object in a separate process with administrator rights through the elevation moniker.
HRESULT CreateElevatedObject(HWND owner, REFCLSID clsid, REFIID iid, void** object);
