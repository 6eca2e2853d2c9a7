// The audio types the codec library decodes: one row per libavcodec decoder,
// naming the subtypes (WAVE format tags, FOURCCs, GUIDs) it takes and how the
// stream's configuration travels in the media type. The decoder filter's
// accepted types are read from here, so a new codec is one new row.
#pragma once

#include <dshow_base.h>

extern "C" {
#include <libavcodec/codec_id.h>
}

#include <cstdint>
#include <string>
#include <vector>

// Where a stream's codec configuration comes from.
enum class AudioConfigCarrier {
  kNone,           // nothing beyond the WAVEFORMATEX fields
  kWaveExtra,      // the bytes after WAVEFORMATEX (or after WAVEFORMATEXTENSIBLE), as libavcodec's extradata
  kVorbisHeaders,  // Vorbis: three header packets in the format block (sizes given) or in the stream
};

// PCM-like rows choose the libavcodec id from the format's bits per sample.
enum class AudioPcmLayout { kNotPcm, kLittleInt, kFloat, kBigInt, kBigFloat };

struct AudioCodecRow {
  const char* name;
  AVCodecID codec;
  std::vector<GUID> subtypes;
  AudioConfigCarrier carrier;
  // A byte stream whose packets need not hold whole frames: cut into frames by libavcodec's parser.
  bool parse;
  AudioPcmLayout pcm = AudioPcmLayout::kNotPcm;
};

const std::vector<AudioCodecRow>& AudioCodecTable();

// What a decoding session needs of one stream, read from its media type.
struct AudioStreamConfig {
  AVCodecID codec = AV_CODEC_ID_NONE;
  const char* name = "";
  int channels = 0;
  int rate = 0;
  int bitsPerCodedSample = 0;
  int blockAlign = 0;
  int64_t bitRate = 0;
  uint32_t channelMask = 0;  // from WAVE_FORMAT_EXTENSIBLE; 0 when not given
  std::vector<uint8_t> extradata;
  bool parse = false;
  bool headersInBand = false;  // Vorbis: the first three packets are the headers
};

// Limits a stream must keep before anything is opened for it.
constexpr int kMaxAudioChannels = 32;
constexpr int kMaxAudioRate = 768000;
constexpr size_t kMaxAudioExtradata = 1 << 20;

// The row and configuration of a media type; false (with the reason) when no row takes it or its
// format block is unusable. The extradata never reaches past the format block.
bool DescribeAudioType(const AM_MEDIA_TYPE& type, AudioStreamConfig* config, std::wstring* why = nullptr);

// A compressed stream under a PCM format block, as the DVD forms give it: the channel count is a
// stand-in and the layout is known only from the stream itself.
bool LeavesLayoutToStream(const AM_MEDIA_TYPE& type);

// Three Vorbis headers as libavcodec's extradata: a count byte, two laced sizes, the headers.
std::vector<uint8_t> XiphLacedHeaders(const uint8_t* const headers[3], const size_t sizes[3]);
