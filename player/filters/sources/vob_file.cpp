/*
 * Joins the VOB files of a title set into one run of sectors while keeping at most one of them
 * open. OpenTitleSet finds the files and hands them to Open, which records their sector counts;
 * Seek then opens the file that holds a sector, and Read walks on from file to file. m_position
 * counts from the start of the first file, menu included, while callers count from m_offset, the
 * first title sector. Open leaves m_position at 0, so with a menu VOB a Seek has to come before
 * the first Read.
 */
#include "vob_file.h"

#include <app/core/diagnostics.h>

#include <algorithm>
#include <cstring>

namespace {

// The size of a file in bytes, or -1 when it does not exist.
LONGLONG FileSize(const std::wstring& path) {
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data)) return -1;
  return LONGLONG(data.nFileSizeHigh) << 32 | data.nFileSizeLow;
}

// Sector counts are ints: a larger file is not taken.
const LONGLONG kMaxSectors = 0x7FFFFFFF;

}  // namespace

bool CLBAFile::Open(const std::wstring& path) {
  Close();
  m_file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN,
                       nullptr);
  return IsOpen();
}

void CLBAFile::Close() {
  if (IsOpen()) CloseHandle(m_file);
  m_file = INVALID_HANDLE_VALUE;
}

int CLBAFile::GetLength() const {
  LARGE_INTEGER size = {};
  return IsOpen() && GetFileSizeEx(m_file, &size) ? int(std::min(size.QuadPart / kSector, kMaxSectors)) : 0;
}

int CLBAFile::GetPosition() const {
  LARGE_INTEGER zero = {}, at = {};
  return IsOpen() && SetFilePointerEx(m_file, zero, &at, FILE_CURRENT) ? int(at.QuadPart / kSector) : 0;
}

int CLBAFile::Seek(int sector) {
  LARGE_INTEGER to, at = {};
  to.QuadPart = LONGLONG(sector) * kSector;
  return IsOpen() && SetFilePointerEx(m_file, to, &at, FILE_BEGIN) ? int(at.QuadPart / kSector) : 0;
}

bool CLBAFile::Read(BYTE* sector) {
  DWORD got = 0;
  // A short read fails, so a trailing part of a sector is never reported as a sector.
  return IsOpen() && ReadFile(m_file, sector, kSector, &got, nullptr) && got == kSector;
}

bool CVobFile::OpenTitleSet(const std::wstring& ifo, std::vector<std::wstring>& vobs) {
  HANDLE f = CreateFileW(ifo.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (f == INVALID_HANDLE_VALUE) {
    diag::Reject(L"vts", L"cannot open the information file");
    return false;
  }
  char id[12] = {};
  DWORD got = 0;
  const bool ok = ReadFile(f, id, 12, &got, nullptr) && got == 12 && memcmp(id, "DVDVIDEO-VTS", 12) == 0;
  CloseHandle(f);
  if (!ok) {
    diag::Reject(L"vts", L"no title-set information file");
    return false;
  }
  // "VTS_01_0.IFO" is cut to "VTS_01_0." and then loses its dot and digits, leaving "VTS_01_" for
  // the numbered names.
  std::wstring base = ifo.substr(0, ifo.rfind(L'.') + 1);
  while (!base.empty() && wcschr(L".0123456789", base.back())) base.pop_back();
  vobs.clear();
  int offset = -1;
  for (int i = 0; i < 100; ++i) {
    const std::wstring name = base + std::to_wstring(i) + L".vob";
    const LONGLONG size = FileSize(name);
    if (size < 0) {
      // A missing menu VOB is accepted; a later gap ends the list, so files 1, 2 and 4 give 1 and
      // 2.
      if (i == 0) continue;
      break;
    }
    if (size % CLBAFile::kSector) {
      diag::Reject(L"vts", L"VOB %d is no whole number of sectors", i);
      // An empty list makes Open below fail, with the set closed.
      vobs.clear();
      break;
    }
    if (size > 0) vobs.push_back(name);
    if (i == 0) offset = int(std::min(size / CLBAFile::kSector, kMaxSectors));
  }
  return Open(vobs, offset);
}

bool CVobFile::Open(const std::vector<std::wstring>& vobs, int offset) {
  Close();
  if (vobs.empty()) return false;
  // A lone file is played whole, even if it is the menu VOB.
  if (vobs.size() == 1) offset = -1;
  for (const std::wstring& name : vobs) {
    const LONGLONG size = FileSize(name);
    const LONGLONG sectors = size / CLBAFile::kSector;
    // Keeps the sum in m_size within an int.
    if (size < 0 || sectors > kMaxSectors - m_size) {
      diag::Reject(L"vts", L"a VOB is missing or the set is too large");
      m_files.clear();
      m_size = 0;
      return false;
    }
    m_files.push_back({name, int(sectors)});
    m_size += int(sectors);
  }
  m_offset = std::max(offset, 0);
  return true;
}

void CVobFile::Close() {
  m_files.clear();
  m_index = -1;
  m_position = m_size = m_offset = 0;
  m_file.Close();
}

int CVobFile::Seek(int sector) {
  // Clamped to the set: with 10 menu and 7 title sectors, Seek(20) aims at 30, is held to 16 and
  // returns 6.
  const int target = std::max(0, std::min(std::max(sector, 0) + m_offset, m_size - 1));
  int before = 0;
  size_t i = 0;
  while (i < m_files.size() && before + m_files[i].sectors <= target) before += m_files[i++].sectors;
  if (i == m_files.size()) return m_position - m_offset;
  if (int(i) != m_index || !m_file.IsOpen()) {
    if (!m_file.Open(m_files[i].name)) return m_position;
    m_index = int(i);
  }
  m_position = target;
  m_file.Seek(target - before);
  return m_position - m_offset;
}

bool CVobFile::Read(BYTE* sector) {
  if (m_position >= m_size) return false;
  // A file read to its end is closed, and the next one, opened at its first sector, continues the
  // run.
  if (m_file.IsOpen() && m_file.GetPosition() == m_file.GetLength()) m_file.Close();
  if (!m_file.IsOpen()) {
    if (m_index == int(m_files.size()) - 1) return false;
    if (!m_file.Open(m_files[++m_index].name)) {
      m_index = -1;
      return false;
    }
  }
  if (!m_file.Read(sector)) return false;
  ++m_position;
  return true;
}
