// A file read through a byte stream: its movie box parsed into a tree, the
// tracks of the movie with their sample tables, and the samples they give.
#pragma once

#include <mp4/ap4_sample_entries.h>

#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

class AP4_Sample {
 public:
  AP4_Position GetOffset() const { return m_offset; }
  AP4_Size GetSize() const { return m_size; }
  // 0-based; 0xFFFFFFFF when the sample-to-chunk table names description 0.
  AP4_Ordinal GetDescriptionIndex() const { return m_descriptionIndex; }
  AP4_UI64 GetDts() const { return m_dts; }
  AP4_UI64 GetCts() const { return m_cts; }
  AP4_UI32 GetDuration() const { return m_duration; }

  AP4_Position m_offset = 0;
  AP4_Size m_size = 0;
  AP4_Ordinal m_descriptionIndex = 0;
  AP4_UI64 m_dts = 0, m_cts = 0;
  AP4_UI32 m_duration = 0;
};

class AP4_SampleTable;
class AP4_FragmentSamples;
class AP4_FragmentReader;

class AP4_Track {
 public:
  enum Type { TYPE_UNKNOWN, TYPE_AUDIO, TYPE_VIDEO, TYPE_TEXT, TYPE_SUBP, TYPE_HINT };

  // `movieTimeScale` gives the units of the edit list's durations (0: none known).
  AP4_Track(AP4_ContainerAtom* trak, AP4_ByteStream& stream, AP4_UI32 movieTimeScale = 0);
  ~AP4_Track();
  AP4_Track(const AP4_Track&) = delete;
  AP4_Track& operator=(const AP4_Track&) = delete;

  AP4_UI32 GetId() const { return m_id; }
  Type GetType() const { return m_type; }
  AP4_UI32 GetMediaTimeScale() const { return m_timeScale; }
  // The presentation's length by the edit list, else the media's.
  AP4_UI32 GetDurationMs() const { return m_durationMs; }
  // Added to a sample's composition time, its time in the presentation (track units): the edit
  // list's leading empty time less the media time its first edit shows first. Only that first
  // edit is followed; 0 without an edit list.
  AP4_SI64 GetPresentationOffset() const { return m_presentationOffset; }
  // Where the edit list's presentation ends (track units, on the same scale as the offset); -1
  // without an edit list or when it ends with the media. Media shown from there on is cut.
  AP4_SI64 GetPresentationEnd() const { return m_presentationEnd; }
  // The samples every table agrees on: a table that ends or turns inconsistent ends the track there.
  AP4_Cardinal GetSampleCount() const;
  AP4_Result GetSample(AP4_Ordinal index, AP4_Sample& sample) const;
  // The sample and its bytes; fails for a sample whose bytes lie past the end of the stream.
  AP4_Result ReadSample(AP4_Ordinal index, AP4_Sample& sample, AP4_DataBuffer& data) const;
  // The bytes of a sample looked up before (into lent storage, say); AP4_ERROR_OUT_OF_RANGE when
  // they lie past the end of the stream.
  AP4_Result ReadSampleData(const AP4_Sample& sample, AP4_DataBuffer& data) const;
  // The sample whose decoding interval holds the media shown at that time of the presentation;
  // fails past the last sample.
  AP4_Result GetSampleIndexForTimeStampMs(AP4_UI32 ms, AP4_Ordinal& index) const;
  // The description of the 0-based entry; null for none.
  AP4_SampleDescription* GetSampleDescription(AP4_Ordinal index) const;
  // The samples that may start decoding (1-based, ascending), from the sync-sample table and the
  // fragments' sample flags; null when every sample may.
  const std::vector<AP4_UI32>* GetSyncSampleNumbers() const;
  // Whether movie fragments add samples to the track.
  bool IsFragmented() const { return m_fragments != nullptr; }
  const std::string& GetTrackName() const { return m_name; }
  const std::string& GetTrackLanguage() const { return m_language; }
  AP4_ContainerAtom* GetTrakAtom() const { return m_trak; }

 private:
  friend class AP4_FragmentReader;
  void ReadEditList(AP4_UI32 movieTimeScale, AP4_UI64 mediaDuration);
  // After the last fragment: the sync list and, without an edit list's length, the duration.
  void FinishFragments(AP4_UI64 fragmentDurationMs);
  // The sync-sample table's numbers; null without one or with an empty one.
  const std::vector<AP4_UI32>* TableSyncNumbers() const;

  AP4_ContainerAtom* m_trak;
  AP4_ByteStream& m_stream;
  AP4_UI32 m_id = 0;
  Type m_type = TYPE_UNKNOWN;
  AP4_UI32 m_timeScale = 0;
  AP4_UI32 m_durationMs = 0;
  AP4_SI64 m_presentationOffset = 0;
  AP4_SI64 m_presentationEnd = -1;
  std::string m_name, m_language;
  std::unique_ptr<AP4_SampleTable> m_table;
  std::unique_ptr<AP4_FragmentSamples> m_fragments;
  std::vector<AP4_UI32> m_syncNumbers;
  bool m_hasSyncNumbers = false;
  bool m_durationFromEdits = false;
  std::vector<std::unique_ptr<AP4_SampleDescription>> m_descriptions;
};

class AP4_Movie {
 public:
  AP4_Movie(std::unique_ptr<AP4_ContainerAtom> moov, AP4_ByteStream& stream);
  const std::vector<AP4_Track*>& GetTracks() const { return m_trackList; }
  AP4_Track* GetTrack(AP4_UI32 id) const;
  AP4_ContainerAtom* GetMoovAtom() const { return m_moov.get(); }

 private:
  std::unique_ptr<AP4_ContainerAtom> m_moov;
  std::vector<std::unique_ptr<AP4_Track>> m_tracks;
  std::vector<AP4_Track*> m_trackList;
};

// Limits of the walk: boxes nested deeper are skipped, a movie box larger is refused, and the walk
// stops after this many boxes.
constexpr int AP4_MAX_ATOM_DEPTH = 24;
constexpr AP4_UI64 AP4_MAX_MOVIE_BYTES = AP4_UI64(128) << 20;
constexpr AP4_Cardinal AP4_MAX_ATOM_COUNT = 1u << 20;

// What one walk may still make.
struct AP4_ParseBudget {
  AP4_Cardinal atomsLeft = AP4_MAX_ATOM_COUNT;
};

// Makes the atoms of a payload; the default one knows the boxes the player reads.
class AP4_AtomFactory {
 public:
  virtual ~AP4_AtomFactory() = default;
  // The atom for a box whose payload is [payload, payload + payloadSize) at nesting `depth` (1 for a
  // top-level box); null to skip it. Containers parse their children through the same factory.
  virtual std::unique_ptr<AP4_Atom> CreateAtom(AP4_Atom::Type type, AP4_UI64 size, const AP4_Byte* payload,
                                               AP4_Size payloadSize, AP4_Atom::Type parentType, int depth,
                                               AP4_ParseBudget& budget) = 0;
  // The children of a container payload, appended in file order.
  void ParseChildren(AP4_ContainerAtom& parent, const AP4_Byte* payload, AP4_Size payloadSize, int depth,
                     AP4_ParseBudget& budget);
};

class AP4_DefaultAtomFactory : public AP4_AtomFactory {
 public:
  static AP4_DefaultAtomFactory Instance;
  std::unique_ptr<AP4_Atom> CreateAtom(AP4_Atom::Type type, AP4_UI64 size, const AP4_Byte* payload,
                                       AP4_Size payloadSize, AP4_Atom::Type parentType, int depth,
                                       AP4_ParseBudget& budget) override;
};

class AP4_File {
 public:
  // Walks the top-level boxes and parses the movie box. The file keeps a reference to the stream.
  // When the movie announces fragments ("mvex"), the walk goes on and each movie fragment's samples
  // join their tracks: only the boxes' headers and the fragment boxes are read, never the media. The
  // fragment index at the end of the file, when there is one, adds fragments the walk could not reach.
  explicit AP4_File(AP4_ByteStream& stream, AP4_AtomFactory& factory = AP4_DefaultAtomFactory::Instance);
  ~AP4_File();
  AP4_File(const AP4_File&) = delete;
  AP4_File& operator=(const AP4_File&) = delete;

  // Null when the file holds no (readable) movie box.
  AP4_Movie* GetMovie() const { return m_movie.get(); }
  // What was left out of the movie fragments (a fragment cut, refused or past the file); empty when
  // every fragment was read whole.
  const std::string& GetFragmentProblem() const { return m_fragmentProblem; }

 private:
  void AddIndexedFragments(std::vector<std::pair<AP4_UI64, AP4_UI64>>& fragments,
                           std::vector<std::pair<AP4_UI64, AP4_UI64>>& mediaData);
  void ReadFragments(AP4_AtomFactory& factory, const std::vector<std::pair<AP4_UI64, AP4_UI64>>& fragments,
                     std::vector<std::pair<AP4_UI64, AP4_UI64>> mediaData);

  AP4_ByteStream& m_stream;
  std::string m_fragmentProblem;
  std::unique_ptr<AP4_Movie> m_movie;
};
