// The player's internal filters as one table: each row is a filter class the graph managers can insert
// (class id, candidate name, when and at what merit it is offered, what selects it as a source, the media
// types it takes, and the factory that makes it). A filter joins the managers by adding its row here.
#pragma once

#include <graph/fg_filter.h>

#include <vector>

enum class InternalRole {
  kSource,    // a file or address source, chosen by protocol, check bytes or extension
  kSplitter,  // offered behind a byte stream when its source bit is set
  kDecoder,   // offered by media type; the transform flag word chooses its merit
  kRenderer,  // offered only when the settings choose it (null renderers)
  kByManager,  // offered only by the manager that names it (the audio switcher, the deinterlacer)
};

class COrvalonPlayerAppSettings;

struct InternalFilter {
  CLSID clsid;
  const wchar_t* name;  // the plain candidate name (sources are listed without one)
  InternalFilterFactory factory;
  InternalRole role;
  // Sources and splitters: the bit of the source flag word that enables the row. Decoders: the bit of the
  // transform flag word that gives MERIT64_OVER_SYSTEM (0: the row's merit always).
  unsigned flagBit;
  FilterMerit64 merit;
  std::vector<const wchar_t*> protocols;
  std::vector<const wchar_t*> checkBytes;
  std::vector<const wchar_t*> extensions;
  std::vector<GUID> mediaTypes;  // flat (major, subtype) pairs
  bool aviItemOnly = false;      // the AVI splitter is offered only for a ".avi" item
  bool notForImageItems = false;  // the subtitle overlay is not offered for an image item
  // A decoder offered only when this says so for the settings (null: always).
  bool (*enabled)(const COrvalonPlayerAppSettings&) = nullptr;
};

// In the order the managers register them (the order decides ties).
const std::vector<InternalFilter>& InternalFilterTable();
// The row of a class id, or null when that filter is not built.
const InternalFilter* FindInternalFilter(const CLSID& clsid);
// A candidate for the row, named and ranked as the flag words say.
CFGFilterInternal* MakeInternalCandidate(const InternalFilter& row, unsigned transformFlags);
CFGFilterInternal* MakeInternalCandidate(const InternalFilter& row, const CStringW& name, FilterMerit64 merit);
