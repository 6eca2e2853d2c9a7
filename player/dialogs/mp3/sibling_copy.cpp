/*
 * Replaces a file by way of a copy in the same folder, which keeps each move a rename within one
 * volume. The caller makes the copy, changes and closes it, then has it put in place. No step
 * overwrites an existing file; a name that is taken leads to another attempt.
 */
#include "sibling_copy.h"

namespace {

CString SiblingName(const CString& path, LPCWSTR kind, int attempt) {
  CString name;
  // The attempt number ends the name, so retries within one clock tick still differ: 00, 01, up to
  // 0f.
  name.Format(L"%s.%s%08lx%02x", path.GetString(), kind, GetCurrentProcessId() ^ GetTickCount(), attempt);
  return name;
}

}  // namespace

CString MakeSiblingCopy(const CString& path) {
  for (int attempt = 0; attempt < 16; ++attempt) {
    const CString copy = SiblingName(path, L"~tag", attempt);
    if (CopyFileW(path, copy, TRUE)) {
      // The copy must be writable whatever the original's attributes were.
      SetFileAttributesW(copy, FILE_ATTRIBUTE_NORMAL);
      return copy;
    }
    // Only a taken name is worth another try; a full disk or denied access would fail again.
    if (GetLastError() != ERROR_FILE_EXISTS && GetLastError() != ERROR_ALREADY_EXISTS) break;
  }
  return CString();
}

bool PutCopyInPlace(const CString& path, const CString& copy) {
  WIN32_FILE_ATTRIBUTE_DATA original{};
  if (!GetFileAttributesExW(path, GetFileExInfoStandard, &original)) {
    DeleteFileW(copy);
    return false;
  }
  HANDLE handle = CreateFileW(copy, FILE_WRITE_ATTRIBUTES, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  if (handle != INVALID_HANDLE_VALUE) {
    // Only the creation time is carried over; the null arguments leave the other two times alone.
    SetFileTime(handle, &original.ftCreationTime, nullptr, nullptr);
    CloseHandle(handle);
  }
  // The original steps aside under a name of its own and comes back when the copy cannot take its place.
  CString aside;
  for (int attempt = 0; attempt < 16 && aside.IsEmpty(); ++attempt) {
    const CString name = SiblingName(path, L"~old", attempt);
    if (MoveFileExW(path, name, 0)) aside = name;
    else if (GetLastError() != ERROR_ALREADY_EXISTS && GetLastError() != ERROR_FILE_EXISTS) break;
  }
  if (aside.IsEmpty()) {
    DeleteFileW(copy);
    return false;
  }
  if (!MoveFileExW(copy, path, 0)) {
    MoveFileExW(aside, path, 0);
    DeleteFileW(copy);
    return false;
  }
  // The copy was set to normal attributes, so flags such as hidden are restored here.
  SetFileAttributesW(path, original.dwFileAttributes);
  DeleteFileW(aside);
  return true;
}
