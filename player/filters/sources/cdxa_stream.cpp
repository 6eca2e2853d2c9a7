/*
 * Reads a RIFF CDXA file as if it held just the payload of its sectors, without their framing.
 * Load checks the header, derives the payload length from the file size and lets FindSubtype look
 * for a known signature, first in the leading sectors and then through the patterns in the
 * registry. Positions count payload bytes from m_firstSector, and Read turns them into sectors,
 * which ReadSector fetches into a one-sector buffer. FindSubtype itself uses Read and SetPointer,
 * so the length must be set before it runs.
 */
#include <filters/sources/cdxa_reader.h>

#include <app/core/diagnostics.h>
#include <dsutil/ds_util.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "cdrom_edc.h"

namespace {

const GUID kSubtypeRealMedia = {0x57428EC6, 0xC2B2, 0x44A2, {0xAA, 0x9C, 0x28, 0xF0, 0xB6, 0xA5, 0xC4, 0x8E}};
const GUID kSubtypeOgg = {0xD2855FA9, 0x61A7, 0x4DB0, {0xB9, 0x79, 0x71, 0xF2, 0x97, 0xC1, 0x7A, 0x04}};
const GUID kSubtypeMatroska = {0x1AC0BEBD, 0x4D2B, 0x45AD, {0xBC, 0xEB, 0xF2, 0xC4, 0x1C, 0x5E, 0x37, 0x88}};
const int kSearchSectors = 1000;
const DWORD kMaxKeyName = 256;

DWORD Le32(const BYTE* p) { return DWORD(p[0]) | DWORD(p[1]) << 8 | DWORD(p[2]) << 16 | DWORD(p[3]) << 24; }

}  // namespace

CCDXAStream::~CCDXAStream() { Close(); }

void CCDXAStream::Close() {
  if (m_file != INVALID_HANDLE_VALUE) CloseHandle(m_file);
  m_file = INVALID_HANDLE_VALUE;
}

bool CCDXAStream::Load(const WCHAR* fileName) {
  // Read and SetPointer take this lock again during Load, which works because a critical section
  // may be re-entered by its own thread.
  CAutoLock lock(&m_lock);
  Close();
  m_length = m_position = 0;
  m_firstSector = 0;
  // No sector has the number -1, so the buffer of an earlier file cannot serve the new one.
  m_bufferedSector = -1;
  m_subtype = GUID_NULL;
  m_file = CreateFileW(fileName, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                       FILE_ATTRIBUTE_READONLY | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
  if (m_file == INVALID_HANDLE_VALUE) {
    diag::Reject(L"cdxa", L"cannot open the file");
    return false;
  }
  BYTE header[kHeader];
  DWORD got = 0;
  LARGE_INTEGER size = {};
  // The RIFF size must equal the data size plus the 36 header bytes that follow the size field.
  if (!ReadFile(m_file, header, kHeader, &got, nullptr) || got != kHeader || memcmp(header, "RIFF", 4) != 0 ||
      memcmp(header + 8, "CDXA", 4) != 0 || Le32(header + 4) != Le32(header + 40) + 36 ||
      !GetFileSizeEx(m_file, &size)) {
    diag::Reject(L"cdxa", L"no RIFF CDXA header");
    Close();
    return false;
  }
  // Sector numbers are ints: a file of more sectors is cut there.
  const LONGLONG sectors = std::min<LONGLONG>((size.QuadPart - kHeader) / kSector, 0x7FFFFFFF / kPayload);
  m_length = sectors * kPayload;
  if (!FindSubtype()) {
    diag::Reject(L"cdxa", L"the payload is of no known kind");
    m_length = 0;
    Close();
    return false;
  }
  m_position = 0;
  m_bufferedSector = -1;
  return true;
}

bool CCDXAStream::FindSubtype() {
  m_position = 0;
  BYTE b[kPayload];
  for (int i = 0; i < kSearchSectors; ++i) {
    DWORD got = 0;
    // While m_firstSector is 0, these reads go through the file sector by sector, so i is also the
    // sector's number. A short read means the payload has ended.
    if (Read(b, kPayload, FALSE, &got) != S_OK) break;
    const LONGLONG skipped = LONGLONG(i) * kPayload;
    // Makes the matching sector the new start of the stream. For i = 3, m_firstSector becomes 3,
    // the length loses three payloads, and position 0 now reads file sector 3.
    auto startHere = [&](const GUID& subtype) {
      m_firstSector = i;
      m_length -= skipped;
      m_position = 0;
      m_subtype = subtype;
      return true;
    };
    // A pack header's fifth byte tells the MPEG versions apart: 0x44 passes the first mask as
    // MPEG-2, 0x21 the second as MPEG-1. A pack with neither mark ends the search, and the
    // registry is not asked.
    if (b[0] == 0 && b[1] == 0 && b[2] == 1 && b[3] == 0xBA) {
      if ((b[4] & 0xC4) == 0x44) return startHere(MEDIASUBTYPE_MPEG2_PROGRAM);
      if ((b[4] & 0xF1) == 0x21) return startHere(MEDIASUBTYPE_MPEG1System);
      return false;
    }
    if (memcmp(b, ".RMF", 4) == 0) return startHere(kSubtypeRealMedia);
    if (memcmp(b, "OggS", 4) == 0) return startHere(kSubtypeOgg);
    if (b[0] == 0x1A && b[1] == 0x45 && b[2] == 0xDF && b[3] == 0xA3) return startHere(kSubtypeMatroska);
    if (memcmp(b, "RIFF", 4) == 0 && memcmp(b + 8, "AVI ", 4) == 0) {
      // Bounded by what follows the skipped sectors too, so that no read runs past the file.
      startHere(MEDIASUBTYPE_Avi);
      // The RIFF size leaves out its own first 8 bytes. The cut removes the padding after the AVI
      // data in its last sector.
      m_length = std::min<LONGLONG>(m_length, LONGLONG(Le32(b + 4)) + 8);
      return true;
    }
    if ((memcmp(b + 4, "ftyp", 4) == 0 && memcmp(b + 8, "isom", 4) == 0 && memcmp(b + 16, "mp41", 4) == 0) ||
        memcmp(b + 4, "mdat", 4) == 0 || memcmp(b + 4, "moov", 4) == 0)
      return startHere(MEDIASUBTYPE_QTMovie);
  }

  // No signature matched, so the subkeys are tried, each named by a subtype and holding pattern
  // values "0", "1" and so on. The first missing number ends a subkey's list.
  m_position = 0;
  HKEY types = nullptr;
  if (RegOpenKeyExW(HKEY_CLASSES_ROOT, L"Media Type\\{e436eb83-524f-11ce-9f53-0020af0ba770}", 0, KEY_READ, &types) !=
      ERROR_SUCCESS)
    return false;
  bool found = false;
  for (DWORD k = 0; !found; ++k) {
    WCHAR name[kMaxKeyName + 1] = {};
    DWORD nameLength = kMaxKeyName;
    if (RegEnumKeyExW(types, k, name, &nameLength, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
    HKEY key = nullptr;
    if (RegOpenKeyExW(types, name, 0, KEY_READ, &key) != ERROR_SUCCESS) continue;
    for (int j = 0; !found; ++j) {
      WCHAR valueName[16], value[kMaxKeyName + 1] = {};
      swprintf(valueName, 16, L"%d", j);
      DWORD type = 0, bytes = kMaxKeyName * sizeof(WCHAR);
      // The registry does not promise a closing zero, so the text is used only if it is whole
      // characters and ends in one.
      if (RegQueryValueExW(key, valueName, nullptr, &type, reinterpret_cast<BYTE*>(value), &bytes) != ERROR_SUCCESS ||
          type != REG_SZ || bytes < sizeof(WCHAR) || bytes % sizeof(WCHAR) || value[bytes / sizeof(WCHAR) - 1] != 0)
        break;
      if (MatchesRegisteredPatterns(value)) {
        m_subtype = GuidFromString(name);
        found = m_subtype != GUID_NULL;
      }
    }
    RegCloseKey(key);
  }
  RegCloseKey(types);
  m_position = 0;
  return found;
}

// Patterns come in groups of four: offset, count, mask, value. "0,4,FFFFFFFF,52494646" matches a
// payload that begins with "RIFF".
bool CCDXAStream::MatchesRegisteredPatterns(const std::wstring& patterns) {
  std::vector<std::wstring> tokens;
  std::wstring text = patterns + L",";
  for (size_t from = 0, comma; (comma = text.find(L',', from)) != std::wstring::npos; from = comma + 1)
    tokens.push_back(text.substr(from, comma - from));
  size_t matches = 0;
  for (size_t g = 0; g + 4 <= tokens.size(); g += 4) {
    const LONGLONG offset = _wtoi64(tokens[g].c_str());
    const long count = _wtol(tokens[g + 1].c_str());
    CAtlArray<BYTE> mask, value;
    ParseHexBytes(CString(tokens[g + 2].c_str()), mask);
    ParseHexBytes(CString(tokens[g + 3].c_str()), value);
    if (count <= 0 || count > 4096 || LONG(value.GetCount()) != count) continue;
    // A negative offset counts from the end: -16 in a payload of 1000 bytes reads at 984.
    const LONGLONG at = offset >= 0 ? offset : m_length + offset;
    if (SetPointer(at) != S_OK) continue;
    std::vector<BYTE> data(count);
    DWORD got = 0;
    if (Read(data.data(), count, FALSE, &got) != S_OK) continue;
    bool equal = true;
    for (long i = 0; i < count && equal; ++i) {
      // Bytes beyond a short mask are compared in full.
      const BYTE m = size_t(i) < mask.GetCount() ? mask[i] : 0xFF;
      equal = (data[i] & m) == value[i];
    }
    if (equal) ++matches;
  }
  // Each group has to match, and leftover tokens fail the whole: five tokens with one match give
  // 4, not 5.
  return matches > 0 && matches * 4 == tokens.size();
}

bool CCDXAStream::ReadSector(int sector) {
  // Cleared first, so that a failed read yields zeros where nothing arrived and not the previous
  // sector's bytes.
  memset(m_sector, 0, sizeof(m_sector));
  LARGE_INTEGER at;
  at.QuadPart = kHeader + LONGLONG(sector) * kSector;
  // A checksum mismatch is tried again, up to three reads in all, while a failed or short read
  // ends the loop at once. The checksum starts at byte 16, past sync and header, and runs through
  // the stored code, which brings it to 0 when they agree.
  for (int attempt = 0; attempt < 3; ++attempt) {
    DWORD got = 0;
    if (!SetFilePointerEx(m_file, at, nullptr, FILE_BEGIN) || !ReadFile(m_file, m_sector, kSector, &got, nullptr) ||
        got != kSector)
      break;
    // A stored code of 0 means none was recorded.
    if (Le32(m_sector + kSector - 4) == 0 || CdRomEdc(m_sector, 16, kSector) == 0) break;
  }
  m_bufferedSector = sector;
  return true;
}

HRESULT CCDXAStream::SetPointer(LONGLONG position) {
  CAutoLock lock(&m_lock);
  if (position < 0 || position >= m_length) return S_FALSE;
  m_position = position;
  return S_OK;
}

HRESULT CCDXAStream::Read(PBYTE buffer, DWORD bytesToRead, BOOL, LPDWORD bytesRead) {
  CAutoLock lock(&m_lock);
  DWORD done = 0;
  while (m_position >= 0 && m_position < m_length && done < bytesToRead) {
    // With m_firstSector 3, position kPayload + 10 lies in file sector 4 at offset 10.
    const int sector = m_firstSector + int(m_position / kPayload);
    const int offset = int(m_position % kPayload);
    if (sector != m_bufferedSector) ReadSector(sector);
    const DWORD n = DWORD(std::min<LONGLONG>({LONGLONG(bytesToRead - done), kPayload - offset, m_length - m_position}));
    // The payload starts after 12 sync, 4 header and 8 subheader bytes.
    memcpy(buffer + done, m_sector + 24 + offset, n);
    done += n;
    m_position += n;
  }
  if (bytesRead) *bytesRead = done;
  // At the end of the payload the bytes that were left are delivered with S_FALSE.
  return done == bytesToRead ? S_OK : S_FALSE;
}

LONGLONG CCDXAStream::Size(LONGLONG* sizeAvailable) {
  CAutoLock lock(&m_lock);
  if (sizeAvailable) *sizeAvailable = m_length;
  return m_length;
}
