/*
 * Sets up a file source in a filter graph for tests, connects its output straight to a recording
 * sink and runs it, with small helpers to read a stream and a filter's title. The constructor
 * builds the graph, and ConnectSink has to come before RunToEnd, which waits on the sink it
 * creates. References to the source, sink, graph and interfaces are kept until destruction.
 */
#include "source_graph.h"

#include <gtest/gtest.h>
#include <qnetwork.h>

std::wstring WriteTempFile(const std::vector<BYTE>& bytes, const wchar_t* extension) {
  wchar_t dir[MAX_PATH], name[MAX_PATH];
  GetTempPathW(MAX_PATH, dir);
  // The empty file that reserves the name stays: tests run side by side in processes of their own,
  // and a name given back would be handed to the next one, which would then overwrite this file.
  GetTempFileNameW(dir, L"src", 0, name);
  // The extension goes after the whole reserved name, so the data lands in a second file whose
  // uniqueness rests on the first.
  std::wstring path = std::wstring(name) + extension;
  HANDLE f = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  DWORD written = 0;
  if (!bytes.empty()) WriteFile(f, bytes.data(), DWORD(bytes.size()), &written, nullptr);
  CloseHandle(f);
  return path;
}

SourceGraph::SourceGraph(CBaseFilter* s) : source(s) {
  // Held before AddFilter: with the count still 0, a paired AddRef and Release there would delete
  // the source.
  source->AddRef();
  CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                   reinterpret_cast<void**>(&graph));
  graph->QueryInterface(IID_IMediaControl, reinterpret_cast<void**>(&control));
  graph->AddFilter(source, L"source");
}

SourceGraph::~SourceGraph() {
  control->Stop();
  if (m_seeking) m_seeking->Release();
  control->Release();
  graph->Release();
  if (sink) sink->Release();
  source->Release();
}

HRESULT SourceGraph::Load(const std::wstring& path) {
  IFileSourceFilter* file = nullptr;
  source->QueryInterface(IID_IFileSourceFilter, reinterpret_cast<void**>(&file));
  HRESULT hr = file->Load(path.c_str(), nullptr);
  file->Release();
  return hr;
}

IPin* SourceGraph::Output() { return source->GetPin(0); }

CMediaType SourceGraph::OfferedType(int position) {
  CMediaType mt;
  IEnumMediaTypes* types = nullptr;
  Output()->EnumMediaTypes(&types);
  AM_MEDIA_TYPE* got = nullptr;
  if (position > 0) types->Skip(position);
  if (types->Next(1, &got, nullptr) == S_OK) {
    // Copies the format block too, so the enumerator's copy can be freed. Past the last type mt
    // stays empty.
    mt = *got;
    DeleteMediaType(got);
  }
  types->Release();
  return mt;
}

HRESULT SourceGraph::ConnectSink(const CMediaType& type) {
  sink = new RecordingSink(L"sink");
  sink->AddRef();
  graph->AddFilter(sink, L"sink");
  // ConnectDirect inserts no converter, so a refused type fails here.
  return graph->ConnectDirect(Output(), sink->InputPin(), &type);
}

IMediaSeeking* SourceGraph::Seeking() {
  if (!m_seeking) Output()->QueryInterface(IID_IMediaSeeking, reinterpret_cast<void**>(&m_seeking));
  return m_seeking;
}

bool SourceGraph::RunToEnd(DWORD timeoutMs) {
  if (FAILED(control->Run())) return false;
  return sink->WaitForEndOfStream(1, timeoutMs);
}

std::vector<BYTE> ReadStreamAt(CAsyncStream& stream, LONGLONG at, DWORD n, HRESULT* hr) {
  std::vector<BYTE> b(n);
  DWORD got = 0;
  // The result is ignored: a stream that clamps a position past its end is still read there.
  stream.SetPointer(at);
  HRESULT r = stream.Read(b.data(), n, FALSE, &got);
  if (hr) *hr = r;
  b.resize(got);
  return b;
}

std::wstring MediaContentTitle(IUnknown* filter) {
  IAMMediaContent* content = nullptr;
  if (FAILED(filter->QueryInterface(IID_IAMMediaContent, reinterpret_cast<void**>(&content)))) return L"";
  BSTR title = nullptr;
  content->get_Title(&title);
  content->Release();
  std::wstring t = title ? title : L"";
  SysFreeString(title);
  return t;
}
