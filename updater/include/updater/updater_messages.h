// UpdaterMessage: the private messages between the updater's downloader, extractor, child windows and
// main dialog.
#pragma once

#include <updater/zip_extractor.h>

enum UpdaterMessage : UINT {
  kDownloadProgress = WM_USER + 10001,     // downloader -> download window: number, percent
  kExtractProgress = kZipProgressMessage,  // extractor -> extraction window: archive path, percent
  kDownloadFinished = WM_USER + 10003,     // download window -> main dialog: number
  kExtractFinished = WM_USER + 10004,      // extraction window -> main dialog
  kStartDownloads = WM_USER + 10005,
  kStartExtraction = WM_USER + 10006,
  kReplaceFiles = WM_USER + 10007,
  kDownloadSucceeded = WM_USER + 10008,  // downloader -> download window: number
  kRunExePackage = WM_USER + 10008,      // main dialog -> itself
  kDownloadFailed = WM_USER + 10009,     // downloader -> download window: number
  kShowFailure = WM_USER + 10010,        // download window -> main dialog: number
};
static_assert(kZipProgressMessage == WM_USER + 10002, "the extractor's progress is the updater's 11026");
