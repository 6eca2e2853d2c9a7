/*
 * Pairs media files with subtitle files by name, in both directions. FindSubtitleFiles walks a
 * folder list, such as SubtitleSearchFolders builds, and takes the best-ranked match;
 * FindMediaForSubtitleFile looks beside the subtitle for a media file of the same title. Both go
 * through ForEachFile, which filters the directory listing. ToOverlayFileName copies a path into a
 * fixed buffer.
 */
#include <mainwnd/subtitle_files.h>

#include <app/core/media_formats.h>

#include <algorithm>
#include <functional>
#include <iterator>

namespace {

const wchar_t* const kSubtitleExtensions[] = {L".srt", L".sub", L".ssa", L".ass", L".smi",
                                              L".psb", L".txt", L".idx", L".usf", L".xss"};
// The search's own ranking of the same extensions.
const wchar_t* const kSearchOrder[] = {L".srt", L".sub", L".smi", L".psb", L".ssa",
                                       L".ass", L".idx", L".usf", L".xss", L".txt"};
// Larger than any index into kSearchOrder, so the first real subtitle found beats it.
constexpr int kNotSubtitle = 1 << 30;

// Gives -1 when the path has no separator, which makes NameOf return the whole path.
int LastSeparator(const CString& path) { return std::max(path.ReverseFind(L'\\'), path.ReverseFind(L'/')); }

CString FolderOf(const CString& path) {
  const int slash = LastSeparator(path);
  return slash >= 0 ? path.Left(slash) : CString(L".");
}

CString NameOf(const CString& path) { return path.Mid(LastSeparator(path) + 1); }

// The extension with its dot, lower-cased; empty when the name has none.
CString LowerExtension(const CString& path) {
  // The dot is looked for in the name alone, so one in a folder name is not taken for an
  // extension.
  const CString name = NameOf(path);
  const int dot = name.ReverseFind(L'.');
  CString ext = dot >= 0 ? name.Mid(dot) : CString();
  ext.MakeLower();
  return ext;
}

CString LowerTitle(const CString& path) {
  CString name = NameOf(path);
  const int dot = name.ReverseFind(L'.');
  if (dot >= 0) name = name.Left(dot);
  name.MakeLower();
  return name;
}

int SearchRank(const CString& lower_ext) {
  for (int i = 0; i < static_cast<int>(std::size(kSearchOrder)); ++i)
    if (lower_ext == kSearchOrder[i]) return i;
  return kNotSubtitle;
}

CString Join(CString folder, const CString& name) {
  // Trailing separators go first, so "C:\" and "C:" both lead to "C:\name".
  folder.TrimRight(L"\\/");
  return folder + L"\\" + name;
}

bool IsRelative(const CString& folder) {
  // Any drive prefix counts as not relative, even "C:subs" without a separator.
  if (folder.GetLength() >= 2 && folder[1] == L':') return false;
  return folder.IsEmpty() || (folder[0] != L'\\' && folder[0] != L'/');
}

// Calls `file` for every file (never a folder) that `pattern` matches in `folder`, with its full path. Names
// that would leave the folder or not fit the overlay filter's buffer are passed over.
void ForEachFile(const CString& folder, const CString& pattern, const std::function<void(const CString&)>& file) {
  const CString search = Join(folder, pattern);
  if (search.GetLength() > kMaxSubtitlePathLength) return;
  WIN32_FIND_DATAW found;
  HANDLE h = ::FindFirstFileW(search, &found);
  if (h == INVALID_HANDLE_VALUE) return;
  do {
    if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) continue;
    const CString name(found.cFileName);
    if (name.IsEmpty() || name.FindOneOf(L"\\/:") >= 0 || name == L"." || name == L"..") continue;
    const CString path = Join(folder, name);
    if (path.GetLength() <= kMaxSubtitlePathLength) file(path);
  } while (::FindNextFileW(h, &found));
  ::FindClose(h);
}

}  // namespace

BOOL IsSubtitleFile(const CString& path) {
  if (path.IsEmpty()) return FALSE;
  const DWORD attributes = ::GetFileAttributesW(path);
  if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY)) return FALSE;
  const CString ext = LowerExtension(path);
  for (const wchar_t* known : kSubtitleExtensions)
    if (ext == known) return TRUE;
  return FALSE;
}

// The entry "." stands for the media file's own folder; FindSubtitleFiles replaces it. The order
// is the priority of the search.
std::vector<CString> SubtitleSearchFolders(const CStringArray& configured, bool configured_first) {
  std::vector<CString> folders;
  if (!configured_first) folders.push_back(L".");
  for (INT_PTR i = 0; i < configured.GetSize(); ++i) folders.push_back(configured[i]);
  if (configured_first) folders.push_back(L".");
  return folders;
}

// Adds at most one path to `subs`, which is not cleared, and returns how many were added. The
// first folder with a match ends the search, so a .txt there wins over a .srt in a later folder.
int FindSubtitleFiles(const CString& media, const std::vector<CString>& folders, CStringList& subs) {
  if (media.IsEmpty()) return 0;
  const CString media_folder = FolderOf(media);
  CString pattern = NameOf(media);
  const int dot = pattern.ReverseFind(L'.');
  // Only the last extension is cut: "film.2.mkv" searches for "film.2.*".
  pattern = (dot >= 0 ? pattern.Left(dot) : pattern) + L".*";
  for (const CString& entry : folders) {
    CString folder = entry;
    if (folder == L".") {
      folder = media_folder;
    } else if (IsRelative(folder)) {
      // An empty entry counts as relative and so ends up as the media folder.
      folder = Join(media_folder, folder);
    }
    CString best;
    int best_rank = kNotSubtitle;
    ForEachFile(folder, pattern, [&](const CString& path) {
      const int rank = SearchRank(LowerExtension(path));
      // Equal ranks go to the smaller path, so the result does not depend on the listing order.
      // "film.en.srt" and "film.srt" both rank 0, and the first wins because "e" sorts before "s".
      if (rank < best_rank || (rank == best_rank && rank != kNotSubtitle && path.Compare(best) < 0)) {
        best_rank = rank;
        best = path;
      }
    });
    if (best_rank != kNotSubtitle) {
      subs.AddTail(best);
      return 1;
    }
  }
  return 0;
}

// Returns an empty string when `subtitle` is not an existing subtitle file or no media file
// matches.
CString FindMediaForSubtitleFile(const CString& subtitle, const CMediaFormats& formats) {
  if (!IsSubtitleFile(subtitle)) return CString();
  const CString title = LowerTitle(subtitle);
  const CString sub_ext = LowerExtension(subtitle);
  CString media;
  ForEachFile(FolderOf(subtitle), L"*.*", [&](const CString& path) {
    const CString ext = LowerExtension(path);
    // Whole titles must agree apart from case, so "film.en.srt" does not find "film.mkv". Skipping
    // the subtitle's own extension keeps the file from matching itself.
    if (LowerTitle(path) != title || ext == sub_ext || ext.IsEmpty() || !formats.FindExtension(ext, false)) return;
    if (media.IsEmpty() || path.Compare(media) < 0) media = path;
  });
  return media;
}

bool ToOverlayFileName(const CString& path, wchar_t (&out)[MAX_PATH]) {
  // Cleared first, so a refused path leaves an empty string and not old contents.
  out[0] = L'\0';
  if (path.IsEmpty() || path.GetLength() > kMaxSubtitlePathLength) return false;
  wmemcpy(out, path.GetString(), path.GetLength());
  // The terminator needs a place of its own, so kMaxSubtitlePathLength has to stay below MAX_PATH.
  out[path.GetLength()] = L'\0';
  return true;
}
