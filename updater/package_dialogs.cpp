/*
 * Turns progress and outcome messages into bar movement and into messages for the parent window.
 * Progress stops here, while an outcome goes on with its wParam unchanged, so the parent can tell
 * which download or archive it concerns. The downloader and the extractor are made in
 * OnInitDialog, so their accessors return null before that.
 */
#include "package_dialogs.h"

#include <commctrl.h>
#include <updater/updater_messages.h>

#include "upgrader_resource.h"

namespace {

void SetBar(CWnd* dialog, LPARAM percent) {
  const int position = percent < 0 ? 0 : percent > 100 ? 100 : int(percent);
  ::SendDlgItemMessageW(dialog->m_hWnd, IDC_PACKAGE_PROGRESS, PBM_SETPOS, WPARAM(position), 0);
}

void InitBar(CWnd* dialog) {
  ::SendDlgItemMessageW(dialog->m_hWnd, IDC_PACKAGE_PROGRESS, PBM_SETRANGE32, 0, 100);
}

// Posting does not wait for the parent to handle the message; without a parent the message is
// dropped.
void PostToParent(CWnd* dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  if (HWND parent = ::GetParent(dialog->m_hWnd)) ::PostMessageW(parent, message, wParam, lParam);
}

}  // namespace

BEGIN_MESSAGE_MAP(CDownloadPackageDlg, CDialog)
ON_MESSAGE(kDownloadProgress, &CDownloadPackageDlg::OnProgress)
ON_MESSAGE(kDownloadSucceeded, &CDownloadPackageDlg::OnSucceeded)
ON_MESSAGE(kDownloadFailed, &CDownloadPackageDlg::OnFailed)
END_MESSAGE_MAP()

CDownloadPackageDlg::CDownloadPackageDlg() : CDialog(IDD_DOWNLOAD_PACKAGE) {}

CDownloadPackageDlg::~CDownloadPackageDlg() = default;

BOOL CDownloadPackageDlg::OnInitDialog() {
  CDialog::OnInitDialog();
  InitBar(this);
  m_downloader = std::make_unique<upgrader::CHttpDownloader>();
  return TRUE;
}

LRESULT CDownloadPackageDlg::OnProgress(WPARAM, LPARAM percent) {
  SetBar(this, percent);
  return 0;
}

LRESULT CDownloadPackageDlg::OnSucceeded(WPARAM number, LPARAM) {
  PostToParent(this, kDownloadFinished, number, 0);
  return 0;
}

LRESULT CDownloadPackageDlg::OnFailed(WPARAM number, LPARAM) {
  PostToParent(this, kShowFailure, number, 0);
  return 0;
}

BEGIN_MESSAGE_MAP(CExtractPackageDlg, CDialog)
ON_MESSAGE(kExtractProgress, &CExtractPackageDlg::OnProgress)
END_MESSAGE_MAP()

CExtractPackageDlg::CExtractPackageDlg() : CDialog(IDD_EXTRACT_PACKAGE) {}

BOOL CExtractPackageDlg::OnInitDialog() {
  CDialog::OnInitDialog();
  InitBar(this);
  m_extractor = std::make_unique<CZipExtractor>();
  return TRUE;
}

LRESULT CExtractPackageDlg::OnProgress(WPARAM archive, LPARAM percent) {
  SetBar(this, percent);
  // Extraction has no separate success message, so 100 percent is what ends it. The test is on the
  // raw value: 150 would fill the bar but report nothing.
  if (percent == 100) PostToParent(this, kExtractFinished, archive, 100);
  return 0;
}
