/*
 * Keeps process-wide facts about the operating system and the program's folders in a single shared
 * object. Init has to run before the stored values are used: it detects the system through
 * DetectOs and prepares the per-user upgrade folder that GetPath later builds on.
 * DetectOsFromVersion works purely on the structure it is given, so its mapping can be exercised
 * without the real system. GetPath and CanWriteClassesRoot can touch the disk or the registry
 * although they are const.
 */
#include <app/core/orvalon_config.h>

#include <app/core/program_paths.h>
#include <app/core/text_helpers.h>

namespace {

const wchar_t kShellFolders[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders";

CString VersionText(const OSVERSIONINFOW& info, bool low_build) {
  CString text;
  // Windows 9x puts the major and minor version in the upper half of the build number, so the mask
  // leaves the build itself: 0x040A07CE becomes 1998.
  DWORD build = low_build ? (info.dwBuildNumber & 0xFFFF) : info.dwBuildNumber;
  text.Format(L"%d.%d.%d", static_cast<int>(info.dwMajorVersion), static_cast<int>(info.dwMinorVersion),
              static_cast<int>(build));
  return text;
}

// On Windows 95 and 98 the service-pack letter names a release.
CString Win9xServicePack(const OSVERSIONINFOW& info, const wchar_t* letter, const wchar_t* release) {
  CString csd(info.szCSDVersion);
  csd.Trim();
  csd.MakeUpper();
  return csd == letter ? CString(release) : csd;
}

void CreateFolder(const CString& path) {
  ::CreateDirectoryW(path, nullptr);
}

}  // namespace

OsDetection DetectOsFromVersion(const OSVERSIONINFOW& info) {
  OsDetection d;
  const DWORD major = info.dwMajorVersion;
  const DWORD minor = info.dwMinorVersion;
  // Stays 0 for major versions above 6, which also end up as UNKNOWNOS with no version text.
  d.nt5 = (major == 5 || major == 6) ? 1 : 0;
  if (major == 3) {
    d.name = L"WINNT351";
    d.kind = kOsWinNT351;
  } else if (major == 4) {
    if (minor == 0 && info.dwPlatformId == VER_PLATFORM_WIN32_WINDOWS) {
      d.name = L"WIN95";
      d.kind = kOsWin95;
      d.version = VersionText(info, true);
      d.service_pack = Win9xServicePack(info, L"C", L"OSR2");
    } else if (minor == 0 && info.dwPlatformId == VER_PLATFORM_WIN32_NT) {
      d.name = L"WINNT4";
      d.kind = kOsWinNT4;
      d.version = VersionText(info, false);
    } else if (minor == 10) {
      d.name = L"WIN98";
      d.kind = kOsWin98;
      d.version = VersionText(info, true);
      d.service_pack = Win9xServicePack(info, L"A", L"SE");
    } else if (minor == 90) {
      d.name = L"WINME";
      d.kind = kOsWinMe;
      d.version = VersionText(info, true);
    }
  } else if (major == 5) {
    static const wchar_t* const kNames[] = {L"WIN2000", L"WINXP", L"WIN2003"};
    if (minor <= 2) {
      d.name = kNames[minor];
      // Relies on the kinds for Windows 2000, XP and 2003 being consecutive and in the order of
      // kNames; the check on minor also keeps the array index in range.
      d.kind = kOsWin2000 + static_cast<int>(minor);
      d.version = VersionText(info, false);
      d.service_pack = info.szCSDVersion;
    }
  } else if (major == 6) {
    // The minor number is not examined, so 6.1 is named WINVISTA as well and differs just in its
    // version text.
    d.name = L"WINVISTA";
    d.kind = kOsWinVista;
    d.version = VersionText(info, false);
  } else {
    d.name = L"UNKNOWNOS";
  }
  d.name.Trim();
  d.service_pack.Trim();
  d.version.Trim();
  // Version 5.1 build 2600 gives "WINXP Service Pack 2 (5.1.2600)"; empty parts leave their blanks
  // and brackets behind.
  d.description = d.name + L" " + d.service_pack + L" (" + d.version + L")";
  return d;
}

COrvalonConfig::COrvalonConfig() = default;
COrvalonConfig::~COrvalonConfig() = default;

COrvalonConfig* COrvalonConfig::GetInstance() {
  // Built on the first call and destroyed at program exit, so callers must not delete the pointer.
  static COrvalonConfig instance;
  return &instance;
}

void COrvalonConfig::Init() {
  DetectOs();
  CString folder = QueryRegistryString(HKEY_CURRENT_USER, kShellFolders, L"Local AppData", MAX_PATH);
  // Without the registry value the upgrade folder stays as it was, and no directories are created.
  if (folder.IsEmpty()) return;
  // CreateDirectoryW makes one level at a time, so each parent has to be handled before its child.
  for (const wchar_t* part : {L"\\Maravin", L"\\OrvalonPlayer", L"\\Upgrade"}) {
    folder += part;
    if (::GetFileAttributesW(folder) == INVALID_FILE_ATTRIBUTES) CreateFolder(folder);
  }
  user_upgrade_folder_ = folder;
}

BOOL COrvalonConfig::DetectOs() {
  OSVERSIONINFOW info{};
  // GetVersionExW fails unless the size is set first. Its result is not tested; a failure leaves
  // the zeroed version, which maps to UNKNOWNOS.
  info.dwOSVersionInfoSize = sizeof(info);
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
  ::GetVersionExW(&info);
#pragma GCC diagnostic pop
  OsDetection d = DetectOsFromVersion(info);
  os_name_ = d.name;
  version_ = d.version;
  service_pack_ = d.service_pack;
  os_kind_ = d.kind;
  nt5_ = d.nt5;
  description_ = d.description;
  return TRUE;
}

CString COrvalonConfig::GetPath(unsigned kind) const {
  CString program = GetProgramFilePath();
  CString folder = GetFolderOfPath(program);
  switch (kind) {
    case kConfigPathSkin:
      return folder + L"\\SKIN";
    case kConfigPathUserUpgrader:
      // Meaningful after Init has found the local application data folder.
      return user_upgrade_folder_ + L"\\Upgrader.exe";
    case kConfigPathProgramUpgrader:
      return folder + L"\\Upgrade\\Upgrader.exe";
    case kConfigPathProgramFile:
      return program;
    case kConfigPathTemp: {
      wchar_t temp[MAX_PATH + 1] = {};
      ::GetTempPathW(MAX_PATH, temp);
      // GetTempPathW returns a path ending in a backslash, so none is added here.
      CString path = CString(temp) + L"OrvalonPlayer";
      if (::GetFileAttributesW(path) == INVALID_FILE_ATTRIBUTES) CreateFolder(path);
      return path;
    }
    default:
      return folder;
  }
}

BOOL COrvalonConfig::CanWriteClassesRoot() const {
  const wchar_t kProbe[] = L"{1DB723E8-C718-4f3d-B1B5-C74ABE537050}";
  HKEY key = nullptr;
  // Write access is tested by creating a key, which succeeds as well if the key already exists; it
  // is then closed and removed again.
  if (::RegCreateKeyExW(HKEY_CLASSES_ROOT, kProbe, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_READ | KEY_WRITE, nullptr,
                        &key, nullptr) != ERROR_SUCCESS)
    return FALSE;
  ::RegCloseKey(key);
  ::RegDeleteTreeW(HKEY_CLASSES_ROOT, kProbe);
  ::RegDeleteKeyW(HKEY_CLASSES_ROOT, kProbe);
  return TRUE;
}
