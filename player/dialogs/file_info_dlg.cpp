/*
 * Reads a report on a media file through CMediaInfoReader and shows it beside the path;
 * SetFilePath must run first, because the controls are filled once, on init.
 */
#include <dialogs/file_info_dlg.h>

#include <playlist/media_info_reader.h>

#include <clocale>

BEGIN_MESSAGE_MAP(CFileInfoDlg, CDialog)
ON_COMMAND(3133, &CFileInfoDlg::OnOkButton)
END_MESSAGE_MAP()

void CFileInfoDlg::SetFilePath(const CString& path) {
  CMediaInfoReader reader;
  m_path = path;
  reader.SetDefaultFormat();
  reader.Close();
  reader.Open(path.GetString());
  m_report = reader.GetText().c_str();
}

BOOL CFileInfoDlg::OnInitDialog() {
  CDialog::OnInitDialog();
  _wsetlocale(LC_ALL, L"");
  SetDlgItemText(3058, m_path);
  SetDlgItemText(3102, m_report);
  return TRUE;
}
