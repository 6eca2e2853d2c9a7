// The player's single configuration object: the Windows it runs on and the places of its files.
#pragma once

#include <afx.h>

// The operating-system kinds of the detection table.
enum OsKind {
  kOsUnknown = 0,
  kOsWin95 = 1,
  kOsWin98 = 2,
  kOsWinMe = 3,
  kOsWinNT351 = 4,
  kOsWinNT4 = 5,
  kOsWin2000 = 6,
  kOsWinXP = 7,
  kOsWin2003 = 8,
  kOsWinVista = 9,
};

// Kinds of COrvalonConfig::GetPath; any other kind gives the program folder.
enum ConfigPathKind {
  kConfigPathSkin = 1,
  kConfigPathUserUpgrader = 2,
  kConfigPathProgramUpgrader = 3,
  kConfigPathProgramFile = 4,
  kConfigPathTemp = 5,
};

// What the detection makes of one version record.
struct OsDetection {
  CString name;
  CString version;
  CString service_pack;
  int kind = kOsUnknown;
  int nt5 = 0;
  CString description;
};

// Pure: the detection table applied to a version record, texts trimmed and the description joined.
OsDetection DetectOsFromVersion(const OSVERSIONINFOW& info);

class COrvalonConfig {
 public:
  static COrvalonConfig* GetInstance();
  virtual ~COrvalonConfig();

  // Operating-system detection, then the per-user Upgrade folder.
  void Init();
  BOOL DetectOs();
  CString GetPath(unsigned kind) const;
  // TRUE when the current user may create keys under HKEY_CLASSES_ROOT; leaves no key behind.
  BOOL CanWriteClassesRoot() const;

  const CString& GetOsName() const { return os_name_; }
  const CString& GetOsVersion() const { return version_; }
  const CString& GetServicePack() const { return service_pack_; }
  int GetOsKind() const { return os_kind_; }
  int IsNT5() const { return nt5_; }
  const CString& GetDescription() const { return description_; }
  const CString& GetUserUpgradeFolder() const { return user_upgrade_folder_; }

 private:
  COrvalonConfig();

  CString os_name_;
  CString version_;
  CString service_pack_;
  int os_kind_ = kOsUnknown;
  int nt5_ = 0;
  CString description_;
  CString user_upgrade_folder_;
};
