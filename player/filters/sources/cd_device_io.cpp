/*
 * Gives access to a CD drive through Windows device calls, behind an interface whose maker can be
 * replaced. Make returns what the installed factory builds, or a system device when there is none.
 */
#include <filters/sources/cd_device_io.h>

#include <mutex>

namespace {

class SystemCdDevice : public CdDeviceIo {
 public:
  ~SystemCdDevice() override { Close(); }
  bool Open(const std::wstring& device) override {
    Close();
    m_handle = CreateFileW(device.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_READONLY | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    return m_handle != INVALID_HANDLE_VALUE;
  }
  bool Control(DWORD code, const void* in, DWORD inSize, void* out, DWORD outSize, DWORD* returned) override {
    DWORD got = 0;
    const bool ok = DeviceIoControl(m_handle, code, const_cast<void*>(in), inSize, out, outSize, &got, nullptr);
    // The count is written on failure too, so the caller never sees a stale one.
    if (returned) *returned = got;
    return ok;
  }
  void Close() override {
    if (m_handle != INVALID_HANDLE_VALUE) CloseHandle(m_handle);
    m_handle = INVALID_HANDLE_VALUE;
  }

 private:
  HANDLE m_handle = INVALID_HANDLE_VALUE;
};

std::mutex g_lock;
std::function<std::unique_ptr<CdDeviceIo>()> g_factory;

}  // namespace

std::unique_ptr<CdDeviceIo> CdDeviceIo::Make() {
  // The lock is held while the factory runs, so a factory must not call Make or SetFactory itself.
  std::lock_guard<std::mutex> lock(g_lock);
  if (g_factory) return g_factory();
  return std::unique_ptr<CdDeviceIo>(new SystemCdDevice);
}

void CdDeviceIo::SetFactory(std::function<std::unique_ptr<CdDeviceIo>()> factory) {
  // An empty function brings the system device back.
  std::lock_guard<std::mutex> lock(g_lock);
  g_factory = std::move(factory);
}
