/*
 * Shows the media file types with a tick for each one the player opens, together with a few
 * playback options and the folder verbs. The ticks come from the registry, not from the settings,
 * and a click changes only the picture in the list. Apply opens the reply mailslot, picks a
 * registry path through CreateRegistry, brings each row to its ticked state and then releases
 * everything. Types that could not be written are gathered into a single notice.
 */
#include <dialogs/options/file_types_page.h>

#include <afx_ddx.h>
#include <app/core/orvalon_config.h>
#include <app/settings/player_settings.h>
#include <dialogs/options/network_dialog.h>
#include <dialogs/options/options_host.h>
#include <keldix_file_types.h>
#include <kor_resource_ids.h>
#include <regutil/op_util_object.h>

#include <shlobj.h>

namespace {
constexpr UINT kTemplate = 144;
enum : int {
  kList = 11160, kSelectAll = 1019, kClearAll = 1020, kBookmarkTime = 1081, kSimilarFiles = 1114,
  kSimilarFilesNotice = 3021, kFolderVerbs = 1120, kNetwork = 1107,
};
constexpr wchar_t kFailedNotice[] =
    L"다음 파일 형식은 레지스트리에 쓰지 못해 이전 상태 그대로 두었습니다:\n%s";
}  // namespace

BEGIN_MESSAGE_MAP(COptionEtcDlg, COptionPage)
ON_BN_CLICKED(kSelectAll, &COptionEtcDlg::OnSelectAll)
ON_BN_CLICKED(kClearAll, &COptionEtcDlg::OnClearAll)
ON_NOTIFY(NM_CLICK, kList, &COptionEtcDlg::OnListClick)
ON_BN_CLICKED(kNetwork, &COptionEtcDlg::OnNetwork)
ON_WM_DESTROY()
END_MESSAGE_MAP()

COptionEtcDlg::COptionEtcDlg() : COptionPage(kTemplate) {}

COptionEtcDlg::~COptionEtcDlg() {
  if (check_images_) ::ImageList_Destroy(check_images_);
}

// Returns the type's icon index, not its place in the table, or -1 if the extension is unknown.
// Case matters here.
int COptionEtcDlg::FindFileType(const CString& extension) {
  if (extension.IsEmpty()) return -1;
  for (const KeldixFileType& type : kKeldixFileTypes)
    if (extension == type.extension) return type.icon_index;
  return -1;
}

void COptionEtcDlg::DoDataExchange(CDataExchange* dx) {
  DDX_Control(dx, kList, list_);
  DDX_Check(dx, kBookmarkTime, bookmark_time_);
  DDX_Check(dx, kSimilarFiles, similar_files_);
  DDX_Check(dx, kFolderVerbs, folder_verbs_);
  DDX_Check(dx, kSimilarFilesNotice, similar_files_notice_);
}

BOOL COptionEtcDlg::OnInitDialog() {
  // Its data exchange attaches list_ to the control; the list calls below need that window handle.
  CDialog::OnInitDialog();
  drop_targets_registered_ = DropTargetClassesRegistered();
  COrvalonConfig* config = COrvalonConfig::GetInstance();
  vista_ = config->GetOsKind() == kOsWinVista;
  // CreateRegistry uses this to decide whether the object has to be started elevated.
  class_keys_writable_ = config->CanWriteClassesRoot();

  ListView_SetExtendedListViewStyle(list_.m_hWnd, LVS_EX_FULLROWSELECT);
  LVCOLUMNW column{};
  column.mask = LVCF_TEXT | LVCF_WIDTH;
  column.cx = 80;
  column.pszText = const_cast<LPWSTR>(L"확장자");
  ListView_InsertColumn(list_.m_hWnd, 0, &column);
  column.cx = 200;
  column.pszText = const_cast<LPWSTR>(L"설명");
  ListView_InsertColumn(list_.m_hWnd, 1, &column);
  // A strip of pictures 12 pixels wide, with white as the transparent colour. Picture 0 is the
  // cleared box and picture 1 the ticked one.
  check_images_ = ::ImageList_LoadImageW(AfxGetResourceHandle(), MAKEINTRESOURCEW(IDB_CHECK_IMAGES), 12, 3,
                                         RGB(255, 255, 255), IMAGE_BITMAP, 0);
  ListView_SetImageList(list_.m_hWnd, check_images_, LVSIL_SMALL);
  for (const KeldixFileType& type : kKeldixFileTypes) {
    LVITEMW item{};
    item.mask = LVIF_TEXT | LVIF_PARAM | LVIF_IMAGE;
    item.iItem = type.icon_index;
    item.pszText = const_cast<LPWSTR>(type.extension);
    item.lParam = type.icon_index;
    item.iImage = 0;
    // The list may place an item elsewhere than asked, for instance when the index lies past the
    // end, so the description goes to the row that comes back.
    const int row = ListView_InsertItem(list_.m_hWnd, &item);
    ListView_SetItemText(list_.m_hWnd, row, 1, const_cast<LPWSTR>(type.description));
  }
  ListView_SetColumnWidth(list_.m_hWnd, 1, LVSCW_AUTOSIZE_USEHEADER);
  // Apply rereads the row at the selection mark, so it starts at the first row.
  ListView_SetSelectionMark(list_.m_hWnd, 0);
  ListView_SetItemState(list_.m_hWnd, 0, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);

  const COrvalonPlayerAppSettings& s = *CurrentAppSettings();
  bookmark_time_ = s.SaveBookmarkTime;
  similar_files_ = s.AutoLoadAnalogyFiles;
  similar_files_notice_ = s.DoNotShowAnalogyFiles;
  folder_verbs_ = HasFolderVerbs();
  UpdateData(FALSE);
  // Runs once all rows are in, and looks up each extension in the registry.
  for (int row = 0; row < RowCount(); ++row) RefreshRowCheck(row);

  tooltip_ = ::CreateWindowExW(0, TOOLTIPS_CLASSW, nullptr, WS_POPUP | TTS_ALWAYSTIP, CW_USEDEFAULT, CW_USEDEFAULT,
                               CW_USEDEFAULT, CW_USEDEFAULT, m_hWnd, nullptr, nullptr, nullptr);
  if (tooltip_) {
    ::SendMessageW(tooltip_, TTM_ACTIVATE, TRUE, 0);
    ::SendMessageW(tooltip_, TTM_SETMAXTIPWIDTH, 0, 300);
    ::SendMessageW(tooltip_, TTM_SETDELAYTIME, TTDT_AUTOPOP, 10000);
    // A control's tip is the string resource with the same number as the control: the network
    // button, 1107, shows string 1107. Controls without such a string get no tip.
    for (HWND child = ::GetWindow(m_hWnd, GW_CHILD); child; child = ::GetWindow(child, GW_HWNDNEXT)) {
      CString tip;
      if (!tip.LoadString(static_cast<UINT>(::GetDlgCtrlID(child))) || tip.IsEmpty()) continue;
      TOOLINFOW tool{};
      tool.cbSize = sizeof(tool);
      // The tool is named by its window handle, and the tooltip subclasses that window to see the
      // mouse, so the page need not relay messages.
      tool.uFlags = TTF_IDISHWND | TTF_SUBCLASS;
      tool.hwnd = m_hWnd;
      tool.uId = reinterpret_cast<UINT_PTR>(child);
      tool.lpszText = const_cast<LPWSTR>(tip.GetString());
      ::SendMessageW(tooltip_, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&tool));
    }
  }
  return TRUE;
}

void COptionEtcDlg::OnDestroy() {
  Default();
  if (tooltip_) ::DestroyWindow(tooltip_);
  tooltip_ = nullptr;
}

int COptionEtcDlg::RowCount() const { return ListView_GetItemCount(list_.m_hWnd); }

// The picture index is the check state; it is kept nowhere else.
int COptionEtcDlg::GetRowCheck(int row) const {
  LVITEMW item{};
  item.mask = LVIF_IMAGE;
  item.iItem = row;
  ListView_GetItem(list_.m_hWnd, &item);
  return item.iImage;
}

void COptionEtcDlg::SetRowCheck(int row, int value) {
  LVITEMW item{};
  item.mask = LVIF_IMAGE;
  item.iItem = row;
  item.iImage = value;
  ListView_SetItem(list_.m_hWnd, &item);
}

BOOL COptionEtcDlg::IsAssociated(const CString& extension) {
  bool missing = false;
  const AssociationPlace place = CurrentAssociationPlace();
  // The leading :: is needed to reach the free function, as this method has the same name and
  // hides it.
  const bool associated = ::IsAssociated(extension, place, &missing);
  drop_target_missing_ = missing;
  return associated;
}

void COptionEtcDlg::RefreshRowCheck(int row) {
  // The list gives -1 as its selection mark if there is none, and Apply passes that straight on.
  if (row < 0) return;
  wchar_t extension[16] = {};
  ListView_GetItemText(list_.m_hWnd, row, 0, extension, 16);
  SetRowCheck(row, IsAssociated(extension) ? 1 : 0);
}

void COptionEtcDlg::SetAllChecks(int value) {
  for (int row = 0; row < RowCount(); ++row) SetRowCheck(row, value);
}

void COptionEtcDlg::OnSelectAll() { SetAllChecks(1); }

void COptionEtcDlg::OnClearAll() { SetAllChecks(0); }

void COptionEtcDlg::OnListClick(NMHDR* header, LRESULT* result) {
  *result = 0;
  const auto* click = reinterpret_cast<const NMITEMACTIVATE*>(header);
  // The row is -1 for a click below the last item, and only the first column has a box.
  if (click->iItem < 0 || click->iSubItem != 0) return;
  RECT icon{};
  // Only a click on the box itself flips it; one on the extension's text just selects the row.
  if (!ListView_GetItemRect(list_.m_hWnd, click->iItem, &icon, LVIR_ICON) || !::PtInRect(&icon, click->ptAction))
    return;
  SetRowCheck(click->iItem, GetRowCheck(click->iItem) ? 0 : 1);
}

void COptionEtcDlg::OnNetwork() {
  CNetWorkDlg dialog(this);
  dialog.DoModal();
}

// A factory, if one is set, decides alone. Otherwise the COM object is tried, elevated when Vista
// denies writing to the classes root, and direct registry access is the fallback. The object's
// reference stays in object_, which Apply releases.
std::unique_ptr<IAssociationRegistry> COptionEtcDlg::CreateRegistry() {
  if (registry_factory_) return registry_factory_(this);
  const HRESULT hr =
      vista_ && !class_keys_writable_
          ? CreateElevatedObject(m_hWnd, CLSID_OPUtilObject, IID_IOPUtilObject, reinterpret_cast<void**>(&object_))
          : ::CoCreateInstance(CLSID_OPUtilObject, nullptr, CLSCTX_ALL, IID_IOPUtilObject,
                               reinterpret_cast<void**>(&object_));
  if (SUCCEEDED(hr) && object_) return std::make_unique<CObjectAssociationRegistry>(object_, mailslot_);
  object_ = nullptr;
  return std::make_unique<CDirectAssociationRegistry>();
}

void COptionEtcDlg::Apply() {
  UpdateData(TRUE);
  // The slot has to exist before CreateRegistry, which passes its handle on to the object's
  // reader. If it cannot be created, reads through the object report broken.
  mailslot_ = ::CreateMailslotW(kAssociationMailslot, 1024, MAILSLOT_WAIT_FOREVER, nullptr);
  std::unique_ptr<IAssociationRegistry> registry = CreateRegistry();

  COrvalonPlayerAppSettings& s = *CurrentAppSettings();
  s.SaveBookmarkTime = bookmark_time_ != 0;
  s.AutoLoadAnalogyFiles = similar_files_ != 0;
  s.DoNotShowAnalogyFiles = similar_files_notice_ != 0;

  // Looked up once, so that all rows are written with the same program path and drop target state.
  const AssociationPlace place = CurrentAssociationPlace();
  CString failed;
  for (int row = 0; row < RowCount(); ++row) {
    wchar_t extension[16] = {};
    ListView_GetItemText(list_.m_hWnd, row, 0, extension, 16);
    const int icon = FindFileType(extension);
    // Rows already in the wanted state return without a write. An extension the table does not
    // know gets icon 0.
    if (SetAssociation(*registry, extension, icon < 0 ? 0 : icon, GetRowCheck(row) != 0, place) == kAssociationFailed)
      failed += (failed.IsEmpty() ? L"" : L", ") + CString(extension);
  }
  // The folder verbs are touched only if the box differs from what the registry holds now.
  if ((folder_verbs_ != 0) != HasFolderVerbs() &&
      SetFolderVerbs(*registry, folder_verbs_ != 0, place) == kAssociationFailed)
    failed += (failed.IsEmpty() ? L"" : L", ") + CString(L"탐색기 폴더 메뉴");
  ::SHChangeNotify(SHCNE_ASSOCCHANGED, SHCNF_IDLIST, nullptr, nullptr);

  // Taken down in the reverse order of setting up: first the registry built on the object, then
  // the object, then the slot it replies to.
  registry.reset();
  if (object_) {
    object_->Release();
    object_ = nullptr;
  }
  if (mailslot_ != INVALID_HANDLE_VALUE && mailslot_) ::CloseHandle(mailslot_);
  mailslot_ = nullptr;
  // Only this row is read from the registry again; the others keep the ticks the user gave them.
  RefreshRowCheck(ListView_GetSelectionMark(list_.m_hWnd));
  if (!failed.IsEmpty()) {
    CString text;
    text.Format(kFailedNotice, failed.GetString());
    OptionsHost()->ShowNotice(m_hWnd, text);
  }
}
