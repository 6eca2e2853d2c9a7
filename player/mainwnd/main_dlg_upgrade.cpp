// The main window's upgrade check at start-up.
#include <app/core/jregistry.h>
#include <app/core/orvalon_config.h>
#include <app/core/text_helpers.h>
#include <http/http_downloader.h>
#include <mainwnd/player_main_dlg.h>

namespace {

// Where the description is fetched from when the Upgrade key names no address.
const wchar_t kDefaultUpgradeAddress[] = L"http://update.orvalon.example/OrvalonPlayer.ini";
const wchar_t kPlayerKey[] = L"Software\\Maravin\\OrvalonPlayer";

CString WithBackslash(CString folder) {
  if (!folder.IsEmpty() && folder[folder.GetLength() - 1] != L'\\') folder += L'\\';
  return folder;
}

CString UserUpgradeFolder() {
  return GetFolderOfPath(COrvalonConfig::GetInstance()->GetPath(kConfigPathUserUpgrader));
}

}  // namespace

BOOL CPlayerMainDlg::CheckForUpgrade() {
  CJRegistry registry(kPlayerKey, HKEY_CURRENT_USER);
  CString address = registry.ReadString(L"Upgrade", L"ini_url", L"").Left(4096);
  if (address.IsEmpty()) address = kDefaultUpgradeAddress;
  address.MakeLower();
  if (COrvalonConfig::GetInstance()->IsNT5()) address.Replace(L".ini", L"_u.ini");
  upgrade_downloader_ = std::make_unique<CHttpDownloader>();
  if (upgrade_downloader_->AddDownload(address, UserUpgradeFolder(), L"OrvalonPlayerUpgrade.ini") < 0) return TRUE;
  upgrade_downloader_->Start(m_hWnd, false, 30000);
  return TRUE;
}

LRESULT CPlayerMainDlg::OnUpgradeInfoDownloaded(WPARAM wParam, LPARAM) {
  // A posted message can come from any process: only a path the downloader handed out is read.
  const auto* path = reinterpret_cast<const wchar_t*>(wParam);
  if (path && CHttpDownloader::IsOwnPathText(path)) ApplyUpgradeDescription(path);
  return 0;
}

bool CPlayerMainDlg::ApplyUpgradeDescription(const CString& path) {
  if (::GetFileAttributesW(path) == INVALID_FILE_ATTRIBUTES) return false;
  CJRegistry registry(kPlayerKey, HKEY_CURRENT_USER);
  const CString stored = registry.ReadString(L"Upgrade", L"serial_number", L"");
  UpgradeIni ini;
  if (!ini.Load(path)) return false;
  const UpgradeChoice choice = ChooseUpgrade(ini, stored);
  if (!choice.upgrade) return false;
  if (choice.ask && !(upgrade_seams_.askUser && upgrade_seams_.askUser(this))) return false;

  const CString staging = WithBackslash(GetFolderOfPath(path));
  const CString program = WithBackslash(COrvalonConfig::GetInstance()->GetPath(0));
  // The lists come from the server: only files inside the program folder are deleted or copied.
  for (const CString& entry : ListEntries(ini.Get(L"delete_files"))) {
    if (!IsContainedEntry(entry)) continue;
    const CString target = program + entry;
    if (::GetFileAttributesW(target) == INVALID_FILE_ATTRIBUTES) continue;
    ::SetFileAttributesW(target, FILE_ATTRIBUTE_ARCHIVE);
    ::DeleteFileW(target);
  }
  for (CString entry : ListEntries(ini.Get(L"copy_files"))) {
    entry.Replace(L'/', L'\\');
    if (!IsContainedEntry(entry)) continue;
    const CString source = program + entry;
    if (::GetFileAttributesW(source) == INVALID_FILE_ATTRIBUTES) continue;
    ::SetFileAttributesW(source, FILE_ATTRIBUTE_ARCHIVE);
    ::CopyFileW(source, staging + entry.Mid(entry.ReverseFind(L'\\') + 1), FALSE);
  }
  const CString parameters = BuildUpgraderCommandLine(path, choice.defaultPackage, choice.package,
                                                      COrvalonConfig::GetInstance()->GetPath(0), ::GetCommandLineW());
  // By its full path in the staging folder, never through the search path.
  const CString folder = UserUpgradeFolder();
  const bool started = upgrade_seams_.startUpdater &&
                       upgrade_seams_.startUpdater(WithBackslash(folder) + L"Upgrader.exe", parameters, folder);
  SendMessage(WM_COMMAND, kCmdExit, 0);
  return started;
}
