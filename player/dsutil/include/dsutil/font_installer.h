#pragma once

// Makes fonts attached to media usable by name inside this process for as
// long as the installer lives.

#include <afx.h>
#include <atl.h>

class CFontInstaller {
 public:
  CFontInstaller();
  virtual ~CFontInstaller();
  CFontInstaller(const CFontInstaller&) = delete;
  CFontInstaller& operator=(const CFontInstaller&) = delete;

  // A private temporary font file first, a memory font when that fails.
  bool Install(const BYTE* data, UINT length);
  bool InstallFromArray(const CAtlArray<BYTE>& data);
  // Memory fonts first, then the temporary font files.
  void UninstallAll();

 protected:
  using AddFontMemResourceExFn = HANDLE(WINAPI*)(PVOID, DWORD, PVOID, DWORD*);
  using RemoveFontMemResourceExFn = BOOL(WINAPI*)(HANDLE);
  using AddFontResourceExFn = int(WINAPI*)(LPCWSTR, DWORD, PVOID);
  using RemoveFontResourceExFn = BOOL(WINAPI*)(LPCWSTR, DWORD, PVOID);
  using MoveFileExFn = BOOL(WINAPI*)(LPCWSTR, LPCWSTR, DWORD);

  // Each null when the system lacks it; a missing one switches its route off.
  AddFontMemResourceExFn m_addFontMemResourceEx;
  RemoveFontMemResourceExFn m_removeFontMemResourceEx;
  AddFontResourceExFn m_addFontResourceEx;
  RemoveFontResourceExFn m_removeFontResourceEx;
  MoveFileExFn m_moveFileEx;

  CAtlList<HANDLE> m_memoryFonts;
  CAtlList<CString> m_fontFiles;
};

// The ANSI code page of a GDI character set; 65000 and 65001 pass unchanged, 0 when unknown.
UINT CharsetToCodePage(UINT charset);
CStringA ConvertCharset(const CStringA& text, UINT fromCharset, UINT toCharset);
