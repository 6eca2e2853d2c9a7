// The updater's application object: reads the parameter string and the upgrade description, runs the
// main dialog, and after a completed upgrade records the installed package and starts the player again.
#pragma once

#include <afx_app.h>
#include <app/core/upgrade_ini.h>
#include <updater/upgrader_command_line.h>

class CUpgraderApp : public CWinApp {
 public:
  BOOL InitInstance() override;

  // From m_lpCmdLine.
  void ParseCommandLine();
  CString GetIniValue(const CString& key);
  int GetDefaultFlag() const { return m_line.defaultFlag; }
  CString ReadDescriptionSetting() const;
  void WriteSetting(const CString& name, const CString& text) const;
  void WriteInstalledPackage();
  void Relaunch(bool zipPackage);
  // The serial this upgrade installs must parse, or nothing is upgraded.
  bool HasValidSerial();
  // The address of the text shown after the upgrade (may be empty).
  CString GetDescriptionAddress();
  const UpgraderCommandLine& GetCommandLineFields() const { return m_line; }

 protected:
  DECLARE_MESSAGE_MAP()

 private:
  CString SerialKey() const { return m_line.defaultFlag == 1 ? L"default_serial_number" : L"serial_number"; }

  UpgraderCommandLine m_line;
  UpgradeIni m_ini;
  bool m_iniRead = false;
};

CUpgraderApp* GetUpgraderApp();
