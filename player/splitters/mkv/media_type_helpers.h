// The DirectShow utilities the Matroska media types use (language names, the
// AAC configuration, MPEG-2 video types), kept apart from the framework headers.
#pragma once

#include <dsutil/media_guids.h>

#include <string>

namespace MatroskaReader {

// English name of an ISO 639-2 code; empty when unknown.
std::wstring LanguageNameFromIso6392(const char* code);
// ISO 639-2 code of an ISO 639-1 code; empty when unknown.
std::wstring Iso6392FromIso6391(const char* code);
// AudioSpecificConfig into out (room for 5 bytes); a negative profile signals SBR. Returns its length.
int MakeAacSpecificConfig(BYTE* out, int profile, int sampleRate, int channels);
// MPEG-2 video type with an MPEG2VIDEOINFO block around a raw sequence header.
bool BuildMpeg2VideoMediaType(CMediaType* type, const BYTE* sequenceHeader, DWORD length, DWORD width, DWORD height);
// {XXXXXXXX-0000-0010-8000-00AA00389B71}
using dsguid::FourccSubtype;

}  // namespace MatroskaReader
