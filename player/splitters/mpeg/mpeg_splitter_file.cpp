/*
 * Works out which MPEG container the reader holds, then samples parts of it to find the streams, a
 * first and last time stamp and a byte rate. The constructor runs this detection, and its scans
 * register streams and note stamps as they walk the packets. The seek search walks packets the
 * same way later and measures its times from the first stamp, so it needs a completed open. Both
 * walks share one read position with the header readers, so a payload's start is saved before it
 * is read or skipped.
 */
#include <splitters/mpeg/mpeg_splitter_file.h>

#include <app/core/diagnostics.h>

#include <algorithm>
#include <climits>

CMpegSplitterFile::CMpegSplitterFile(IAsyncReader* reader, HRESULT* phr)
    : CBaseSplitterFileEx(reader, phr, kSequentialReadCacheBytes, true) {
  // Detection reads the file, so it runs only if the base class opened the reader; its result
  // replaces the caller's.
  if (phr && SUCCEEDED(*phr)) *phr = Open();
}

HRESULT CMpegSplitterFile::Open() {
  const int64_t length = GetLength();
  m_kind = MpegContainerKind::None;

  SeekTo(0);
  DWORD head = 0;
  // A file that begins with a sequence header is bare video: it has no packets to scan, so it
  // leaves before the stamp and rate checks below.
  if (PeekDword(head) && head == 0x000001B3) return OpenVideoElementary();
  TsPacketHeader ts;
  int run = 0;
  // Four packets must follow one another exactly, each found where the one before ends; a single
  // match could be chance.
  while (run < 4 && ReadTsPacketHeader(ts, true)) {
    SeekTo(ts.nextPacket);
    ++run;
  }
  if (run == 4) m_kind = MpegContainerKind::TransportStream;

  if (m_kind == MpegContainerKind::None) {
    SeekTo(0);
    PvaHeader pva;
    run = 0;
    while (run < 4 && ReadPvaHeader(pva, true)) {
      SeekTo(GetPosition() + pva.length);
      ++run;
    }
    if (run == 4) m_kind = MpegContainerKind::Pva;
  }

  if (m_kind == MpegContainerKind::None) {
    SeekTo(0);
    BYTE id = 0;
    for (int examined = 0; m_kind == MpegContainerKind::None && FindStartCode(id, 65536); ++examined) {
      // The first four start codes are tried wherever they lie, later ones only within the first
      // 64 KB: a fifth ending at 3000 is examined, one at 70000 ends the search.
      if (examined >= 4 && GetPosition() > 65535) break;
      PackHeader pack;
      PesHeader pes;
      if (id == 0xBA && ReadPackHeader(pack)) {
        m_kind = MpegContainerKind::ProgramStream;
        m_byteRate = int(std::min<uint64_t>(pack.bitRate / 8, INT_MAX));
      } else if (((id >= 0xC0 && id <= 0xEF) || id == 0xBD) && ReadPesHeader(pes, id) &&
                 GetLength() - GetPosition() >= 3 && ReadBits(24, true) == 0x000001) {
        m_kind = MpegContainerKind::PesStream;
      }
    }
  }
  SeekTo(0);
  if (m_kind == MpegContainerKind::None) {
    diag::Reject(L"mpeg", L"neither program, transport nor PES stream, nor PVA");
    return E_FAIL;
  }

  m_firstTime = INT64_MAX;
  m_firstPosition = INT64_MAX;
  m_lastTime = 0;
  m_lastPosition = 0;
  int64_t previousEnd = 0;
  for (int i = 0; i <= 5; ++i) {
    int64_t position = length * i / 5;
    // Regions never overlap, and the last one reaches the end of the file. With 100,000,000 bytes
    // they start at 0, 20,000,000 and so on to 99,868,928. With 3,000,000 the first region covers
    // everything, and the others start at the end and scan nothing.
    position = std::max(std::min(position, length - 131072), previousEnd);
    const int64_t regionLength = i == 0 ? 5242880 : 131072;
    HRESULT hr = ScanRegion(position, position + regionLength);
    if (FAILED(hr)) return hr;
    previousEnd = std::min(position + regionLength, length);
  }

  // Passing this test also makes the divisor below positive.
  if (m_lastPosition <= m_firstPosition || m_lastTime <= m_firstTime) {
    diag::Reject(L"mpeg", L"no time range: fewer than two increasing time stamps in the sampled regions");
    return E_FAIL;
  }
  // Stamps count 100 ns units, so the factor gives bytes per second: 5,000,000 bytes over
  // 20,000,000 units is 2,500,000.
  const int64_t measured = (m_lastPosition - m_firstPosition) * 10000000 / (m_lastTime - m_firstTime);
  if (measured > INT_MAX) {
    diag::Reject(L"mpeg", L"byte rate %lld beyond what the reader supports", (long long)measured);
    return E_FAIL;
  }
  // The pack header's rate survives only if the measured one is at least 1.1 times as high and at
  // least 51200 above it. Against 1,000,000, a measured 1,050,000 replaces it, while 1,500,000
  // does not.
  if (m_byteRate == 0 || double(measured) / m_byteRate < 1.1 || std::llabs(measured - m_byteRate) < 51200)
    m_byteRate = int(measured);

  // This entry belongs to no packet. It gives a file with video a subtitle list that is not empty,
  // even when the scans found no subtitles.
  if (!m_streams[kMpegVideo].Empty() || !m_streams[kMpegSubpicture].Empty()) {
    MpegStreamInfo none;
    none.mediaType.InitMediaType();
    none.mediaType.majortype = MEDIATYPE_Video;
    none.mediaType.subtype = MEDIASUBTYPE_DVD_SUBPICTURE;
    none.mediaType.formattype = FORMAT_None;
    m_streams[kMpegSubpicture].Insert(none);
  }
  SeekTo(0);
  return S_OK;
}

// INT64_MAX marks that no stamp has been seen. The first one stays the origin even if a smaller
// one follows, and the last only grows: 100, 300, 200 leaves 100 and 300. Stamps of all streams
// share this one range.
void CMpegSplitterFile::NoteTimeStamp(REFERENCE_TIME pts) {
  if (m_firstTime == INT64_MAX) {
    m_firstTime = pts;
    m_firstPosition = GetPosition();
  } else if (pts > m_firstTime && pts > m_lastTime) {
    m_lastTime = pts;
    m_lastPosition = GetPosition();
  }
}

HRESULT CMpegSplitterFile::ScanRegion(int64_t start, int64_t end) {
  SeekTo(start);
  end = std::min(end, GetLength());
  while (GetPosition() < end) {
    const int64_t before = GetPosition();
    if (m_kind == MpegContainerKind::ProgramStream || m_kind == MpegContainerKind::PesStream) {
      BYTE id = 0;
      if (!FindStartCode(id, 65536)) continue;
      PackHeader pack;
      SystemHeader system;
      PesHeader pes;
      if (id == 0xBA) {
        ReadPackHeader(pack);
      } else if (id == 0xBB) {
        ReadSystemHeader(system);
      } else if (id >= 0xBD && id <= 0xEF && ReadPesHeader(pes, id)) {
        if (pes.syntax == 2 && pes.scrambling) {
          diag::Reject(L"mpeg", L"scrambled PES packet at byte %lld", (long long)before);
          return E_FAIL;
        }
        if (pes.ptsFlag) NoteTimeStamp(pes.pts);
        const int64_t payload = GetPosition();
        RegisterStream(0, id, pes.length);
        // A length of 0 gives no packet end to jump to, so the search goes on right behind the
        // header.
        if (pes.length) SeekTo(payload + pes.length);
      }
    } else if (m_kind == MpegContainerKind::TransportStream) {
      TsPacketHeader h;
      if (ReadTsPacketHeader(h, true)) {
        if (h.payloadFlag) {
          const int64_t payload = GetPosition();
          if (h.payloadStart) UpdateProgramTable(h);
          // The same payload is examined twice, for program tables and then for a PES header, so
          // the second look must start from its beginning again.
          SeekTo(payload);
          if (h.pid >= 16 && h.pid <= 8190) {
            BYTE id = 0;
            PesHeader pes;
            if (h.payloadStart && FindStartCode(id, 4) && ReadPesHeader(pes, id)) {
              if (pes.syntax == 2 && pes.scrambling) {
                diag::Reject(L"mpeg", L"scrambled PES packet at byte %lld", (long long)before);
                return E_FAIL;
              }
              if (pes.ptsFlag) NoteTimeStamp(pes.pts);
            } else {
              // The search may have set an id before the header failed to parse; 0 registers the
              // packet by its PID alone.
              id = 0;
            }
            RegisterStream(h.pid, id, std::max<int64_t>(0, PacketPayloadEnd(h) - GetPosition()));
          }
        }
        SeekTo(h.nextPacket);
      }
    } else if (m_kind == MpegContainerKind::Pva) {
      PvaHeader h;
      if (ReadPvaHeader(h, true)) {
        if (h.ptsFlag) NoteTimeStamp(h.pts);
        const int64_t payload = GetPosition();
        // PVA packets carry no PES id, so the two streams are registered with the first video and
        // first audio id, and their stream number serves as the PID.
        if (h.streamId == 1) RegisterStream(1, 0xE0, h.length);
        if (h.streamId == 2) RegisterStream(2, 0xC0, h.length);
        SeekTo(payload + h.length);
      }
    }
    // A scan that found nothing it could read has still moved on, or the region ends here.
    if (GetPosition() <= before) break;
  }
  return S_OK;
}

// Returns the stamp relative to the file's first one, or -1 if none is found. The position moves
// back to the last remembered packet, so that the caller can read on from there.
REFERENCE_TIME CMpegSplitterFile::FindNextTimeStamp(DWORD track) {
  int64_t remembered = -1;
  REFERENCE_TIME found = -1;
  const int64_t length = GetLength();
  while (found < 0 && GetPosition() < length) {
    const int64_t before = GetPosition();
    if (m_kind == MpegContainerKind::ProgramStream || m_kind == MpegContainerKind::PesStream) {
      BYTE id = 0;
      if (!FindStartCode(id, 65536)) break;
      // The start code is four bytes long, so this is where it begins, and a later read finds the
      // same packet whole.
      remembered = GetPosition() - 4;
      if (id < 0xBD || id > 0xEF) continue;
      PesHeader pes;
      if (!ReadPesHeader(pes, id) || pes.length == 0) continue;
      const int64_t payload = GetPosition();
      // Registering yields the track to compare with, since the id alone does not name it; packets
      // without a stamp skip that work.
      if (pes.ptsFlag && RegisterStream(0, id, pes.length) == track) {
        found = pes.pts;
        break;
      }
      SeekTo(payload + pes.length);
    } else if (m_kind == MpegContainerKind::TransportStream) {
      TsPacketHeader h;
      if (!ReadTsPacketHeader(h, true)) break;
      remembered = GetPosition() - 4;
      BYTE id = 0;
      PesHeader pes;
      if (h.payloadFlag && h.payloadStart && h.pid >= 16 && h.pid <= 8190 && FindStartCode(id, 4) &&
          ReadPesHeader(pes, id) && pes.ptsFlag &&
          RegisterStream(h.pid, id, std::max<int64_t>(0, PacketPayloadEnd(h) - GetPosition())) == track) {
        found = pes.pts;
        break;
      }
      SeekTo(h.nextPacket);
    } else if (m_kind == MpegContainerKind::Pva) {
      PvaHeader h;
      if (!ReadPvaHeader(h, true)) break;
      remembered = GetPosition();
      if (h.ptsFlag) {
        found = h.pts;
        break;
      }
      SeekTo(GetPosition() + h.length);
    } else {
      break;
    }
    if (GetPosition() <= before) break;
  }
  if (remembered >= 0) SeekTo(remembered);
  return found < 0 ? -1 : found - m_firstTime;
}
