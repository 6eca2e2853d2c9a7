/*
 * Lists the files in a zip archive and extracts one of them to disk. ListZipEntries gives the
 * entry names, ZipEntryTarget turns such a name into a path directly inside a folder, and
 * ExtractZipEntry writes the entry to a path like that. Both archive functions walk from the first
 * entry and turn a ZipError into a false result.
 */
#include <playlist/window/playlist_zip.h>

#include <updater/unzip_file.h>

#include <vector>

namespace {

CString EntryName(const CUnzipFile::EntryInfo& info) { return CString(info.name); }

bool IsFolder(const CString& name) { return name.IsEmpty() || name.Right(1) == L"/" || name.Right(1) == L"\\"; }

}  // namespace

bool ListZipEntries(const CString& archive, CStringList& names, INT_PTR limit) {
  try {
    CUnzipFile zip;
    zip.Open(archive);
    // The loop below reads an entry before it asks for another, so an empty archive has to leave
    // here; it counts as listed.
    if (zip.EntryCount() == 0) return true;
    zip.GoToFirstFile();
    do {
      const CString name = EntryName(zip.GetCurrentFileInfo());
      if (!IsFolder(name)) names.AddTail(name);
    } while (names.GetCount() < limit && zip.GoToNextFile());
    zip.Close();
    return true;
  } catch (const ZipError&) {
    return false;
  }
}

CString ZipEntryTarget(const CString& folder, const CString& entry) {
  // Without a separator both searches give -1 and the name starts at 0; "dir/y.mp3" has its slash
  // at 3 and keeps "y.mp3".
  const int slash = std::max(entry.ReverseFind(L'/'), entry.ReverseFind(L'\\'));
  const CString name = entry.Mid(slash + 1);
  if (name.IsEmpty() || name == L"." || name == L".." || name.Find(L':') >= 0) return CString();
  CString target = folder;
  if (!target.IsEmpty() && target.Right(1) != L"\\") target += L"\\";
  return target + name;
}

bool ExtractZipEntry(const CString& archive, const CString& entry, const CString& target) {
  // The data goes to a name beside the target first, so a failed write leaves an earlier target as
  // it was.
  const CString partial = target + L".part";
  bool written = false;
  try {
    CUnzipFile zip;
    zip.Open(archive);
    if (zip.EntryCount() == 0) return false;
    zip.GoToFirstFile();
    bool found = false;
    do {
      found = EntryName(zip.GetCurrentFileInfo()).CompareNoCase(entry) == 0;
    } while (!found && zip.GoToNextFile());
    if (!found) return false;
    HANDLE out = CreateFileW(partial, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (out == INVALID_HANDLE_VALUE) return false;
    zip.OpenCurrentFile();
    std::vector<BYTE> buffer(1 << 20);
    // Set before the loop, so an entry of zero bytes, which never enters the body, still yields an
    // empty target.
    written = true;
    // In pieces: an entry of any size needs no more memory than one piece.
    for (uint32_t read; (read = zip.ReadCurrentFile(buffer.data(), static_cast<uint32_t>(buffer.size()))) > 0;) {
      DWORD done = 0;
      if (!WriteFile(out, buffer.data(), read, &done, nullptr) || done != read) {
        written = false;
        break;
      }
    }
    CloseHandle(out);
    zip.CloseCurrentFile();
    zip.Close();
  } catch (const ZipError&) {
    written = false;
  }
  if (written && MoveFileExW(partial, target, MOVEFILE_REPLACE_EXISTING)) return true;
  DeleteFileW(partial);
  return false;
}
