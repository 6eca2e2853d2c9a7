// Wine's own demultiplexers as peers of ours: each behind the platform's file
// source, so they pay the same platform costs on the same file.
#pragma once

#include <dshow.h>

#include <string>

struct DemuxPeer {
  const char* name;   // on the command line and in the table
  const char* title;  // for people
  CLSID clsid;
};

// The peers demuxbench knows; null when the name is none of them.
const DemuxPeer* FindDemuxPeer(const std::string& name);

// Adds the file source and the peer to the graph and connects them; on S_OK
// *splitter (one reference) is the peer, its output pins ready to connect.
// Otherwise *error says why the peer cannot open the file.
HRESULT OpenDemuxPeer(const DemuxPeer& peer, const std::wstring& path, IGraphBuilder* graph, IBaseFilter** splitter,
                      std::string* error);
