// Picks our source filter for a file by the first bytes of its container.
#pragma once

#include <splitters/base/splitter_filter.h>

#include <string>

struct DemuxSource {
  CBaseSplitterFilter* filter = nullptr;  // one reference, owned by the caller
  const char* container = "";
};

// S_OK and a loaded source; otherwise an error and a message for the user.
HRESULT OpenDemuxSource(const std::wstring& path, DemuxSource* source, std::string* error);
