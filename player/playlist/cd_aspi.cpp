/*
 * Sends SCSI commands to a CD drive by one of two routes: a device handle with the Windows
 * pass-through request, or a loaded wnaspi32.dll. ExecCommand takes the handle once
 * OpenPassThrough has succeeded and the library otherwise, and reports both in the same codes: 1
 * for success, 2 for a drive that is not ready, 4 for an error. ReadToc builds on it, so one of
 * the routes must be opened first.
 */
#include <playlist/cd_aspi.h>

#include <ntddscsi.h>
#include <shlwapi.h>

#include <cstring>

namespace {

// The ASPI for Win32 request record of an executed SCSI command.
#pragma pack(push, 1)
struct SrbExecScsiCmd {
  // The library reads this record by byte offset, so the order, sizes and one-byte packing of the
  // fields must stay as they are.
  BYTE command, status, adapter, flags;
  DWORD reserved1;
  BYTE target, lun;
  WORD reserved2;
  DWORD dataLength;
  void* data;
  BYTE senseLength, cdbLength, hostStatus, targetStatus;
  void* postProcessing;
  BYTE reserved3[20];
  BYTE cdb[16];
  BYTE sense[16];
};
#pragma pack(pop)

// The sense bytes sit in the same buffer as the request, because the driver writes them at an
// offset from its start.
struct PassThroughRequest {
  SCSI_PASS_THROUGH_DIRECT spt;
  ULONG filler;
  UCHAR sense[32];
};

// Returns whether the driver carried out the request; what the drive itself objects to shows in
// the sense bytes. The command may have at most 16 bytes, and a given sense buffer needs room for
// 14.
bool PassThrough(HANDLE device, const uint8_t* cdb, int cdbLength, void* data, DWORD length, ULONG seconds,
                 uint8_t* sense) {
  PassThroughRequest request{};
  request.spt.Length = sizeof(SCSI_PASS_THROUGH_DIRECT);
  request.spt.CdbLength = UCHAR(cdbLength);
  request.spt.DataIn = SCSI_IOCTL_DATA_IN;
  request.spt.DataTransferLength = length;
  request.spt.TimeOutValue = seconds;
  request.spt.DataBuffer = data;
  request.spt.SenseInfoOffset = offsetof(PassThroughRequest, sense);
  request.spt.SenseInfoLength = 24;
  memcpy(request.spt.Cdb, cdb, size_t(cdbLength));
  DWORD returned = 0;
  const BOOL ok = DeviceIoControl(device, IOCTL_SCSI_PASS_THROUGH_DIRECT, &request, sizeof(request), &request,
                                  sizeof(request), &returned, nullptr);
  if (sense) memcpy(sense, request.sense, 14);
  return ok != FALSE;
}

}  // namespace

// One lock shared by all CAspi objects, initialised on the first call and kept until the process
// ends.
CRITICAL_SECTION& CAspi::TocLock() {
  static CRITICAL_SECTION lock;
  static const bool ready = (InitializeCriticalSection(&lock), true);
  (void)ready;
  return lock;
}

CAspi::~CAspi() {
  ClosePassThrough();
  UnloadAspi();
}

bool CAspi::LoadAspi() {
  UnloadAspi();
  // By full path only: from the system folder, then from the folder an installed burning suite names.
  wchar_t path[MAX_PATH + 20] = {};
  if (GetSystemDirectoryW(path, MAX_PATH)) {
    // The name adds 13 characters, which the 20 spare ones in the buffer hold.
    wcscat(path, L"\\wnaspi32.dll");
    m_library = LoadLibraryW(path);
  }
  if (!m_library) {
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"Software\\Ahead\\Shared", 0, KEY_READ, &key) == ERROR_SUCCESS) {
      wchar_t folder[499] = {};
      // One character is held back, so the text stays terminated even if the registry value is
      // not.
      DWORD bytes = sizeof(folder) - sizeof(wchar_t), type = 0;
      if (RegQueryValueExW(key, L"NeroAPI", nullptr, &type, reinterpret_cast<BYTE*>(folder), &bytes) == ERROR_SUCCESS &&
          type == REG_SZ && folder[0] && wcslen(folder) + 14 < MAX_PATH) {
        wchar_t full[MAX_PATH] = {};
        wcscpy(full, folder);
        wcscat(full, L"\\wnaspi32.dll");
        // A relative name would make LoadLibraryW search for the file, so it is refused.
        if (PathIsRelativeW(full) == FALSE) m_library = LoadLibraryW(full);
      }
      RegCloseKey(key);
    }
  }
  if (!m_library) return false;
  m_support = reinterpret_cast<SupportInfoFn>(reinterpret_cast<void*>(GetProcAddress(m_library, "GetASPI32SupportInfo")));
  m_send = reinterpret_cast<SendCommandFn>(reinterpret_cast<void*>(GetProcAddress(m_library, "SendASPI32Command")));
  // Both entry points or none: a set m_send therefore means a usable library.
  if (!m_support || !m_send) {
    UnloadAspi();
    return false;
  }
  return true;
}

void CAspi::UnloadAspi() {
  if (m_library) FreeLibrary(m_library);
  m_library = nullptr;
  m_send = nullptr;
  m_support = nullptr;
}

void CAspi::ClosePassThrough() {
  if (m_device != INVALID_HANDLE_VALUE) CloseHandle(m_device);
  m_device = INVALID_HANDLE_VALUE;
  m_passThrough = false;
}

bool CAspi::OpenPassThrough(wchar_t letter) {
  ClosePassThrough();
  char name[8];
  wsprintfA(name, "\\\\.\\%c:", char(letter));
  m_device = CreateFileA(name, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                         0, nullptr);
  // A second try with read access only, for when write access is refused.
  if (m_device == INVALID_HANDLE_VALUE)
    m_device = CreateFileA(name, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (m_device == INVALID_HANDLE_VALUE) return false;
  // An INQUIRY shows whether the device answers pass-through commands at all before the handle is
  // kept.
  const uint8_t inquiry[6] = {0x12, 0, 0, 0, sizeof(m_inquiry), 0};
  if (!PassThrough(m_device, inquiry, 6, m_inquiry, sizeof(m_inquiry), 5, nullptr)) {
    ClosePassThrough();
    return false;
  }
  SCSI_ADDRESS address{};
  DWORD returned = 0;
  // A driver without this query is accepted, because the pass-through route goes by the handle and
  // not by the address.
  if (DeviceIoControl(m_device, IOCTL_SCSI_GET_ADDRESS, nullptr, 0, &address, sizeof(address), &returned, nullptr)) {
    m_adapter = address.PortNumber;
    m_target = address.TargetId;
    m_lun = address.Lun;
  } else if (GetLastError() != ERROR_NOT_SUPPORTED) {
    ClosePassThrough();
    return false;
  }
  m_passThrough = true;
  return true;
}

int CAspi::ExecCommand(const uint8_t* cdb, int cdbLength, void* data, DWORD length) {
  if (cdbLength <= 0 || cdbLength > 16) return 4;
  HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  if (!event) return 4;
  SrbExecScsiCmd srb{};
  srb.command = 2;
  srb.adapter = m_adapter;
  srb.target = m_target;
  srb.lun = m_lun;
  srb.flags = data ? 0x48 : 0x50;
  srb.dataLength = length;
  srb.data = data;
  srb.senseLength = 14;
  srb.cdbLength = BYTE(cdbLength);
  // Signalled by the library when a command that it has only queued is finished.
  srb.postProcessing = event;
  memcpy(srb.cdb, cdb, size_t(cdbLength));
  if (m_passThrough) {
    srb.status = PassThrough(m_device, cdb, cdbLength, data, length, 15, srb.sense) ? 1 : 4;
  } else if (m_send) {
    if (m_send(&srb) == 0) WaitForSingleObject(event, m_timeout);
  } else {
    srb.status = 4;
  }
  CloseHandle(event);
  // Sense key 2 means not ready in the SCSI standard and overrides the status, even a successful
  // one.
  return srb.sense[2] == 2 ? 2 : srb.status;
}

DWORD CAspi::ReadToc(int format, uint8_t* buffer, DWORD length) {
  // The reply starts with a header of 4 bytes, so a smaller buffer can't hold a usable answer.
  if (length < 4) return 0;
  const uint8_t cdb[10] = {0x43, 0x02, uint8_t(format & 0x0F), 0, 0, 0, 0, uint8_t(length >> 8), uint8_t(length), 0};
  memset(buffer, 0, length);
  if (ExecCommand(cdb, 10, buffer, length) != 1) return 0;
  // The first two bytes count what follows them, hence the 2. A count of 18 gives 20 bytes: the
  // header and two descriptors of 8. The result is cut to the buffer, so callers may index up to
  // it.
  const DWORD reported = (DWORD(buffer[0]) << 8 | buffer[1]) + 2;
  return reported > length ? length : reported;
}
