// Printable names of media type GUIDs for the per-pin lines.
#pragma once

#include <windows.h>

#include <string>

// The symbolic name when it is known ("MEDIATYPE_Video"), else the FOURCC of a
// FOURCC-based GUID ("FOURCC(FMP4)", "WAVE(0x0055)"), else the GUID itself.
std::string MediaGuidName(REFGUID guid);
