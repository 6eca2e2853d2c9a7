// The framework header first: it must precede the system headers.
#include <dsutil/ds_util.h>

#include "media_type_helpers.h"

namespace MatroskaReader {

std::wstring LanguageNameFromIso6392(const char* code) {
  if (!code) return std::wstring();
  CStringW name = ::LanguageNameFromIso6392(code);
  // Copied by length into a standard string, so callers need no framework string class; a null
  // code gave an empty result above.
  return std::wstring(static_cast<LPCWSTR>(name), size_t(name.GetLength()));
}

std::wstring Iso6392FromIso6391(const char* code) {
  if (!code) return std::wstring();
  CStringW iso = ::Iso6392FromIso6391(code);
  return std::wstring(static_cast<LPCWSTR>(iso), size_t(iso.GetLength()));
}

// The leading :: selects the global function of the same name; without it this wrapper would call
// itself forever.
int MakeAacSpecificConfig(BYTE* out, int profile, int sampleRate, int channels) {
  return ::MakeAacSpecificConfig(out, profile, sampleRate, channels);
}

bool BuildMpeg2VideoMediaType(CMediaType* type, const BYTE* sequenceHeader, DWORD length, DWORD width, DWORD height) {
  return ::BuildMpeg2VideoMediaType(type, sequenceHeader, length, width, height);
}

}  // namespace MatroskaReader
