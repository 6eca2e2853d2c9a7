// Puts the extracted files of a package in place of the installed ones. Every file it replaces is
// first moved into a backup folder and every folder it makes is noted, so that a file that cannot be
// put in place (or a cancel) returns the install folder to what it was.
#pragma once

#include <afx.h>

#include <vector>

// Every file below a folder, descending into sub-folders in the order the system returns them.
std::vector<CString> ListFilesBelow(const CString& folder);

// The installed file that an extracted one replaces: every occurrence of the extraction folder's text
// in its path turned into the install folder.
CString ReplacementTarget(const CString& file, const CString& extractFolder, const CString& installFolder);

class CInstallReplacer {
 public:
  explicit CInstallReplacer(const CString& backupFolder) : m_backupFolder(backupFolder) {}

  // Moves source over target; false when it cannot be done, with nothing of this file changed.
  bool Put(const CString& source, const CString& target);
  // Undoes every Put since construction, last first.
  void RollBack();
  size_t Count() const { return m_steps.size(); }

 private:
  struct Step {
    CString target;
    CString backup;  // empty when there was no file before
    std::vector<CString> madeFolders;
  };
  bool MakeFolders(const CString& folder, std::vector<CString>& made);

  CString m_backupFolder;
  std::vector<Step> m_steps;
};
