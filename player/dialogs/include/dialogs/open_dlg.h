// "주소 열기": the path of a local video or the address of a stream, typed or picked from the address
// lists (ASX files in the "urls" folder beside the program, read only).
#pragma once

#include <afx.h>
#include <playlist/playlist.h>
#include <skin/player_list_ctrl.h>

class COpenDlg : public CDialog {
 public:
  explicit COpenDlg(CWnd* parent = nullptr);

  // After IDOK: the file-name list holds the address (empty when nothing was typed), with the listed
  // entry's label and fields when it came from an address file.
  CPlaylistItem& GetResult() { return m_result; }
  // The folder of the address files; the program's "urls" folder unless a caller moves it first.
  void SetAddressFolder(const CString& folder) { m_addressFolder = folder; }
  const CString& GetAddressFolder() const { return m_addressFolder; }

  BOOL OnInitDialog() override;
  void OnOK() override;
  BOOL PreTranslateMessage(MSG* msg) override;

  static const int kAddressListId = 35434;

 protected:
  void DoDataExchange(CDataExchange* dx) override;
  void OnOpenFolder();
  void OnAddressFileChange();
  void OnAddressItemChanged(NMHDR* header, LRESULT* result);
  void OnAddressDoubleClick(NMHDR* header, LRESULT* result);
  DECLARE_MESSAGE_MAP()

 private:
  void ReadAddressFile(const CString& path);
  void FillAddressList();
  CString RowAddress(int row) const;

  CPlaylistItem m_result;
  CEdit m_address;
  CComboBox m_addressFiles;
  CPlayerListCtrl m_list;
  CString m_addressFolder;
  CStringList m_filePaths;
  CPlaylist m_addresses;
};
