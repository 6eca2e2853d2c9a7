/*
 * Runs the updater as one modal dialog between a check of the settings and a relaunch of the
 * player. InitInstance parses the command line first, because the INI path it yields feeds
 * GetIniValue and with it the serial check. When the dialog ends with IDOK, the package kind
 * decides whether registry values are written and how the program is started again.
 */
#include <updater/upgrader_app.h>

#include <commctrl.h>
#include <updater/upgrade_registry_key.h>
#include <updater/upgrader_system.h>

#include "main_dlg.h"

BEGIN_MESSAGE_MAP(CUpgraderApp, CWinApp)
END_MESSAGE_MAP()

CUpgraderApp* GetUpgraderApp() {
  return static_cast<CUpgraderApp*>(AfxGetApp());
}

// Returns FALSE on every path, so MFC ends the program without entering its main message loop; the
// dialog runs its own.
BOOL CUpgraderApp::InitInstance() {
  INITCOMMONCONTROLSEX controls{sizeof(controls), ICC_WIN95_CLASSES};
  InitCommonControlsEx(&controls);
  CWinApp::InitInstance();
  ParseCommandLine();
  if (!HasValidSerial()) return FALSE;

  CMainDlg dialog;
  m_pMainWnd = &dialog;
  dialog.SetForceUpgrade(GetIniValue(L"force_upgrade") == L"1");
  dialog.SetPackageAddress(m_line.packageAddress);
  dialog.SetInstallFolder(m_line.installFolder);
  const INT_PTR result = dialog.DoModal();
  // The dialog is a local object, so the pointer must not outlive it.
  m_pMainWnd = nullptr;
  if (result != IDOK) return FALSE;

  // Blocks only the relaunch: a ZIP package is still recorded in the registry.
  const bool blocked = GetIniValue(L"block_launch") == L"1";
  switch (PackageKindOf(m_line.packageAddress)) {
    case PackageKind::kZip:
      WriteInstalledPackage();
      if (!blocked) Relaunch(true);
      break;
    case PackageKind::kExe:
      if (!blocked) Relaunch(false);
      break;
    case PackageKind::kOther:
      break;
  }
  return FALSE;
}

void CUpgraderApp::ParseCommandLine() {
  m_line = ParseUpgraderCommandLine(m_lpCmdLine ? m_lpCmdLine : L"");
  // Makes the next GetIniValue load the file named by the new command line.
  m_iniRead = false;
}

// Loads the INI file at the first request and keeps it for later ones; without a path each key
// yields an empty string.
CString CUpgraderApp::GetIniValue(const CString& key) {
  if (m_line.iniPath.IsEmpty()) return CString();
  if (!m_iniRead) {
    m_ini.Load(m_line.iniPath);
    m_iniRead = true;
  }
  return m_ini.Get(key);
}

CString CUpgraderApp::ReadDescriptionSetting() const {
  return UpgradeRegistryKey(m_line.registryPath).Read(L"description");
}

void CUpgraderApp::WriteSetting(const CString& name, const CString& text) const {
  UpgradeRegistryKey(m_line.registryPath).Write(name, text);
}

void CUpgraderApp::WriteInstalledPackage() {
  const bool byDefault = m_line.defaultFlag == 1;
  WriteSetting(L"serial_number", GetIniValue(SerialKey()));
  WriteSetting(L"ini_url", GetIniValue(byDefault ? L"default_ini_url" : L"ini_url"));
}

void CUpgraderApp::Relaunch(bool zipPackage) {
  if (m_line.relaunchProgram.IsEmpty()) return;
  // After an EXE package the program is started only if arguments were given; after a ZIP package
  // it also starts without them.
  if (!zipPackage && m_line.relaunchArguments.IsEmpty()) return;
  // The player's command line comes without its quotes; a program path with a blank is quoted again, or
  // the system would try to start "C:\Program" first.
  CString command = m_line.relaunchProgram;
  if (command.Find(L' ') >= 0 && command[0] != L'"') command = L"\"" + command + L"\"";
  if (!m_line.relaunchArguments.IsEmpty()) command += L" " + m_line.relaunchArguments;
  GetUpgraderSystem().StartDetached(command);
}

bool CUpgraderApp::HasValidSerial() {
  unsigned long serial = 0;
  // Only the verdict counts; the parsed number is dropped.
  return ParseSerial(GetIniValue(SerialKey()), serial);
}

CString CUpgraderApp::GetDescriptionAddress() {
  if (m_line.defaultFlag == 1) return GetIniValue(L"default_description");
  const CString serial = GetIniValue(L"serial_number");
  // The serial number forms the key: serial 12 looks up "12_description".
  return serial.IsEmpty() ? CString() : GetIniValue(serial + L"_description");
}
