/*
 * Runs the MP3 tag editor, whose four tab pages work on one shared CMP3FileInfo. SetFilePath loads
 * the file and must come before the dialog opens, because the pages read the tags as they are set
 * up. OnSave gathers the changes of the pages in the shared object and then writes the file once.
 */
#include <dialogs/id3_main_dlg.h>

#include <afx_ddx.h>

BEGIN_MESSAGE_MAP(CID3_MainDlg, CDialog)
ON_WM_PAINT()
ON_MESSAGE(WM_QUERYDRAGICON, &CID3_MainDlg::OnQueryDragIcon)
ON_COMMAND(3059, &CID3_MainDlg::OnSave)
ON_COMMAND(3060, &CID3_MainDlg::OnCloseButton)
END_MESSAGE_MAP()

CID3_MainDlg::CID3_MainDlg(CWnd* parent)
    : CDialog(3029, parent), m_summary(&m_fileInfo), m_infoTab(&m_fileInfo), m_lyricTab(&m_fileInfo),
      m_pictureTab(&m_fileInfo) {}

CID3_MainDlg::~CID3_MainDlg() {
  if (m_icon) DestroyIcon(m_icon);
}

void CID3_MainDlg::SetFilePath(const CString& path) {
  m_path = path;
  m_fileInfo.Load(path, true);
}

void CID3_MainDlg::DoDataExchange(CDataExchange* dx) {
  CDialog::DoDataExchange(dx);
  DDX_Control(dx, 3059, m_save);
  DDX_Control(dx, 3060, m_close);
  DDX_Control(dx, 11200, m_tabs);
}

BOOL CID3_MainDlg::OnInitDialog() {
  CDialog::OnInitDialog();
  // Loaded without LR_SHARED, the icon belongs to the dialog, and the destructor destroys it.
  m_icon = HICON(LoadImageW(AfxGetResourceHandle(), MAKEINTRESOURCEW(128), IMAGE_ICON, 0, 0, LR_DEFAULTSIZE));
  SetIcon(m_icon, TRUE);
  SetIcon(m_icon, FALSE);
  m_summary.Create(3030, this);
  m_infoTab.Create(3031, this);
  m_lyricTab.Create(3032, this);
  m_pictureTab.Create(3033, this);
  m_tabs.AddPage(L"요약", 0, &m_summary, 0);
  m_tabs.AddPage(L"정보", 1, &m_infoTab, 0);
  m_tabs.AddPage(L"가사", 2, &m_lyricTab, 0);
  m_tabs.AddPage(L"앨범사진", 3, &m_pictureTab, 0);
  return TRUE;
}

BOOL CID3_MainDlg::OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* result) {
  // The tab control sees each notification first; what it handles does not reach the base class.
  if (m_tabs.HandleNotify(reinterpret_cast<const NMHDR*>(lParam))) {
    *result = 0;
    return TRUE;
  }
  return CDialog::OnNotify(wParam, lParam, result);
}

void CID3_MainDlg::OnPaint() { CDialog::OnPaint(); }

LRESULT CID3_MainDlg::OnQueryDragIcon(WPARAM, LPARAM) { return LRESULT(m_icon); }

void CID3_MainDlg::OnSave() {
  const int lyrics = m_lyricTab.Store(&m_fileInfo);
  const int picture = m_pictureTab.Store(&m_fileInfo);
  // The info page is stored last, because a change to lyrics or picture forces it to write its
  // fields too.
  const int info = m_infoTab.Store(&m_fileInfo, lyrics || picture);
  // Without changes Save is skipped and the dialog still closes with IDOK.
  if ((lyrics || picture || info) && !m_fileInfo.Save()) {
    // Nothing was written: say why, and let the caller keep the tags it shows.
    AfxMessageBox(m_fileInfo.GetSaveErrorText(), MB_OK | MB_ICONWARNING);
    EndDialog(IDCANCEL);
    return;
  }
  EndDialog(IDOK);
}

void CID3_MainDlg::OnCloseButton() { EndDialog(IDCANCEL); }
