/*
 * Unpacks a whole ZIP archive into a folder, one entry at a time in memory. Extract walks the
 * directory once to count and check the headers, then again to check each name and size, unpack
 * and write. Entry names pass through MakeSafeEntryPath before they become part of a target path.
 * Problems inside the archive arrive as ZipError and end up in m_reason with a false result; files
 * already written stay.
 */
#include <updater/zip_extractor.h>

#include <updater/unzip_file.h>

#include <vector>

namespace {

// Windows reserves these names with an extension too, so only the part before the first dot is
// compared: "com1.txt" is refused, "com10" is not.
bool IsDeviceName(const CString& part) {
  CString base = part.SpanExcluding(L".");
  base.MakeUpper();
  static const wchar_t* devices[] = {L"CON", L"PRN", L"AUX", L"NUL", L"CLOCK$"};
  for (const wchar_t* d : devices)
    if (base == d) return true;
  if (base.GetLength() == 4 && (base.Left(3) == L"COM" || base.Left(3) == L"LPT") && base[3] >= L'1' && base[3] <= L'9')
    return true;
  return false;
}

// Replaces an existing file. A partial write counts as failure, and empty data just leaves an
// empty file.
bool WriteWhole(const CString& path, const std::vector<BYTE>& data) {
  HANDLE file = CreateFileW(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  DWORD written = 0;
  const bool ok = data.empty() || (WriteFile(file, data.data(), DWORD(data.size()), &written, nullptr) &&
                                   written == data.size());
  CloseHandle(file);
  return ok;
}

// Extract holds the calling thread, so waiting window messages are dispatched here between
// entries.
void PumpMessages() {
  MSG msg;
  while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
}

}  // namespace

// Turns slashes into backslashes and checks every part between them: "a/b.txt" gives "a\b.txt",
// while "../x" and "a//b" are refused. On refusal relative is empty; a trailing separator is kept
// as the mark of a folder.
bool MakeSafeEntryPath(const CString& name, CString& relative) {
  relative.Empty();
  if (name.IsEmpty() || name.GetLength() >= MAX_PATH) return false;
  CString path = name;
  for (int i = 0; i < path.GetLength(); ++i)
    if (path[i] == L'/') path.SetAt(i, L'\\');
  if (path[0] == L'\\' || path.Find(L':') >= 0) return false;  // rooted, drive-relative or a stream name
  int start = 0;
  const bool folder = path[path.GetLength() - 1] == L'\\';
  while (start < path.GetLength()) {
    int end = path.Find(L'\\', start);
    if (end < 0) end = path.GetLength();
    const CString part = path.Mid(start, end - start);
    if (part.IsEmpty() || part == L"." || part == L".." || IsDeviceName(part)) return false;
    for (int i = 0; i < part.GetLength(); ++i) {
      const wchar_t c = part[i];
      // wcschr would also match a terminating zero, but the test for control characters catches
      // that first.
      if (c < 0x20 || wcschr(L"<>\"|?*", c)) return false;
    }
    // Windows drops dots and blanks at the end of a name, so the file would get a different name
    // from the one checked.
    if (part[part.GetLength() - 1] == L'.' || part[part.GetLength() - 1] == L' ') return false;
    start = end + 1;
  }
  relative = path;
  if (folder && relative[relative.GetLength() - 1] != L'\\') relative += L'\\';
  return true;
}

bool CreateFolderWithParents(const CString& path) {
  if (path.GetLength() <= 3) return false;
  // Starts behind the drive root: for "C:\a\b" the loop makes "C:\a", and the last line makes the
  // full path.
  for (int i = 4; i < path.GetLength(); ++i) {
    if (path[i] != L'\\' && path[i] != L'/') continue;
    const CString part = path.Left(i);
    if (GetFileAttributesW(part) == INVALID_FILE_ATTRIBUTES && !CreateDirectoryW(part, nullptr)) return false;
  }
  return GetFileAttributesW(path) != INVALID_FILE_ATTRIBUTES || CreateDirectoryW(path, nullptr);
}

bool CZipExtractor::Extract(HWND progress, const CString& archive, const CString& destination) {
  m_cancel = 0;
  m_reason = "";
  if (archive.IsEmpty() || destination.IsEmpty()) {
    m_reason = "no archive or destination";
    return false;
  }
  if (!CreateFolderWithParents(destination)) {
    m_reason = "the destination cannot be made";
    return false;
  }
  try {
    CUnzipFile zip;
    zip.Open(archive);
    // Starts at 1 because Open has already loaded the first entry and throws on an empty archive.
    uint32_t count = 1;
    while (zip.GoToNextFile()) {
      if (++count > kMaxEntries) throw ZipError{"too many entries"};
    }
    zip.GoToFirstFile();
    uint64_t total = 0;
    for (uint32_t n = 0; n < count; ++n) {
      if (n) zip.GoToNextFile();
      const CUnzipFile::EntryInfo& entry = zip.GetCurrentFileInfo();
      CString relative;
      if (!MakeSafeEntryPath(CString(entry.name), relative)) throw ZipError{"an entry names a place outside the folder"};
      // Sizes come from the archive: bounded before anything is held or written.
      if (entry.uncompressedSize > kMaxEntryBytes || (total += entry.uncompressedSize) > kMaxTotalBytes)
        throw ZipError{"an entry is too large"};
      // Asked anew for each entry, as earlier ones have already used space. If the query itself
      // fails, extraction goes on.
      ULARGE_INTEGER freeBytes{};
      if (GetDiskFreeSpaceExW(destination, &freeBytes, nullptr, nullptr) && freeBytes.QuadPart < entry.uncompressedSize)
        throw ZipError{"not enough disk space"};
      zip.OpenCurrentFile();
      std::vector<BYTE> data(entry.uncompressedSize);
      const uint32_t read = data.empty() ? 0 : zip.ReadCurrentFile(data.data(), uint32_t(data.size()));
      if (read != data.size()) throw ZipError{"an entry ends early"};
      // Checks the CRC of the fully read entry, so it has to come before anything is written to
      // disk.
      zip.CloseCurrentFile();
      const CString target = destination + L"\\" + relative;
      // For a folder entry such as "docs\" the last backslash is its own, so the folder is made
      // here and no file is written.
      const int slash = target.ReverseFind(L'\\');
      if (slash > 0 && !CreateFolderWithParents(target.Left(slash))) throw ZipError{"a folder cannot be made"};
      if (relative[relative.GetLength() - 1] != L'\\' && !WriteWhole(target, data))
        throw ZipError{"a file cannot be written"};
      // Posted, not sent, and carrying a pointer to the text of archive, which must still exist
      // when the message is handled. With three entries the percentages are 33, 66 and 100.
      if (progress) PostMessageW(progress, kZipProgressMessage, WPARAM(archive.GetString()), LPARAM((n + 1) * 100 / count));
      PumpMessages();
      // A cancel takes effect after a complete entry; Extract then still returns true with an
      // empty m_reason.
      if (m_cancel) break;
    }
    zip.Close();
  } catch (const ZipError& error) {
    m_reason = error.reason;
    return false;
  } catch (const std::bad_alloc&) {
    m_reason = "out of memory";
    return false;
  }
  return true;
}
