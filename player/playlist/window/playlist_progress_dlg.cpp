#include <playlist/window/playlist_progress_dlg.h>

#include <app/core/text_helpers.h>
#include <kor_resource_ids.h>

#include <process.h>
#include <algorithm>
#include <vector>
#include <shlwapi.h>

#include "text_file.h"

const wchar_t kPlaylistMediaScanExtensions[] =
    L".wmv;.wmp;.wm;.asf;.avi;.mpg;.mpeg;.mpe;.m1v;.m2v;.mpv2;.mp2v;.ts;.tp;.trp;.tpr;.pva;.pss;.vob;.ifo;.ivf;.ogm;"
    L".fli;.flc;.flic;.d2v;.mp4;.m4v;.m4p;.m4b;.3gp;.3gpp;.3g2;.3gp2;.mkv;.smk;.bik;.ratdvd;.roq;.rm;.ram;.rmvb;.rpm;"
    L".drc;.dsm;.dsv;.dsa;.dss;.flv;.divx;.vp6;.skm;.k3g;.wma;.wav;.mpa;.mp2;.mp3;.m1a;.m2a;.ac3;.dts;.mid;.midi;.rmi;"
    L".aif;.aifc;.aiff;.au;.snd;.ogg;.cda;.m4a;.mka;.ra;.mpc;.flac;.aac;.swf;.mov;.qt;.amr;.vob;.ifo;.ac3;.dts;";

namespace {

constexpr UINT_PTR kCompletionTimer = 1;
// Longer lines are no paths: they are skipped, and an ASX text stops growing past its bound.
constexpr int kMaxLineLength = 32768;
constexpr int kMaxASXText = 32 * 1024 * 1024;

CString LowerExtension(const CString& path) {
  const int dot = path.ReverseFind(L'.');
  const int slash = std::max(path.ReverseFind(L'\\'), path.ReverseFind(L'/'));
  if (dot < 0 || dot < slash) return CString();
  CString ext = path.Mid(dot);
  ext.MakeLower();
  return ext;
}

// One line at a time, so that a list of any length needs no more memory than its items.
class LineReader {
 public:
  explicit LineReader(const CString& path) : m_file(PlaylistDefaultEncoding(path)) { m_open = m_file.Open(path); }
  ~LineReader() {
    if (m_open) m_file.Close();
  }
  bool IsOpen() const { return m_open; }
  bool Next(CString& line) {
    while (m_open && m_file.ReadString(line)) {
      if (line.GetLength() > kMaxLineLength) continue;
      line = TrimString(line, 2);
      return true;
    }
    return false;
  }

 private:
  CTextFile m_file;
  bool m_open = false;
};

}  // namespace

CPlayListProgressDlg::CPlayListProgressDlg(CWnd* parent) : CDialog(IDD_PLAYLIST_PROGRESS, parent) {
  m_cancel = CreateEventW(nullptr, TRUE, FALSE, L"event_{53C06591-E0F6-4a7c-8BBB-BFA77A69013F}");
}

CPlayListProgressDlg::~CPlayListProgressDlg() {
  if (m_worker) CloseHandle(m_worker);
  if (m_cancel) CloseHandle(m_cancel);
  if (m_compactDC && m_hWnd) ::ReleaseDC(::GetDlgItem(m_hWnd, IDC_PROGRESS_FILE), m_compactDC);
  m_found.RemoveAll();
}

BOOL CPlayListProgressDlg::OnInitDialog() {
  CDialog::OnInitDialog();
  // The event is shared by name: a stop left from an earlier run must not end this one at once.
  if (m_cancel) ResetEvent(m_cancel);
  SetWindowText(m_mode == kProgressPlaylistRead ? L"재생목록 읽기" : L"디스크 검색");
  HWND file = ::GetDlgItem(m_hWnd, IDC_PROGRESS_FILE);
  ::SetWindowTextW(file, L"파일을 읽고 있습니다...");
  m_compactDC = ::GetDC(file);
  RECT rect{};
  ::SendMessageW(file, EM_GETRECT, 0, reinterpret_cast<LPARAM>(&rect));
  m_compactWidth = rect.right - rect.left;
  if (!StartWorker()) {
    KillTimer(kCompletionTimer);
    EndDialog(IDCANCEL);
  }
  return TRUE;
}

bool CPlayListProgressDlg::StartWorker() {
  if (m_mode == kProgressPlaylistRead && !m_target) return false;
  m_worker = reinterpret_cast<HANDLE>(_beginthreadex(nullptr, 0, PlaylistProgressThreadProc, this, 0, nullptr));
  if (!m_worker) return false;
  SetTimer(kCompletionTimer, 200);
  return true;
}

void CPlayListProgressDlg::Stop() {
  if (m_cancel) SetEvent(m_cancel);
}

bool CPlayListProgressDlg::Cancelled() { return m_cancel && WaitForSingleObject(m_cancel, 0) == WAIT_OBJECT_0; }

BOOL CPlayListProgressDlg::OnCommand(WPARAM wParam, LPARAM lParam) {
  if (LOWORD(wParam) == IDC_PROGRESS_STOP) {
    Stop();
    return TRUE;
  }
  return CDialog::OnCommand(wParam, lParam);
}

LRESULT CPlayListProgressDlg::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_TIMER && wParam == kCompletionTimer) {
    // Only once the worker has ended: it writes the found list and the target until then.
    if (m_worker && WaitForSingleObject(m_worker, 0) == WAIT_OBJECT_0) {
      KillTimer(kCompletionTimer);
      EndDialog(IDOK);
    }
    return 0;
  }
  return CDialog::WindowProc(message, wParam, lParam);
}

unsigned __stdcall CPlayListProgressDlg::PlaylistProgressThreadProc(void* parameter) {
  auto* dialog = static_cast<CPlayListProgressDlg*>(parameter);
  if (dialog->m_mode == kProgressFolderSearch) {
    dialog->ScanFolderTree(dialog->m_path, 0);
    return 0;
  }
  const CString ext = LowerExtension(dialog->m_path);
  if (ext == L".asx") dialog->ReadASX();
  if (ext == L".m3u" || ext == L".m3u8") dialog->ReadM3U();
  if (ext == L".pls") dialog->ReadPLS();
  if (ext == L".orvapls") dialog->ReadOrvapls();
  // ".wvx", ".wax" and ".wmx" are playlists that no reader takes.
  return 0;
}

void CPlayListProgressDlg::ScanFolderTree(const CString& folder, int depth) {
  struct Entry {
    CString name;
    bool isFolder;
  };
  std::vector<Entry> entries;
  WIN32_FIND_DATAW found;
  HANDLE search = FindFirstFileW(folder + L"\\*.*", &found);
  if (search == INVALID_HANDLE_VALUE) return;
  do {
    const CString name = found.cFileName;
    if (name == L"." || name == L".." || (found.dwFileAttributes & FILE_ATTRIBUTE_HIDDEN)) continue;
    entries.push_back({name, (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0});
  } while (FindNextFileW(search, &found));
  FindClose(search);
  // The file system gives its own order (Wine's none at all): the list follows the names as a folder
  // window shows them, numbers by value.
  std::stable_sort(entries.begin(), entries.end(),
                   [](const Entry& a, const Entry& b) { return StrCmpLogicalW(a.name, b.name) < 0; });
  for (const Entry& entry : entries) {
    if (Cancelled()) break;
    const CString path = folder + L"\\" + entry.name;
    if (entry.isFolder) {
      // A loop of junctions ends here.
      if (depth < kMaxScanDepth) ScanFolderTree(path, depth + 1);
      continue;
    }
    const CString ext = LowerExtension(entry.name);
    if (ext.IsEmpty() || wcsstr(kPlaylistMediaScanExtensions, ext + L";") == nullptr) continue;
    m_found.AddTail(path);
    ShowProgress(path, m_found.GetCount());
  }
}

void CPlayListProgressDlg::ShowProgress(const CString& path, INT_PTR number) {
  // Each show is two messages to the dialog's thread: a list of many thousand entries would spend most
  // of its time on them, so the texts change at most every 50 ms.
  const DWORD now = GetTickCount();
  if (m_shown && now - m_lastShow < 50) return;
  m_shown = true;
  m_lastShow = now;
  wchar_t shortened[MAX_PATH] = {};
  lstrcpynW(shortened, path, MAX_PATH);
  if (m_compactDC) PathCompactPathW(m_compactDC, shortened, static_cast<UINT>(m_compactWidth));
  // Sent to the dialog's thread, which keeps pumping while the dialog runs.
  ::SetDlgItemTextW(m_hWnd, IDC_PROGRESS_FILE, shortened);
  ::SetDlgItemInt(m_hWnd, IDC_PROGRESS_COUNT, static_cast<UINT>(number), TRUE);
}

void CPlayListProgressDlg::AddItem(const CString& path) {
  CPlaylistItem item;
  item.m_fns.AddTail(path);
  m_target->AddTail(item);
  ShowProgress(path, m_target->GetCount());
}

void CPlayListProgressDlg::ReadASX() {
  LineReader reader(m_path);
  CString text, line;
  while (reader.Next(line)) {
    // Stopped while the lines are still collected: nothing is added.
    if (Cancelled()) return;
    if (text.GetLength() + line.GetLength() > kMaxASXText) break;
    text += line;
  }
  if (!reader.IsOpen()) return;
  // The reader stops at the bound like the others: a full list takes no more entries.
  struct Bounded : PlaylistReadControl {
    CPlayListProgressDlg* dialog;
    bool Cancelled() override { return dialog->Cancelled() || dialog->Full(); }
    void Progress(const CString& path, int count) override { dialog->ShowProgress(path, count); }
  } control;
  control.dialog = this;
  ReadASXText(text, *m_target, &control);
}

void CPlayListProgressDlg::ReadM3U() {
  LineReader reader(m_path);
  CString line;
  bool header = false;
  while (!Cancelled() && !Full() && reader.Next(line)) {
    if (!header) {
      header = line.CompareNoCase(L"#EXTM3U") == 0;
      continue;
    }
    if (line.IsEmpty() || line.Find(L"#EXTINF:") >= 0) continue;
    AddItem(ResolvePlaylistEntry(m_path, line));
  }
}

void CPlayListProgressDlg::ReadPLS() {
  LineReader reader(m_path);
  CString line;
  bool header = false;
  while (!Cancelled() && !Full() && reader.Next(line)) {
    if (!header) {
      header = line.CompareNoCase(L"[playlist]") == 0;
      continue;
    }
    const int equals = line.Find(L'=');
    if (equals < 0) continue;
    const CString key = line.Left(equals), value = line.Mid(equals + 1);
    if (key.Find(L"File") >= 0) {
      AddItem(ResolvePlaylistEntry(m_path, value));
    } else if (key.Find(L"NumberOfEntries") >= 0) {
      return;
    }
  }
}

void CPlayListProgressDlg::ReadOrvapls() {
  LineReader reader(m_path);
  CString line;
  bool header = false;
  while (!Cancelled() && !Full() && reader.Next(line)) {
    if (!header) {
      header = line.CompareNoCase(L"ORVALONPLAYERPLAYLIST") == 0;
      continue;
    }
    const int at = line.Find(L"mediapath");
    if (at < 0) continue;
    const CString entry = line.Mid(at + 10);
    if (!entry.IsEmpty()) AddItem(ResolvePlaylistEntry(m_path, entry));
  }
}
