// The container reader with the MPEG header readers: a start-code scan, one
// reader per elementary-stream header (building the stream's media type when
// asked) and the system-layer readers of program and transport streams and PVA.
// Each returns true when its header was read and valid; on false the position
// is wherever reading stopped and callers restore it themselves.
#pragma once

#include <splitters/base/splitter_file.h>
#include <splitters/headers/elementary_headers.h>
#include <splitters/headers/system_headers.h>

class CMediaType;

class CBaseSplitterFileEx : public CBaseSplitterFile {
 public:
  CBaseSplitterFileEx(IAsyncReader* reader, HRESULT* phr, int cacheSize = 2048, bool requireComplete = true)
      : CBaseSplitterFile(reader, phr, cacheSize, requireComplete) {}
  ~CBaseSplitterFileEx() override = default;

  // The byte after the next 00 00 01 within `budget` bytes; the position is just after it.
  bool FindStartCode(BYTE& id, int64_t budget);

  bool ReadSequenceHeader(SequenceHeader& h, int64_t budget, CMediaType* mt = nullptr);
  // With the position after a group (00 00 01 B8) or picture (00 00 01 00) start code.
  bool ReadGopHeader(GopHeader& h);
  bool ReadPictureHeader(PictureHeader& h);
  bool ReadAdtsHeader(AdtsHeader& h, int64_t budget, CMediaType* mt = nullptr);
  // At the position only: a LOAS sync, and a frame that carries its stream configuration.
  bool ReadLatmHeader(LatmHeader& h, int64_t budget, CMediaType* mt = nullptr);
  // An AAC AudioSpecificConfig of `size` bytes at the position (FLV's and MP4's): the AAC type with
  // the configuration after its WAVEFORMATEX. The position is after it when it was read.
  bool ReadAacSpecificConfig(int64_t size, CMediaType* mt = nullptr);
  bool ReadAc3Header(Ac3Header& h, int64_t budget, CMediaType* mt = nullptr);
  // An E-AC-3 frame of an independent stream at the position (no search: AC-3 shares its sync word).
  bool ReadEac3Header(Eac3Header& h, int64_t budget, CMediaType* mt = nullptr);
  bool ReadDtsHeader(DtsHeader& h, int64_t budget, CMediaType* mt = nullptr);
  bool ReadMpegAudioHeader(MpegAudioHeader& h, int64_t budget, bool allowMpeg25, CMediaType* mt = nullptr);
  // The first sequence and picture parameter sets of the H.264 units that begin at the position
  // (at most kMaxAvcScanBytes are looked at); the bytes overload reads them from `data`.
  bool ReadAvcHeader(AvcHeader& h, int64_t budget, CMediaType* mt = nullptr);
  static bool ReadAvcHeader(AvcHeader& h, const BYTE* data, size_t size, CMediaType* mt = nullptr);
  static constexpr int64_t kMaxAvcScanBytes = 1 << 18;
  // The first video, sequence and picture parameter sets of the HEVC units in `data`: the HEVC type
  // with the three behind start codes, as the stream carries them.
  static bool ReadHevcHeader(HevcHeader& h, const BYTE* data, size_t size, CMediaType* mt = nullptr);
  // An AVCDecoderConfigurationRecord of `size` bytes at the position (as FLV and MP4 carry H.264):
  // the size from its first sequence set, the AVC1 type with its NAL length size. The position is
  // after the record when it was read.
  bool ReadAvcConfigurationRecord(AvcHeader& h, int64_t size, CMediaType* mt = nullptr);
  bool ReadLpcmHeader(LpcmHeader& h, CMediaType* mt = nullptr);
  bool ReadPs2AudioHeader(Ps2AudioHeader& h, CMediaType* mt = nullptr);
  bool ReadDvdSubpictureHeader(BYTE& h, CMediaType* mt = nullptr);
  bool ReadSvcdSubpictureHeader(BYTE& h, CMediaType* mt = nullptr);
  bool ReadCvdSubpictureHeader(BYTE& h, CMediaType* mt = nullptr);
  bool ReadPs2SubtitleHeader(BYTE& h, CMediaType* mt = nullptr);

  bool ReadPackHeader(PackHeader& h);
  bool ReadSystemHeader(SystemHeader& h);
  bool ReadPesHeader(PesHeader& h, BYTE id);
  bool ReadTsPacketHeader(TsPacketHeader& h, bool resync);
  // The next transport packet when the cache holds it whole, it continues a payload unit (it starts
  // none) and its header reads as ReadTsPacketHeader would read it: the packet's bytes in the cache
  // (its payload the last h.payloadBytes of the 188), with h filled. Null otherwise. Does not move.
  const BYTE* PeekTsContinuation(TsPacketHeader& h);
  bool ReadPsiSectionHeader(PsiSectionHeader& h);
  bool ReadPvaHeader(PvaHeader& h, bool resync);

  // 188 or 192 once a transport stream was recognised, else 0.
  int TsPacketLength() const { return m_tsPacketLength; }

 protected:
  // Skips `count` whole bytes from the current (aligned) position.
  void SkipBytes(int64_t count) { SeekTo(GetPosition() + count); }
  // A 4-byte peek at the current byte position; false when fewer bytes remain.
  bool PeekDword(DWORD& value);
  // The byte at the current position, from the cache without a read where it can; false at the end.
  bool PeekByte(BYTE& value);

 private:
  bool DetectTsPacketLength();
  // A marker bit that must be 1.
  bool Marker() { return ReadBits(1) == 1; }
  // 33 bits laid out 3/15/15, each part followed by a marker.
  bool ReadTimeStamp(uint64_t& value);

  int m_tsPacketLength = 0;
};
