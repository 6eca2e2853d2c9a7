// The video filters of the codec library, as its class factory makes them: the
// video decoder (compressed video to pictures) and the raw video filter
// (uncompressed video to the form downstream takes).
#pragma once

#include <windows.h>
#include <unknwn.h>

// {F044DBBE-C232-4251-8A0B-331E97850410}
extern const CLSID CLSID_OrvalonVideoDecoder;
// {1DDB0311-8500-4592-BBA7-83C4E3B713A4}
extern const CLSID CLSID_OrvalonRawVideoFilter;

// Both follow IClassFactory::CreateInstance: riid of a new filter, aggregated under outer when given.
HRESULT CreateVideoDecoderFilter(LPUNKNOWN outer, REFIID riid, void** ppv);
HRESULT CreateRawVideoFilter(LPUNKNOWN outer, REFIID riid, void** ppv);
