// The crash child run from a scratch folder, watched from outside as a user would see it.
#pragma once

#include "scratch_folder.h"

#include <windows.h>

#include <string>

// The crash child copied into a scratch folder (with the report library it imports) and run there, so
// that its reports land in that folder and are named after the copy.
class CrashChild {
 public:
  CrashChild(const ScratchFolder& folder, const std::wstring& program_name);
  ~CrashChild();
  CrashChild(const CrashChild&) = delete;
  CrashChild& operator=(const CrashChild&) = delete;

  bool Start(const wchar_t* mode);
  // The alert's window, or null when the child ended or nothing came up in time.
  HWND WaitForAlert();
  // The exit code as GetExitCodeProcess gives it (the whole exception code after a crash), or -1 when
  // the child did not end.
  long long WaitForExit();

  const std::wstring& program() const { return program_; }

 private:
  const ScratchFolder& folder_;
  std::wstring program_;
  bool copied_ = false;
  PROCESS_INFORMATION process_{};
};

// Presses the alert's only button, as a user would.
void PressClose(HWND alert);

std::string ReadWholeFile(const std::wstring& path);
