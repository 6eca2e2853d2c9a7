/*
 * Decodes the fixed headers of MPEG program streams, transport streams and PVA into plain structs,
 * reading bit by bit from the reader's current position. A reader resets its struct first, takes
 * the fields in stream order, and returns false on a bad marker, an unexpected value or an
 * impossible length, which can leave the position inside the header. After success the position
 * stands at the payload, with the payload size reduced by the header bytes taken. Transport
 * reading shares the packet length that detection stores once, and prefers cached bytes over
 * single reads.
 */
#include <splitters/headers/splitter_file_ex.h>

// Joins a 33-bit time stamp from pieces of 3, 15 and 15 bits, with a marker bit after each piece,
// 36 bits in all. The caller must already have taken the prefix bits in front. On failure the
// value holds just the pieces read so far.
bool CBaseSplitterFileEx::ReadTimeStamp(uint64_t& value) {
  value = ReadBits(3);
  if (!Marker()) return false;
  value = (value << 15) | ReadBits(15);
  if (!Marker()) return false;
  value = (value << 15) | ReadBits(15);
  return Marker();
}

bool CBaseSplitterFileEx::ReadPackHeader(PackHeader& h) {
  h = PackHeader();
  // The first byte is peeked, so both branches still read from its start. MPEG-1 begins 0010 and
  // MPEG-2 begins 01; the masks also demand the marker bit after the top three clock bits.
  uint64_t b = ReadBits(8, true);
  uint64_t muxRate = 0;
  if ((b & 0xF1) == 0x21) {
    h.syntax = 1;
    ReadBits(4);
    if (!ReadTimeStamp(h.scr) || !Marker()) return false;
    muxRate = ReadBits(22);
    if (!Marker()) return false;
  } else if ((b & 0xC4) == 0x44) {
    h.syntax = 2;
    ReadBits(2);
    uint64_t base = 0;
    if (!ReadTimeStamp(base)) return false;
    uint64_t extension = ReadBits(9);
    // The base counts at 90 kHz and the extension at 27 MHz, 300 times finer: base 90000 with
    // extension 5 gives 27000005.
    h.scr = base * 300 + extension;
    if (!Marker()) return false;
    muxRate = ReadBits(22);
    if (!Marker() || !Marker()) return false;
    ReadBits(5);
    // The low three bits count the stuffing bytes that end the pack header, 0 to 7.
    SkipBytes(int64_t(ReadBits(3)));
  } else {
    return false;
  }
  // The rate is stored in units of 50 bytes a second, which is 400 bits: 25200 gives 10080000.
  h.bitRate = muxRate * 400;
  return true;
}

bool CBaseSplitterFileEx::ReadSystemHeader(SystemHeader& h) {
  h = SystemHeader();
  h.headerLength = WORD(ReadBits(16));
  if (!Marker()) return false;
  h.rateBound = DWORD(ReadBits(22));
  if (!Marker()) return false;
  h.audioBound = BYTE(ReadBits(6));
  h.fixed = BYTE(ReadBits(1));
  h.csps = BYTE(ReadBits(1));
  h.audioLock = BYTE(ReadBits(1));
  h.videoLock = BYTE(ReadBits(1));
  if (!Marker()) return false;
  h.videoBound = BYTE(ReadBits(5));
  ReadBits(8);
  // The stream entries are not used; the header length (from after itself) covers them.
  if (h.headerLength < 6) return false;
  // The fields read after the length fill 3 + 1 + 1 + 1 = 6 bytes, so a length of 12 leaves 6 to
  // skip.
  SkipBytes(h.headerLength - 6);
  return true;
}

bool CBaseSplitterFileEx::ReadPesHeader(PesHeader& h, BYTE id) {
  h = PesHeader();
  // 0xFD, the extended stream id, carries the audio of Blu-ray and camera transport streams.
  if ((id < 0xBD || id > 0xEF) && id != 0xFD) return false;
  h.length = WORD(ReadBits(16));
  // Padding and private stream 2 have no further header fields, so the length already is the
  // payload size.
  if (id == 0xBE || id == 0xBF) return true;
  // A declared length must hold what the header takes from it; a smaller one is no PES header.
  auto take = [&h](int bytes) {
    if (h.length == 0) return true;
    if (h.length < bytes) return false;
    h.length = WORD(h.length - bytes);
    return true;
  };
  // MPEG-1 allows up to 16 stuffing bytes of 0xFF here. They count towards the declared length.
  for (int i = 0; i < 16 && ReadBits(8, true) == 0xFF; ++i) {
    ReadBits(8);
    if (!take(1)) return false;
  }
  // The bits 10 mark an MPEG-2 header. MPEG-1 has 01 before a buffer size, or 00 before its time
  // stamp flags.
  if (ReadBits(2, true) == 2) {
    h.syntax = 2;
    ReadBits(2);
    h.scrambling = BYTE(ReadBits(2));
    h.priority = BYTE(ReadBits(1));
    h.alignment = BYTE(ReadBits(1));
    h.copyright = BYTE(ReadBits(1));
    h.original = BYTE(ReadBits(1));
    h.ptsFlag = BYTE(ReadBits(1));
    h.dtsFlag = BYTE(ReadBits(1));
    h.escrFlag = BYTE(ReadBits(1));
    h.esRateFlag = BYTE(ReadBits(1));
    h.trickModeFlag = BYTE(ReadBits(1));
    h.copyInfoFlag = BYTE(ReadBits(1));
    h.crcFlag = BYTE(ReadBits(1));
    h.extensionFlag = BYTE(ReadBits(1));
    h.headerDataLength = BYTE(ReadBits(8));
  } else {
    h.syntax = 1;
    uint64_t bits = ReadBits(2);
    if (bits == 1) {
      uint64_t scale = ReadBits(1);
      // The size unit is 1024 bytes with the scale bit set and 128 without: 46 becomes 47104 or
      // 5888. Prefix, scale and size make up two bytes.
      h.stdBufferSize = int64_t(ReadBits(13)) * (scale ? 1024 : 128);
      if (!take(2)) return false;
      bits = ReadBits(2);
    }
    if (bits == 0) {
      h.ptsFlag = BYTE(ReadBits(1));
      h.dtsFlag = BYTE(ReadBits(1));
    }
  }
  uint64_t value = 0;
  if (h.ptsFlag) {
    // In MPEG-2 the prefix repeats the flags, 3 with a DTS to follow and 2 without. In MPEG-1
    // those four bits were just read as the flags themselves.
    if (h.syntax == 2 && ReadBits(4) != (h.dtsFlag ? 3u : 2u)) return false;
    if (!ReadTimeStamp(value)) return false;
    // From 90 kHz ticks to 100 ns units: 90000 ticks give 10000000, one second. Multiplying first
    // keeps the precision, and 33 bits times 10000 fits easily.
    h.pts = int64_t(value * 10000 / 90);
  }
  if (h.dtsFlag) {
    if (ReadBits(4) != 1) return false;
    if (!ReadTimeStamp(value)) return false;
    h.dts = int64_t(value * 10000 / 90);
  }
  if (h.syntax == 1) {
    if (!h.ptsFlag && !h.dtsFlag && ReadBits(4) != 0xF) return false;
    // The flag byte also holds the first bits of the PTS, so a PTS adds four bytes and a DTS five:
    // 1, 5 or 10 in total.
    if (!take(1 + (h.ptsFlag ? 4 : 0) + (h.dtsFlag ? 5 : 0))) return false;
  } else {
    // Three bytes are the two flag bytes and the length byte itself. With length 100, a header
    // length of 12 and a PTS, 85 payload bytes remain and 7 header bytes are skipped.
    if (!take(3 + h.headerDataLength)) return false;
    int rest = h.headerDataLength - (h.ptsFlag ? 5 : 0) - (h.dtsFlag ? 5 : 0);
    if (rest < 0) return false;  // the time stamps do not fit the header it declares
    SkipBytes(rest);
  }
  return true;
}

// Sets the packet length from two sync bytes 188 or 192 bytes apart, since a lone 0x47 may be
// payload. The position is put back whether or not a length was found, and zero still means
// unknown.
bool CBaseSplitterFileEx::DetectTsPacketLength() {
  const int64_t start = GetPosition();
  const int64_t length = GetLength();
  for (int i = 0; i < 192 && GetPosition() < length; ++i) {
    int64_t candidate = GetPosition();
    if (ReadBits(8) != 0x47) continue;
    SeekTo(candidate + 188);
    if (GetPosition() < length && ReadBits(8, true) == 0x47) {
      m_tsPacketLength = 188;
      break;
    }
    SeekTo(candidate + 192);
    if (GetPosition() < length && ReadBits(8, true) == 0x47) {
      m_tsPacketLength = 192;
      break;
    }
    ReadBits(8);
  }
  SeekTo(start);
  return m_tsPacketLength != 0;
}

namespace {

// Unpacks the four header bytes. For 47 41 00 10 the payload start flag is 1, the pid is 0x100,
// and a payload without adaptation field follows. The 184 bytes are 188 less this header, for
// 192-byte packets too; callers subtract the adaptation field.
void ParseTsPacketFields(const BYTE* header, TsPacketHeader& h) {
  h.sync = header[0];
  h.transportError = BYTE(header[1] >> 7);
  h.payloadStart = BYTE((header[1] >> 6) & 1);
  h.priority = BYTE((header[1] >> 5) & 1);
  h.pid = WORD((header[1] & 0x1F) << 8 | header[2]);
  h.scrambling = BYTE(header[3] >> 6);
  h.adaptationFlag = BYTE((header[3] >> 5) & 1);
  h.payloadFlag = BYTE((header[3] >> 4) & 1);
  h.counter = BYTE(header[3] & 0x0F);
  h.payloadBytes = 184;
}

void ParseAdaptationFlags(BYTE f, TsPacketHeader& h) {
  h.discontinuity = BYTE(f >> 7);
  h.randomAccess = BYTE((f >> 6) & 1);
  h.esPriority = BYTE((f >> 5) & 1);
  h.pcrFlag = BYTE((f >> 4) & 1);
  h.opcrFlag = BYTE((f >> 3) & 1);
  h.splicingPoint = BYTE((f >> 2) & 1);
  h.privateData = BYTE((f >> 1) & 1);
  h.extension = BYTE(f & 1);
}

}  // namespace

// Leaves the position at the payload, with its size and the next packet's start in the struct.
// With resync it first looks for a sync byte over at most one packet length.
bool CBaseSplitterFileEx::ReadTsPacketHeader(TsPacketHeader& h, bool resync) {
  h = TsPacketHeader();
  AlignToByte();
  SeekTo(GetPosition());  // whole bytes from here on, taken from the cache where they can be
  if (m_tsPacketLength == 0 && !DetectTsPacketLength()) return false;
  const int64_t length = GetLength();
  BYTE b = 0;
  // Six bytes cover the header, the adaptation length and the adaptation flags.
  const BYTE* cached = PeekCachedBytes(6);
  if (resync && !(cached && cached[0] == 0x47)) {
    cached = nullptr;
    for (int i = 0; i < m_tsPacketLength; ++i) {
      const int64_t candidate = GetPosition();
      if (!PeekByte(b)) return false;
      if (b == 0x47) {
        // A sync byte right at the current position is taken as it is. One found further on must
        // have another a packet later, or the search goes on.
        if (i == 0) break;
        SeekTo(candidate + m_tsPacketLength);
        if (PeekByte(b) && b == 0x47) {
          SeekTo(candidate);
          break;
        }
      }
      SeekTo(GetPosition() + 1);
    }
  }
  if (!cached) {
    if (!PeekByte(b) || b != 0x47) return false;
    cached = PeekCachedBytes(6);
  } else if (cached[0] != 0x47) {
    return false;
  }
  // The usual case: the header and the adaptation field's first bytes lie in the cache.
  if (const BYTE* p = cached) {
    const int64_t start = GetPosition();
    h.nextPacket = start + m_tsPacketLength;
    // The next packets' headers are what the reader looks at next; their payloads are copied whole.
    __builtin_prefetch(p + 2 * m_tsPacketLength);
    ParseTsPacketFields(p, h);
    if (!h.adaptationFlag) {
      SkipCachedBytes(4);
      return true;
    }
    h.adaptationLength = p[4];
    if (h.adaptationLength > 0) ParseAdaptationFlags(p[5], h);
    // The length byte itself costs one more byte: a field of 7 leaves 176, and 183 leaves none.
    // Anything larger goes negative and is refused.
    h.payloadBytes = 184 - h.adaptationLength - 1;
    if (h.payloadBytes < 0) {
      // Ends six bytes on, where the uncached path below also stops for such a packet.
      SkipCachedBytes(6);
      return false;
    }
    SeekTo(start + 5 + h.adaptationLength);
    return true;
  }
  BYTE header[4];
  if (length - GetPosition() < 4 || ReadBytes(header, 4) != S_OK) {
    SeekTo(length);  // a packet cut by the end of the data: nothing more to read
    return false;
  }
  h.nextPacket = GetPosition() - 4 + m_tsPacketLength;
  ParseTsPacketFields(header, h);
  if (h.adaptationFlag) {
    BYTE field[2] = {};
    if (ReadBytes(field, 1) != S_OK) return false;
    h.adaptationLength = field[0];
    if (h.adaptationLength > 0) {
      if (ReadBytes(field + 1, 1) != S_OK) return false;
      ParseAdaptationFlags(field[1], h);
    }
    h.payloadBytes = 184 - h.adaptationLength - 1;
    if (h.payloadBytes < 0) return false;
    // The flags byte already read counts in the adaptation length, hence one less to skip.
    if (h.adaptationLength > 1) SkipBytes(h.adaptationLength - 1);
  }
  return true;
}

// Looks at the next packet without moving the position, if it lies whole in the cache and starts
// no new payload. The result points at the sync byte; the payload begins 188 - payloadBytes after
// it. On null the struct may be partly filled.
const BYTE* CBaseSplitterFileEx::PeekTsContinuation(TsPacketHeader& h) {
  if (m_tsPacketLength == 0) return nullptr;
  const BYTE* p = PeekCachedBytes(m_tsPacketLength);
  if (!p || p[0] != 0x47) return nullptr;
  h = TsPacketHeader();
  ParseTsPacketFields(p, h);
  if (h.payloadStart) return nullptr;
  if (h.adaptationFlag) {
    h.adaptationLength = p[4];
    if (h.adaptationLength > 0) ParseAdaptationFlags(p[5], h);
    h.payloadBytes = 184 - h.adaptationLength - 1;
    if (h.payloadBytes < 0) return nullptr;
  }
  h.nextPacket = GetPosition() + m_tsPacketLength;
  return p;
}

bool CBaseSplitterFileEx::ReadPsiSectionHeader(PsiSectionHeader& h) {
  h = PsiSectionHeader();
  AlignToByte();
  // A section is preceded by a pointer byte that says how many bytes to pass over before the table
  // id.
  SkipBytes(int64_t(ReadBits(8)));
  h.tableId = BYTE(ReadBits(8));
  h.syntaxIndicator = BYTE(ReadBits(1));
  h.zero = BYTE(ReadBits(1));
  h.reserved1 = BYTE(ReadBits(2));
  h.sectionLength = WORD(ReadBits(12));
  h.tableIdExtension = WORD(ReadBits(16));
  h.reserved2 = BYTE(ReadBits(2));
  h.version = BYTE(ReadBits(5));
  h.currentNext = BYTE(ReadBits(1));
  h.sectionNumber = BYTE(ReadBits(8));
  h.lastSectionNumber = BYTE(ReadBits(8));
  return h.syntaxIndicator == 1 && h.zero == 0;
}

namespace {

// Tests more than the two sync letters, so that chance matches in a resync are rarer: the stream
// id, the fixed 0x55 and three zero bits. The counter may have any value.
bool IsPvaStart(const BYTE* b) {
  return b[0] == 0x41 && b[1] == 0x56 && b[2] <= 3 && b[4] == 0x55 && b[5] < 0x20;
}

}  // namespace

bool CBaseSplitterFileEx::ReadPvaHeader(PvaHeader& h, bool resync) {
  h = PvaHeader();
  AlignToByte();
  SeekTo(GetPosition());
  const int64_t length = GetLength();
  BYTE start[8];
  // Puts the position back on success and failure alike, so the scan can move on by one byte and
  // the fields can be read again from the start.
  auto peekStart = [&]() {
    int64_t position = GetPosition();
    if (length - position < 8 || ReadBytes(start, 8) != S_OK) {
      SeekTo(position);
      return false;
    }
    SeekTo(position);
    return IsPvaStart(start);
  };
  if (resync) {
    for (int i = 0; i < 65536 && GetPosition() < length && !peekStart(); ++i) SkipBytes(1);
  }
  if (!peekStart()) return false;
  h.sync = WORD(ReadBits(16));
  h.streamId = BYTE(ReadBits(8));
  h.counter = BYTE(ReadBits(8));
  h.reserved8 = BYTE(ReadBits(8));
  h.reserved3 = BYTE(ReadBits(3));
  h.ptsFlag = BYTE(ReadBits(1));
  h.postBytes = BYTE(ReadBits(2));
  h.preBytes = BYTE(ReadBits(2));
  h.length = WORD(ReadBits(16));
  if (h.length > 6136) return false;
  const int64_t payloadStart = GetPosition();
  DWORD next = 0;
  if (h.streamId == 1 && h.ptsFlag) {
    h.pts = int64_t(uint64_t(ReadBits(32)) * 10000 / 90);
  } else if (h.streamId == 2 && (h.ptsFlag || (PeekDword(next) && next >= 0x1C0 && next <= 0x1DF))) {
    BYTE id = 0;
    PesHeader pes;
    if (!FindStartCode(id, 4) || !ReadPesHeader(pes, id)) return false;
    h.ptsFlag = pes.ptsFlag;
    h.pts = pes.pts;
  }
  SkipBytes(h.preBytes);
  // Whatever was taken since the length field comes off the payload: length 1000 with a 4-byte
  // time stamp and 2 pre-bytes leaves 994.
  int64_t used = GetPosition() - payloadStart;
  if (used > h.length) return false;  // the headers inside run past the packet
  h.length = WORD(h.length - used);
  return true;
}
