// The samples movie fragments add to a track, one record each, after those of
// its sample tables: kept in decoding order with decoding times that never go
// back, so a time finds its sample by binary search.
#pragma once

#include <mp4/ap4_file.h>

#include <vector>

struct AP4_FragmentSample {
  AP4_UI64 offset = 0;
  AP4_UI64 dts = 0;
  AP4_UI32 size = 0;
  AP4_UI32 duration = 0;
  AP4_SI32 compositionOffset = 0;
  AP4_UI32 description = 0;  // 1-based, as the fragment names it
  bool sync = true;
};

class AP4_FragmentSamples {
 public:
  // `startTime` is where the sample tables' samples end (track units).
  explicit AP4_FragmentSamples(AP4_UI64 startTime) : m_startTime(startTime) {}

  AP4_Cardinal GetCount() const { return AP4_Cardinal(m_samples.size()); }
  // Where the next sample may start decoding.
  AP4_UI64 GetEndTime() const {
    return m_samples.empty() ? m_startTime : m_samples.back().dts + m_samples.back().duration;
  }
  void Add(const AP4_FragmentSample& sample) { m_samples.push_back(sample); }
  const AP4_FragmentSample& At(AP4_Ordinal index) const { return m_samples[index]; }

  AP4_Result GetSample(AP4_Ordinal index, AP4_Sample& sample) const;
  // The sample whose decoding interval holds the time; fails before the first and past the last.
  AP4_Result GetSampleIndexForTimeStamp(AP4_UI64 time, AP4_Ordinal& index) const;

 private:
  AP4_UI64 m_startTime;
  std::vector<AP4_FragmentSample> m_samples;
};

// Reads the movie fragments of a file into the tracks of its movie. Every count and offset the
// fragments give is checked against the bytes of their boxes, the media data boxes and the file.
class AP4_FragmentReader {
 public:
  // `mediaData` holds the payloads of the file's media data boxes, [start, end), in file order and cut
  // at the end of the file.
  AP4_FragmentReader(AP4_Movie& movie, AP4_UI64 fileSize,
                     std::vector<std::pair<AP4_UI64, AP4_UI64>> mediaData);
  // One movie fragment box, parsed, that starts at `offset` in the file.
  void ReadFragment(const AP4_ContainerAtom& moof, AP4_UI64 offset);
  // The sync lists and durations, once every fragment is read.
  void Finish();
  // The first thing left out, for the caller's report; empty when nothing was.
  const std::string& GetProblem() const { return m_problem; }
  void Report(const char* problem) {
    if (m_problem.empty()) m_problem = problem;
  }

 private:
  struct Defaults {
    AP4_UI32 description = 1, duration = 0, size = 0, flags = 0;
  };
  // The track run's samples, its data at `base` plus its data offset, else where the run before ended
  // (`continued`; the track fragment's base for its first run). Gives where the next run's data starts,
  // or 0 when the rest of the track fragment is refused.
  AP4_UI64 ReadRun(AP4_Track& track, const std::vector<AP4_Byte>& trun, const Defaults& defaults,
                   AP4_UI64 base, AP4_UI64 continued, bool first, AP4_UI64& time);
  // Whether [offset, offset + size) lies inside one media data box; reports why not.
  bool InMediaData(AP4_UI64 offset, AP4_UI64 size);

  AP4_Movie& m_movie;
  AP4_UI64 m_fileSize;
  std::vector<std::pair<AP4_UI64, AP4_UI64>> m_mediaData;
  std::vector<std::pair<AP4_UI32, Defaults>> m_trackDefaults;
  AP4_UI64 m_durationMs = 0;  // from the movie extends header
  AP4_Cardinal m_samplesLeft;
  std::string m_problem;
};

// Samples the fragments of one file may add in all: beyond them the fragments are refused.
constexpr AP4_Cardinal AP4_MAX_FRAGMENT_SAMPLES = 1u << 22;
// A movie fragment box larger than this is refused.
constexpr AP4_UI64 AP4_MAX_FRAGMENT_BYTES = AP4_UI64(32) << 20;
