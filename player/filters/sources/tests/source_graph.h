// A file source in Wine's filter graph with a recording sink on its one output pin.
#pragma once

#include <dshow_base.h>

#include <string>
#include <vector>

#include "recording_sink.h"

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

// Reads a big-endian or little-endian value from recorded bytes.
inline unsigned Be16(const BYTE* p) { return unsigned(p[0]) << 8 | p[1]; }
