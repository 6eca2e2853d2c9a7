// The updater's window. It drives the upgrade through its stages by posting messages to itself:
// download the description, the package and its signature; verify the package; then unpack a zip
// package and put its files in place of the installed ones, or run an exe package and wait for it.
// It ends with IDOK when the upgrade is complete and IDCANCEL after a cancel or a failure.
#pragma once

#include <afx_wnd.h>

#include <memory>

#include "package_dialogs.h"

class CMainDlg : public CDialog {
 public:
  CMainDlg();
  ~CMainDlg() override;

  void SetForceUpgrade(bool force) { m_force = force ? 1 : 0; }
  void SetPackageAddress(const CString& address) { m_packageAddress = address; }
  void SetInstallFolder(const CString& folder) { m_installFolder = folder; }

  BOOL OnInitDialog() override;

 protected:
  DECLARE_MESSAGE_MAP()
  LRESULT OnStartDownloads(WPARAM, LPARAM);
  LRESULT OnDownloadFinished(WPARAM number, LPARAM);
  LRESULT OnShowFailure(WPARAM, LPARAM);
  LRESULT OnStartExtraction(WPARAM, LPARAM);
  LRESULT OnExtractFinished(WPARAM, LPARAM);
  LRESULT OnReplaceFiles(WPARAM, LPARAM);
  LRESULT OnRunExePackage(WPARAM, LPARAM);
  void OnCancelUpgrade();
  void OnCloseAfterFailure();
  void OnDescriptionCheck();
  void OnClose();
  void OnPaint();
  void OnMove(int x, int y);
  void OnOK() override;
  void OnCancel() override;

 private:
  enum class Stage { kNone, kDownload, kExtract, kReplace, kRun, kDone };

  void SetStage(UINT status, UINT stage);
  void ShowFailureView();
  void ShowCancelledView();
  void ShowDoneView();
  void PlaceChild(CWnd* child);
  void MakeWorkFolder();
  void FinishExtraction();
  // The processes that have the file loaded; with the force flag those that could not be ended.
  std::vector<CString> FindLockingProcesses(const CString& target);
  // False when the user cancelled or forced ending failed; the view is then shown.
  bool WaitUntilReplaceable(const CString& target);
  void ShowControl(int id, bool show);
  void SetControlText(int id, UINT stringId);

  CString m_workFolder;
  CString m_descriptionPath;
  CString m_packagePath;
  int m_packageNumber = -1;
  LONG m_finished = 0, m_cancelled = 0, m_failed = 0;
  LONG m_force = 0;
  CString m_packageAddress;
  CString m_installFolder;
  CString m_descriptionAddress;
  CString m_extractFolder;
  HANDLE m_packageGuard = INVALID_HANDLE_VALUE;
  HBITMAP m_banner = nullptr;
  int m_bannerHeight = 0, m_bannerWidth = 0;
  Stage m_stage = Stage::kNone;
  // The stages go on only in order: a message posted by another program cannot skip the check.
  bool m_verified = false;
  bool m_extracting = false, m_extractionEnded = false, m_extracted = false;
  std::unique_ptr<CDownloadPackageDlg> m_download;
  std::unique_ptr<CExtractPackageDlg> m_extract;
};
