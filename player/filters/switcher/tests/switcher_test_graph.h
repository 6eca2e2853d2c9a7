// A source of PCM packets, the audio switcher and a recording sink that
// passes for an audio renderer, in Wine's graph.
#pragma once

#include <filters/switcher/audio_switcher.h>

#include <mmreg.h>
#include <ks.h>
#include <ksmedia.h>

#include <cstring>
#include <vector>

#include <filters/test_support/capture_sink.h>
#include <filters/test_support/packet_source.h>
#include <filters/test_support/test_graph.h>

namespace switchertest {

// The null audio renderer's class id: the switcher's output only joins renderers.
inline constexpr CLSID kRendererClsid = {0x0C38BDFD, 0x8C17, 0x4E00, {0xA3, 0x44, 0xF8, 0x93, 0x97, 0xD3, 0xE2, 0x2A}};

// Two channels of 16 bits at 48000 Hz give a block of 4 bytes and 192000 bytes per second. The
// subtype is PCM whatever the tag, so a test that passes another tag changes only the format
// block.
inline CMediaType WaveType(WORD tag, int channels, int bits, int rate, DWORD mask = 0) {
  WAVEFORMATEXTENSIBLE wfx = {};
  bool extensible = tag == WAVE_FORMAT_EXTENSIBLE;
  wfx.Format.wFormatTag = tag;
  wfx.Format.nChannels = WORD(channels);
  wfx.Format.nSamplesPerSec = DWORD(rate);
  wfx.Format.wBitsPerSample = WORD(bits);
  wfx.Format.nBlockAlign = WORD(channels * bits / 8);
  wfx.Format.nAvgBytesPerSec = wfx.Format.nBlockAlign * DWORD(rate);
  // 22 is the size of what WAVEFORMATEXTENSIBLE adds after its WAVEFORMATEX.
  wfx.Format.cbSize = extensible ? 22 : 0;
  wfx.Samples.wValidBitsPerSample = WORD(bits);
  wfx.dwChannelMask = mask;
  wfx.SubFormat = GUID{WAVE_FORMAT_PCM, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};
  CMediaType mt;
  mt.majortype = MEDIATYPE_Audio;
  mt.subtype = MEDIASUBTYPE_PCM;
  mt.formattype = FORMAT_WaveFormatEx;
  // For a plain tag only the WAVEFORMATEX part is copied, so the valid bits, mask and subformat
  // filled in above are dropped, and a mask passed with such a tag has no effect.
  mt.SetFormat(reinterpret_cast<BYTE*>(&wfx), extensible ? sizeof wfx : sizeof(WAVEFORMATEX));
  return mt;
}

template <typename T>
std::vector<BYTE> Bytes(const std::vector<T>& values) {
  std::vector<BYTE> b(values.size() * sizeof(T));
  std::memcpy(b.data(), values.data(), b.size());
  return b;
}

// Reverses Bytes. Only whole values are returned: 5 bytes read as int16_t give 2 values and the
// last byte is ignored.
template <typename T>
std::vector<T> Values(const std::vector<BYTE>& bytes) {
  std::vector<T> v(bytes.size() / sizeof(T));
  std::memcpy(v.data(), bytes.data(), v.size() * sizeof(T));
  return v;
}

// Times are in units of 100 ns, so 480 frames at 48000 Hz last 100000. The packet keeps the
// defaults of a sync point without a discontinuity.
inline filtertest::Packet TimedPacket(std::vector<BYTE> data, REFERENCE_TIME start, REFERENCE_TIME stop) {
  filtertest::Packet p;
  p.data = std::move(data);
  p.timed = true;
  p.start = start;
  p.stop = stop;
  return p;
}

// Call AddSource for each input, then ConnectOutput, then Play or the graph's own Run. The graph
// is declared first so that COM is started before the filters are made, and so that it is
// destroyed last, after the pointers below have let go of theirs. The raw pointers own nothing;
// they reach the test methods of objects that the CComPtr members hold.
struct SwitcherGraph {
  filtertest::TestGraph graph;
  CComPtr<IBaseFilter> switcher, sink;
  CAudioSwitcherFilter* switcherObject = nullptr;
  filtertest::CaptureSink* sinkObject = nullptr;
  std::vector<CComPtr<IBaseFilter>> sources;
  std::vector<filtertest::PacketSource*> sourceObjects;

  // `custom`, when given, is the switcher under test (a derived one that watches it).
  explicit SwitcherGraph(CAudioSwitcherFilter* custom = nullptr) {
    HRESULT hr = S_OK;
    switcherObject =
        custom ? custom : static_cast<CAudioSwitcherFilter*>(CAudioSwitcherFilter::CreateInstance(nullptr, &hr));
    // From here the reference is held by this struct, for a custom switcher as well, so the caller
    // must not delete it.
    switcher = switcherObject;
    sinkObject = new filtertest::CaptureSink([](const CMediaType& mt) { return mt.majortype == MEDIATYPE_Audio; }, &hr,
                                             kRendererClsid);
    sink = sinkObject;
    graph.Add(switcher, L"switcher");
    graph.Add(sink, L"sink");
  }
  // Adds a source and connects it to the next free input.
  HRESULT AddSource(const CMediaType& type, std::vector<filtertest::Packet> packets) {
    HRESULT hr = S_OK;
    auto* source = new filtertest::PacketSource(type, std::move(packets), &hr);
    sourceObjects.push_back(source);
    sources.emplace_back(source);
    WCHAR name[16];
    swprintf(name, 16, L"source %d", int(sources.size()));
    graph.Add(source, name);
    // Relies on the switcher offering a new free input after each connection: the third source
    // goes to input 2, which exists only once inputs 0 and 1 are taken.
    return graph.Connect(source, switcher, int(sources.size()) - 1);
  }
  HRESULT ConnectOutput() { return graph.Connect(switcher, sink); }
  // True only if the end of stream arrived before the sink's wait ran out. The graph is stopped in
  // both cases, so the samples can then be read with nothing still streaming.
  bool Play() {
    if (FAILED(graph.Run())) return false;
    bool ended = sinkObject->WaitForEndOfStream();
    graph.Stop();
    return ended;
  }
};

}  // namespace switchertest
