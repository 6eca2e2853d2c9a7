// Writes DVD2AVI projects for the D2V source's tests, and lays out MPEG-2 streams for them: every
// sequence header moved to a 2048-byte boundary (zero stuffing, which decoders skip) so that a GOP
// starts at its sector, and each GOP's frames counted in display order.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

std::vector<uint8_t> ReadBinaryFile(const std::wstring& path);
std::string Narrow(const std::wstring& s);

struct StreamLayout {
  std::vector<int64_t> gopPositions;  // bytes; multiples of 2048
  std::vector<int> gopFrames;         // frames each GOP shows, from its I picture on
  std::vector<int> pictureTypes;      // coded order
};

// Pads an elementary stream (sequence headers at 2048-byte boundaries) and lays it out.
std::vector<uint8_t> AlignSequenceHeaders(const std::vector<uint8_t>& es, StreamLayout& layout);
// The layout of a stream whose GOPs start where its packs start (DVD program streams).
StreamLayout LayOutProgramStream(const std::vector<uint8_t>& ps);

struct ProjectOptions {
  int streamType = 0;
  int idct = 4;
  std::string luminance = "Luminance=128,0";
  int crop[4] = {};  // top, bottom, left, right
  int fieldOperation = 0;
  int frameRate = 25000;
  std::vector<int> flags;  // per coded frame; empty: 0 for all
};

// The project text for `files` with the GOPs of `layout` (all in file 0).
std::string ProjectText(const std::vector<std::string>& files, const StreamLayout& layout, const ProjectOptions& o);
std::wstring WriteTextFile(const std::string& text, const wchar_t* extension);
