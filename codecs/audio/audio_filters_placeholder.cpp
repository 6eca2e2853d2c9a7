// Until the audio filters exist the library offers none: the graph manager then
// goes on to its other candidates.
#include <codecs/audio/audio_filters.h>

const CLSID CLSID_OrvalonAudioDecoder = {0x812570D7, 0x9791, 0x4EAF, {0x9E, 0x08, 0xE7, 0xC9, 0x60, 0x9D, 0xC2, 0x11}};
const CLSID CLSID_OrvalonAudioProcessor = {0xC42CC93B, 0x2B78, 0x4D52, {0x8A, 0x3E, 0xC7, 0x80, 0xBE, 0x78, 0xB3, 0xE9}};

HRESULT CreateAudioDecoderFilter(LPUNKNOWN, REFIID, void** ppv) {
  if (ppv) *ppv = nullptr;
  return CLASS_E_CLASSNOTAVAILABLE;
}

HRESULT CreateAudioProcessorFilter(LPUNKNOWN, REFIID, void** ppv) {
  if (ppv) *ppv = nullptr;
  return CLASS_E_CLASSNOTAVAILABLE;
}
