// The one "|"-separated parameter string the player starts the updater with, and the plain rules the
// updater derives from it: the package kind and the local file name of a download.
#pragma once

#include <afx.h>

struct UpgraderCommandLine {
  CString iniPath;
  int defaultFlag = 0;  // 1 only when the field is exactly "1"
  CString packageAddress;
  CString installFolder;
  CString registryPath;
  CString relaunchProgram;
  CString relaunchArguments;
};

UpgraderCommandLine ParseUpgraderCommandLine(const CString& text);

enum class PackageKind { kZip, kExe, kOther };

// The last three characters of the address or path, white space trimmed, in any case.
PackageKind PackageKindOf(const CString& addressOrPath);

// The file name a download is stored under: the last "/" part of the address without its query or
// fragment. Empty when that part could not be a plain file name in the work folder (".." or a
// separator, a drive, a character Windows refuses), so nothing outside the work folder is ever named.
CString DownloadFileName(const CString& address);
