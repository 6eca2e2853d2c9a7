/*
 * Presents one audio CD track as a WAV file: a header made in memory, followed by sectors read raw
 * from the drive. Load finds the drive and track in the name, takes the track's bounds from the
 * table of contents, completes the header's sizes and picks up any CD-Text. SetPointer and Read
 * then work on one position that counts header and audio together. Load, SetPointer, Read and Size
 * hold m_lock, so a seek cannot fall in the middle of a read.
 */
#include <filters/sources/cdda_reader.h>

#include <app/core/diagnostics.h>

#include <algorithm>
#include <cstring>
#include <cwctype>
#include <ntddcdrm.h>
#include <vector>

#include "cd_text.h"

namespace {

void Put32(BYTE* p, DWORD v) {
  for (int i = 0; i < 4; ++i) p[i] = BYTE(v >> (8 * i));
}

// Turns minutes, seconds and frames into a sector number, at 75 frames a second. Sector 0 lies at
// 0:02:00, hence the 150: 1:02:10 gives 4500 + 150 + 10 - 150 = 4510.
DWORD SectorOf(const TRACK_DATA& t) { return t.Address[1] * 4500 + t.Address[2] * 75 + t.Address[3] - 150; }

}  // namespace

CCDDAStream::CCDDAStream() {
  static const BYTE kHeaderTemplate[kHeader] = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' ',
                                               16, 0, 0, 0, 1, 0, 2, 0, 0x44, 0xAC, 0, 0, 0x10, 0xB1, 0x02, 0,
                                               4, 0, 16, 0, 'd', 'a', 't', 'a', 0, 0, 0, 0};
  // The sizes at offsets 4 and 40 stay zero until Load knows the track's length.
  memcpy(m_header, kHeaderTemplate, kHeader);
}

CCDDAStream::~CCDDAStream() {
  if (m_device) m_device->Close();
}

bool CCDDAStream::Load(const WCHAR* name) {
  CAutoLock lock(&m_lock);
  std::wstring lower(name);
  // Lowering keeps the indexes, so the colon found in lower also locates the drive letter in name.
  for (wchar_t& c : lower) c = wchar_t(towlower(c));
  const size_t colon = lower.find(L":\\");
  const size_t cda = lower.find(L".cda");
  if (colon == std::wstring::npos || colon == 0 || cda == std::wstring::npos || cda <= colon) {
    diag::Reject(L"cdda", L"the name names no drive and track");
    return false;
  }
  // Walks back from ".cda" over the digits: "D:\Track07.cda" gives track 7 on drive D.
  size_t digits = cda;
  while (digits > colon && iswdigit(lower[digits - 1])) --digits;
  int track = 0;
  if (digits == cda || swscanf(lower.c_str() + digits, L"%d", &track) != 1) {
    diag::Reject(L"cdda", L"the name holds no track number");
    return false;
  }
  const std::wstring device = std::wstring(L"\\\\.\\") + name[colon - 1] + L":";
  if (m_device) m_device->Close();
  m_device = CdDeviceIo::Make();
  if (!m_device->Open(device)) {
    diag::Reject(L"cdda", L"cannot open the drive");
    return false;
  }
  CDROM_TOC toc = {};
  DWORD got = 0;
  // The entry after the track is needed for its end, so it must lie inside the array too. After
  // the last track that entry is the lead-out.
  if (!m_device->Control(IOCTL_CDROM_READ_TOC, nullptr, 0, &toc, sizeof(toc), &got) || track < toc.FirstTrack ||
      track > toc.LastTrack || track - toc.FirstTrack + 1 >= MAXIMUM_NUMBER_TRACKS) {
    diag::Reject(L"cdda", L"no table of contents, or no track %d in it", track);
    m_device->Close();
    return false;
  }
  const TRACK_DATA& entry = toc.TrackData[track - toc.FirstTrack];
  const TRACK_DATA& next = toc.TrackData[track - toc.FirstTrack + 1];
  // Bit 2 marks data and bit 0 pre-emphasis: 0 and 1 pass as audio, 4 and 5 are refused.
  if ((entry.Control & 5) > 1) {
    diag::Reject(L"cdda", L"track %d is a data track", track);
    m_device->Close();
    return false;
  }
  m_startSector = SectorOf(entry);
  m_stopSector = SectorOf(next);
  m_length = m_stopSector > m_startSector ? LONGLONG(m_stopSector - m_startSector) * kSector : 0;
  // The RIFF size leaves out its own first 8 bytes, so the 44-byte header adds 36.
  Put32(m_header + 4, DWORD(m_length + 36));
  Put32(m_header + 40, DWORD(m_length));
  m_position = 0;
  ReadCdText(track, toc.LastTrack);
  return true;
}

// Asks twice: first for the two length bytes alone, then for the whole answer in a buffer of that
// size. The texts are optional, so a failure here does not fail Load.
void CCDDAStream::ReadCdText(int track, int lastTrack) {
  CDROM_READ_TOC_EX request = {};
  request.Format = CDROM_READ_TOC_EX_FORMAT_CDTEXT;
  request.SessionTrack = UCHAR(track);
  BYTE length[2] = {};
  DWORD got = 0;
  if (!m_device->Control(IOCTL_CDROM_READ_TOC_EX, &request, sizeof(request), length, sizeof(length), &got)) return;
  // The length is big-endian and leaves out its own two bytes: 0x00 0x26 is 38, so 40 bytes are
  // fetched. Less the 4-byte header, that is 36 bytes, or two descriptors.
  const DWORD size = DWORD(length[0] << 8 | length[1]) + 2;
  if (size <= 2) return;
  std::vector<BYTE> buffer(size, 0);
  if (!m_device->Control(IOCTL_CDROM_READ_TOC_EX, &request, sizeof(request), buffer.data(), size, &got) || got < 4)
    return;
  const CdText text = ParseCdText(buffer.data() + 4, std::min<DWORD>(got, size) - 4, lastTrack, track);
  m_discTitle = text.discTitle;
  m_trackTitle = text.trackTitle;
  m_discArtist = text.discArtist;
  m_trackArtist = text.trackArtist;
}

HRESULT CCDDAStream::SetPointer(LONGLONG position) {
  CAutoLock lock(&m_lock);
  // Positions count the made header too: the track's last bytes stay reachable.
  if (position < 0 || position > m_length + kHeader) return S_FALSE;
  m_position = position;
  return S_OK;
}

// At the track's end the result is S_OK with a short count, so callers must look at bytesRead. A
// drive failure gives E_FAIL, with the bytes copied before it still counted.
HRESULT CCDDAStream::Read(PBYTE buffer, DWORD bytesToRead, BOOL, LPDWORD bytesRead) {
  CAutoLock lock(&m_lock);
  DWORD done = 0;
  HRESULT hr = S_OK;
  while (m_position >= 0 && m_position < kHeader && done < bytesToRead) buffer[done++] = m_header[m_position++];
  BYTE sector[kSector];
  while (done < bytesToRead && m_position >= kHeader && m_position - kHeader < m_length) {
    const LONGLONG offset = m_position - kHeader;
    RAW_READ_INFO info = {};
    // The raw read expects its offset in units of 2048 bytes, although an audio sector returns
    // kSector bytes: sector 4510 is asked for at 9236480.
    info.DiskOffset.QuadPart = (m_startSector + offset / kSector) * 2048LL;
    info.SectorCount = 1;
    info.TrackMode = CDDA;
    DWORD got = 0;
    if (!m_device || !m_device->Control(IOCTL_CDROM_RAW_READ, &info, sizeof(info), sector, kSector, &got) ||
        got != kSector) {
      diag::Reject(L"cdda", L"the drive failed sector %lld", m_startSector + offset / kSector);
      hr = E_FAIL;
      break;
    }
    // Takes the least of what the caller still wants, what is left of this sector and what is left
    // of the track, so a read may start and end inside a sector.
    const DWORD n = DWORD(std::min<LONGLONG>({LONGLONG(bytesToRead - done), kSector - offset % kSector,
                                               m_length - offset}));
    memcpy(buffer + done, sector + offset % kSector, n);
    done += n;
    m_position += n;
  }
  if (bytesRead) *bytesRead = done;
  return hr;
}

LONGLONG CCDDAStream::Size(LONGLONG* sizeAvailable) {
  CAutoLock lock(&m_lock);
  if (sizeAvailable) *sizeAvailable = m_length + kHeader;
  return m_length + kHeader;
}
