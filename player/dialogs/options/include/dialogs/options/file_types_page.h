// The page "기타": the 34 media file types the player can take over, the folder verbs, the bookmark-time
// switch and the similar-files switches. Apply associates every ticked type and removes every cleared
// one, through the registry object of OPUtil when it can be created, otherwise with the player's rights.
#pragma once

#include <afx.h>

#include <dialogs/options/file_associations.h>
#include <dialogs/options/option_page.h>
#include <skin/player_list_ctrl.h>

#include <functional>
#include <memory>

class COptionEtcDlg : public COptionPage {
 public:
  COptionEtcDlg();
  ~COptionEtcDlg() override;
  void Apply() override;

  // The position of the first type of exactly this extension, or -1.
  static int FindFileType(const CString& extension);
  BOOL IsAssociated(const CString& extension);
  int GetRowCheck(int row) const;
  void SetRowCheck(int row, int value);
  void RefreshRowCheck(int row);
  int RowCount() const;
  // Where Apply writes: the default creates the registry object (elevated on Windows Vista without
  // rights to the class keys) and falls back to the player's own rights.
  using RegistryFactory = std::function<std::unique_ptr<IAssociationRegistry>(COptionEtcDlg*)>;
  void SetRegistryFactory(RegistryFactory factory) { registry_factory_ = std::move(factory); }

 protected:
  void DoDataExchange(CDataExchange* dx) override;
  BOOL OnInitDialog() override;
  void OnSelectAll();
  void OnClearAll();
  void OnListClick(NMHDR* header, LRESULT* result);
  void OnNetwork();
  void OnDestroy();
  DECLARE_MESSAGE_MAP()

 private:
  std::unique_ptr<IAssociationRegistry> CreateRegistry();
  void SetAllChecks(int value);

  HIMAGELIST check_images_ = nullptr;
  int drop_target_missing_ = 0;
  int drop_targets_registered_ = 0;
  int vista_ = 0;
  int class_keys_writable_ = 0;
  CPlayerListCtrl list_{0};
  HWND tooltip_ = nullptr;
  int bookmark_time_ = 1;
  int similar_files_ = 0;
  int folder_verbs_ = 0;
  int similar_files_notice_ = 0;
  HANDLE mailslot_ = nullptr;
  IOPUtilObject* object_ = nullptr;
  RegistryFactory registry_factory_;
};
