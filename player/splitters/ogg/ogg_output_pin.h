// The output pins of the Ogg splitter. Each rebuilds the packets of its own
// logical stream from that stream's pages, times them from granule positions
// and keeps the stream's comments. The kinds differ in how a packet is
// unwrapped and how a granule position becomes a time.
#pragma once

#include "ogg_file.h"

#include <splitters/base/splitter_output_pin.h>

#include <atomic>
#include <deque>
#include <memory>
#include <string>
#include <vector>

// value x multiplier / divisor in 64 bits, saturating instead of overflowing; 0 for a divisor of 0 or less.
REFERENCE_TIME ScaleTime(int64_t value, int64_t multiplier, int64_t divisor);

class OggPacket : public Packet {
 public:
  // Assembled before the stream's time line was known again after a reset: never delivered.
  bool skip = false;
};

struct OggComment {
  std::wstring key;  // upper case
  std::wstring value;
};

class COggSplitterOutputPin : public CBaseSplitterOutputPin {
 public:
  COggSplitterOutputPin(const std::vector<CMediaType>& types, LPCWSTR name, CBaseFilter* filter, CCritSec* lock,
                        HRESULT* phr);
  ~COggSplitterOutputPin() override;

  HRESULT DeliverEndFlush() override;
  HRESULT DeliverNewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate) override;

  // From the first fragment of a packet: its payload, times and key-frame flag. S_OK keeps it.
  virtual HRESULT UnwrapPacket(OggPacket* packet, const BYTE* data, int length) = 0;
  virtual REFERENCE_TIME GranuleToTime(int64_t granule) = 0;
  // Where the stream has got to at that granule position: the file's duration is the largest.
  virtual REFERENCE_TIME GranuleToEndTime(int64_t granule) { return GranuleToTime(granule); }
  // A seek of the file starts at a key frame of the first video pin.
  virtual bool IsVideo() const { return false; }

  // S_FALSE when the page breaks the stream's page sequence and is not used.
  HRESULT AssemblePage(const OggPageRecord& page);
  std::unique_ptr<OggPacket> PopPacket();
  void ResetAssembly(uint32_t sequence);

  void ParseComments(const BYTE* data, size_t length);
  // Every value of the key (in any case), joined by ";".
  std::wstring GetCommentValue(const wchar_t* key) const;

  // A packet never grows beyond this, whatever its pages claim.
  static constexpr size_t kMaxPacketBytes = 32 * 1024 * 1024;

 protected:
  // True when a page's granule position marks where its last packet's output ends and a packet's
  // start means just that (Vorbis); false when it marks where the last packet starts.
  virtual bool GranuleEndsLastPacket() const { return false; }
  // Of a packet unwrapped under GranuleEndsLastPacket, the time that carries its output's end.
  virtual REFERENCE_TIME CarriedEnd(const OggPacket& packet) const { return packet.start; }
  // True when a last page's position short of where its packets end trims the last packet: it keeps its
  // start and stops at the position, so that its decoder cuts what lies after.
  virtual bool TrimsAtLastPage() const { return false; }
  REFERENCE_TIME AnchoredTime(REFERENCE_TIME running, REFERENCE_TIME granuleTime);
  void SetLanguage(const std::wstring& value);

  CCritSec m_assemblyLock;  // the ready list, the pending packet and the running time
  std::deque<std::unique_ptr<OggPacket>> m_ready;
  std::unique_ptr<OggPacket> m_pending;
  uint32_t m_lastSequence = 0xFFFFFFFF;
  REFERENCE_TIME m_runningTime = 0;
  bool m_skip = true;
  std::vector<OggComment> m_comments;
};

// Streams whose first three packets are headers that the decoder needs before any data.
class COggHeaderedOutputPin : public COggSplitterOutputPin {
 public:
  using COggSplitterOutputPin::COggSplitterOutputPin;

  // Assembles the page and keeps the first three packets as the stream's headers. True once all three are held.
  bool CollectHeaders(const OggPageRecord& page);
  bool HasAllHeaders() const { return m_headers.size() >= 3; }

 protected:
  // Each packet that CollectHeaders assembles, header or not.
  virtual void ReadHeader(const OggPacket&) {}
  // The offered types take the headers held so far.
  virtual void UpdateHeaderFormat() = 0;

  std::vector<std::unique_ptr<OggPacket>> m_headers;
};

class COggVorbisOutputPin : public COggHeaderedOutputPin {
 public:
  // Null (with a reason) when the identification header is short or gives no sample rate.
  static COggVorbisOutputPin* Create(const BYTE* header, size_t length, LPCWSTR name, CBaseFilter* filter,
                                     CCritSec* lock, HRESULT* phr);

  HRESULT DeliverNewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate) override;
  HRESULT UnwrapPacket(OggPacket* packet, const BYTE* data, int length) override;
  REFERENCE_TIME GranuleToTime(int64_t granule) override;

  const std::vector<BYTE>& ModeBlockFlags() const { return m_modeBlockFlags; }

 protected:
  bool GranuleEndsLastPacket() const override { return true; }
  // Under the first type a packet's times are where its output starts and ends, as its decoders read
  // any stream's; under the second its start is where its output ends (its granule position), which is
  // what that type's decoder reads.
  REFERENCE_TIME CarriedEnd(const OggPacket& packet) const override {
    return m_timesSpanOutput ? packet.stop : packet.start;
  }
  bool TrimsAtLastPage() const override { return m_timesSpanOutput; }
  void ReadHeader(const OggPacket& packet) override;
  void UpdateHeaderFormat() override;

 private:
  COggVorbisOutputPin(const std::vector<CMediaType>& types, LPCWSTR name, CBaseFilter* filter, CCritSec* lock,
                      HRESULT* phr);
  void ReadModeBlockFlags(const BYTE* data, size_t length);

  DWORD m_channels = 0;
  DWORD m_sampleRate = 0;
  int m_shortBlock = 0;
  int m_longBlock = 0;
  int m_previousBlock = 0;
  std::vector<BYTE> m_modeBlockFlags;
  // Set at each new segment from the connected type.
  std::atomic<bool> m_timesSpanOutput{false};
};

// Theora video: its headers go to the decoder in the format block (Xiph-laced, as Matroska stores
// them), not in the stream; a granule position counts the frames up to the last key frame and since it.
class COggTheoraOutputPin : public COggHeaderedOutputPin {
 public:
  // Null (with a reason) when the identification header is short, of another major version, or
  // gives no picture size or frame rate.
  static COggTheoraOutputPin* Create(const BYTE* header, size_t length, LPCWSTR name, CBaseFilter* filter,
                                     CCritSec* lock, HRESULT* phr);

  HRESULT UnwrapPacket(OggPacket* packet, const BYTE* data, int length) override;
  // The start of the frame that the granule position names.
  REFERENCE_TIME GranuleToTime(int64_t granule) override;
  REFERENCE_TIME GranuleToEndTime(int64_t granule) override { return GranuleToTime(granule) + FrameTime(); }
  bool IsVideo() const override { return true; }

 protected:
  void UpdateHeaderFormat() override;

 private:
  using COggHeaderedOutputPin::COggHeaderedOutputPin;
  REFERENCE_TIME FrameTime() { return ScaleTime(1, m_rateDenominator * 10000000, m_rateNumerator); }

  int m_granuleShift = 0;
  int64_t m_firstFrame = 0;  // the frame number of the first frame: 1 from version 3.2.1 on
  int64_t m_rateNumerator = 0, m_rateDenominator = 0;
};

// Opus audio: the OpusHead header goes to the decoder behind the wave format, as Matroska stores it;
// OpusTags gives only comments. A granule position counts 48 kHz samples, the pre-skip among them.
class COggOpusOutputPin : public COggSplitterOutputPin {
 public:
  // Null (with a reason) when the identification header is short or of another major version.
  static COggOpusOutputPin* Create(const BYTE* header, size_t length, LPCWSTR name, CBaseFilter* filter, CCritSec* lock,
                                   HRESULT* phr);
  // OpusHead or OpusTags.
  static bool IsHeader(const BYTE* data, size_t length);

  HRESULT UnwrapPacket(OggPacket* packet, const BYTE* data, int length) override;
  REFERENCE_TIME GranuleToTime(int64_t granule) override;

 protected:
  bool GranuleEndsLastPacket() const override { return true; }
  REFERENCE_TIME CarriedEnd(const OggPacket& packet) const override { return packet.stop; }
  bool TrimsAtLastPage() const override { return true; }

 private:
  using COggSplitterOutputPin::COggSplitterOutputPin;

  int64_t m_preSkip = 0;
};

// Streams whose data packets open with a flag byte and an optional duration.
class COggFlaggedOutputPin : public COggSplitterOutputPin {
 public:
  using COggSplitterOutputPin::COggSplitterOutputPin;
  HRESULT UnwrapPacket(OggPacket* packet, const BYTE* data, int length) override;

 protected:
  // The duration of a packet without length bytes, in granule units.
  virtual int64_t DefaultDuration() const = 0;
};

class COggDirectShowOutputPin : public COggFlaggedOutputPin {
 public:
  // The pin offers the stored media type only when it is a video type.
  static COggDirectShowOutputPin* Create(const BYTE* packet, size_t length, LPCWSTR name, CBaseFilter* filter,
                                         CCritSec* lock, HRESULT* phr);
  REFERENCE_TIME GranuleToTime(int64_t granule) override;

 protected:
  int64_t DefaultDuration() const override { return 1; }

 private:
  using COggFlaggedOutputPin::COggFlaggedOutputPin;
  bool m_video = false;
  bool m_audio = false;
  REFERENCE_TIME m_frameTime = 0;
};

// The stream header of "video", "audio" and "text" streams, from byte 1 of the first packet.
struct OggStreamHeader {
  char streamType[9] = {};
  BYTE subtype[4] = {};
  int32_t size = 0;
  int64_t timeUnit = 0;
  int64_t samplesPerUnit = 0;
  int32_t defaultLength = 0;
  int32_t bufferSize = 0;
  int16_t bitsPerSample = 0;
  int32_t width = 0, height = 0;  // video
  int16_t channels = 0, blockAlign = 0;
  int32_t avgBytesPerSec = 0;  // audio
  const BYTE* extra = nullptr;
  size_t extraSize = 0;

  // False when the packet is too short to hold it.
  bool Parse(const BYTE* packet, size_t length);
};

class COggStreamOutputPin : public COggFlaggedOutputPin {
 public:
  enum class Kind { Video, Audio, Text };
  // Null (with a reason) when the header cannot time the stream (a time unit or rate of 0).
  static COggStreamOutputPin* Create(Kind kind, const OggStreamHeader& header, LPCWSTR name, CBaseFilter* filter,
                                     CCritSec* lock, HRESULT* phr);
  REFERENCE_TIME GranuleToTime(int64_t granule) override;
  Kind StreamKind() const { return m_kind; }

 protected:
  int64_t DefaultDuration() const override { return m_defaultLength; }
  COggStreamOutputPin(Kind kind, const OggStreamHeader& header, const std::vector<CMediaType>& types, LPCWSTR name,
                      CBaseFilter* filter, CCritSec* lock, HRESULT* phr);

 private:
  Kind m_kind;
  int64_t m_timeUnit;
  int64_t m_samplesPerUnit;
  int32_t m_defaultLength;
};

// The three stream-header kinds differ only in their media type.
class COggVideoOutputPin : public COggStreamOutputPin {
 public:
  using COggStreamOutputPin::COggStreamOutputPin;
  bool IsVideo() const override { return true; }
};
class COggAudioOutputPin : public COggStreamOutputPin {
 public:
  using COggStreamOutputPin::COggStreamOutputPin;
};
class COggTextOutputPin : public COggStreamOutputPin {
 public:
  using COggStreamOutputPin::COggStreamOutputPin;
};

// The media types the stream-header kinds offer; false when none can be made.
bool BuildStreamMediaType(COggStreamOutputPin::Kind kind, const OggStreamHeader& header, CMediaType& type);
