// Unpacks a ZIP package into the updater's work folder on the window thread, entry by entry, telling
// the extraction window how far it got and letting its pending messages through after every entry so
// that the user can cancel. No entry lands outside the destination folder.
#pragma once

#include <afx.h>

// Posted to the progress window after every entry: wParam the archive path text, lParam the percent.
constexpr UINT kZipProgressMessage = WM_USER + 10002;

class CZipExtractor {
 public:
  virtual ~CZipExtractor() = default;

  // False for an empty path, a damaged or hostile archive, or a file that cannot be written; true when
  // every entry was written, or when a cancel stopped it after an entry.
  bool Extract(HWND progress, const CString& archive, const CString& destination);
  void Cancel() { m_cancel = 1; }
  bool WasCancelled() const { return m_cancel != 0; }
  // Why the last extraction failed, for the log.
  const char* FailureReason() const { return m_reason; }

  // What one package may hold.
  static constexpr uint32_t kMaxEntries = 20000;
  static constexpr uint32_t kMaxEntryBytes = 512u * 1024 * 1024;
  static constexpr uint64_t kMaxTotalBytes = 2ull * 1024 * 1024 * 1024;

 private:
  volatile LONG m_cancel = 0;
  const char* m_reason = "";
};

// An entry name that stays below the destination: relative, no ".." or "." parts, no drive, no
// device names, no characters a file name cannot hold. Returns the Windows form ("\" separators).
bool MakeSafeEntryPath(const CString& name, CString& relative);

// Creates a folder and its missing parents; false for a path of 3 characters or fewer.
bool CreateFolderWithParents(const CString& path);
