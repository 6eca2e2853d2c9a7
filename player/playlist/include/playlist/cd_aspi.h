// SCSI commands to an audio CD drive for the exact table of contents and the CD-TEXT: through the
// system's pass-through interface on the drive's device handle, or through an installed ASPI library.
#pragma once

#include <windows.h>

#include <cstdint>

class CAspi {
 public:
  CAspi() = default;
  virtual ~CAspi();
  CAspi(const CAspi&) = delete;
  CAspi& operator=(const CAspi&) = delete;

  bool LoadAspi();
  void UnloadAspi();
  bool OpenPassThrough(wchar_t driveLetter);
  void ClosePassThrough();
  // 1 done, 4 error, 2 not ready (from the sense data), or the library's status.
  int ExecCommand(const uint8_t* cdb, int cdbLength, void* data, DWORD dataLength);
  // READ TOC of the format (0 tracks, 5 CD-TEXT) into the buffer; the bytes the drive gave, or 0.
  DWORD ReadToc(int format, uint8_t* buffer, DWORD length);
  bool UsesPassThrough() const { return m_passThrough; }

  // One process-wide lock around every table-of-contents read.
  static CRITICAL_SECTION& TocLock();

 private:
  using SendCommandFn = DWORD(__cdecl*)(void*);
  using SupportInfoFn = DWORD(__cdecl*)();
  SendCommandFn m_send = nullptr;
  SupportInfoFn m_support = nullptr;
  bool m_passThrough = false;
  uint8_t m_inquiry[36] = {};
  HANDLE m_device = INVALID_HANDLE_VALUE;
  uint8_t m_adapter = 0, m_target = 0, m_lun = 0;
  DWORD m_leadIn = 150;
  HMODULE m_library = nullptr;
  DWORD m_timeout = 10000;
};
