// The calls a CD reader makes on a drive device, behind one seam: the product opens the device and
// forwards the control codes to it; a test installs a fake drive that answers them.
#pragma once

#include <windows.h>

#include <functional>
#include <memory>
#include <string>

class CdDeviceIo {
 public:
  virtual ~CdDeviceIo() = default;
  // "\\.\D:"-style device names; false when the device cannot be opened for reading.
  virtual bool Open(const std::wstring& device) = 0;
  // DeviceIoControl on the open device.
  virtual bool Control(DWORD code, const void* in, DWORD inSize, void* out, DWORD outSize, DWORD* returned) = 0;
  virtual void Close() = 0;

  // A new device object: the system's, or what a test installed (nullptr restores the system's).
  static std::unique_ptr<CdDeviceIo> Make();
  static void SetFactory(std::function<std::unique_ptr<CdDeviceIo>()> factory);
};
