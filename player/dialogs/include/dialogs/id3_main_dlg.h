// The tag editor of one MP3 file: four tabs over one CMP3FileInfo, saved once on "저장".
#pragma once

#include <dialogs/id3_tabs.h>

class CID3_MainDlg : public CDialog {
 public:
  explicit CID3_MainDlg(CWnd* parent = nullptr);
  ~CID3_MainDlg() override;

  // Loads the file's tags, lyrics and cover; called before the dialog runs.
  void SetFilePath(const CString& path);
  CMP3FileInfo* GetFileInfo() { return &m_fileInfo; }

  BOOL OnInitDialog() override;
  BOOL OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* result) override;

  CID3_SummaryTab& SummaryTab() { return m_summary; }
  CID3_InfoTab& InfoTab() { return m_infoTab; }
  CID3_LyricTab& LyricTab() { return m_lyricTab; }
  CID3_PictureTab& PictureTab() { return m_pictureTab; }
  CTabCtrlSSL& Tabs() { return m_tabs; }

 protected:
  void DoDataExchange(CDataExchange* dx) override;
  void OnPaint();
  LRESULT OnQueryDragIcon(WPARAM, LPARAM);
  void OnSave();
  void OnCloseButton();
  DECLARE_MESSAGE_MAP()

 private:
  CMP3FileInfo m_fileInfo;
  CString m_path;
  CButton m_save;
  CButton m_close;
  HICON m_icon = nullptr;
  CTabCtrlSSL m_tabs;
  CID3_SummaryTab m_summary;
  CID3_InfoTab m_infoTab;
  CID3_LyricTab m_lyricTab;
  CID3_PictureTab m_pictureTab;
};
