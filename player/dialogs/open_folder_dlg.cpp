/*
 * Lets the user choose a folder and gathers the media files in it. BrowseFolder starts from the
 * folder remembered last, stores the new choice and hands it to CollectFrom, which treats a drive
 * root apart from other folders. A root on an optical drive is first tried as a disc with
 * ScanDisc, and only if none is recognised are its files collected.
 */
#include <dialogs/open_file_dlg.h>

#include <afx_app.h>
#include <playlist/playlist_files.h>
#include <shlobj.h>

// Every entry has its dot and a closing semicolon, also at the end of each line, because the
// literals are joined without a separator.
const wchar_t COpenFolderDlg::kMediaExtensions[] =
    L".asx;.wmv;.wmp;.wm;.asf;.avi;.mpg;.mpeg;.mpe;.m1v;.m2v;.mpv2;.mp2v;.dat;.ts;.tp;.trp;.tpr;.pva;.pss;.vob;.ifo;"
    L".ivf;.ogm;.fli;.flc;.flic;.d2v;.mp4;.m4v;.m4p;.m4b;.3gp;.3gpp;.3g2;.3gp2;.mkv;.smk;.bik;.ratdvd;.roq;.rm;.ram;"
    L".rmvb;.rpm;.drc;.dsm;.dsv;.dsa;.dss;.flv;.divx;.vp6;.skm;.k3g;.wma;.wav;.mpa;.mp2;.mp3;.m1a;.m2a;.ac3;.dts;.mid;"
    L".midi;.rmi;.aif;.aifc;.aiff;.au;.snd;.ogg;.cda;.m4a;.mka;.ra;.mpc;.flac;.aac;.swf;.mov;.qt;.amr;.vob;.ifo;.ac3;"
    L".dts;.asx;.m3u;.pls;.wvx;.wax;.wmx;.orvapls;";

namespace {

const wchar_t kSection[] = L"OrvalonPlayer.Definition";
const wchar_t kLastFolder[] = L"LastFolderPath";
const wchar_t kPlayerKey[] = L"Software\\Maravin\\OrvalonPlayer\\OrvalonPlayer.Definition";

// Without an application object there is no profile to ask, so the value is read from the registry
// directly. A missing or failing value gives an empty string, which means no starting folder.
CString ReadLastFolder() {
  if (CWinApp* app = AfxGetApp()) return app->GetProfileString(kSection, kLastFolder, L"");
  wchar_t text[MAX_PATH * 2] = {};
  DWORD size = sizeof(text);
  if (RegGetValueW(HKEY_CURRENT_USER, kPlayerKey, kLastFolder, RRF_RT_REG_SZ, nullptr, text, &size) != ERROR_SUCCESS)
    return CString();
  return CString(text);
}

void WriteLastFolder(const CString& folder) {
  if (CWinApp* app = AfxGetApp()) {
    app->WriteProfileString(kSection, kLastFolder, folder);
    return;
  }
  // The size is in bytes and includes the closing zero.
  RegSetKeyValueW(HKEY_CURRENT_USER, kPlayerKey, kLastFolder, REG_SZ, folder.GetString(),
                  DWORD((folder.GetLength() + 1) * sizeof(wchar_t)));
}

// Selects the starting folder once the box is ready; the TRUE says that a path is passed, not an
// item list.
int CALLBACK BrowseCallback(HWND browser, UINT message, LPARAM lParam, LPARAM start) {
  if (message == BFFM_INITIALIZED && start && *reinterpret_cast<LPCWSTR>(start))
    SendMessageW(browser, BFFM_SETSELECTIONW, TRUE, start);
  if (message == BFFM_SELCHANGED) {
    wchar_t path[MAX_PATH] = {};
    // Only folders with a drive letter enable OK: C:\a has the colon at index 1, while
    // \\server\share does not.
    const bool driveBased = SHGetPathFromIDListW(reinterpret_cast<LPCITEMIDLIST>(lParam), path) && path[1] == L':';
    SendMessageW(browser, BFFM_ENABLEOK, 0, driveBased);
  }
  return 0;
}

// The media files below the folder, as the playlist loading dialog would gather them.
void CollectMediaFiles(const CString& folder, const CString& extensions, CStringList& out) {
  ScanFolder(folder, true, false, extensions, out);
}

}  // namespace

COpenFolderDlg::COpenFolderDlg() : m_extensions(kMediaExtensions) {}

CString COpenFolderDlg::ChooseFolder(CWnd* owner, const CString& start) {
  BROWSEINFOW info{};
  info.hwndOwner = owner->GetSafeHwnd();
  info.lpszTitle = L"폴더를 선택하세요.";
  info.ulFlags = BIF_RETURNONLYFSDIRS | BIF_EDITBOX | BIF_VALIDATE | BIF_NEWDIALOGSTYLE | BIF_NOTRANSLATETARGETS;
  info.lpfn = &BrowseCallback;
  // Only the pointer is passed, so the string must live until the box closes.
  info.lParam = LPARAM(start.GetString());
  LPITEMIDLIST chosen = SHBrowseForFolderW(&info);
  if (!chosen) return CString();
  wchar_t path[MAX_PATH] = {};
  const bool ok = SHGetPathFromIDListW(chosen, path);
  // The item list belongs to the caller and is freed whether or not it had a path.
  CoTaskMemFree(chosen);
  return ok ? CString(path) : CString();
}

void COpenFolderDlg::BrowseFolder(CWnd* owner) {
  const CString start = ReadLastFolder();
  const CString chosen = ChooseFolder(owner, start);
  // A cancelled choice leaves the remembered folder and the collected files as they were.
  if (chosen.IsEmpty()) return;
  WriteLastFolder(chosen);
  CollectFrom(chosen);
}

void COpenFolderDlg::CollectFrom(const CString& folder) {
  m_folder = folder;
  const bool root = folder.GetLength() <= 3 && folder.GetLength() >= 2 && folder[1] == L':';
  if (!root) {
    CollectMediaFiles(folder, m_extensions, m_files);
    return;
  }
  const CString drive = folder.Left(2);
  // GetDriveTypeW wants the closing backslash, which the two characters kept in drive lack.
  if (GetDriveTypeW(drive + L"\\") == DRIVE_CDROM) {
    CStringList labels;
    m_discKind = ScanDisc(drive + L"\\", m_discItems, labels);
    if (m_discKind == kDiscNone) CollectMediaFiles(drive, m_extensions, m_files);
    return;
  }
  CollectMediaFiles(drive, m_extensions, m_files);
}
