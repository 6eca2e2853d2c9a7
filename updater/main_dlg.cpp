/*
 * Runs the upgrade as a chain of window messages: the downloads, the signature check, then either
 * extraction and file replacement or the start of an EXE package, and at last the done view or the
 * dialog's end. m_stage names the current step, and the handlers of the later steps test it or
 * flags such as m_verified and m_extracted, so a message that comes twice or out of turn does
 * nothing. m_cancelled, m_failed and m_finished decide what closing the window means. Downloads,
 * extracted files and backups lie in a work folder made for the run.
 */
#include "main_dlg.h"

#include <commctrl.h>
#include <sddl.h>
#include <updater/install_replacer.h>
#include <updater/package_signature.h>
#include <updater/simple_process_api.h>
#include <updater/updater_messages.h>
#include <updater/upgrader_app.h>
#include <updater/upgrader_command_line.h>
#include <updater/upgrader_system.h>

#include <cstdio>

#include "upgrader_resource.h"

namespace {

// The description text shown after the upgrade is read whole; a larger file is not shown.
constexpr DWORD kMaxDescriptionBytes = 1024 * 1024;

CString LoadText(UINT id) {
  CString text;
  text.LoadString(id);
  return text;
}

CString ModuleFolder() {
  wchar_t path[MAX_PATH] = {};
  GetModuleFileNameW(nullptr, path, MAX_PATH);
  CString folder = path;
  return folder.Left(folder.ReverseFind(L'\\'));
}

// Empty for a missing, unreadable, empty or oversized file. The first conversion call only counts
// the characters; the extra zeroed element of the vector ends the text.
CString ReadAnsiFile(const CString& path) {
  HANDLE file = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return CString();
  CString text;
  LARGE_INTEGER size{};
  if (GetFileSizeEx(file, &size) && size.QuadPart > 0 && size.QuadPart <= kMaxDescriptionBytes) {
    std::vector<char> bytes(size_t(size.QuadPart));
    DWORD read = 0;
    if (ReadFile(file, bytes.data(), DWORD(bytes.size()), &read, nullptr) && read > 0) {
      const int chars = MultiByteToWideChar(CP_ACP, 0, bytes.data(), int(read), nullptr, 0);
      std::vector<wchar_t> wide(size_t(chars) + 1);
      MultiByteToWideChar(CP_ACP, 0, bytes.data(), int(read), wide.data(), chars);
      text = wide.data();
    }
  }
  CloseHandle(file);
  return text;
}

// Tests whether the file can be written without changing it. Mode "a" creates a file that is
// missing, so callers must know that the path exists.
bool CanOpenForAppending(const CString& path) {
  FILE* file = _wfopen(path, L"a");
  if (!file) return false;
  fclose(file);
  return true;
}

}  // namespace

BEGIN_MESSAGE_MAP(CMainDlg, CDialog)
ON_MESSAGE(kStartDownloads, &CMainDlg::OnStartDownloads)
ON_MESSAGE(kShowFailure, &CMainDlg::OnShowFailure)
ON_MESSAGE(kDownloadFinished, &CMainDlg::OnDownloadFinished)
ON_MESSAGE(kStartExtraction, &CMainDlg::OnStartExtraction)
ON_MESSAGE(kRunExePackage, &CMainDlg::OnRunExePackage)
ON_MESSAGE(kExtractFinished, &CMainDlg::OnExtractFinished)
ON_MESSAGE(kReplaceFiles, &CMainDlg::OnReplaceFiles)
ON_BN_CLICKED(IDC_CANCEL_UPGRADE, &CMainDlg::OnCancelUpgrade)
ON_BN_CLICKED(IDC_CLOSE_AFTER_FAILURE, &CMainDlg::OnCloseAfterFailure)
ON_BN_CLICKED(IDC_DESCRIPTION_CHECK, &CMainDlg::OnDescriptionCheck)
ON_WM_CLOSE()
ON_WM_PAINT()
ON_WM_MOVE()
END_MESSAGE_MAP()

CMainDlg::CMainDlg() : CDialog(IDD_UPGRADER_MAIN) {}

CMainDlg::~CMainDlg() {
  if (m_banner) DeleteObject(m_banner);
  if (m_packageGuard != INVALID_HANDLE_VALUE) CloseHandle(m_packageGuard);
}

void CMainDlg::ShowControl(int id, bool show) {
  ::ShowWindow(::GetDlgItem(m_hWnd, id), show ? SW_SHOW : SW_HIDE);
}

void CMainDlg::SetControlText(int id, UINT stringId) {
  ::SetDlgItemTextW(m_hWnd, id, stringId ? LoadText(stringId).GetString() : L"");
}

BOOL CMainDlg::OnInitDialog() {
  CDialog::OnInitDialog();
  SetWindowPos(nullptr, 0, 0, 330, 262, SWP_NOMOVE | SWP_NOZORDER);
  CenterWindow();

  m_banner = HBITMAP(LoadImageW(nullptr, ModuleFolder() + L"\\Upgrader.bmp", IMAGE_BITMAP, 0, 0, LR_LOADFROMFILE));
  if (m_banner) {
    BITMAP info{};
    GetObjectW(m_banner, sizeof(info), &info);
    m_bannerWidth = info.bmWidth;
    m_bannerHeight = info.bmHeight;
  }
  SetWindowText(LoadText(IDS_UPGRADE_CAPTION));

  CUpgraderApp* app = GetUpgraderApp();
  const bool describe = app->ReadDescriptionSetting() != L"0";
  CheckDlgButton(IDC_DESCRIPTION_CHECK, describe ? BST_CHECKED : BST_UNCHECKED);
  if (describe) app->WriteSetting(L"description", L"1");
  SetControlText(IDC_DESCRIPTION_CHECK, IDS_SHOW_DESCRIPTION);
  m_descriptionAddress = app->GetDescriptionAddress();
  // A description whose name could not be a file of the work folder is not fetched.
  if (DownloadFileName(m_descriptionAddress).IsEmpty()) m_descriptionAddress.Empty();
  if (m_descriptionAddress.IsEmpty()) ShowControl(IDC_DESCRIPTION_CHECK, false);

  ShowControl(IDC_CANCEL_UPGRADE, true);
  MakeWorkFolder();
  SetStage(IDS_UPGRADE_RUNNING, 0);
  // Posted rather than called, so that initialisation ends before the downloads begin; they write
  // to the work folder, which is why it is made first.
  PostMessage(kStartDownloads);
  return TRUE;
}

void CMainDlg::MakeWorkFolder() {
  wchar_t temp[MAX_PATH] = {};
  GetTempPathW(MAX_PATH, temp);
  SYSTEMTIME now{};
  GetSystemTime(&now);
  CString stamp;
  // The fields are not padded, so month 1, day 11 and month 11, day 1 both give 111; equal stamps
  // are told apart by the -2, -3 and so on added below.
  stamp.Format(L"%d%d%d%d%d%d", now.wYear, now.wMonth, now.wDay, now.wHour, now.wMinute, now.wSecond);
  m_workFolder.Format(L"%s%s", temp, stamp.GetString());
  // Two runs in one second must not share a folder: files left by the first would be installed too.
  CString folder = m_workFolder;
  for (int n = 2; GetFileAttributesW(folder) != INVALID_FILE_ATTRIBUTES; ++n) folder.Format(L"%s-%d", m_workFolder.GetString(), n);
  m_workFolder = folder;
  // The updater runs with administrator rights but works in the user's temporary folder: its work
  // folder does not inherit the user's rights there, so that no other program of the user can change a
  // package after it was checked or add files to what gets installed.
  SECURITY_ATTRIBUTES security{sizeof(security), nullptr, FALSE};
  // A protected list (P) without inherited entries: full access for SYSTEM, the administrators and
  // the owner, which files and folders made inside inherit (OICI).
  ConvertStringSecurityDescriptorToSecurityDescriptorW(L"D:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICI;FA;;;OW)",
                                                       SDDL_REVISION_1, &security.lpSecurityDescriptor, nullptr);
  CreateDirectoryW(m_workFolder, security.lpSecurityDescriptor ? &security : nullptr);
  if (security.lpSecurityDescriptor) LocalFree(security.lpSecurityDescriptor);
}

void CMainDlg::SetStage(UINT status, UINT stage) {
  SetControlText(IDC_STATUS_TEXT, status);
  ShowControl(IDC_STATUS_TEXT, true);
  SetControlText(IDC_STAGE_GROUP, stage);
  ShowControl(IDC_STAGE_GROUP, true);
}

void CMainDlg::PlaceChild(CWnd* child) {
  if (!child || !child->m_hWnd) return;
  RECT place{};
  ::GetWindowRect(::GetDlgItem(m_hWnd, IDC_CHILD_PLACEHOLDER), &place);
  ::MapWindowPoints(nullptr, m_hWnd, reinterpret_cast<POINT*>(&place), 2);
  child->SetWindowPos(nullptr, place.left, place.top, place.right - place.left, place.bottom - place.top,
                      SWP_NOZORDER | SWP_NOACTIVATE);
}

LRESULT CMainDlg::OnStartDownloads(WPARAM, LPARAM) {
  if (m_packageAddress.IsEmpty()) return 0;
  m_stage = Stage::kDownload;
  SetStage(IDS_UPGRADE_RUNNING, IDS_STAGE_DOWNLOAD);
  m_download = std::make_unique<CDownloadPackageDlg>();
  if (!m_download->Create(IDD_DOWNLOAD_PACKAGE, this)) {
    m_download.reset();
    ShowFailureView();
    return 0;
  }
  upgrader::CHttpDownloader* downloader = m_download->Downloader();
  if (!m_descriptionAddress.IsEmpty()) {
    const CString name = DownloadFileName(m_descriptionAddress);
    m_descriptionPath.Format(L"%s\\%s", m_workFolder.GetString(), name.GetString());
    downloader->AddDownload(m_descriptionAddress, m_workFolder, name);
  }
  const CString name = DownloadFileName(m_packageAddress);
  if (!name.IsEmpty()) {
    m_packagePath.Format(L"%s\\%s", m_workFolder.GetString(), name.GetString());
    // The signature comes first, so it is there when the package's download ends.
    downloader->AddDownload(m_packageAddress + kPackageSignatureSuffix, m_workFolder,
                            name + kPackageSignatureSuffix);
    // With a description queued the three downloads get 1, 2 and 3 and the package is 3; without
    // one it is 2. OnDownloadFinished acts on this number alone.
    m_packageNumber = downloader->AddDownload(m_packageAddress, m_workFolder, name);
  }
  if (m_packageNumber < 0) {
    ShowFailureView();
    return 0;
  }
  PlaceChild(m_download.get());
  m_download->ShowWindow(SW_SHOW);
  if (!downloader->Start(m_download->m_hWnd)) ShowFailureView();
  return 0;
}

LRESULT CMainDlg::OnDownloadFinished(WPARAM number, LPARAM) {
  // The numbers of the other downloads are ignored, and a held guard means that the package was
  // already dealt with.
  if (int(number) != m_packageNumber || !m_download || m_packageGuard != INVALID_HANDLE_VALUE) return 0;
  m_download->DestroyWindow();
  m_download.reset();
  // Nothing of the package is unpacked or started before it is known to be the publisher's; from the
  // check on, the file is held open so that it cannot be changed until the updater ends.
  m_packageGuard = CreateFileW(m_packagePath, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  // The guard shares reading only: the check and the later steps can read the package, while
  // writing, renaming and deleting it are refused as long as the handle is open. A file that
  // cannot be opened fails like one whose signature is wrong.
  if (m_packageGuard == INVALID_HANDLE_VALUE ||
      !VerifyPackageSignature(m_packagePath, m_packagePath + kPackageSignatureSuffix, LoadPackagePublicKey())) {
    PostMessage(kShowFailure, number);
    return 0;
  }
  // Set nowhere else here; extraction and the EXE start both refuse to run without it.
  m_verified = true;
  switch (PackageKindOf(m_packagePath)) {
    case PackageKind::kZip:
      PostMessage(kStartExtraction);
      break;
    case PackageKind::kExe:
      // kRunExePackage has the same value as kDownloadSucceeded, WM_USER + 10008. They stay apart
      // only because the latter goes to the download window and this one to the dialog, so neither
      // may be sent to the other's window.
      PostMessage(kRunExePackage);
      break;
    case PackageKind::kOther:
      break;
  }
  return 0;
}

LRESULT CMainDlg::OnShowFailure(WPARAM, LPARAM) {
  ShowFailureView();
  return 0;
}

void CMainDlg::ShowFailureView() {
  m_failed = 1;
  SetStage(IDS_UPGRADE_FAILED, 0);
  ShowControl(IDC_CANCEL_UPGRADE, false);
  ShowControl(IDC_CLOSE_AFTER_FAILURE, true);
}

void CMainDlg::ShowCancelledView() {
  m_cancelled = 1;
  SetControlText(IDC_STATUS_TEXT, IDS_UPGRADE_CANCELLED);
  ShowControl(IDC_STATUS_TEXT, true);
  ShowControl(IDC_STAGE_GROUP, false);
  ShowControl(IDC_COPY_PROGRESS, false);
  ShowControl(IDC_CANCEL_UPGRADE, false);
  ShowControl(IDC_CLOSE_AFTER_FAILURE, true);
}

LRESULT CMainDlg::OnStartExtraction(WPARAM, LPARAM) {
  // m_extract also bars a second run: Extract lets messages through while it works, so this
  // handler could otherwise be entered again.
  if (m_installFolder.IsEmpty() || m_cancelled || !m_verified || m_extract) return 0;
  m_stage = Stage::kExtract;
  SetStage(IDS_UPGRADE_RUNNING, IDS_STAGE_EXTRACT);
  m_extract = std::make_unique<CExtractPackageDlg>();
  if (!m_extract->Create(IDD_EXTRACT_PACKAGE, this)) {
    m_extract.reset();
    ShowFailureView();
    return 0;
  }
  PlaceChild(m_extract.get());
  m_extract->ShowWindow(SW_SHOW);
  // A folder of its own keeps the package, its signature and the description out of the list of
  // files to install.
  m_extractFolder = m_workFolder + L"\\Extracted";
  // While this is set, OnExtractFinished, which may run inside Extract, only notes the end in
  // m_extractionEnded; FinishExtraction then follows below. If the message comes after the return
  // instead, OnExtractFinished calls it.
  m_extracting = true;
  const bool extracted = m_extract->Extractor()->Extract(m_extract->m_hWnd, m_packagePath, m_extractFolder);
  m_extracting = false;
  // A package that cannot be unpacked whole is a failed upgrade; the installed files are untouched.
  if (!extracted && !m_cancelled) {
    ShowFailureView();
  } else if (m_extractionEnded) {
    FinishExtraction();
  }
  return 0;
}

LRESULT CMainDlg::OnExtractFinished(WPARAM, LPARAM) {
  if (m_stage != Stage::kExtract || !m_extract) return 0;
  // The last progress message arrives while the extractor still lets messages through: its window and
  // the extractor go only after it has returned.
  if (m_extracting)
    m_extractionEnded = true;
  else
    FinishExtraction();
  return 0;
}

void CMainDlg::FinishExtraction() {
  m_extractionEnded = false;
  if (m_extract) {
    m_extract->DestroyWindow();
    m_extract.reset();
  }
  if (m_cancelled) return;
  m_extracted = true;
  PostMessage(kReplaceFiles);
}

// Returns the paths of the processes that still hold the target. With m_force each one is ended
// first and listed only if it could not or must not be ended.
std::vector<CString> CMainDlg::FindLockingProcesses(const CString& target) {
  std::vector<CString> left;
  CSimpleProcessAPI processes;
  processes.Init();
  ProcessTable table, users;
  processes.GetProcessList(table);
  processes.FindProcessesUsingFile(table, target, users);
  for (const auto& user : users) {
    // Keys are ids in decimal text. CSimpleProcessAPI takes id 0 for this process, so 0 is spared
    // as well.
    const DWORD id = DWORD(wcstoul(user.first, nullptr, 10));
    // Only processes that have this installed file loaded are in the list; the updater never ends itself.
    if (m_force && id != 0 && id != GetCurrentProcessId() && GetUpgraderSystem().EndProcess(id)) continue;
    left.push_back(processes.GetProcessPath(id));
  }
  return left;
}

// Tests the target again after every retry, with no limit. With m_force a process that could not
// be ended fails the upgrade at once; an empty list, whether nothing was found or all were ended,
// asks the user about the file itself.
bool CMainDlg::WaitUntilReplaceable(const CString& target) {
  while (!CanOpenForAppending(target)) {
    const std::vector<CString> holders = FindLockingProcesses(target);
    if (m_force && !holders.empty()) {
      ShowFailureView();
      return false;
    }
    const bool retry = holders.empty()
                           ? GetUpgraderSystem().AskRetryLocked(this, LockingListMode::kFiles, {target})
                           : GetUpgraderSystem().AskRetryLocked(this, LockingListMode::kProcesses, holders);
    if (!retry) {
      ShowCancelledView();
      return false;
    }
  }
  return true;
}

LRESULT CMainDlg::OnReplaceFiles(WPARAM, LPARAM) {
  if (!m_extracted || m_stage != Stage::kExtract) return 0;
  m_stage = Stage::kReplace;
  SetStage(IDS_UPGRADE_RUNNING, IDS_STAGE_COPY);
  ShowControl(IDC_COPY_PROGRESS, true);
  const std::vector<CString> files = ListFilesBelow(m_extractFolder);
  const HWND bar = ::GetDlgItem(m_hWnd, IDC_COPY_PROGRESS);
  ::SendMessageW(bar, PBM_SETRANGE32, 0, LPARAM(files.size()));

  // This pass moves nothing: it finds out whether every file to be replaced can be written, asking
  // the user where needed, before the first one is moved. A cancel here therefore needs no
  // roll-back.
  for (size_t i = 0; i < files.size(); ++i) {
    if (m_cancelled) return 0;
    ::SendMessageW(bar, PBM_SETPOS, WPARAM(i + 1), 0);
    const CString target = ReplacementTarget(files[i], m_extractFolder, m_installFolder);
    // A new file has nothing to wait for, and the append test would create it empty.
    if (GetFileAttributesW(target) == INVALID_FILE_ATTRIBUTES) continue;
    // Drops the read-only attribute, with which the append test would fail.
    SetFileAttributesW(target, FILE_ATTRIBUTE_ARCHIVE);
    if (!WaitUntilReplaceable(target)) return 0;
  }

  // Every replaced file is kept until all are in place, so that a failure leaves the old player whole.
  CInstallReplacer replacer(m_workFolder + L"\\Backup");
  for (const CString& file : files) {
    if (m_cancelled) {
      replacer.RollBack();
      return 0;
    }
    if (!replacer.Put(file, ReplacementTarget(file, m_extractFolder, m_installFolder))) {
      replacer.RollBack();
      ShowFailureView();
      return 0;
    }
  }
  // Set before IDOK is posted, since OnOK ignores the command without it.
  m_finished = 1;
  m_stage = Stage::kDone;
  if (IsDlgButtonChecked(IDC_DESCRIPTION_CHECK) == BST_CHECKED && !m_descriptionAddress.IsEmpty())
    ShowDoneView();
  else
    PostMessage(WM_COMMAND, IDOK);
  return 0;
}

LRESULT CMainDlg::OnRunExePackage(WPARAM, LPARAM) {
  if (m_cancelled || !m_verified || m_stage != Stage::kDownload) return 0;
  m_stage = Stage::kRun;
  ShowWindow(SW_HIDE);
  if (!GetUpgraderSystem().RunAndWait(m_packagePath)) {
    // The window must not stay hidden while the dialog still runs.
    ShowWindow(SW_SHOW);
    ShowFailureView();
    return 0;
  }
  m_finished = 1;
  PostMessage(WM_COMMAND, IDOK);
  return 0;
}

void CMainDlg::ShowDoneView() {
  RECT window{};
  GetWindowRect(&window);
  SetWindowPos(nullptr, 0, 0, window.right - window.left, window.bottom - window.top + 130,
               SWP_NOMOVE | SWP_NOZORDER);
  SetStage(IDS_UPGRADE_RUNNING, IDS_UPGRADE_DONE);
  ShowControl(IDC_CANCEL_UPGRADE, false);
  ShowControl(IDC_CLOSE_AFTER_FAILURE, false);
  ShowControl(IDOK, true);
  ShowControl(IDC_DESCRIPTION_CHECK, false);
  SetControlText(IDC_DESCRIPTION_TITLE, IDS_DESCRIPTION_TITLE);
  ShowControl(IDC_DESCRIPTION_TITLE, true);
  ::SetDlgItemTextW(m_hWnd, IDC_DESCRIPTION_TEXT, ReadAnsiFile(m_descriptionPath));
  ShowControl(IDC_DESCRIPTION_TEXT, true);
}

// What a cancel does depends on the step. A download is stopped on the spot; an extraction only
// gets a flag and ends after the entry at hand, so its window is hidden, not destroyed; a
// replacement finds m_cancelled set at its next file and rolls back what it has moved.
void CMainDlg::OnCancelUpgrade() {
  if (m_finished || m_cancelled || m_failed) return;
  if (m_stage == Stage::kDownload && m_download) {
    m_download->Downloader()->Stop();
    m_download->ShowWindow(SW_HIDE);
  } else if (m_stage == Stage::kExtract && m_extract) {
    m_extract->Extractor()->Cancel();
    m_extract->ShowWindow(SW_HIDE);
  }
  ShowCancelledView();
}

void CMainDlg::OnCloseAfterFailure() {
  PostMessage(WM_COMMAND, IDCANCEL);
}

void CMainDlg::OnDescriptionCheck() {
  GetUpgraderApp()->WriteSetting(L"description",
                                 IsDlgButtonChecked(IDC_DESCRIPTION_CHECK) == BST_CHECKED ? L"1" : L"0");
}

// Enter ends the dialog only once the upgrade is complete.
void CMainDlg::OnOK() {
  if (m_finished) EndDialog(IDOK);
}

// Escape, the Cancel command and closing the window all end up here.
void CMainDlg::OnCancel() {
  // Closing during the work only cancels it and leaves the cancelled view up; a second close then
  // ends the dialog. After a completed upgrade the result is IDOK, however the window was closed.
  if (m_cancelled || m_failed)
    EndDialog(IDCANCEL);
  else if (m_finished)
    EndDialog(IDOK);
  else
    OnCancelUpgrade();
}

void CMainDlg::OnClose() {
  OnCancel();
}

void CMainDlg::OnPaint() {
  PAINTSTRUCT paint{};
  HDC dc = BeginPaint(m_hWnd, &paint);
  // BeginPaint and EndPaint run even without a banner, because they validate the window; otherwise
  // WM_PAINT would keep coming.
  if (m_banner) {
    HDC memory = CreateCompatibleDC(dc);
    HGDIOBJ old = SelectObject(memory, m_banner);
    TransparentBlt(dc, 10, 10, m_bannerWidth, m_bannerHeight, memory, 0, 0, m_bannerWidth, m_bannerHeight,
                   RGB(255, 0, 255));
    // A bitmap still selected into a device context could not be deleted by the destructor.
    SelectObject(memory, old);
    DeleteDC(memory);
  }
  EndPaint(m_hWnd, &paint);
}

void CMainDlg::OnMove(int, int) {
  // A move can come before the child windows exist or after a cancel has hidden them; both cases
  // are passed over.
  for (CWnd* child : {static_cast<CWnd*>(m_download.get()), static_cast<CWnd*>(m_extract.get())})
    if (child && child->m_hWnd && child->IsWindowVisible()) PlaceChild(child);
}
