// Times the player's audio filters on long files, with no reference clock, so
// that the graph runs as fast as the filter works:
//   audiobench decode ac3|dts|mpa|vorbis FILE   the decoder filter into a sink
//   audiobench mix FILE                          the audio switcher mixing 48 kHz 16-bit 5.1 PCM to stereo
// Prints the frames delivered, the output channels, the time from run to the
// end of stream and the frames per second. bench/audiobench.sh sets these
// figures against ffmpeg's on the same files.

#include <windows.h>

#include <mmreg.h>
#include <shellapi.h>

#include <cstdio>
#include <cstring>
#include <string>

#include <atl.h>
#include <filters/audio_decoder/orva_ac3_filter.h>
#include <filters/switcher/audio_switcher.h>
#include <filters/vorbis/ogg_vorbis_decoder.h>

#include "audio_file_source.h"
#include "demux_counting_sink.h"

namespace {

// The null audio renderer's class id, which the switcher's output accepts.
constexpr CLSID kRendererClsid = {0x0C38BDFD, 0x8C17, 0x4E00, {0xA3, 0x44, 0xF8, 0x93, 0x97, 0xD3, 0xE2, 0x2A}};
constexpr GUID kSubtypeAc3 = {0xE06D802C, 0xDB46, 0x11CF, {0xB4, 0xD1, 0x00, 0x80, 0x5F, 0x6C, 0xBB, 0xEA}};
constexpr GUID kSubtypeDts = {0xE06D8033, 0xDB46, 0x11CF, {0xB4, 0xD1, 0x00, 0x80, 0x5F, 0x6C, 0xBB, 0xEA}};

double Seconds() {
  LARGE_INTEGER f, now;
  QueryPerformanceFrequency(&f);
  QueryPerformanceCounter(&now);
  return double(now.QuadPart) / double(f.QuadPart);
}

CMediaType WaveType(const GUID& subtype, WORD tag, int channels, int bits, int rate, DWORD mask) {
  WAVEFORMATEXTENSIBLE wfx = {};
  wfx.Format.wFormatTag = tag;
  wfx.Format.nChannels = WORD(channels);
  wfx.Format.nSamplesPerSec = DWORD(rate);
  wfx.Format.wBitsPerSample = WORD(bits);
  wfx.Format.nBlockAlign = WORD(channels * bits / 8);
  wfx.Format.nAvgBytesPerSec = wfx.Format.nBlockAlign * DWORD(rate);
  bool extensible = tag == WAVE_FORMAT_EXTENSIBLE;
  wfx.Format.cbSize = extensible ? 22 : 0;
  wfx.Samples.wValidBitsPerSample = WORD(bits);
  wfx.dwChannelMask = mask;
  wfx.SubFormat = GUID{WAVE_FORMAT_PCM, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};
  CMediaType mt;
  mt.majortype = MEDIATYPE_Audio;
  mt.subtype = subtype;
  mt.formattype = FORMAT_WaveFormatEx;
  mt.SetFormat(reinterpret_cast<BYTE*>(&wfx), extensible ? sizeof wfx : sizeof(WAVEFORMATEX));
  return mt;
}

int Fail(const char* what) {
  std::fprintf(stderr, "audiobench: %s\n", what);
  return 1;
}

int Run(const std::wstring& mode, const std::wstring& kind, const std::wstring& path) {
  CComPtr<IGraphBuilder> graph;
  if (FAILED(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                              reinterpret_cast<void**>(&graph))))
    return Fail("no filter graph");
  CComQIPtr<IMediaFilter>(graph)->SetSyncSource(nullptr);

  HRESULT hr = S_OK;
  bool mix = mode == L"mix";
  AudioFileSource::Kind sourceKind = kind == L"vorbis" ? AudioFileSource::Kind::OggVorbis : AudioFileSource::Kind::Raw;
  CMediaType inType;
  if (mix)
    inType = WaveType(MEDIASUBTYPE_PCM, WAVE_FORMAT_EXTENSIBLE, 6, 16, 48000, 0x3F);
  else if (kind == L"ac3")
    inType = WaveType(kSubtypeAc3, 0x2000, 6, 0, 48000, 0);
  else if (kind == L"dts")
    inType = WaveType(kSubtypeDts, 0x2001, 6, 0, 48000, 0);
  else if (kind == L"mpa")
    inType = WaveType(MEDIASUBTYPE_MPEG1AudioPayload, 0x55, 2, 0, 44100, 0);
  else if (kind != L"vorbis")
    return Fail("unknown kind");
  CComPtr<IBaseFilter> source = new AudioFileSource(path, sourceKind, inType, &hr);
  if (FAILED(hr)) return Fail("cannot open the file");

  CComPtr<IBaseFilter> filter;
  if (mix) {
    CAudioSwitcherFilter* switcher = static_cast<CAudioSwitcherFilter*>(CAudioSwitcherFilter::CreateInstance(nullptr, &hr));
    filter = switcher;
    // Front left takes L, C and SL; front right R, C and SR; the level stage normalises.
    DWORD matrix[kMaxSpeakers][kMaxSpeakers] = {};
    matrix[5][0] = 0x15;
    matrix[5][1] = 0x26;
    switcher->SetSpeakerMatrix(true, matrix);
    switcher->SetLevelSettings(true, false, 0);
  } else if (kind == L"vorbis") {
    filter = static_cast<COrvaOggVorbisDec*>(COrvaOggVorbisDec::CreateInstance(nullptr, &hr));
  } else {
    COrvaAC3Filter* decoder = static_cast<COrvaAC3Filter*>(COrvaAC3Filter::CreateInstance(nullptr, &hr));
    filter = decoder;
    // Float in the stream's own layout, as ffmpeg's decoders give it.
    SpeakerFormat user;
    user.format = audio::FORMAT_PCMFLOAT;
    user.mask = kind == L"mpa" ? audio::MODE_STEREO : audio::MODE_5_1;
    user.level = 1.0;
    decoder->Decoder()->SetUserFormat(user);
  }
  if (!filter) return Fail("cannot create the filter");
  CountingSink* sinkObject = new CountingSink(kRendererClsid);
  CComPtr<IBaseFilter> sink = sinkObject;
  graph->AddFilter(source, L"source");
  graph->AddFilter(filter, L"filter");
  graph->AddFilter(sink, L"sink");

  auto pinOf = [](IBaseFilter* f, PIN_DIRECTION dir) -> CComPtr<IPin> {
    CComPtr<IEnumPins> pins;
    f->EnumPins(&pins);
    for (CComPtr<IPin> p; pins->Next(1, &p, nullptr) == S_OK; p.Release()) {
      PIN_DIRECTION d;
      p->QueryDirection(&d);
      if (d == dir) return p;
    }
    return nullptr;
  };
  if (FAILED(graph->ConnectDirect(pinOf(source, PINDIR_OUTPUT), pinOf(filter, PINDIR_INPUT), nullptr)))
    return Fail("the filter refuses the file's stream");
  if (FAILED(graph->ConnectDirect(pinOf(filter, PINDIR_OUTPUT), sinkObject->InputPin(), nullptr)))
    return Fail("the sink refuses the filter's output");

  AM_MEDIA_TYPE out = {};
  sinkObject->InputPin()->ConnectionMediaType(&out);
  const WAVEFORMATEX* wfe = reinterpret_cast<const WAVEFORMATEX*>(out.pbFormat);
  int channels = wfe ? wfe->nChannels : 0, bytes = wfe ? wfe->wBitsPerSample / 8 : 0;
  FreeMediaType(out);

  CComQIPtr<IMediaControl> control(graph);
  double start = Seconds();
  control->Run();
  WaitForSingleObject(sinkObject->EndOfStreamEvent(), INFINITE);
  double elapsed = Seconds() - start;
  control->Stop();

  // The mix changes the output type to its stereo result with the first sample.
  if (mix) channels = 2;
  uint64_t frames = channels && bytes ? sinkObject->Counts().bytes / uint64_t(channels * bytes) : 0;
  std::printf("frames: %llu\n", static_cast<unsigned long long>(frames));
  std::printf("channels: %d\n", channels);
  std::printf("elapsed: %.3f s\n", elapsed);
  std::printf("frames per second: %.0f\n", elapsed > 0 ? frames / elapsed : 0.0);
  return 0;
}

}  // namespace

int main() {
  int argc = 0;
  LPWSTR* argv = CommandLineToArgvW(GetCommandLineW(), &argc);
  if (!argv || argc < 3) return Fail("usage: audiobench decode ac3|dts|mpa|vorbis FILE, or audiobench mix FILE");
  std::wstring mode = argv[1];
  std::wstring kind = mode == L"mix" ? L"" : argv[2];
  std::wstring path = mode == L"mix" ? argv[2] : (argc > 3 ? argv[3] : L"");
  CoInitializeEx(nullptr, COINIT_MULTITHREADED);
  int rc = Run(mode, kind, path);
  CoUninitialize();
  LocalFree(argv);
  return rc;
}
