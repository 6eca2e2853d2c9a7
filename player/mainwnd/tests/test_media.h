// Small media files written by the tests: an uncompressed AVI of one colour with a PCM tone.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

struct AviSpec {
  int width = 160, height = 120, fps = 10;
  double seconds = 2.0;
  COLORREF colour = RGB(255, 0, 0);
  int toneHz = 440;
  int sampleRate = 22050;
  int aspectX = 0, aspectY = 0;  // the picture's aspect, in the pixels-per-metre fields; 0: square pixels
};

// The file's bytes.
std::string MakeAvi(const AviSpec& spec);
// Writes `bytes` to a new file in the temporary folder; its full path.
std::wstring WriteTempFile(const wchar_t* name, const std::string& bytes);
// A drop list as the shell hands it to a window: DROPFILES, then the wide paths, each ended by a zero,
// and a zero. The receiver frees it.
HGLOBAL MakeDropList(const std::vector<std::wstring>& paths);
