// A file source in Wine's filter graph with a recording sink on its one output pin.
#pragma once

#include <dshow_base.h>

#include <string>
#include <vector>

#include <splitters/testing/recording_sink.h>

using splitters::testing::RecordedSample;
using splitters::testing::RecordingSink;

// Writes bytes to a fresh temporary file and returns its name.
std::wstring WriteTempFile(const std::vector<BYTE>& bytes, const wchar_t* extension);

class SourceGraph {
 public:
  // Takes one reference to `source` (made with new, count 0).
  explicit SourceGraph(CBaseFilter* source);
  ~SourceGraph();

  HRESULT Load(const std::wstring& path);
  IPin* Output();
  // The output's offered type at `position`.
  CMediaType OfferedType(int position);
  HRESULT ConnectSink(const CMediaType& type);
  IMediaSeeking* Seeking();  // the output pin's, not added to
  bool RunToEnd(DWORD timeoutMs = 10000);

  CBaseFilter* source;
  RecordingSink* sink = nullptr;
  IGraphBuilder* graph = nullptr;
  IMediaControl* control = nullptr;

 private:
  IMediaSeeking* m_seeking = nullptr;
};

inline unsigned Be16(const BYTE* p) { return unsigned(p[0]) << 8 | p[1]; }

// `n` bytes of a reader's stream from `at` (fewer near its end); the read's result in *hr.
std::vector<BYTE> ReadStreamAt(CAsyncStream& stream, LONGLONG at, DWORD n, HRESULT* hr = nullptr);
// IAMMediaContent::get_Title of a filter, empty when it has none.
std::wstring MediaContentTitle(IUnknown* filter);
