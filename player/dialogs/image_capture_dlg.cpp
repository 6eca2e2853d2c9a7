/*
 * Lets the user pick the folder and format for captured frames and start a capture. The choices
 * travel through the application settings, because the capture callback takes no arguments. The
 * folder is stored as soon as it is chosen, the format only when a capture starts.
 */
#include <dialogs/image_capture_dlg.h>

#include <afx_ddx.h>
#include <app/settings/player_settings.h>
#include <dialogs/open_file_dlg.h>

BEGIN_MESSAGE_MAP(CImageCaptureDlg, CDialog)
ON_COMMAND(1084, &CImageCaptureDlg::OnChooseFolder)
ON_COMMAND(1085, &CImageCaptureDlg::OnOpenFolder)
ON_COMMAND(1087, &CImageCaptureDlg::OnCapture)
END_MESSAGE_MAP()

CImageCaptureDlg::CImageCaptureDlg(CWnd* mainWindow, std::function<void()> captureFrame)
    : CDialog(175, mainWindow), m_mainWindow(mainWindow), m_captureFrame(std::move(captureFrame)) {}

void CImageCaptureDlg::DoDataExchange(CDataExchange* dx) {
  CDialog::DoDataExchange(dx);
  DDX_Control(dx, 1086, m_format);
  DDX_Text(dx, 1083, m_folder);
}

BOOL CImageCaptureDlg::OnInitDialog() {
  COrvalonPlayerAppSettings& settings = *CurrentAppSettings();
  // Set before the base call, whose data exchange writes m_folder to its control and attaches
  // m_format; the combo box can be filled only after that.
  m_folder = settings.CapturePath;
  CDialog::OnInitDialog();
  m_format.AddString(L"BITMAP");
  m_format.AddString(L"JPEG");
  // Index 1 is JPEG; any stored value other than ".jpg" selects BITMAP.
  m_format.SetCurSel(settings.SetDefaultCaptureType != L".bmp" && settings.SetDefaultCaptureType == L".jpg" ? 1 : 0);
  return TRUE;
}

CString CImageCaptureDlg::ChooseFolder() { return COpenFolderDlg::ChooseFolder(m_mainWindow, m_folder); }

void CImageCaptureDlg::OnChooseFolder() {
  const CString folder = ChooseFolder();
  // Cancelling leaves both the shown and the stored folder as they were.
  if (folder.IsEmpty()) return;
  m_folder = folder;
  CurrentAppSettings()->CapturePath = folder;
  SetDlgItemText(1083, m_folder);
}

void CImageCaptureDlg::OnOpenFolder() {
  if (m_mainWindow->GetSafeHwnd()) m_mainWindow->SendMessage(WM_COMMAND, kOpenCaptureFolderCommand);
}

void CImageCaptureDlg::OnCapture() {
  // Stored before the callback runs, so a capture that reads the setting finds the current choice.
  CurrentAppSettings()->SetDefaultCaptureType = m_format.GetCurSel() != 0 ? L".jpg" : L".bmp";
  if (m_captureFrame) m_captureFrame();
}
