// One track's sample tables ("stts", "ctts", "stsc", "stsz"/"stz2",
// "stco"/"co64") read in place from their boxes, with run indexes for binary
// search. Every entry count is bounded by the bytes its box holds; the track
// has the samples every table agrees on, so no lookup leaves a table.
#pragma once

#include <mp4/ap4_file.h>

#include <mutex>

class AP4_SampleTable {
 public:
  // Tables that are missing leave the track without samples.
  explicit AP4_SampleTable(const AP4_ContainerAtom* stbl);

  AP4_Cardinal GetSampleCount() const { return m_count; }
  AP4_Result GetSample(AP4_Ordinal index, AP4_Sample& sample) const;
  AP4_Result GetSampleIndexForTimeStamp(AP4_UI64 time, AP4_Ordinal& index) const;

 private:
  struct TimeRun {
    AP4_UI64 firstSample, firstTime;
    AP4_UI32 count, delta;
  };
  struct OffsetRun {
    AP4_UI64 firstSample;
    AP4_UI32 count;
    AP4_SI32 offset;
  };
  struct ChunkRun {
    AP4_UI64 firstSample;
    AP4_UI32 firstChunk, samplesPerChunk, descriptionIndex;
  };

  void ReadTimes(const AP4_RawAtom* stts, AP4_UI64& total);
  void ReadOffsets(const AP4_RawAtom* ctts);
  void ReadChunks(const AP4_RawAtom* stsc, AP4_UI64& total);
  void ReadSizes(const AP4_RawAtom* stsz, const AP4_RawAtom* stz2, AP4_UI64& total);
  void ReadChunkOffsets(const AP4_RawAtom* stco, const AP4_RawAtom* co64);
  AP4_UI32 SizeOf(AP4_UI64 index) const;
  AP4_UI64 ChunkOffset(AP4_UI32 chunk) const;  // 1-based

  std::vector<TimeRun> m_times;
  std::vector<OffsetRun> m_offsets;
  std::vector<ChunkRun> m_chunks;
  AP4_UI32 m_constantSize = 0;
  const AP4_Byte* m_sizes = nullptr;
  int m_sizeBits = 32;
  const AP4_Byte* m_chunkOffsets = nullptr;
  bool m_chunkOffsets64 = false;
  AP4_UI32 m_chunkCount = 0;
  AP4_Cardinal m_count = 0;

  // Where the last sample looked up lies in its chunk, so that reading a chunk's samples in order
  // adds one size each (the demultiplexer's and the caller's threads share it).
  mutable std::mutex m_cacheLock;
  mutable AP4_UI64 m_cacheIndex = ~AP4_UI64(0);
  mutable AP4_UI32 m_cacheChunk = 0;
  mutable AP4_UI64 m_cacheOffset = 0;
};
