// Times the codec library's decoders on one file, with no reference clock, so
// that the graph runs as fast as the decoders work:
//   codecbench [--dll PATH] [--threads N] [--packets] FILE
// Our splitter for the file's container (or, with --packets, for audio our
// splitters do not offer, libavformat's packets of the file's audio stream in
// a plain source) feeds each stream to the
// library's video or audio decoder, made through DllGetClassObject of the
// library loaded by its full path; without --dll the audio decoder linked into
// this program serves, and video streams are left out. --threads N lets the
// process use only the first N processors, which the decoders size their
// threads by. Prints per stream what it decoded, then the time from run to the
// last end of stream. bench/codecbench.sh sets it against ffmpeg.

#include <windows.h>

#include <mmreg.h>
#include <shellapi.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

extern "C" {
#include <libavformat/avformat.h>
}

#include <atl.h>
#include <codecs/audio/audio_codec_table.h>
#include <codecs/audio/audio_filters.h>
#include <filters/test_support/packet_source.h>

#include "demux_counting_sink.h"
#include "demux_source.h"

namespace {

// {F044DBBE-C232-4251-8A0B-331E97850410}
constexpr CLSID kVideoDecoder = {0xF044DBBE, 0xC232, 0x4251, {0x8A, 0x0B, 0x33, 0x1E, 0x97, 0x85, 0x04, 0x10}};

double Seconds() {
  LARGE_INTEGER f, now;
  QueryPerformanceFrequency(&f);
  QueryPerformanceCounter(&now);
  return double(now.QuadPart) / double(f.QuadPart);
}

using GetClassObject = HRESULT(STDAPICALLTYPE*)(REFCLSID, REFIID, void**);

// The decoder for a stream: from the library when it is loaded, else the linked-in audio decoder.
CComPtr<IBaseFilter> MakeDecoder(GetClassObject library, bool video) {
  CComPtr<IBaseFilter> filter;
  if (library) {
    CComPtr<IClassFactory> factory;
    if (SUCCEEDED(library(video ? kVideoDecoder : CLSID_OrvalonAudioDecoder, IID_IClassFactory,
                          reinterpret_cast<void**>(&factory))) &&
        factory)
      factory->CreateInstance(nullptr, IID_IBaseFilter, reinterpret_cast<void**>(&filter));
  } else if (!video) {
    CreateAudioDecoderFilter(nullptr, IID_IBaseFilter, reinterpret_cast<void**>(&filter));
  }
  return filter;
}

std::vector<CComPtr<IPin>> Pins(IBaseFilter* filter, PIN_DIRECTION wanted) {
  std::vector<CComPtr<IPin>> found;
  CComPtr<IEnumPins> pins;
  if (FAILED(filter->EnumPins(&pins)) || !pins) return found;
  for (CComPtr<IPin> pin; pins->Next(1, &pin, nullptr) == S_OK; pin.Release()) {
    PIN_DIRECTION direction;
    if (SUCCEEDED(pin->QueryDirection(&direction)) && direction == wanted) found.push_back(pin);
  }
  return found;
}

// The major type of the pin's first type; GUID_NULL for subpictures, which no decoder here takes (the
// MPEG splitter offers a pin for them in every program and transport stream).
GUID FirstMajorType(IPin* pin) {
  GUID major = GUID_NULL;
  CComPtr<IEnumMediaTypes> types;
  AM_MEDIA_TYPE* first = nullptr;
  if (SUCCEEDED(pin->EnumMediaTypes(&types)) && types && types->Next(1, &first, nullptr) == S_OK && first) {
    if (first->subtype != MEDIASUBTYPE_DVD_SUBPICTURE) major = first->majortype;
    DeleteMediaType(first);
  }
  return major;
}

// The audio stream of a file our splitters do not read, as libavformat demultiplexes it: its media
// type (WAVEFORMATEX with the codec's configuration after it) and every packet.
IBaseFilter* PacketSourceFor(const std::wstring& path, std::string* error) {
  char utf8[MAX_PATH * 3];
  WideCharToMultiByte(CP_UTF8, 0, path.c_str(), -1, utf8, sizeof utf8, nullptr, nullptr);
  AVFormatContext* format = nullptr;
  if (avformat_open_input(&format, utf8, nullptr, nullptr) < 0) {
    *error = "neither our splitters nor libavformat read the file";
    return nullptr;
  }
  avformat_find_stream_info(format, nullptr);
  const int index = av_find_best_stream(format, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
  const AVCodecParameters* par = index >= 0 ? format->streams[index]->codecpar : nullptr;
  const AudioCodecRow* row = nullptr;
  for (const AudioCodecRow& r : AudioCodecTable())
    if (par && r.codec == par->codec_id) row = &r;
  if (!row) {
    *error = "no audio stream of a codec the table names";
    avformat_close_input(&format);
    return nullptr;
  }
  std::vector<BYTE> block(sizeof(WAVEFORMATEX) + size_t(par->extradata_size));
  auto* wfe = reinterpret_cast<WAVEFORMATEX*>(block.data());
  wfe->nChannels = WORD(par->ch_layout.nb_channels);
  wfe->nSamplesPerSec = DWORD(par->sample_rate);
  wfe->nBlockAlign = WORD(par->block_align);
  wfe->wBitsPerSample = WORD(par->bits_per_coded_sample);
  wfe->cbSize = WORD(par->extradata_size);
  if (par->extradata_size) memcpy(wfe + 1, par->extradata, size_t(par->extradata_size));
  CMediaType mt;
  mt.majortype = MEDIATYPE_Audio;
  mt.subtype = row->subtypes[0];
  mt.formattype = FORMAT_WaveFormatEx;
  mt.SetFormat(block.data(), ULONG(block.size()));
  std::vector<filtertest::Packet> packets;
  const AVRational time = format->streams[index]->time_base;
  AVPacket* packet = av_packet_alloc();
  while (av_read_frame(format, packet) >= 0) {
    if (packet->stream_index == index) {
      filtertest::Packet p;
      p.data.assign(packet->data, packet->data + packet->size);
      p.timed = packet->pts != AV_NOPTS_VALUE;
      p.start = p.timed ? av_rescale_q(packet->pts, time, AVRational{1, 10000000}) : 0;
      p.stop = p.start + av_rescale_q(packet->duration, time, AVRational{1, 10000000});
      packets.push_back(std::move(p));
    }
    av_packet_unref(packet);
  }
  av_packet_free(&packet);
  avformat_close_input(&format);
  HRESULT hr = S_OK;
  IBaseFilter* source = new filtertest::PacketSource(mt, std::move(packets), &hr);
  source->AddRef();
  return source;
}

int Fail(const char* what, HRESULT hr) {
  fprintf(stderr, "codecbench: %s (0x%08lX)\n", what, static_cast<unsigned long>(hr));
  return 2;
}

int Run(const std::wstring& path, const std::wstring& dll, bool packets) {
  GetClassObject library = nullptr;
  if (!dll.empty()) {
    // By its full path only, as the graph manager loads it.
    HMODULE module = LoadLibraryExW(dll.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    if (!module) return Fail("the codec library does not load", HRESULT_FROM_WIN32(GetLastError()));
    library = reinterpret_cast<GetClassObject>(reinterpret_cast<void*>(GetProcAddress(module, "DllGetClassObject")));
    if (!library) return Fail("the codec library has no DllGetClassObject", E_NOINTERFACE);
  }
  CComPtr<IGraphBuilder> graph;
  HRESULT hr = CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                                reinterpret_cast<void**>(&graph));
  if (FAILED(hr)) return Fail("no filter graph", hr);
  CComQIPtr<IMediaFilter>(graph)->SetSyncSource(nullptr);

  CComPtr<IBaseFilter> source;
  DemuxSource demux;
  std::string error;
  if (!packets && SUCCEEDED(OpenDemuxSource(path, &demux, &error))) {
    source.Attach(demux.filter);
  } else {
    std::string packetError;
    source.Attach(PacketSourceFor(path, &packetError));
    if (!source) {
      fprintf(stderr, "codecbench: cannot open: %s%s%s\n", packets ? "" : error.c_str(), packets ? "" : "; ",
              packetError.c_str());
      return 3;
    }
  }
  graph->AddFilter(source, L"source");

  std::vector<CComPtr<CountingSink>> sinks;
  std::vector<std::string> names;
  for (CComPtr<IPin>& out : Pins(source, PINDIR_OUTPUT)) {
    const GUID major = FirstMajorType(out);
    const bool video = major == MEDIATYPE_Video;
    if (!video && major != MEDIATYPE_Audio) continue;
    const char* name = video ? "video" : "audio";
    CComPtr<IBaseFilter> decoder = MakeDecoder(library, video);
    if (!decoder) {
      printf("%s: no decoder (the codec library is not given or has no such class)\n", name);
      continue;
    }
    graph->AddFilter(decoder, video ? L"video decoder" : L"audio decoder");
    CComPtr<CountingSink> sink = new CountingSink();
    graph->AddFilter(sink, L"sink");
    std::vector<CComPtr<IPin>> in = Pins(decoder, PINDIR_INPUT), outs = Pins(decoder, PINDIR_OUTPUT);
    if (in.empty() || outs.empty() || FAILED(hr = graph->ConnectDirect(out, in[0], nullptr)) ||
        FAILED(hr = graph->ConnectDirect(outs[0], sink->InputPin(), nullptr))) {
      printf("%s: the decoder does not take the stream (0x%08lX)\n", name, static_cast<unsigned long>(hr));
      graph->RemoveFilter(decoder);
      graph->RemoveFilter(sink);
      continue;
    }
    sinks.push_back(sink);
    names.push_back(name);
  }
  if (sinks.empty()) return Fail("no stream decodes", E_FAIL);

  CComQIPtr<IMediaControl> control(graph);
  const double started = Seconds();
  hr = control->Run();
  if (FAILED(hr)) return Fail("the graph does not run", hr);
  std::vector<HANDLE> ends;
  for (auto& sink : sinks) ends.push_back(sink->EndOfStreamEvent());
  WaitForMultipleObjects(DWORD(ends.size()), ends.data(), TRUE, INFINITE);
  const double elapsed = Seconds() - started;
  control->Stop();
  for (size_t i = 0; i < sinks.size(); ++i) {
    const DemuxPinCounts& c = sinks[i]->Counts();
    printf("%s: %llu samples, %llu bytes\n", names[i].c_str(), static_cast<unsigned long long>(c.samples),
           static_cast<unsigned long long>(c.bytes));
  }
  printf("elapsed: %.3f s\n", elapsed);
  return 0;
}

}  // namespace

int main() {
  int argc = 0;
  LPWSTR* argv = CommandLineToArgvW(GetCommandLineW(), &argc);
  std::wstring dll, file;
  int threads = 0;
  bool packets = false;
  for (int i = 1; argv && i < argc; ++i) {
    if (wcscmp(argv[i], L"--dll") == 0 && i + 1 < argc)
      dll = argv[++i];
    else if (wcscmp(argv[i], L"--threads") == 0 && i + 1 < argc)
      threads = _wtoi(argv[++i]);
    else if (wcscmp(argv[i], L"--packets") == 0)
      packets = true;
    else
      file = argv[i];
  }
  if (file.empty()) {
    fprintf(stderr, "usage: codecbench [--dll PATH] [--threads N] [--packets] FILE\n");
    return 1;
  }
  if (threads > 0 && threads < 32) SetProcessAffinityMask(GetCurrentProcess(), (DWORD_PTR(1) << threads) - 1);
  CoInitializeEx(nullptr, COINIT_MULTITHREADED);
  int rc = Run(file, dll, packets);
  CoUninitialize();
  return rc;
}
