// Bookmarks of the current item and of chosen files, and captures of the frame on the screen.
#include <mainwnd/player_main_dlg.h>

#include <app/settings/player_settings.h>
#include <image/cx_image.h>
#include <mainwnd/media_entry_texts.h>

#include <vector>

namespace {

// Bookmarks go into the app settings, and captures turn the playing graph's current frame into an
// image file. All three bookmark commands end in AddBookmark on the file list: the current item
// brings its position and its own files, while picked files start at 0. A capture runs in a fixed
// order: check the playback state, make the folder, fetch the frame as a DIB, decode it, then name
// and write the file. CaptureFrameToFile and OpenCaptureFolder share the CapturePath setting,
// which the latter fills from the registry when it is empty.
const wchar_t kShellFolders[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders";

// True for files and folders alike, so it serves both the folder checks and the naming of a new
// capture file.
bool PathExists(const CString& path) { return ::GetFileAttributesW(path) != INVALID_FILE_ATTRIBUTES; }

// Every path becomes an entry of its own at position 0. An empty path ends the loop, so paths
// after it are not added.
void AddFileBookmarks(const std::vector<CString>& paths) {
  COrvalonPlayerAppSettings* settings = CurrentAppSettings();
  if (!settings) return;
  for (const CString& path : paths) {
    if (path.IsEmpty()) break;
    settings->AddBookmark(kBookmarkFiles, FormatBookmarkEntry(PathDisplayName(path), 0, {path}));
  }
}

// The presenter's frame, else the renderer's current image: a DIB with its header.
std::vector<uint8_t> CurrentFrameDib(PlaybackGraph& g) {
  // The sources are tried in order and the first that yields an image wins; an empty vector tells
  // the caller that there is no frame.
  std::vector<uint8_t> dib;
  DWORD size = 0;
  // The call with a null buffer only asks for the size, and a size that leaves no room for pixels
  // after the header is refused.
  if (g.pCAP && SUCCEEDED(g.pCAP->CaptureFrameBitmap(nullptr, &size)) && size > sizeof(BITMAPINFOHEADER)) {
    dib.resize(size);
    // The size may shrink between the two calls, so the buffer is trimmed to what was reported the
    // second time.
    if (SUCCEEDED(g.pCAP->CaptureFrameBitmap(dib.data(), &size)) && size <= dib.size()) {
      dib.resize(size);
      return dib;
    }
    dib.clear();
  }
  BYTE* image = nullptr;
  if (g.pWC && SUCCEEDED(g.pWC->GetCurrentImage(&image)) && image) {
    const auto* header = reinterpret_cast<const BITMAPINFOHEADER*>(image);
    // biSizeImage may be 0 for uncompressed images, so four bytes a pixel are assumed then. The
    // height is negative for top-down rows, hence the absolute value: 640 by -480 gives 4 * 640 *
    // 480 = 1228800 bytes.
    const uint64_t bytes = header->biSizeImage ? header->biSizeImage
                                               : 4ull * header->biWidth * std::abs(static_cast<long>(header->biHeight));
    if (header->biSize >= sizeof(BITMAPINFOHEADER) && bytes < CxImage::kMaxFileBytes)
      dib.assign(image, image + header->biSize + bytes);
    ::CoTaskMemFree(image);
    return dib;
  }
  long length = 0;
  if (g.pBV && SUCCEEDED(g.pBV->GetCurrentImage(&length, nullptr)) && length > 0 &&
      static_cast<uint64_t>(length) < CxImage::kMaxFileBytes) {
    dib.resize(length);
    if (FAILED(g.pBV->GetCurrentImage(&length, reinterpret_cast<long*>(dib.data())))) dib.clear();
  }
  return dib;
}

}  // namespace

void CPlayerMainDlg::AddCurrentToFavourites() {
  COrvalonPlayerAppSettings* settings = CurrentAppSettings();
  CString file;
  if (settings && GetPlaybackSource() == kSourceFile && playlist_.GetCurFileName(file) && !file.IsEmpty()) {
    // The position is kept only when the setting asks for it and a medium is loaded; otherwise the
    // bookmark starts at 0.
    const REFERENCE_TIME start = settings->SaveBookmarkTime && GetLoadState() == kMediaLoaded ? GetPosition() : 0;
    std::vector<CString> paths;
    CPlaylistItem item;
    if (playlist_.GetCurItem(item))
      for (POSITION p = item.m_fns.GetHeadPosition(); p;) paths.push_back(item.m_fns.GetNext(p));
    // This text has no paths and serves the message only; the stored entry is formatted again with
    // the item's files.
    const CString head = FormatBookmarkEntry(PathDisplayName(file), start, {});
    CString start_text;
    start_text.Format(L"%I64d", static_cast<long long>(start));
    CString message;
    message.Format(L"즐겨 찾기 추가 : %s, 위치 : %s", head.GetString(), start_text.GetString());
    ShowMessageEverywhere(message);
    settings->AddBookmark(kBookmarkFiles, FormatBookmarkEntry(PathDisplayName(file), start, paths));
  }
  // The window is called even when nothing could be added.
  windows_->BookmarkWindow(this, false);
}

void CPlayerMainDlg::AddFilesToFavourites() {
  std::vector<CString> paths;
  if (windows_->OpenFileDialog(this, OpenFilterText(OpenFilter::kMedia), paths)) AddFileBookmarks(paths);
}

void CPlayerMainDlg::AddFolderToFavourites() {
  std::vector<CString> files, labels;
  int disc = 0;
  if (windows_->OpenFolderDialog(this, files, labels, disc)) AddFileBookmarks(files);
}

void CPlayerMainDlg::CaptureFrameToFolder() {
  ShowMessageEverywhere(L"[재생 프레임 캡쳐]");
  CaptureFrame();
}

void CPlayerMainDlg::CaptureFrame() { CaptureFrameToFile(); }

// Gives the path of the written file, or an empty string for any failure, so a caller needs to
// test only that.
CString CPlayerMainDlg::CaptureFrameToFile() {
  COrvalonPlayerAppSettings* settings = CurrentAppSettings();
  const int state = QueryGraphState();
  // The 40 characters held back leave room for the generated file name: a folder of 220 characters
  // is taken, one of 221 is refused.
  if (!settings || GetLoadState() != kMediaLoaded || IsAudioOnly() || (state != State_Running && state != State_Paused) ||
      settings->CapturePath.IsEmpty() || settings->CapturePath.GetLength() > MAX_PATH - 40)
    return CString();
  // One level is made; a folder that cannot be made fails the save.
  if (!PathExists(settings->CapturePath)) ::CreateDirectoryW(settings->CapturePath, nullptr);
  const std::vector<uint8_t> dib = CurrentFrameDib(*m_graph);
  CxImage frame;
  if (dib.empty() || !frame.DecodeDib(dib.data(), dib.size())) return CString();
  // Any setting other than ".bmp", compared without case, gives a JPEG, an empty one included.
  const bool bmp = settings->SetDefaultCaptureType.CompareNoCase(L".bmp") == 0;
  SYSTEMTIME now;
  ::GetLocalTime(&now);
  const CString path = CaptureFileName(settings->CapturePath, now, bmp ? L".bmp" : L".jpg", PathExists);
  return frame.Save(path, bmp ? CXIMAGE_FORMAT_BMP : CXIMAGE_FORMAT_JPG) ? path : CString();
}

void CPlayerMainDlg::OpenCaptureFolder() {
  COrvalonPlayerAppSettings* settings = CurrentAppSettings();
  if (!settings) return;
  if (!settings->CapturePath.IsEmpty()) {
    if (!PathExists(settings->CapturePath)) ::CreateDirectoryW(settings->CapturePath, nullptr);
    windows_->OpenShellFolder(settings->CapturePath);
    return;
  }
  HKEY key = nullptr;
  if (::RegOpenKeyExW(HKEY_CURRENT_USER, kShellFolders, 0, KEY_READ, &key) != ERROR_SUCCESS) return;
  // The buffer is zeroed and one character longer than the size given to the registry, because a
  // stored string need not end in a null.
  wchar_t folder[MAX_PATH + 1] = {};
  DWORD bytes = MAX_PATH * sizeof(wchar_t), type = 0;
  const LONG read = ::RegQueryValueExW(key, L"My Pictures", nullptr, &type, reinterpret_cast<BYTE*>(folder), &bytes);
  ::RegCloseKey(key);
  // A value that is no text, or longer than a path, is not taken as the folder.
  if (read != ERROR_SUCCESS || (type != REG_SZ && type != REG_EXPAND_SZ) || !folder[0]) return;
  windows_->OpenShellFolder(folder);
  // The folder found becomes the capture folder, so later captures are written there too.
  settings->CapturePath = folder;
}
