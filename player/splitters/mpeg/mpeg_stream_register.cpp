// Classifying PES payloads into streams, and the transport stream's program tables.
#include <splitters/mpeg/mpeg_splitter_file.h>

#include <dsutil/media_guids.h>

#include <algorithm>
#include <set>

namespace {

// Program map stream types whose payload cannot be told by its first bytes alone.
constexpr BYTE kStreamTypeBlurayLpcm = 0x80;
constexpr BYTE kStreamTypeTrueHd = 0x83;

void MakeAudioType(const GUID& subtype, WORD channels, DWORD rate, WORD bits, CMediaType* mt) {
  mt->InitMediaType();
  mt->majortype = MEDIATYPE_Audio;
  mt->subtype = subtype;
  mt->formattype = FORMAT_WaveFormatEx;
  // No PCM tag: the layout is the stream's own, which only its decoder reads.
  WAVEFORMATEX wfe = {0, channels, rate, rate * channels * bits / 8, WORD(channels * bits / 8), bits, 0};
  mt->SetFormat(reinterpret_cast<BYTE*>(&wfe), sizeof wfe);
}

// The 4-byte header before each Blu-ray LPCM payload: its size, the channel assignment, the rate and
// the sample size. Odd channel counts are stored padded to even ones; the decoder drops the padding.
bool ReadBlurayLpcmHeader(const BYTE h[4], CMediaType* mt) {
  static const WORD kChannels[16] = {0, 1, 0, 2, 3, 3, 4, 4, 5, 6, 7, 8};
  const WORD channels = kChannels[h[2] >> 4];
  const DWORD rate = (h[2] & 15) == 1 ? 48000 : (h[2] & 15) == 4 ? 96000 : (h[2] & 15) == 5 ? 192000 : 0;
  const WORD bits = (h[3] >> 6) == 1 ? 16 : (h[3] >> 6) == 2 ? 20 : (h[3] >> 6) == 3 ? 24 : 0;
  if (!channels || !rate || !bits) return false;
  MakeAudioType(dsguid::SubtypeBlurayLpcm, channels, rate, bits, mt);
  return true;
}

// A TrueHD access unit that holds a major sync: its 4-byte unit header, then the sync word and the
// format (the rate and the channel assignments of the 6- and 8-channel presentations).
bool ReadTrueHdMajorSync(const BYTE* p, size_t size, CMediaType* mt) {
  if (size < 14 || p[4] != 0xF8 || p[5] != 0x72 || p[6] != 0x6F || p[7] != 0xBA) return false;
  const int rateBits = p[8] >> 4;
  if ((rateBits & 7) > 2 || rateBits > 10) return false;
  const DWORD rate = (rateBits & 8 ? 44100 : 48000) << (rateBits & 7);
  // The channels each assignment bit stands for, lowest bit first.
  static const int kPerBit[13] = {2, 1, 1, 2, 2, 2, 2, 1, 1, 2, 2, 1, 1};
  auto count = [](unsigned assignment, int bitCount) {
    int channels = 0;
    for (int b = 0; b < bitCount; ++b) channels += assignment >> b & 1 ? kPerBit[b] : 0;
    return channels;
  };
  const unsigned six = unsigned(p[9] & 0x0F) << 1 | p[10] >> 7, eight = unsigned(p[10] & 0x1F) << 8 | p[11];
  const int channels = eight ? count(eight, 13) : count(six, 5);
  if (!channels) return false;
  MakeAudioType(dsguid::SubtypeDolbyTrueHd, WORD(channels), rate, 24, mt);
  return true;
}

}  // namespace

const MpegStreamInfo* MpegStreamList::Find(DWORD track) const {
  for (const MpegStreamInfo& s : m_streams)
    if (s.Track() == track) return &s;
  return nullptr;
}

const MpegStreamInfo* MpegStreamList::FindPid(WORD pid) const {
  for (const MpegStreamInfo& s : m_streams)
    if (s.pid == pid) return &s;
  return nullptr;
}

void MpegStreamList::Insert(const MpegStreamInfo& stream) {
  auto at = std::find_if(m_streams.begin(), m_streams.end(),
                         [&](const MpegStreamInfo& s) { return s.Track() > stream.Track(); });
  m_streams.insert(at, stream);
}

bool CMpegSplitterFile::IsKnown(DWORD track) const {
  for (const MpegStreamList& list : m_streams)
    if (list.Find(track)) return true;
  return false;
}

bool CMpegSplitterFile::GatherVideoUnit(WORD pid, int64_t length, bool (*opens)(const BYTE* unit),
                                        std::vector<BYTE>& unit) {
  // Cheap refusal of the units that do not begin with a start code, before any gathering.
  DWORD first = 0;
  if (!PeekDword(first) || (first >> 8 != 1 && first != 1)) return false;
  unit.resize(size_t(std::clamp<int64_t>(length, 0, kMaxAvcScanBytes)));
  const int64_t start = GetPosition();
  if (unit.size() < 6 || ReadAt(start, unit.data(), int64_t(unit.size())) != S_OK) return false;
  if (!opens(first == 1 ? &unit[4] : &unit[3])) return false;
  SeekTo(start + length + (TsPacketLength() - 188));
  TsPacketHeader h;
  while (int64_t(unit.size()) < kMaxAvcScanBytes && ReadTsPacketHeader(h, false)) {
    if (h.pid == pid && h.payloadStart) break;
    const int64_t payload = GetPosition(), end = PacketPayloadEnd(h);
    if (h.pid == pid && h.payloadFlag && end > payload) {
      const size_t at = unit.size();
      unit.resize(at + size_t(std::min(end - payload, kMaxAvcScanBytes - int64_t(at))));
      if (ReadAt(payload, unit.data() + at, int64_t(unit.size() - at)) != S_OK) return false;
    }
    SeekTo(h.nextPacket);
  }
  return true;
}

bool CMpegSplitterFile::ReadAvcHeaderOfUnit(WORD pid, int64_t length, CMediaType* mt) {
  // Only a unit that opens as an H.264 access unit does (a delimiter or an SEI, which have no
  // reference priority, or a sequence set) is gathered: HEVC's delimiter, 0x46, is none of them.
  auto opensAsAvc = [](const BYTE* unit) {
    const BYTE header = unit[0], type = header & 0x9F;
    return ((type == 9 || type == 6) && !(header & 0x60)) || (type == 7 && (header & 0x60));
  };
  std::vector<BYTE> unit;
  if (!GatherVideoUnit(pid, length, opensAsAvc, unit)) return false;
  AvcHeader avc;
  return ReadAvcHeader(avc, unit.data(), unit.size(), mt);
}

bool CMpegSplitterFile::ReadHevcHeaderOfUnit(WORD pid, int64_t length, CMediaType* mt) {
  // An HEVC access unit opens with its delimiter, a video parameter set or an SEI (types 35, 32, 39),
  // with the forbidden bit clear.
  auto opensAsHevc = [](const BYTE* unit) {
    const int type = unit[0] >> 1 & 0x3F;
    return !(unit[0] & 0x80) && (unit[1] & 7) != 0 && (type == 35 || type == 32 || type == 39);
  };
  std::vector<BYTE> unit;
  if (!GatherVideoUnit(pid, length, opensAsHevc, unit)) return false;
  HevcHeader hevc;
  return ReadHevcHeader(hevc, unit.data(), unit.size(), mt);
}

DWORD CMpegSplitterFile::RegisterStream(WORD pid, BYTE id, int64_t length) {
  // A transport packet that starts a PES packet comes with its stream id, those carrying one on without.
  const bool transportUnitStart = m_kind == MpegContainerKind::TransportStream && pid && id;
  if (pid) {
    if (id) {
      m_pidStreamIds[pid] = id;
    } else {
      auto it = m_pidStreamIds.find(pid);
      if (it != m_pidStreamIds.end()) id = it->second;
    }
  }
  MpegStreamInfo s;
  s.pid = pid;
  s.pesId = id;
  int category = -1;
  const int64_t position = GetPosition();
  auto restore = [&] { SeekTo(position); };

  if (id >= 0xE0 && id <= 0xEF) {
    const MpegStreamList& video = m_streams[kMpegVideo];
    SequenceHeader sequence;
    if (!video.Find(s.Track()) && ReadSequenceHeader(sequence, length, &s.mediaType)) category = kMpegVideo;
    restore();
    AvcHeader avc;
    if (category < 0 && !video.Find(s.Track()) && ReadAvcHeader(avc, length, &s.mediaType)) category = kMpegVideo;
    restore();
    // The parameter sets often come after an SEI or a delimiter longer than the first transport
    // packet (streams copied from MP4): then the whole PES packet is looked at.
    if (category < 0 && transportUnitStart && !video.Find(s.Track()) && ReadAvcHeaderOfUnit(pid, length, &s.mediaType))
      category = kMpegVideo;
    restore();
    if (category < 0 && transportUnitStart && !video.Find(s.Track()) && ReadHevcHeaderOfUnit(pid, length, &s.mediaType))
      category = kMpegVideo;
    restore();
  } else if (id >= 0xC0 && id <= 0xDF) {
    const MpegStreamList& audio = m_streams[kMpegAudio];
    // LATM first: the MPEG audio scan would take a sync-like pattern inside its frames.
    LatmHeader latm;
    if (!audio.Find(s.Track()) && ReadLatmHeader(latm, length, &s.mediaType)) category = kMpegAudio;
    restore();
    const bool loasSync = length >= 2 && GetLength() - position >= 2 && ReadBits(11, true) == 0x2B7;
    MpegAudioHeader mpa;
    if (category < 0 && !loasSync && !audio.Find(s.Track()) && ReadMpegAudioHeader(mpa, length, false, &s.mediaType))
      category = kMpegAudio;
    restore();
    AdtsHeader adts;
    if (category < 0 && !audio.Find(s.Track()) && ReadAdtsHeader(adts, length, &s.mediaType)) category = kMpegAudio;
    restore();
  } else if ((id == 0xBD || id == 0xFD) && pid) {
    // A known stream's packets are not looked at again.
    const bool known = m_streams[kMpegAudio].Find(s.Track()) != nullptr;
    const BYTE streamType = known ? 0 : StreamTypeOfPid(pid);
    BYTE head[14] = {};
    size_t headSize = 0;
    if (!known) {
      headSize = size_t(std::clamp<int64_t>(std::min(length, GetLength() - position), 0, sizeof head));
      if (headSize && ReadAt(position, head, int64_t(headSize)) != S_OK) headSize = 0;
      restore();
    }
    // Blu-ray TrueHD shares its PID with its AC-3 core: the stream is the one whose unit opens with a
    // major sync, however many core frames come first; the core is not registered as a stream.
    if (ReadTrueHdMajorSync(head, headSize, &s.mediaType) ||
        (streamType == kStreamTypeBlurayLpcm && headSize >= 4 && ReadBlurayLpcmHeader(head, &s.mediaType)))
      category = kMpegAudio;
    const bool probe = !known && category < 0 && streamType != kStreamTypeTrueHd;
    Ac3Header ac3;
    DtsHeader dts;
    Eac3Header eac3;
    if (probe && ReadAc3Header(ac3, length, &s.mediaType)) category = kMpegAudio;
    restore();
    if (probe && category < 0 && ReadEac3Header(eac3, length, &s.mediaType)) category = kMpegAudio;
    restore();
    if (probe && category < 0 && ReadDtsHeader(dts, length, &s.mediaType)) category = kMpegAudio;
    restore();
  } else if (id == 0xBD && length >= 4 && GetLength() - position >= 4) {
    const DWORD d = DWORD(ReadBits(32, true));
    const BYTE b = BYTE(d >> 24);
    const WORD w = WORD(d >> 16);
    auto isNew = [&] { return !IsKnown(s.Track()); };
    const int64_t left = length;
    if ((b >= 0x80 && b < 0x88) || w == 0x0B77) {
      s.subId = b >= 0x80 && b < 0x88 ? b : 0x80;
      if (b >= 0x80 && b < 0x88) SkipBytes(4);
      const int64_t at = GetPosition();
      Ac3Header ac3;
      if (isNew() && ReadAc3Header(ac3, left - (at - position), &s.mediaType)) category = kMpegAudio;
      SeekTo(at);
    } else if ((b >= 0x88 && b < 0x90) || d == 0x7FFE8001) {
      s.subId = b >= 0x88 && b < 0x90 ? b : 0x88;
      if (b >= 0x88 && b < 0x90) SkipBytes(4);
      const int64_t at = GetPosition();
      DtsHeader dts;
      if (isNew() && ReadDtsHeader(dts, left - (at - position), &s.mediaType)) category = kMpegAudio;
      SeekTo(at);
    } else if (b >= 0xA0 && b < 0xA8) {
      s.subId = b;
      SkipBytes(4);
      LpcmHeader lpcm;
      CMediaType type;
      if (ReadLpcmHeader(lpcm, &type) && isNew()) {
        s.mediaType = type;
        category = kMpegAudio;
      }
    } else if ((b >= 0x20 && b < 0x40) || (b >= 0x70 && b < 0x80) || b < 0x10) {
      s.subId = b;
      SkipBytes(1);
      BYTE header = 0;
      if (isNew()) {
        if (b >= 0x20 && b < 0x40)
          ReadDvdSubpictureHeader(header, &s.mediaType);
        else if (b >= 0x70)
          ReadSvcdSubpictureHeader(header, &s.mediaType);
        else
          ReadCvdSubpictureHeader(header, &s.mediaType);
        category = kMpegSubpicture;
      }
    } else if (w == 0xFFA0 || w == 0xFFA1 || w == 0xFF90) {
      s.subId = b;
      s.pid = WORD((DWORD(BYTE(w)) << 8) | (d & 0xFFFF));
      SkipBytes(4);
      const int64_t at = GetPosition();
      if (w != 0xFF90) {
        Ps2AudioHeader ps2;
        if (isNew() && ReadPs2AudioHeader(ps2, &s.mediaType)) category = kMpegAudio;
      } else if (GetLength() - at >= 2) {
        const uint64_t next = ReadBits(16, true);
        Ac3Header ac3;
        BYTE header = 0;
        if (next == 0x0B77 && isNew() && ReadAc3Header(ac3, left - (at - position), &s.mediaType))
          category = kMpegAudio;
        else if (next == 0x0000 && isNew() && ReadPs2SubtitleHeader(header, &s.mediaType))
          category = kMpegSubpicture;
      }
      SeekTo(at);
    }
  }

  if (category >= 0 && !m_streams[category].Find(s.Track()) && !(s.pid && IsKnown(s.Track()))) {
    CAutoLock lock(&m_streamLock);
    m_streams[category].Insert(s);
  }
  return s.Track();
}

MpegStreamList CMpegSplitterFile::CopyStreams(int category) const {
  CAutoLock lock(&m_streamLock);
  return m_streams[category];
}

size_t CMpegSplitterFile::StreamCount() const {
  CAutoLock lock(&m_streamLock);
  size_t count = 0;
  for (const MpegStreamList& list : m_streams) count += list.Count();
  return count;
}

void CMpegSplitterFile::UpdateProgramTable(const TsPacketHeader& h) {
  CAutoLock lock(&m_programLock);
  // Sections are read inside their packet: no count or length from the file reaches past it.
  const int64_t end = PacketPayloadEnd(h);
  if (h.pid == 0) {
    PsiSectionHeader psi;
    if (!ReadPsiSectionHeader(psi) || psi.tableId != 0 || psi.sectionLength < 9) return;
    std::set<WORD> present;
    for (int entries = (psi.sectionLength - 9) / 4; entries > 0 && GetPosition() + 4 <= end; --entries) {
      const WORD number = WORD(ReadBits(16));
      ReadBits(3);
      const WORD pmt = WORD(ReadBits(13));
      if (number) {
        m_programs[pmt].number = number;
        present.insert(pmt);
      }
    }
    for (auto it = m_programs.begin(); it != m_programs.end();)
      it = present.count(it->first) ? std::next(it) : m_programs.erase(it);
    return;
  }
  auto program = m_programs.find(h.pid);
  if (program == m_programs.end()) return;
  PsiSectionHeader psi;
  if (!ReadPsiSectionHeader(psi) || psi.tableId != 2) return;
  MpegProgram& p = program->second;
  std::fill(std::begin(p.pids), std::end(p.pids), WORD(0));
  ReadBits(3);
  ReadBits(13);  // PCR PID
  ReadBits(4);
  const int infoLength = int(ReadBits(12));
  SkipBytes(infoLength);
  int remaining = psi.sectionLength - infoLength - 13;
  size_t slot = 0;
  while (remaining > 4 && GetPosition() + 5 <= end) {
    const BYTE streamType = BYTE(ReadBits(8));
    ReadBits(3);
    const WORD pid = WORD(ReadBits(13));
    m_pidStreamTypes[pid] = streamType;
    ReadBits(4);
    const int esInfoLength = int(ReadBits(12));
    SkipBytes(esInfoLength);
    if (slot < 16) p.pids[slot++] = pid;
    remaining -= esInfoLength + 5;
  }
}

BYTE CMpegSplitterFile::StreamTypeOfPid(WORD pid) {
  CAutoLock lock(&m_programLock);
  auto type = m_pidStreamTypes.find(pid);
  return type == m_pidStreamTypes.end() ? 0 : type->second;
}

bool CMpegSplitterFile::FindProgramOfPid(WORD pid, MpegProgram& program) {
  CAutoLock lock(&m_programLock);
  for (const auto& [pmt, p] : m_programs)
    for (WORD slot : p.pids)
      if (slot && slot == pid) {
        program = p;
        return true;
      }
  return false;
}
