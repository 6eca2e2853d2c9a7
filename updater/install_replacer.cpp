/*
 * Moves extracted files into the install folder one Put at a time, recording for each the backup
 * and the folders it made, so that RollBack can undo them in reverse. ListFilesBelow and
 * ReplacementTarget supply the pairs of source and target that a caller passes to Put.
 */
#include <updater/install_replacer.h>

namespace {

bool Exists(const CString& path) {
  return GetFileAttributesW(path) != INVALID_FILE_ATTRIBUTES;
}

bool IsFolder(const CString& path) {
  const DWORD attributes = GetFileAttributesW(path);
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

void ListInto(const CString& folder, std::vector<CString>& files) {
  WIN32_FIND_DATAW found{};
  CString pattern;
  pattern.Format(L"%s\\*.*", folder.GetString());
  HANDLE find = FindFirstFileW(pattern, &found);
  if (find == INVALID_HANDLE_VALUE) return;
  do {
    const CString name = found.cFileName;
    // Without this the recursion would never leave the folder.
    if (name == L"." || name == L"..") continue;
    const CString path = folder + L"\\" + name;
    if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
      ListInto(path, files);
    else
      files.push_back(path);
  } while (FindNextFileW(find, &found));
  FindClose(find);
}

// C:\a\b gives C:\a; a path with no backslash after its first character gives an empty one, which
// ends the climb in MakeFolders.
CString ParentOf(const CString& path) {
  const int slash = path.ReverseFind(L'\\');
  return slash > 0 ? path.Left(slash) : CString();
}

}  // namespace

std::vector<CString> ListFilesBelow(const CString& folder) {
  std::vector<CString> files;
  ListInto(folder, files);
  return files;
}

CString ReplacementTarget(const CString& file, const CString& extractFolder, const CString& installFolder) {
  CString target = file;
  target.Replace(extractFolder, installFolder);
  return target;
}

bool CInstallReplacer::MakeFolders(const CString& folder, std::vector<CString>& made) {
  std::vector<CString> missing;
  // Climbs to the nearest existing folder, then creates from the outside in: for C:\App\x\y with
  // only C:\App there, x comes before x\y. What was made is in the list even on failure, so that
  // the caller can remove it.
  for (CString f = folder; f.GetLength() > 3 && !IsFolder(f); f = ParentOf(f)) {
    if (Exists(f)) return false;  // a file where a folder must go
    missing.push_back(f);
  }
  for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
    if (!CreateDirectoryW(*it, nullptr)) return false;
    made.push_back(*it);
  }
  return true;
}

bool CInstallReplacer::Put(const CString& source, const CString& target) {
  Step step;
  step.target = target;
  auto undoFolders = [&step] {
    for (auto it = step.madeFolders.rbegin(); it != step.madeFolders.rend(); ++it) RemoveDirectoryW(*it);
  };
  if (!MakeFolders(ParentOf(target), step.madeFolders)) {
    undoFolders();
    return false;
  }
  if (Exists(target)) {
    // No folders to undo in this branch: a target that exists already had its parent.
    if (IsFolder(target)) return false;
    if (!IsFolder(m_backupFolder) && !CreateDirectoryW(m_backupFolder, nullptr)) return false;
    step.backup.Format(L"%s\\%u.bak", m_backupFolder.GetString(), unsigned(m_steps.size()));
    // The move below does not overwrite, so a leftover of the same name must go first.
    DeleteFileW(step.backup);
    if (!MoveFileExW(target, step.backup, MOVEFILE_COPY_ALLOWED)) return false;
  }
  if (!MoveFileExW(source, target, MOVEFILE_COPY_ALLOWED)) {
    if (!step.backup.IsEmpty()) MoveFileExW(step.backup, target, MOVEFILE_COPY_ALLOWED);
    undoFolders();
    return false;
  }
  m_steps.push_back(std::move(step));
  return true;
}

void CInstallReplacer::RollBack() {
  // Backwards, because a folder made for an early file may hold later ones, and RemoveDirectoryW
  // removes only empty folders.
  for (auto step = m_steps.rbegin(); step != m_steps.rend(); ++step) {
    if (step->backup.IsEmpty())
      DeleteFileW(step->target);
    else
      MoveFileExW(step->backup, step->target, MOVEFILE_COPY_ALLOWED | MOVEFILE_REPLACE_EXISTING);
    for (auto it = step->madeFolders.rbegin(); it != step->madeFolders.rend(); ++it) RemoveDirectoryW(*it);
  }
  m_steps.clear();
}
