// Small media files written by the tests: an uncompressed AVI of one colour with a PCM tone.
#pragma once

#include <windows.h>

#include <string>

struct AviSpec {
  int width = 160, height = 120, fps = 10;
  double seconds = 2.0;
  COLORREF colour = RGB(255, 0, 0);
  int toneHz = 440;
  int sampleRate = 22050;
};

// The file's bytes.
std::string MakeAvi(const AviSpec& spec);
// Writes `bytes` to a new file in the temporary folder; its full path.
std::wstring WriteTempFile(const wchar_t* name, const std::string& bytes);
