// A DVD2AVI project file as read: the video files, the decoding options and the coded frames' field
// flags with the groups of pictures they start, and the output frames made from them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct D2VGopEntry {
  int firstFrame;    // the coded frame at which the GOP starts
  int file;          // index into the file list
  int64_t position;  // bytes into that file
};

struct D2VFrameEntry {
  int top, bottom;  // the coded frames that give the fields
  bool sharesNext = false, sharesPrevious = false;
};

struct D2VProject {
  static const size_t kMaxFiles = 256;
  static const size_t kMaxPath = 259;
  static const size_t kMaxEntries = 1000000;  // GOPs, coded frames and output frames each
  static const int kMaxGopLength = 1024;

  std::vector<std::string> files;
  int streamType = 0, idct = 0, yuvRgbScale = 0;
  bool lumaFilter = false;
  int gain = 128, offset = 0;
  int cropTop = 0, cropBottom = 0, cropLeft = 0, cropRight = 0;
  int extraSize[2] = {};
  int fieldOperation = 0;  // 1 forced film, 2 swapped field order
  int frameRate = 0;       // frames per 1000 s
  std::vector<D2VGopEntry> gops;
  std::vector<uint8_t> flags;  // per coded frame: bit 0 repeat first field, above it top field first
};

// Reads `path`; false, with the reason on the diagnostic channel, on any missing, mismatched or
// out-of-range part.
bool ReadD2VProject(const std::string& path, D2VProject& project);

// The output frames of a project, by its field operation.
struct D2VFrameList {
  std::vector<D2VFrameEntry> frames;  // the F frames shown
  bool firstFrameTopFirst = false;
  bool allWholeFrames = true;
};
D2VFrameList BuildD2VFrameList(const D2VProject& project);
