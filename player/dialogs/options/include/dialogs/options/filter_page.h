// The page "필터": the user's ordered filter overrides (registered filters and filter library files, each
// preferred, blocked or used by merit, each enabled or not), two switches of the graph building and the
// source filter of Windows Media files.
#pragma once

#include <dialogs/options/check_list_box.h>
#include <dialogs/options/option_page.h>
#include <app/settings/filter_override.h>
#include <skin/player_list_ctrl.h>

#include <list>
#include <memory>
#include <vector>

class COptionFilterDlg : public COptionPage {
 public:
  COptionFilterDlg();
  void Apply() override;
  // Adds the filters a library file would register, each as a new checked row.
  void AddFilterLibrary(const CString& path);
  // Adds taken records as new checked rows and selects the last.
  void AddRecords(std::vector<FilterOverride*> records);

 protected:
  void DoDataExchange(CDataExchange* dx) override;
  BOOL OnInitDialog() override;
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
  void OnAdd();
  void OnDelete();
  void OnUp();
  void OnDown();
  void OnSelectionChange();
  void OnLoadType(UINT id);
  void OnMeritChange();
  void OnDropFiles(HDROP drop);
  DECLARE_MESSAGE_MAP()

 private:
  void Move(int step);
  void UpdateMeritEdit();
  FilterOverride* RowRecord(int row) const;

  std::list<std::unique_ptr<FilterOverride>> records_;
  FilterOverride* current_ = nullptr;
  CCheckListBox list_;
  int load_type_ = 0;
  CHexEdit merit_;
  int use_wma_ = 0;
  int isolation_ = 1;
};

// A copy of every field of a record.
FilterOverride* CopyFilterOverride(const FilterOverride& record);
// The row label of a stored record.
CString FilterRowLabel(const FilterOverride& record);
