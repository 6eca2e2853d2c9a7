/*
 * Collects the user's choice of DirectShow filters in m_filters, either from a list of registered
 * filters or from a library file picked in a file dialog. OnInitDialog lists the filters and keeps
 * a moniker for each row, which OnOK later turns into a single record. OnBrowse gets its records
 * from CaptureFilterLibrary and ends the dialog itself. Both ways end with IDOK, so the caller
 * learns from m_filters what was chosen. Resizing works from the control positions that
 * OnInitDialog saves.
 */
#include <dialogs/options/filter_chooser.h>

#include <graph/fg_filter.h>
#include <graph/filter_registry_lock.h>
#include <graph/registration_capture.h>

#include <commdlg.h>
#include <shlwapi.h>

namespace {
constexpr UINT kTemplate = 10046;
enum : int { kList = 11160, kBrowse = 11113 };
// The order has to match initial_rects_, which is filled and read by the same index.
constexpr int kLayoutIds[4] = {kList, kBrowse, IDOK, IDCANCEL};
// {D990EE14-776C-4723-BE46-3DA2F56F10B9}
constexpr GUID kCategory2 = {0xD990EE14, 0x776C, 0x4723, {0xBE, 0x46, 0x3D, 0xA2, 0xF5, 0x6F, 0x10, 0xB9}};
// {F3602B3F-0592-48DF-A4CD-674721E7EBEB}
constexpr GUID kCategory3 = {0xF3602B3F, 0x0592, 0x48DF, {0xA4, 0xCD, 0x67, 0x47, 0x21, 0xE7, 0xEB, 0xEB}};

// An empty result stands for a moniker whose property bag can't be opened or has no string name;
// the list leaves such filters out.
CString FriendlyName(IMoniker* moniker) {
  CComPtr<IPropertyBag> bag;
  if (FAILED(moniker->BindToStorage(nullptr, nullptr, IID_IPropertyBag, reinterpret_cast<void**>(&bag)))) return L"";
  VARIANT value;
  ::VariantInit(&value);
  CString name;
  if (SUCCEEDED(bag->Read(L"FriendlyName", &value, nullptr)) && value.vt == VT_BSTR) name = value.bstrVal;
  ::VariantClear(&value);
  return name;
}
}  // namespace

std::vector<FilterOverride*> CaptureFilterLibrary(const CString& path) {
  if (path.IsEmpty() || ::PathIsRelativeW(path)) return {};
  CFilterMapper2 mapper(false, false, nullptr);
  mapper.CaptureDllRegistration(path);
  std::vector<FilterOverride*> captured;
  // Swapped out before the mapper goes out of scope, so the record pointers pass to the caller.
  captured.swap(mapper.m_captured);
  return captured;
}

BEGIN_MESSAGE_MAP(CRegFilterChooserDlg, CCmdUIDialog)
ON_UPDATE_COMMAND_UI(IDOK, &CRegFilterChooserDlg::OnUpdateOK)
ON_BN_CLICKED(kBrowse, &CRegFilterChooserDlg::OnBrowse)
ON_NOTIFY(NM_DBLCLK, kList, &CRegFilterChooserDlg::OnListDoubleClick)
ON_WM_SIZE()
ON_WM_GETMINMAXINFO()
END_MESSAGE_MAP()

CRegFilterChooserDlg::CRegFilterChooserDlg(CWnd* parent) : CCmdUIDialog(kTemplate, parent) {}

CRegFilterChooserDlg::~CRegFilterChooserDlg() {
  while (!m_filters.IsEmpty()) delete m_filters.RemoveHead();
}

BOOL CRegFilterChooserDlg::OnInitDialog() {
  CCmdUIDialog::OnInitDialog();
  list_.SubclassDlgItem(kList, this);
  CComPtr<ICreateDevEnum> devices;
  CFilterRegistryReadLock turn;
  if (SUCCEEDED(::CoCreateInstance(CLSID_SystemDeviceEnum, nullptr, CLSCTX_INPROC_SERVER, IID_ICreateDevEnum,
                                   reinterpret_cast<void**>(&devices)))) {
    for (const GUID& category : {CLSID_LegacyAmFilterCategory, kCategory2, kCategory3}) {
      CComPtr<IEnumMoniker> monikers;
      // An empty category gives S_FALSE and no enumerator, so a SUCCEEDED test would not do here.
      if (devices->CreateClassEnumerator(category, &monikers, 0) != S_OK) continue;
      for (CComPtr<IMoniker> moniker; monikers->Next(1, &moniker, nullptr) == S_OK; moniker.Release()) {
        const CString name = FriendlyName(moniker);
        if (name.IsEmpty()) continue;
        // Pushed only after the name test, so size - 1 in lParam is the index of the row's
        // moniker: 0 for the first named filter.
        monikers_.push_back(moniker);
        LVITEMW item{};
        item.mask = LVIF_TEXT | LVIF_PARAM;
        item.iItem = static_cast<int>(monikers_.size());
        item.pszText = const_cast<LPWSTR>(name.GetString());
        item.lParam = static_cast<LPARAM>(monikers_.size() - 1);
        ListView_InsertItem(list_.m_hWnd, &item);
      }
    }
  }
  RECT client;
  GetClientRect(&client);
  initial_client_ = {client.right, client.bottom};
  // Window rectangles come in screen coordinates, while MoveWindow places a child in its parent's
  // client coordinates.
  for (int i = 0; i < 4; ++i) {
    GetDlgItem(kLayoutIds[i])->GetWindowRect(&initial_rects_[i]);
    ScreenToClient(&initial_rects_[i]);
  }
  return TRUE;
}

// Offsets are measured from the starting layout, not the last one, so they don't add up over
// repeated sizing. If the client area grows from 400 to 500 wide, the list gets 100 wider, OK and
// Cancel move right by 100 and Browse keeps its left edge.
void CRegFilterChooserDlg::Layout(int cx, int cy) {
  // WM_SIZE can arrive before OnInitDialog has measured anything; the width is still 0 then.
  if (!initial_client_.cx) return;
  const int dx = cx - initial_client_.cx, dy = cy - initial_client_.cy;
  for (int i = 0; i < 4; ++i) {
    RECT r = initial_rects_[i];
    if (kLayoutIds[i] == kList) {
      r.right += dx;
      r.bottom += dy;
    } else {
      ::OffsetRect(&r, kLayoutIds[i] == kBrowse ? 0 : dx, dy);
    }
    GetDlgItem(kLayoutIds[i])->MoveWindow(&r);
  }
}

void CRegFilterChooserDlg::OnSize(UINT type, int cx, int cy) {
  Default();
  // A minimized window reports a zero client size, which would spoil the layout.
  if (type != SIZE_MINIMIZED) Layout(cx, cy);
}

void CRegFilterChooserDlg::OnGetMinMaxInfo(MINMAXINFO* info) {
  info->ptMinTrackSize = {300, 100};
}

int CRegFilterChooserDlg::SelectedRow() const { return ListView_GetNextItem(list_.m_hWnd, -1, LVNI_SELECTED); }

void CRegFilterChooserDlg::OnUpdateOK(CCmdUI* ui) { ui->Enable(SelectedRow() >= 0); }

void CRegFilterChooserDlg::OnListDoubleClick(NMHDR*, LRESULT* result) {
  *result = 0;
  if (SelectedRow() >= 0) OnOK();
}

void CRegFilterChooserDlg::OnOK() {
  const int row = SelectedRow();
  if (row >= 0) {
    LVITEMW item{};
    item.mask = LVIF_PARAM;
    item.iItem = row;
    ListView_GetItem(list_.m_hWnd, &item);
    IMoniker* moniker = monikers_[static_cast<size_t>(item.lParam)];
    CFGFilterRegistry filter(moniker, MeritFromDirectShow(MERIT_DO_NOT_USE + 1));
    auto* record = new FilterOverride;
    record->fDisabled = false;
    record->type = FilterOverride::Registered;
    record->name = filter.GetName();
    record->dispname = filter.GetDisplayName();
    record->clsid = filter.m_clsid;
    for (const GUID& type : filter.GetMediaTypes()) {
      record->guids.AddTail(type);
      record->backup.AddTail(type);
    }
    record->dwMerit = DirectShowMerit(filter.m_merit);
    record->iLoadType = FilterOverride::ByMerit;
    m_filters.AddTail(record);
  }
  EndDialog(IDOK);
}

void CRegFilterChooserDlg::OnBrowse() {
  wchar_t path[MAX_PATH] = {};
  OPENFILENAMEW open{};
  open.lStructSize = sizeof(open);
  open.hwndOwner = m_hWnd;
  open.lpstrFilter = L"DirectShow Filters (*.dll,*.ax)\0*.dll;*.ax\0\0";
  open.lpstrFile = path;
  open.nMaxFile = MAX_PATH;
  open.Flags = OFN_HIDEREADONLY | OFN_ENABLESIZING | OFN_DONTADDTORECENT | OFN_EXPLORER | OFN_FILEMUSTEXIST;
  // Cancelling leaves the chooser open with nothing added.
  if (!::GetOpenFileNameW(&open)) return;
  for (FilterOverride* record : CaptureFilterLibrary(path)) m_filters.AddTail(record);
  EndDialog(IDOK);
}
