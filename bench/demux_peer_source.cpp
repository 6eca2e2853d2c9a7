/*
 * Puts a splitter registered with COM into a graph behind the system's asynchronous file source. A
 * caller looks up a table entry by name, then passes it on to have both filters created, added and
 * joined. On success the caller owns one reference to the splitter, while the source lives on
 * through the graph alone.
 */
#include "demux_peer_source.h"

#include <cstdio>

namespace {

const CLSID kFileSourceAsync = {0xe436ebb5, 0x524f, 0x11ce, {0x9f, 0x53, 0x00, 0x20, 0xaf, 0x0b, 0xa7, 0x70}};

const DemuxPeer kPeers[] = {
    {"wine-avi", "Wine's AVI Splitter", {0x1b544c20, 0xfd0b, 0x11ce, {0x8c, 0x63, 0x00, 0xaa, 0x00, 0x44, 0xb5, 0x1e}}},
    {"wine-mpeg1", "Wine's MPEG-I Stream Splitter",
     {0x336475d0, 0x942a, 0x11ce, {0xa8, 0x70, 0x00, 0xaa, 0x00, 0x2f, 0xea, 0xb5}}},
    {"wine-gstreamer", "Wine's GStreamer splitter",
     {0xf9d8d64e, 0xa144, 0x47dc, {0x8e, 0xe0, 0xf5, 0x34, 0x98, 0x37, 0x2c, 0x29}}},
};

std::string HexCode(HRESULT hr) {
  char text[16];
  snprintf(text, sizeof text, "0x%08lX", static_cast<unsigned long>(hr));
  return text;
}

// The pin returned carries a reference the caller must release. Pins of the other direction are
// released and nulled at once, so running out of pins yields null.
IPin* FirstPin(IBaseFilter* filter, PIN_DIRECTION wanted) {
  IEnumPins* pins = nullptr;
  if (FAILED(filter->EnumPins(&pins)) || !pins) return nullptr;
  IPin* pin = nullptr;
  while (pins->Next(1, &pin, nullptr) == S_OK) {
    PIN_DIRECTION direction;
    if (SUCCEEDED(pin->QueryDirection(&direction)) && direction == wanted) break;
    pin->Release();
    pin = nullptr;
  }
  pins->Release();
  return pin;
}

}  // namespace

// The result points into the static table, so it stays valid and must not be freed; null means no
// entry has exactly this name.
const DemuxPeer* FindDemuxPeer(const std::string& name) {
  for (const DemuxPeer& peer : kPeers)
    if (name == peer.name) return &peer;
  return nullptr;
}

HRESULT OpenDemuxPeer(const DemuxPeer& peer, const std::wstring& path, IGraphBuilder* graph, IBaseFilter** splitter,
                      std::string* error) {
  *splitter = nullptr;
  IBaseFilter* source = nullptr;
  HRESULT hr = CoCreateInstance(kFileSourceAsync, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                                reinterpret_cast<void**>(&source));
  if (FAILED(hr)) {
    *error = "no file source (" + HexCode(hr) + ")";
    return hr;
  }
  IFileSourceFilter* load = nullptr;
  hr = source->QueryInterface(IID_IFileSourceFilter, reinterpret_cast<void**>(&load));
  // Each step runs only if the one before succeeded, so hr holds the first failure for the message
  // below.
  if (SUCCEEDED(hr)) {
    hr = load->Load(path.c_str(), nullptr);
    load->Release();
  }
  if (SUCCEEDED(hr)) hr = graph->AddFilter(source, L"file source");
  if (FAILED(hr)) {
    source->Release();
    *error = "the file source cannot load the file (" + HexCode(hr) + ")";
    return hr;
  }

  IBaseFilter* filter = nullptr;
  hr = CoCreateInstance(peer.clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter, reinterpret_cast<void**>(&filter));
  if (FAILED(hr)) {
    source->Release();
    *error = std::string("not installed (") + HexCode(hr) + ")";
    return hr;
  }
  hr = graph->AddFilter(filter, L"peer");
  IPin* out = SUCCEEDED(hr) ? FirstPin(source, PINDIR_OUTPUT) : nullptr;
  IPin* in = out ? FirstPin(filter, PINDIR_INPUT) : nullptr;
  if (!in) {
    *error = "its pins are missing";
    // A missing pin sets no error code, so E_FAIL stands in, while a failed AddFilter keeps its
    // own.
    hr = FAILED(hr) ? hr : E_FAIL;
  } else {
    // The peer reads the stream here: a refusal means it cannot open this file.
    hr = graph->ConnectDirect(out, in, nullptr);
    if (FAILED(hr)) *error = "it refuses the file (" + HexCode(hr) + ")";
  }
  if (in) in->Release();
  if (out) out->Release();
  source->Release();  // the graph holds it
  if (FAILED(hr)) {
    // Only this function's reference goes; filters already added stay in the graph.
    filter->Release();
    return hr;
  }
  *splitter = filter;
  return S_OK;
}
