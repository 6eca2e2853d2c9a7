/*
 * Makes either audio filter for a class factory: both public functions go through one template
 * that clears the result, refuses bad aggregation and creates the object inside Guarded.
 */
#include <codecs/audio/audio_filters.h>

#include "audio_decoder_filter.h"
#include "audio_processor_filter.h"

#include <dshow_base/class_factory.h>

// The placeholder source defines these same ids and functions, so a program can link only one of
// the two.
const CLSID CLSID_OrvalonAudioDecoder = {0x812570D7, 0x9791, 0x4EAF, {0x9E, 0x08, 0xE7, 0xC9, 0x60, 0x9D, 0xC2, 0x11}};
const CLSID CLSID_OrvalonAudioProcessor = {
    0xC42CC93B, 0x2B78, 0x4D52, {0x8A, 0x3E, 0xC7, 0x80, 0xBE, 0x78, 0xB3, 0xE9}};

namespace {

template <class Filter>
HRESULT CreateAudioFilter(LPUNKNOWN outer, REFIID riid, void** ppv) {
  // The pointer is cleared before the aggregation test, so that refusal leaves the caller null.
  CheckPointer(ppv, E_POINTER);
  *ppv = nullptr;
  // An aggregated object hands out its inner IUnknown only.
  if (outer && riid != IID_IUnknown) return CLASS_E_NOAGGREGATION;
  return Guarded([&] { return CreateComObject<Filter>(outer, riid, ppv); });
}

}  // namespace

HRESULT CreateAudioDecoderFilter(LPUNKNOWN outer, REFIID riid, void** ppv) {
  return CreateAudioFilter<COrvalonAudioDecoder>(outer, riid, ppv);
}

HRESULT CreateAudioProcessorFilter(LPUNKNOWN outer, REFIID riid, void** ppv) {
  return CreateAudioFilter<COrvalonAudioProcessor>(outer, riid, ppv);
}
