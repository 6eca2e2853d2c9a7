// Which playback graph opens a file, and the graphs of the outside engines (RealMedia, QuickTime, Flash).
#pragma once

#include <afx.h>
#include <app/core/media_formats.h>
#include <strmif.h>

// The kind the file's name gives, overridden by its content type (ASF keeps the name's kind).
GraphKind GraphKindForContent(GraphKind byName, const CString& contentType);

enum class EngineGraphResult {
  kCreated,
  kOutOfMemory,  // the graph object could not be made
  kFailed,       // the engine is missing or refused: the graph object is gone again
};

// An engine graph of `kind` (not DirectShow) drawing in `videoWindow`; on success `graph` holds it.
EngineGraphResult CreateEngineGraph(GraphKind kind, HWND videoWindow, IGraphBuilder** graph);
