// The file, its movie and its tracks: the top-level walk that finds the movie
// box (before or after the media data, 64-bit sizes included), and each
// track's identity, media header, handler, sample descriptions and samples.
#include <mp4/ap4_file.h>

#include "fragment_samples.h"
#include "payload_reader.h"
#include "sample_table.h"

#include <algorithm>
#include <new>
#include <stdexcept>

namespace {

constexpr AP4_UI32 T(const char (&s)[5]) { return AP4_ATOM_TYPE(s[0], s[1], s[2], s[3]); }

AP4_Track::Type TypeOfHandler(AP4_UI32 handler) {
  switch (handler) {
    case T("soun"): return AP4_Track::TYPE_AUDIO;
    case T("vide"): return AP4_Track::TYPE_VIDEO;
    // "sbtl" is the subtitle handler of MP4 timed text as ffmpeg and most muxers write it.
    case T("text"): case T("tx3g"): case T("sbtl"): return AP4_Track::TYPE_TEXT;
    case T("subp"): return AP4_Track::TYPE_SUBP;
    case T("hint"): return AP4_Track::TYPE_HINT;
    default: return AP4_Track::TYPE_UNKNOWN;
  }
}

// The movie box's payload read whole, or nothing when the stream fails or memory runs out.
std::unique_ptr<AP4_ContainerAtom> ReadMovie(AP4_ByteStream& stream, AP4_UI64 size, AP4_UI64 payloadSize,
                                             AP4_AtomFactory& factory) {
  std::vector<AP4_Byte> payload;
  try {
    payload.resize(size_t(payloadSize));
  } catch (const std::exception&) {
    return nullptr;
  }
  if (AP4_FAILED(stream.Read(payload.data(), AP4_Size(payloadSize)))) return nullptr;
  auto moov = std::make_unique<AP4_ContainerAtom>(T("moov"), size);
  AP4_ParseBudget budget;
  factory.ParseChildren(*moov, payload.data(), AP4_Size(payloadSize), 1, budget);
  return moov;
}

AP4_UI32 Milliseconds(AP4_UI64 time, AP4_UI32 scale) {
  if (!scale) return 0;
  const AP4_UI64 whole = time / scale;
  if (whole >= 0xFFFFFFFF / 1000) return 0xFFFFFFFF;
  return AP4_UI32(whole * 1000 + time % scale * 1000 / scale);
}

// An edit list that names more than 2^30 seconds (34 years) is broken; below it every sum and
// product of times and scales fits in 63 bits.
constexpr AP4_UI64 kMaxEditSeconds = AP4_UI64(1) << 30;

}  // namespace

AP4_Track::AP4_Track(AP4_ContainerAtom* trak, AP4_ByteStream& stream, AP4_UI32 movieTimeScale)
    : m_trak(trak), m_stream(stream) {
  if (auto* tkhd = dynamic_cast<AP4_TkhdAtom*>(trak->GetChild(T("tkhd")))) m_id = tkhd->GetTrackId();
  AP4_UI64 mediaDuration = 0;
  if (auto* mdhd = dynamic_cast<AP4_MdhdAtom*>(trak->FindChild("mdia/mdhd"))) {
    m_timeScale = mdhd->GetTimeScale();
    m_language = mdhd->GetLanguage();
    mediaDuration = mdhd->GetDuration();
    m_durationMs = Milliseconds(mediaDuration, m_timeScale);
  }
  ReadEditList(movieTimeScale, mediaDuration);
  AP4_UI32 handler = 0;
  if (auto* hdlr = dynamic_cast<AP4_HdlrAtom*>(trak->FindChild("mdia/hdlr"))) {
    handler = hdlr->GetHandlerType();
    m_name = hdlr->GetHandlerName();
  }
  m_type = TypeOfHandler(handler);
  auto* stbl = dynamic_cast<AP4_ContainerAtom*>(trak->FindChild("mdia/minf/stbl"));
  if (auto* stsd = dynamic_cast<AP4_StsdAtom*>(trak->FindChild("mdia/minf/stbl/stsd"))) {
    stsd->ParseEntries(handler);
    for (AP4_Ordinal i = 0; i < stsd->GetSampleEntryCount(); ++i)
      m_descriptions.push_back(AP4_MakeSampleDescription(stsd->GetSampleEntry(i)));
  }
  // Without a time scale no sample has a time.
  m_table = std::make_unique<AP4_SampleTable>(m_timeScale ? stbl : nullptr);
}

AP4_Track::~AP4_Track() = default;

void AP4_Track::ReadEditList(AP4_UI32 movieTimeScale, AP4_UI64 mediaDuration) {
  auto* elst = dynamic_cast<AP4_ElstAtom*>(m_trak->FindChild("edts/elst"));
  if (!elst || !m_timeScale || !movieTimeScale) return;
  const AP4_UI64 movieBound = kMaxEditSeconds * movieTimeScale;
  AP4_UI64 empty = 0, total = 0;
  const AP4_ElstAtom::Entry* first = nullptr;
  for (const AP4_ElstAtom::Entry& e : elst->GetEntries()) {
    if (e.mediaTime < -1 || e.segmentDuration > movieBound - total ||
        (e.mediaTime >= 0 && AP4_UI64(e.mediaTime) / m_timeScale >= kMaxEditSeconds))
      return;
    if (e.mediaTime >= 0 && !first) first = &e;
    if (!first) empty += e.segmentDuration;
    total += e.segmentDuration;
  }
  if (!first) return;  // nothing of the media is shown: taken as no edit list
  const auto toMedia = [&](AP4_UI64 movieTime) {
    return movieTime / movieTimeScale * m_timeScale + movieTime % movieTimeScale * m_timeScale / movieTimeScale;
  };
  m_presentationOffset = AP4_SI64(toMedia(empty)) - first->mediaTime;
  if (total > 0) {
    m_durationMs = Milliseconds(total, movieTimeScale);
    m_durationFromEdits = true;
    // The edit's end is rounded to the movie's units (milliseconds, often): one that falls less than a
    // unit before the media's own end is that end, and cuts nothing off the last sample.
    const AP4_SI64 end = AP4_SI64(toMedia(total));
    const AP4_SI64 mediaEnd = AP4_SI64(std::min<AP4_UI64>(mediaDuration, AP4_UI64(1) << 62)) + m_presentationOffset;
    const AP4_SI64 unit = AP4_SI64((AP4_UI64(m_timeScale) + movieTimeScale - 1) / movieTimeScale);
    if (mediaEnd - end >= unit) m_presentationEnd = end;
  }
}

AP4_Cardinal AP4_Track::GetSampleCount() const {
  return m_table->GetSampleCount() + (m_fragments ? m_fragments->GetCount() : 0);
}

AP4_Result AP4_Track::GetSample(AP4_Ordinal index, AP4_Sample& sample) const {
  const AP4_Cardinal tableCount = m_table->GetSampleCount();
  if (index >= tableCount && m_fragments) return m_fragments->GetSample(index - tableCount, sample);
  return m_table->GetSample(index, sample);
}

const std::vector<AP4_UI32>* AP4_Track::GetSyncSampleNumbers() const {
  if (m_hasSyncNumbers) return &m_syncNumbers;
  if (m_fragments) return nullptr;  // every sample is a sync sample: FinishFragments made no list
  return TableSyncNumbers();
}

const std::vector<AP4_UI32>* AP4_Track::TableSyncNumbers() const {
  auto* stss = dynamic_cast<const AP4_StssAtom*>(m_trak->FindChild("mdia/minf/stbl/stss"));
  return stss && !stss->GetEntries().empty() ? &stss->GetEntries() : nullptr;
}

void AP4_Track::FinishFragments(AP4_UI64 fragmentDurationMs) {
  const AP4_Cardinal tableCount = m_table->GetSampleCount();
  const std::vector<AP4_UI32>* tableSync = TableSyncNumbers();
  bool allSync = !tableSync;
  for (AP4_Ordinal i = 0; i < m_fragments->GetCount() && allSync; ++i) allSync = m_fragments->At(i).sync;
  if (!allSync) {
    std::vector<AP4_UI32> numbers;
    if (tableSync) {
      for (AP4_UI32 n : *tableSync)
        if (n >= 1 && n <= tableCount) numbers.push_back(n);
    } else {
      for (AP4_UI32 n = 1; n <= tableCount; ++n) numbers.push_back(n);
    }
    for (AP4_Ordinal i = 0; i < m_fragments->GetCount(); ++i)
      if (m_fragments->At(i).sync) numbers.push_back(tableCount + i + 1);
    m_syncNumbers = std::move(numbers);
    m_hasSyncNumbers = true;
  }
  // The movie extends header gives the whole length; else the samples do.
  if (m_durationFromEdits) return;
  if (fragmentDurationMs) m_durationMs = AP4_UI32(std::min<AP4_UI64>(fragmentDurationMs, 0xFFFFFFFF));
  else m_durationMs = std::max(m_durationMs, Milliseconds(m_fragments->GetEndTime(), m_timeScale));
}

AP4_Result AP4_Track::ReadSample(AP4_Ordinal index, AP4_Sample& sample, AP4_DataBuffer& data) const {
  AP4_Result r = GetSample(index, sample);
  return AP4_FAILED(r) ? r : ReadSampleData(sample, data);
}

AP4_Result AP4_Track::ReadSampleData(const AP4_Sample& sample, AP4_DataBuffer& data) const {
  AP4_Result r = AP4_SUCCESS;
  AP4_LargeSize size = 0;
  if (AP4_FAILED(m_stream.GetSize(size)) || sample.GetOffset() > size || sample.GetSize() > size - sample.GetOffset())
    return AP4_ERROR_OUT_OF_RANGE;
  if (!data.SetDataSize(sample.GetSize())) return AP4_ERROR_OUT_OF_MEMORY;
  if (AP4_FAILED(r = m_stream.Seek(sample.GetOffset()))) return r;
  return m_stream.Read(data.UseData(), sample.GetSize());
}

AP4_Result AP4_Track::GetSampleIndexForTimeStampMs(AP4_UI32 ms, AP4_Ordinal& index) const {
  const AP4_SI64 time = AP4_SI64(AP4_UI64(ms) * m_timeScale / 1000) - m_presentationOffset;
  const AP4_UI64 at = AP4_UI64(std::max<AP4_SI64>(time, 0));
  if (AP4_SUCCEEDED(m_table->GetSampleIndexForTimeStamp(at, index))) return AP4_SUCCESS;
  if (!m_fragments) return AP4_ERROR_OUT_OF_RANGE;
  AP4_Result r = m_fragments->GetSampleIndexForTimeStamp(at, index);
  // Before the first fragment's time (a gap after the tables, or a first fragment that starts late).
  if (AP4_FAILED(r) && m_fragments->GetCount() && at < m_fragments->At(0).dts) index = 0, r = AP4_SUCCESS;
  if (AP4_SUCCEEDED(r)) index += m_table->GetSampleCount();
  return r;
}

AP4_SampleDescription* AP4_Track::GetSampleDescription(AP4_Ordinal index) const {
  return index < m_descriptions.size() ? m_descriptions[index].get() : nullptr;
}

AP4_Movie::AP4_Movie(std::unique_ptr<AP4_ContainerAtom> moov, AP4_ByteStream& stream) : m_moov(std::move(moov)) {
  auto* mvhd = dynamic_cast<AP4_MvhdAtom*>(m_moov->GetChild(T("mvhd")));
  const AP4_UI32 movieTimeScale = mvhd ? mvhd->GetTimeScale() : 0;
  for (const auto& child : m_moov->GetChildren()) {
    auto* trak = dynamic_cast<AP4_ContainerAtom*>(child.get());
    if (!trak || trak->GetType() != T("trak")) continue;
    m_tracks.push_back(std::make_unique<AP4_Track>(trak, stream, movieTimeScale));
    m_trackList.push_back(m_tracks.back().get());
  }
}

AP4_Track* AP4_Movie::GetTrack(AP4_UI32 id) const {
  for (AP4_Track* track : m_trackList) {
    if (track->GetId() == id) return track;
  }
  return nullptr;
}

AP4_File::AP4_File(AP4_ByteStream& stream, AP4_AtomFactory& factory) : m_stream(stream) {
  m_stream.AddReference();
  AP4_LargeSize length = 0;
  if (AP4_FAILED(stream.GetSize(length))) return;
  AP4_Position position = 0;
  // Fragments and media data seen on the way: the movie box may come after them.
  std::vector<std::pair<AP4_UI64, AP4_UI64>> fragments, mediaData;
  try {
    // Boxes of a few bytes each could make the walk as long as the file: it stops after the most
    // boxes a movie may hold.
    for (AP4_Cardinal boxes = 0; length - position >= 8 && boxes < AP4_MAX_ATOM_COUNT; ++boxes) {
      AP4_Byte header[16];
      if (AP4_FAILED(stream.Seek(position)) || AP4_FAILED(stream.Read(header, 8))) break;
      AP4_UI64 size = AP4_ReadU32(header);
      const AP4_UI32 type = AP4_ReadU32(header + 4);
      AP4_UI64 headerSize = 8;
      if (size == 1) {
        if (length - position < 16 || AP4_FAILED(stream.Read(header + 8, 8))) break;
        size = AP4_ReadU64(header + 8);
        headerSize = 16;
      } else if (size == 0) {
        size = length - position;  // to the end of the file
      }
      if (size < headerSize) break;
      if (size > length - position) {  // runs past the file: a cut file plays the media it still holds
        if (type == T("mdat")) mediaData.push_back({position + headerSize, length});
        else if (type == T("moof")) m_fragmentProblem = "the file ends inside a movie fragment";
        break;
      }
      if (type == T("moov") && !m_movie) {
        if (size - headerSize > AP4_MAX_MOVIE_BYTES) return;
        std::unique_ptr<AP4_ContainerAtom> moov = ReadMovie(stream, size, size - headerSize, factory);
        if (!moov) return;
        m_movie = std::make_unique<AP4_Movie>(std::move(moov), stream);
        if (!m_movie->GetMoovAtom()->GetChild(T("mvex"))) return;  // a plain movie: the walk ends here
      } else if (type == T("moof")) {
        fragments.push_back({position, size});
      } else if (type == T("mdat")) {
        mediaData.push_back({position + headerSize, position + size});
      }
      position += size;
    }
    if (m_movie && m_movie->GetMoovAtom()->GetChild(T("mvex"))) {
      AddIndexedFragments(fragments, mediaData);
      ReadFragments(factory, fragments, mediaData);
    }
  } catch (const std::exception&) {
    m_movie.reset();
  }
}

namespace {

// A box header at `offset` of a box that lies inside the stream: its type and whole size.
bool ReadBoxHeader(AP4_ByteStream& stream, AP4_UI64 offset, AP4_UI64 length, AP4_UI32& type, AP4_UI64& size,
                   AP4_UI64* headerSize = nullptr) {
  AP4_Byte header[16];
  if (offset > length || length - offset < 8 || AP4_FAILED(stream.Seek(offset)) || AP4_FAILED(stream.Read(header, 8)))
    return false;
  size = AP4_ReadU32(header);
  type = AP4_ReadU32(header + 4);
  if (size == 0) size = length - offset;  // to the end of the file
  if (size == 1) {
    if (length - offset < 16 || AP4_FAILED(stream.Read(header + 8, 8))) return false;
    size = AP4_ReadU64(header + 8);
    if (headerSize) *headerSize = 16;
  } else if (headerSize) {
    *headerSize = 8;
  }
  return size >= 8 && size <= length - offset;
}

// The fragment index's largest size taken.
constexpr AP4_UI64 kMaxFragmentIndexBytes = AP4_UI64(16) << 20;

}  // namespace

void AP4_File::AddIndexedFragments(std::vector<std::pair<AP4_UI64, AP4_UI64>>& fragments,
                                   std::vector<std::pair<AP4_UI64, AP4_UI64>>& mediaData) {
  // The fragment index ("mfra") ends the file and says its size in its last box ("mfro"). It names the
  // fragments that start at random access points: those a box the walk could not pass hid are added.
  AP4_LargeSize length = 0;
  AP4_Byte mfro[16];
  if (AP4_FAILED(m_stream.GetSize(length)) || length < 16 || AP4_FAILED(m_stream.Seek(length - 16)) ||
      AP4_FAILED(m_stream.Read(mfro, 16)) || AP4_ReadU32(mfro) != 16 || AP4_ReadU32(mfro + 4) != T("mfro"))
    return;
  const AP4_UI64 indexSize = AP4_ReadU32(mfro + 12);
  AP4_UI32 type = 0;
  AP4_UI64 size = 0;
  if (indexSize > length || indexSize > kMaxFragmentIndexBytes ||
      !ReadBoxHeader(m_stream, length - indexSize, length, type, size) || type != T("mfra") || size != indexSize)
    return;
  std::vector<AP4_Byte> index(size_t(indexSize - 8));
  if (AP4_FAILED(m_stream.Read(index.data(), AP4_Size(index.size())))) return;
  std::vector<AP4_UI64> known;
  for (const auto& f : fragments) known.push_back(f.first);
  std::sort(known.begin(), known.end());
  bool added = false;
  AP4_PayloadReader boxes(index.data(), index.size());
  while (boxes.Left() >= 8) {
    const AP4_UI32 boxSize = boxes.U32(), boxType = boxes.U32();
    if (boxSize < 8 || boxSize - 8 > boxes.Left()) break;
    AP4_PayloadReader r(boxes.Here(), boxSize - 8);
    boxes.Skip(boxSize - 8);
    if (boxType != T("tfra")) continue;
    const AP4_UI08 version = r.U8();
    r.Skip(3 + 4);
    const AP4_UI32 lengths = r.U32();
    const size_t entryBytes = (version == 1 ? 16 : 8) + ((lengths >> 4) & 3) + ((lengths >> 2) & 3) + (lengths & 3) + 3;
    const AP4_UI32 count = AP4_UI32(std::min<size_t>(r.U32(), r.Left() / entryBytes));
    for (AP4_UI32 i = 0; i < count && r.Ok(); ++i) {
      r.Skip(version == 1 ? 8 : 4);  // the time
      const AP4_UI64 offset = version == 1 ? r.U64() : r.U32();
      r.Skip(entryBytes - (version == 1 ? 16 : 8));
      if (std::binary_search(known.begin(), known.end(), offset)) continue;
      if (!ReadBoxHeader(m_stream, offset, length, type, size) || type != T("moof")) continue;
      known.insert(std::upper_bound(known.begin(), known.end(), offset), offset);
      fragments.push_back({offset, size});
      added = true;
      // Its media follow it.
      AP4_UI64 mediaSize = 0, mediaHeader = 8;
      const AP4_UI64 media = offset + size;
      if (ReadBoxHeader(m_stream, media, length, type, mediaSize, &mediaHeader) && type == T("mdat") &&
          mediaSize >= mediaHeader)
        mediaData.push_back({media + mediaHeader, media + mediaSize});
    }
  }
  if (!added) return;
  std::sort(fragments.begin(), fragments.end());
  std::sort(mediaData.begin(), mediaData.end());
}

void AP4_File::ReadFragments(AP4_AtomFactory& factory, const std::vector<std::pair<AP4_UI64, AP4_UI64>>& fragments,
                             std::vector<std::pair<AP4_UI64, AP4_UI64>> mediaData) {
  AP4_LargeSize length = 0;
  m_stream.GetSize(length);
  AP4_FragmentReader reader(*m_movie, length, std::move(mediaData));
  if (!m_fragmentProblem.empty()) reader.Report(m_fragmentProblem.c_str());
  std::vector<AP4_Byte> payload;
  for (const auto& [offset, size] : fragments) {
    AP4_Byte header[4];
    if (AP4_FAILED(m_stream.Seek(offset)) || AP4_FAILED(m_stream.Read(header, 4))) break;
    const AP4_UI64 headerSize = AP4_ReadU32(header) == 1 ? 16 : 8;
    if (size - headerSize > AP4_MAX_FRAGMENT_BYTES) {
      reader.Report("a movie fragment is too large");
      continue;
    }
    payload.resize(size_t(size - headerSize));
    if (AP4_FAILED(m_stream.Seek(offset + headerSize)) ||
        AP4_FAILED(m_stream.Read(payload.data(), AP4_Size(payload.size())))) {
      reader.Report("a movie fragment could not be read");
      break;
    }
    AP4_ContainerAtom moof(T("moof"), size);
    AP4_ParseBudget budget;
    factory.ParseChildren(moof, payload.data(), AP4_Size(payload.size()), 1, budget);
    reader.ReadFragment(moof, offset);
  }
  reader.Finish();
  m_fragmentProblem = reader.GetProblem();
}

AP4_File::~AP4_File() {
  m_movie.reset();
  m_stream.Release();
}
