// A small EBML and Matroska writer for building test files in memory.
#pragma once

#include <windows.h>

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

namespace mkvtest {

using Bytes = std::vector<BYTE>;

Bytes operator+(Bytes a, const Bytes& b);
Bytes Concat(std::initializer_list<Bytes> parts);
Bytes Text(const std::string& s);

Bytes EbmlId(DWORD id);
// Width 0 writes the shortest form.
Bytes EbmlSize(uint64_t size, int width = 0);
Bytes Element(DWORD id, const Bytes& payload, int sizeWidth = 0);
Bytes UInt(DWORD id, uint64_t value, int width = 0);
Bytes SInt(DWORD id, int64_t value);
Bytes Float(DWORD id, double value);
Bytes String(DWORD id, const std::string& value);

// Laced frame data with the count byte; OR the returned flag bits into the block flags.
Bytes XiphLace(const std::vector<Bytes>& frames);
Bytes FixedLace(const std::vector<Bytes>& frames);
Bytes EbmlLace(const std::vector<Bytes>& frames);
constexpr BYTE kXiphFlags = 0x02, kFixedFlags = 0x04, kEbmlFlags = 0x06;

Bytes BlockBody(uint64_t track, int16_t timecode, BYTE flags, const Bytes& data);
Bytes SimpleBlockElement(uint64_t track, int16_t timecode, BYTE flags, const Bytes& data);
// A BlockGroup with its Block and further children (BlockDuration, ReferenceBlock ...).
Bytes BlockGroupElement(uint64_t track, int16_t timecode, BYTE flags, const Bytes& data, const Bytes& children = {});

Bytes Track(uint64_t number, uint64_t type, const std::string& codec, const Bytes& codecPrivate = {},
            const Bytes& children = {});
Bytes VideoSettings(uint64_t width, uint64_t height, const Bytes& more = {});
Bytes AudioSettings(double rate, uint64_t channels, const Bytes& more = {});

struct ClusterSpec {
  uint64_t timecode;
  std::vector<Bytes> blocks;
};

struct FileSpec {
  std::string docType = "matroska";
  uint64_t readVersion = 2;
  uint64_t timecodeScale = 1000000;
  double duration = -1;  // negative: none
  std::string title;
  std::vector<Bytes> tracks;
  Bytes chapters;     // whole Chapters element
  Bytes attachments;  // whole Attachments element
  std::vector<ClusterSpec> clusters;
  bool cues = true;
  uint64_t cueTrack = 1;
  bool seekHead = true;
  bool unknownClusterSizes = false;  // as live recordings write them
};

struct FileLayout {
  int64_t segmentPayload = 0;
  std::vector<int64_t> clusterOffsets;  // file offsets of the Cluster headers
};

Bytes BuildFile(const FileSpec& spec, FileLayout* layout = nullptr);

}  // namespace mkvtest
