// A stereo AC-3 stream in the player's graph, with the codec library's audio filters in the place its
// registration gives them: the raw file, whose source offers six channels whatever the stream holds,
// comes out with the channels and the level of the same stream in Matroska.
#include <graph/outside_decoders.h>

#include <codecs/audio/audio_filters.h>

#include <mmreg.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "graph_fixture.h"

namespace {

template <HRESULT (*Create)(LPUNKNOWN, REFIID, void**)>
IBaseFilter* MakeLibraryFilter(HRESULT* hr) {
  IBaseFilter* filter = nullptr;
  *hr = Create(nullptr, IID_IBaseFilter, reinterpret_cast<void**>(&filter));
  return filter;
}

// Takes decoded audio only, and below the player's own decoders, as a renderer does: every decoder
// and mixer of the graph has its turn first.
class PcmSinkCandidate : public SinkCandidate {
 public:
  PcmSinkCandidate() : SinkCandidate(MEDIATYPE_Audio, L"PCM Sink") {
    ReplaceMediaTypes({MEDIATYPE_Audio, MEDIASUBTYPE_PCM, MEDIATYPE_Audio, MEDIASUBTYPE_IEEE_FLOAT});
    m_merit = MERIT64_OVER_SYSTEM - 1;
  }
};

struct Heard {
  int channels = 0;
  int rate = 0;
  double rms = 0;            // of every sample, full scale 1
  std::vector<double> mono;  // the channels' mean, a value a frame
};

Heard Listen(RecordingSink* sink) {
  Heard heard;
  AM_MEDIA_TYPE type = {};
  if (FAILED(sink->InputPin()->ConnectionMediaType(&type))) return heard;
  const auto* wfe = reinterpret_cast<const WAVEFORMATEX*>(type.pbFormat);
  bool isFloat = wfe->wFormatTag == WAVE_FORMAT_IEEE_FLOAT;
  if (wfe->wFormatTag == WAVE_FORMAT_EXTENSIBLE)
    isFloat = reinterpret_cast<const WAVEFORMATEXTENSIBLE*>(wfe)->SubFormat == MEDIASUBTYPE_IEEE_FLOAT;
  const size_t bytes = wfe->wBitsPerSample / 8;
  heard.channels = wfe->nChannels;
  heard.rate = int(wfe->nSamplesPerSec);
  FreeMediaType(type);
  if (heard.channels <= 0 || (bytes != 2 && bytes != 4)) return heard;
  double sum = 0, frame = 0;
  size_t count = 0;
  for (const auto& s : sink->Samples()) {
    for (size_t at = 0; at + bytes <= s.bytes.size(); at += bytes) {
      double v = 0;
      if (isFloat) {
        float f;
        memcpy(&f, &s.bytes[at], 4);
        v = f;
      } else if (bytes == 2) {
        int16_t i;
        memcpy(&i, &s.bytes[at], 2);
        v = i / 32768.0;
      } else {
        int32_t i;
        memcpy(&i, &s.bytes[at], 4);
        v = i / 2147483648.0;
      }
      sum += v * v;
      frame += v;
      if (++count % size_t(heard.channels) == 0) {
        heard.mono.push_back(frame / heard.channels);
        frame = 0;
      }
    }
  }
  heard.rms = count ? std::sqrt(sum / double(count)) : 0;
  return heard;
}

// The amplitude of one frequency in the mono mix (Goertzel).
double ToneAmplitude(const Heard& heard, double frequency) {
  const double w = 2 * 3.14159265358979323846 * frequency / heard.rate;
  double s1 = 0, s2 = 0;
  for (double x : heard.mono) {
    const double s0 = x + 2 * std::cos(w) * s1 - s2;
    s2 = s1;
    s1 = s0;
  }
  const double power = s1 * s1 + s2 * s2 - 2 * std::cos(w) * s1 * s2;
  return heard.mono.empty() ? 0 : 2 * std::sqrt(std::max(power, 0.0)) / double(heard.mono.size());
}

class Ac3Layout : public GraphTest {
 protected:
  Heard Play(const std::wstring& path) {
    Make(path.c_str());
    // The codec library's audio decoder and processor, in process, as CodecLibraryFilters registers them.
    OverrideRecords records = CodecLibraryFilters(L"OrvalonPlayer.dll");
    const InternalFilterFactory factories[2] = {&MakeLibraryFilter<CreateAudioDecoderFilter>,
                                                &MakeLibraryFilter<CreateAudioProcessorFilter>};
    for (int i = 0; i < 2; ++i) {
      const FilterOverride& record = *records[size_t(i) + 2];
      auto* candidate = new CFGFilterInternal(record.clsid, factories[i], record.name, MERIT64_OVER_SYSTEM + 3 + i);
      candidate->ReplaceMediaTypesFrom(record.guids);
      manager->m_overrides.emplace_back(candidate);
    }
    auto* sinks = new PcmSinkCandidate();
    manager->m_transforms.emplace_back(sinks);
    if (graph->RenderFile(path.c_str(), nullptr) != S_OK || sinks->made.size() != 1) return {};
    if (FAILED(control->Run()) || !sinks->made[0]->WaitForEndOfStream(1)) return {};
    control->Stop();
    return Listen(sinks->made[0]);
  }
};

TEST_F(Ac3Layout, StereoRawAc3IsHeardAsTheSameStreamInMatroska) {
  const Heard matroska = Play(ORVALON_GRAPH_FIXTURES L"\\stereo_ac3.mka");
  control.Release();
  graph.Release();
  const Heard raw = Play(ORVALON_GRAPH_FIXTURES L"\\stereo.ac3");
  ASSERT_EQ(matroska.channels, 2);
  ASSERT_GT(matroska.rms, 0.05);
  // Taken as six channels, four of them silent, it was mixed down 11 dB low.
  EXPECT_EQ(raw.channels, 2);
  EXPECT_NEAR(20 * std::log10(raw.rms / matroska.rms), 0, 0.5);
}

TEST_F(Ac3Layout, RawFiveOneAc3IsMixedWithEveryChannelToTheUsersSpeakers) {
  // A tone of its own in every channel: L 500, R 700, C 900, LFE 100, SL 1300, SR 1700 Hz.
  const Heard surround = Play(ORVALON_SURROUND_AC3);
  EXPECT_EQ(surround.channels, 2);  // the speakers of the default settings
  for (double frequency : {500.0, 700.0, 900.0, 1300.0, 1700.0}) {
    SCOPED_TRACE(frequency);
    EXPECT_GT(ToneAmplitude(surround, frequency), 0.01);
  }
  EXPECT_LT(ToneAmplitude(surround, 1100.0), 0.002);
}

}  // namespace
