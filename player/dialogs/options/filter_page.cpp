/*
 * Lets the user order, switch and edit a private copy of the filter overrides, which replaces the
 * stored ones in Apply. Each row of the list box carries a pointer to its record, which records_
 * owns; the order of records_ means nothing, since Apply walks the rows. Selecting a row loads its
 * load type and merit into the controls, and changes there go straight into the record, while the
 * check mark stays in the list box until Apply. Filters from the chooser, from dropped files and
 * from AddFilterLibrary all enter through AddRecords.
 */
#include <dialogs/options/filter_page.h>

#include <afx_ddx.h>
#include <app/core/orvalon_config.h>
#include <app/settings/player_settings.h>
#include <dialogs/options/filter_chooser.h>
#include <dialogs/options/page_controls.h>
#include <dsutil/ds_util.h>
#include <graph/fg_filter.h>

#include <shellapi.h>
#include <shlwapi.h>

namespace {
constexpr UINT kTemplate = 145;
enum : int {
  kList = 11160, kAdd = 1033, kDelete = 1034, kUp = 1048, kDown = 1049, kPreferred = 11040, kByMerit = 11042,
  kMerit = 11060, kUseWma = 1035, kIsolation = 1077, kSourceFilter = 3022,
};
const wchar_t* const kSourceFilterTexts[] = {L"소스 필터를 자동으로 선택해서 재생",
                                             L"Windows 미디어 소스 필터를 사용하여 재생"};

bool FileMissing(const FilterOverride& record) {
  return !::PathFileExistsW(MakeAbsolutePath(record.path));
}

// Appends, so the target has to be empty for an exact copy.
void CopyGuids(const CList<GUID, const GUID&>& from, CList<GUID, const GUID&>& to) {
  for (POSITION pos = from.GetHeadPosition(); pos;) to.AddTail(from.GetNext(pos));
}
}  // namespace

// The caller owns the result. The page and the settings each hold their own copies, so edits on
// the page don't reach the stored records.
FilterOverride* CopyFilterOverride(const FilterOverride& record) {
  auto* copy = new FilterOverride;
  copy->fDisabled = record.fDisabled;
  copy->fTemporary = record.fTemporary;
  copy->type = record.type;
  copy->dispname = record.dispname;
  copy->path = record.path;
  copy->name = record.name;
  copy->clsid = record.clsid;
  CopyGuids(record.guids, copy->guids);
  CopyGuids(record.backup, copy->backup);
  copy->iLoadType = record.iLoadType;
  copy->dwMerit = record.dwMerit;
  return copy;
}

CString FilterRowLabel(const FilterOverride& record) {
  if (record.type == FilterOverride::Registered) {
    // Looked up again by display name; the stored name serves only when the lookup gives none.
    CFGFilterRegistry filter(record.dispname);
    const CString name = filter.GetName();
    return name.IsEmpty() ? record.name + L" <등록되지 않은 필터>" : name;
  }
  if (record.type == FilterOverride::LibraryFile) {
    CString label = record.name;
    if (record.fTemporary) label += L" <임시>";
    if (FileMissing(record)) label += L" <검색 안됨!>";
    return label;
  }
  return L"<알수 없음 필터>";
}

BEGIN_MESSAGE_MAP(COptionFilterDlg, COptionPage)
ON_BN_CLICKED(kAdd, &COptionFilterDlg::OnAdd)
ON_BN_CLICKED(kDelete, &COptionFilterDlg::OnDelete)
ON_BN_CLICKED(kUp, &COptionFilterDlg::OnUp)
ON_BN_CLICKED(kDown, &COptionFilterDlg::OnDown)
ON_LBN_SELCHANGE(kList, &COptionFilterDlg::OnSelectionChange)
ON_CONTROL_RANGE(BN_CLICKED, kPreferred, kByMerit, &COptionFilterDlg::OnLoadType)
ON_EN_CHANGE(kMerit, &COptionFilterDlg::OnMeritChange)
ON_WM_DROPFILES()
END_MESSAGE_MAP()

COptionFilterDlg::COptionFilterDlg() : COptionPage(kTemplate) {}

void COptionFilterDlg::DoDataExchange(CDataExchange* dx) {
  DDX_Control(dx, kList, list_);
  DDX_Control(dx, kMerit, merit_);
  DDX_Radio(dx, kPreferred, load_type_);
  DDX_Check(dx, kUseWma, use_wma_);
  DDX_Check(dx, kIsolation, isolation_);
}

BOOL COptionFilterDlg::OnInitDialog() {
  // The base call runs DoDataExchange, which attaches list_ and merit_; rows can't be added before
  // that.
  CDialog::OnInitDialog();
  DragAcceptFiles(TRUE);
  COrvalonPlayerAppSettings& s = *CurrentAppSettings();
  use_wma_ = s.UseWma;
  isolation_ = s.IsolationVsDivXG;
  UpdateData(FALSE);
  records_.clear();
  for (POSITION pos = s.filters.GetHeadPosition(); pos;) {
    const FilterOverride& stored = *s.filters.GetNext(pos);
    records_.emplace_back(CopyFilterOverride(stored));
    // The row points at the page's copy, whose address stays valid as records_ grows because the
    // list holds pointers.
    list_.AddRow(FilterRowLabel(stored), reinterpret_cast<DWORD_PTR>(records_.back().get()), stored.fDisabled ? 0 : 1);
  }
  UpdateMeritEdit();
  FillComboTexts(this, kSourceFilter, kSourceFilterTexts, s.UseWMSourceFilter);
  if (COrvalonConfig::GetInstance()->GetOsKind() == kOsWinVista) {
    // On Windows Vista the setting goes back to automatic as soon as the page opens, without
    // waiting for Apply.
    s.UseWMSourceFilter = 0;
    SendDlgItemMessage(kSourceFilter, CB_SETCURSEL, 0);
    GetDlgItem(kSourceFilter)->EnableWindow(FALSE);
  }
  return TRUE;
}

LRESULT COptionFilterDlg::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  // WM_DRAWITEM also comes for other controls; what DrawRow turns down goes on to the base page.
  if (message == WM_DRAWITEM && list_.m_hWnd && list_.DrawRow(reinterpret_cast<const DRAWITEMSTRUCT*>(lParam)))
    return TRUE;
  return COptionPage::WindowProc(message, wParam, lParam);
}

FilterOverride* COptionFilterDlg::RowRecord(int row) const {
  return row >= 0 ? reinterpret_cast<FilterOverride*>(list_.GetItemData(row)) : nullptr;
}

// Relies on load_type_ being up to date; index 2 is the third button of the radio group.
void COptionFilterDlg::UpdateMeritEdit() {
  merit_.EnableWindow(list_.GetCurSel() >= 0 && RowRecord(list_.GetCurSel()) && load_type_ == 2);
}

void COptionFilterDlg::OnSelectionChange() {
  FilterOverride* record = RowRecord(list_.GetCurSel());
  // Selecting the same record again changes nothing, but a null record goes on, to reset the
  // controls.
  if (record && record == current_) return;
  current_ = record;
  load_type_ = record ? record->iLoadType : 0;
  UpdateData(FALSE);
  // After the radio group: the edit's change notification reads the controls back.
  merit_.SetValue(record ? record->dwMerit : 0);
  UpdateMeritEdit();
}

void COptionFilterDlg::OnLoadType(UINT) {
  UpdateData(TRUE);
  if (FilterOverride* record = RowRecord(list_.GetCurSel())) record->iLoadType = load_type_;
  UpdateMeritEdit();
}

void COptionFilterDlg::OnMeritChange() {
  UpdateData(TRUE);
  DWORD merit = 0;
  FilterOverride* record = RowRecord(list_.GetCurSel());
  if (record && merit_.GetValue(&merit)) record->dwMerit = merit;
}

void COptionFilterDlg::Move(int step) {
  const int row = list_.GetCurSel();
  const int target = row + step;
  if (row < 0 || target < 0 || target >= list_.GetCount()) {
    UpdateMeritEdit();
    return;
  }
  CString text;
  list_.GetText(row, text);
  const DWORD_PTR data = list_.GetItemData(row);
  const int check = list_.GetCheck(row);
  // The later rows move up by one after the deletion, so target still fits: moving row 1 down
  // leaves the old row 2 at 1 and puts this row at 2. The record itself is untouched, so current_
  // remains valid.
  list_.DeleteRow(row);
  list_.InsertRow(target, text, data, check);
  list_.SetCurSel(target);
  UpdateMeritEdit();
}

void COptionFilterDlg::OnUp() { Move(-1); }

void COptionFilterDlg::OnDown() { Move(1); }

void COptionFilterDlg::OnDelete() {
  const int row = list_.GetCurSel();
  if (row >= 0) {
    FilterOverride* record = RowRecord(row);
    records_.remove_if([record](const std::unique_ptr<FilterOverride>& r) { return r.get() == record; });
    // Cleared so that the next selection is not compared with a deleted record.
    if (current_ == record) current_ = nullptr;
    list_.DeleteRow(row);
    const int count = list_.GetCount();
    // Of three rows, deleting row 2 selects row 1; deleting the only row gives -1, which clears
    // the selection. SetCurSel sends no LBN_SELCHANGE, hence the direct call after it.
    list_.SetCurSel(row < count ? row : count - 1);
    OnSelectionChange();
  }
  UpdateMeritEdit();
}

// Takes ownership of the records. An empty vector leaves the selection as it is.
void COptionFilterDlg::AddRecords(std::vector<FilterOverride*> records) {
  int last = -1;
  for (FilterOverride* record : records) {
    CString label = record->name;
    if (record->type == FilterOverride::LibraryFile && FileMissing(*record)) label += L" <not found!>";
    records_.emplace_back(record);
    last = list_.AddRow(label, reinterpret_cast<DWORD_PTR>(record), 1);
  }
  if (last >= 0) {
    list_.SetCurSel(last);
    OnSelectionChange();
  }
}

void COptionFilterDlg::OnAdd() {
  CRegFilterChooserDlg chooser(this);
  if (chooser.DoModal() == IDOK) {
    // The chooser's destructor deletes what its list still holds, so the records are removed from
    // it, not just copied out.
    std::vector<FilterOverride*> taken;
    while (!chooser.m_filters.IsEmpty()) taken.push_back(chooser.m_filters.RemoveHead());
    AddRecords(std::move(taken));
  }
  UpdateMeritEdit();
}

void COptionFilterDlg::AddFilterLibrary(const CString& path) { AddRecords(CaptureFilterLibrary(path)); }

void COptionFilterDlg::OnDropFiles(HDROP drop) {
  SetForegroundWindow();
  const UINT count = ::DragQueryFileW(drop, 0xFFFFFFFF, nullptr, 0);
  for (UINT i = 0; i < count; ++i) {
    wchar_t path[MAX_PATH] = {};
    if (::DragQueryFileW(drop, i, path, MAX_PATH)) AddFilterLibrary(path);
  }
  ::DragFinish(drop);
}

void COptionFilterDlg::Apply() {
  UpdateData(TRUE);
  COrvalonPlayerAppSettings& s = *CurrentAppSettings();
  s.UseWma = use_wma_ != 0;
  s.IsolationVsDivXG = isolation_ != 0;
  s.DeleteFilterOverrides();
  for (int row = 0; row < list_.GetCount(); ++row) {
    // The settings get fresh copies, so the page keeps its own records and Apply can run again.
    FilterOverride* copy = CopyFilterOverride(*RowRecord(row));
    copy->fDisabled = list_.GetCheck(row) == 0;
    s.filters.AddTail(copy);
  }
  s.UseWMSourceFilter = ComboSelection(this, kSourceFilter);
}
