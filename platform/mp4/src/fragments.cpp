// Movie fragments: the defaults of "mvex/trex", each fragment's track
// fragments ("tfhd", "tfdt") and their track runs ("trun") as samples of
// their tracks, with the data offsets the headers' flags give.
#include "fragment_samples.h"

#include "payload_reader.h"
#include "sample_table.h"

#include <algorithm>
#include <new>
#include <stdexcept>

namespace {

constexpr AP4_UI32 T(const char (&s)[5]) { return AP4_ATOM_TYPE(s[0], s[1], s[2], s[3]); }

// Track fragment header flags.
constexpr AP4_UI32 kBaseDataOffset = 0x1, kDescriptionIndex = 0x2, kDefaultDuration = 0x8, kDefaultSize = 0x10,
                   kDefaultFlags = 0x20, kBaseIsMoof = 0x20000;
// Track run flags.
constexpr AP4_UI32 kDataOffset = 0x1, kFirstSampleFlags = 0x4, kSampleDuration = 0x100, kSampleSize = 0x200,
                   kSampleFlags = 0x400, kCompositionOffset = 0x800;
constexpr AP4_UI32 kNonSyncSample = 0x10000;

// Decoding times stop here: every sum of a time and a duration still fits.
constexpr AP4_UI64 kMaxTime = AP4_UI64(1) << 62;

// Gives null both when the box is missing and when it was parsed into something other than a raw
// atom; loops that count `index` up end on that null.
const std::vector<AP4_Byte>* Payload(const AP4_ContainerAtom& parent, const char (&type)[5], AP4_Ordinal index = 0) {
  auto* raw = dynamic_cast<const AP4_RawAtom*>(parent.GetChild(T(type), index));
  return raw ? &raw->GetPayload() : nullptr;
}

}  // namespace

// The index counts fragment samples only: AP4_Track::GetSample takes off the tables' count first,
// so with 10 table samples its index 12 arrives here as 2.
AP4_Result AP4_FragmentSamples::GetSample(AP4_Ordinal index, AP4_Sample& sample) const {
  if (index >= m_samples.size()) return AP4_ERROR_OUT_OF_RANGE;
  const AP4_FragmentSample& s = m_samples[index];
  sample.m_offset = s.offset;
  sample.m_size = s.size;
  sample.m_descriptionIndex = s.description - 1;  // description 0 gives 0xFFFFFFFF
  sample.m_dts = s.dts;
  sample.m_duration = s.duration;
  // Summed signed because the offset may be negative: dts 100 with offset -300 gives -200, which
  // is held at 0 rather than wrapping to a huge time.
  const AP4_SI64 cts = AP4_SI64(s.dts) + s.compositionOffset;
  sample.m_cts = cts > 0 ? AP4_UI64(cts) : 0;
  return AP4_SUCCESS;
}

AP4_Result AP4_FragmentSamples::GetSampleIndexForTimeStamp(AP4_UI64 time, AP4_Ordinal& index) const {
  auto it = std::upper_bound(m_samples.begin(), m_samples.end(), time,
                             [](AP4_UI64 t, const AP4_FragmentSample& s) { return t < s.dts; });
  if (it == m_samples.begin()) return AP4_ERROR_OUT_OF_RANGE;
  --it;
  // Only the last sample's duration is checked, so a time in a gap belongs to the sample before
  // it. With samples at 0 and 100 lasting 50 each, time 70 gives index 0, 149 gives index 1 and
  // 150 is out of range.
  if (time - it->dts >= it->duration && it + 1 == m_samples.end()) return AP4_ERROR_OUT_OF_RANGE;
  index = AP4_Ordinal(it - m_samples.begin());
  return AP4_SUCCESS;
}

AP4_FragmentReader::AP4_FragmentReader(AP4_Movie& movie, AP4_UI64 fileSize,
                                       std::vector<std::pair<AP4_UI64, AP4_UI64>> mediaData)
    : m_movie(movie), m_fileSize(fileSize), m_mediaData(std::move(mediaData)),
      m_samplesLeft(AP4_MAX_FRAGMENT_SAMPLES) {
  AP4_ContainerAtom* moov = movie.GetMoovAtom();
  auto* mvex = dynamic_cast<AP4_ContainerAtom*>(moov->GetChild(T("mvex")));
  if (!mvex) return;
  for (AP4_Ordinal i = 0; const std::vector<AP4_Byte>* trex = Payload(*mvex, "trex", i); ++i) {
    AP4_PayloadReader r(trex->data(), trex->size());
    r.Skip(4);
    const AP4_UI32 id = r.U32();
    Defaults d;
    d.description = r.U32(), d.duration = r.U32(), d.size = r.U32(), d.flags = r.U32();
    if (r.Ok() && m_trackDefaults.size() < 1024) m_trackDefaults.push_back({id, d});
  }
  auto* mvhd = dynamic_cast<AP4_MvhdAtom*>(moov->GetChild(T("mvhd")));
  if (const std::vector<AP4_Byte>* mehd = Payload(*mvex, "mehd"); mehd && mvhd && mvhd->GetTimeScale()) {
    AP4_PayloadReader r(mehd->data(), mehd->size());
    const AP4_UI08 version = r.U8();
    r.Skip(3);
    const AP4_UI64 duration = version == 1 ? r.U64() : r.U32();
    const AP4_UI64 scale = mvhd->GetTimeScale();
    // Whole seconds and the remainder are converted apart, and the bound on seconds keeps the
    // products within 64 bits: 1500 units at scale 600 give 2000 + 500 = 2500 ms. Left at 0, the
    // duration makes FinishFragments use the samples' end time.
    if (r.Ok() && duration / scale < (AP4_UI64(1) << 30))
      m_durationMs = duration / scale * 1000 + duration % scale * 1000 / scale;
  }
}

bool AP4_FragmentReader::InMediaData(AP4_UI64 offset, AP4_UI64 size) {
  if (offset > m_fileSize || size > m_fileSize - offset) {
    Report("a track run's data lies past the end of the file");
    return false;
  }
  // Finds the last box that starts at or before the offset, which needs the list sorted by start.
  // The end is exclusive: in [100, 200), 50 bytes at 150 pass and 51 do not. The file check above
  // keeps offset + size from wrapping.
  auto it = std::upper_bound(m_mediaData.begin(), m_mediaData.end(), offset,
                             [](AP4_UI64 o, const std::pair<AP4_UI64, AP4_UI64>& e) { return o < e.first; });
  if (it == m_mediaData.begin() || offset + size > (it - 1)->second) {
    Report("a track run's data lies outside its media data box");
    return false;
  }
  return true;
}

// Each track fragment is resolved to a header, defaults, a track and a start time, then its runs
// are read in order. One that is skipped leaves `previousEnd` as it was, so the next still
// continues from the last data placed.
void AP4_FragmentReader::ReadFragment(const AP4_ContainerAtom& moof, AP4_UI64 offset) {
  AP4_UI64 previousEnd = offset;
  for (AP4_Ordinal t = 0; auto* traf = dynamic_cast<const AP4_ContainerAtom*>(moof.GetChild(T("traf"), t)); ++t) {
    const std::vector<AP4_Byte>* tfhd = Payload(*traf, "tfhd");
    if (!tfhd) {
      Report("a track fragment has no header");
      continue;
    }
    AP4_PayloadReader r(tfhd->data(), tfhd->size());
    const AP4_UI32 flags = r.U32() & 0xFFFFFF;
    const AP4_UI32 id = r.U32();
    Defaults d;
    // A track without a "trex" entry keeps description 1 and zeros; of several entries for one
    // track the last wins.
    for (const auto& [trackId, defaults] : m_trackDefaults)
      if (trackId == id) d = defaults;
    // The first track fragment's data starts at its movie fragment, each next one's where the one before ends.
    AP4_UI64 base = (flags & kBaseIsMoof) || t == 0 ? offset : previousEnd;
    // The optional fields are packed without gaps in this order, so each present one must be read
    // before the next, even if its value were not needed.
    if (flags & kBaseDataOffset) base = r.U64();
    if (flags & kDescriptionIndex) d.description = r.U32();
    if (flags & kDefaultDuration) d.duration = r.U32();
    if (flags & kDefaultSize) d.size = r.U32();
    if (flags & kDefaultFlags) d.flags = r.U32();
    AP4_Track* track = m_movie.GetTrack(id);
    if (!r.Ok() || !track || !track->m_timeScale) {
      Report(r.Ok() ? "a track fragment names no track of the movie" : "a track fragment header is cut short");
      continue;
    }
    // Made at the track's first usable fragment, so that its times carry on where the sample
    // tables end. Later fragments add to the same list.
    if (!track->m_fragments) {
      const AP4_Cardinal tableCount = track->m_table->GetSampleCount();
      AP4_Sample last;
      AP4_UI64 end = 0;
      if (tableCount && AP4_SUCCEEDED(track->m_table->GetSample(tableCount - 1, last)))
        end = last.GetDts() + last.GetDuration();
      track->m_fragments = std::make_unique<AP4_FragmentSamples>(end);
    }
    AP4_UI64 time = track->m_fragments->GetEndTime();
    if (const std::vector<AP4_Byte>* tfdt = Payload(*traf, "tfdt")) {
      AP4_PayloadReader tr(tfdt->data(), tfdt->size());
      const AP4_UI08 version = tr.U8();
      tr.Skip(3);
      const AP4_UI64 decodeTime = version == 1 ? tr.U64() : tr.U32();
      // A fragment that starts before the last one ended keeps the times going forward.
      if (tr.Ok()) time = std::max(time, decodeTime);
    }
    AP4_UI64 data = base;
    for (AP4_Ordinal i = 0; const std::vector<AP4_Byte>* trun = Payload(*traf, "trun", i); ++i) {
      const AP4_UI64 next = ReadRun(*track, *trun, d, base, data, i == 0, time);
      if (!next) break;  // the rest of the track fragment has no known place
      data = next;
    }
    // After a refused run this is the end of the last run accepted, or the base if there was none.
    previousEnd = data;
  }
}

// Adds samples to the track one by one and moves the caller's `time` along with them. When it
// stops with 0, the samples already added stay and `time` remains just after them.
AP4_UI64 AP4_FragmentReader::ReadRun(AP4_Track& track, const std::vector<AP4_Byte>& trun, const Defaults& defaults,
                                     AP4_UI64 base, AP4_UI64 continued, bool first, AP4_UI64& time) {
  AP4_PayloadReader r(trun.data(), trun.size());
  const AP4_UI32 flags = r.U32() & 0xFFFFFF;
  const AP4_UI32 count = r.U32();
  AP4_UI64 data = first ? base : continued;
  if (flags & kDataOffset) {
    const AP4_SI32 shift = AP4_SI32(r.U32());
    // Widened before negating, as the lowest 32-bit value has no positive counterpart. A shift of
    // -8 on base 100 passes and gives 92, the unsigned sum wrapping back to the difference.
    if (shift < 0 && AP4_UI64(-AP4_SI64(shift)) > base) {
      Report("a track run's data offset lies before the file");
      return 0;
    }
    data = base + AP4_UI64(AP4_SI64(shift));
  }
  const AP4_UI32 firstFlags = (flags & kFirstSampleFlags) ? r.U32() : defaults.flags;
  if (!r.Ok()) {
    Report("a track run is cut short");
    return 0;
  }
  const int fields = ((flags & kSampleDuration) != 0) + ((flags & kSampleSize) != 0) + ((flags & kSampleFlags) != 0) +
                     ((flags & kCompositionOffset) != 0);
  AP4_UI32 samples = count;
  // Each field takes 4 bytes per sample: with duration and size present, 20 bytes left hold 2
  // whole samples, whatever the count says. Without fields the count has no bytes to be measured
  // against, and the checks in the loop bound it.
  if (fields && count > r.Left() / (4 * size_t(fields))) {
    samples = AP4_UI32(r.Left() / (4 * size_t(fields)));
    Report("a track run counts more samples than it holds");
  }
  AP4_FragmentSamples& out = *track.m_fragments;
  for (AP4_UI32 i = 0; i < samples; ++i) {
    AP4_FragmentSample s;
    s.offset = data;
    s.dts = time;
    // Per-sample fields follow each other as duration, size, flags and composition offset; reading
    // them in another order would mix up their values.
    s.duration = (flags & kSampleDuration) ? r.U32() : defaults.duration;
    s.size = (flags & kSampleSize) ? r.U32() : defaults.size;
    // A sample's own flags come first, then the run's first-sample flags for sample 0, then the
    // defaults.
    const AP4_UI32 sampleFlags = (flags & kSampleFlags) ? r.U32() : i == 0 ? firstFlags : defaults.flags;
    // Version 0 says unsigned, but as in the sample tables writers store negative offsets there too.
    if (flags & kCompositionOffset) s.compositionOffset = AP4_SI32(r.U32());
    s.description = defaults.description;
    s.sync = !(sampleFlags & kNonSyncSample);
    // Checked before the sample is stored, so a stored dts is below 2^62 and adding a 32-bit
    // duration or offset stays within signed 64 bits.
    if (time >= kMaxTime) {
      Report("a track run's times run past what a track holds");
      return 0;
    }
    if (!InMediaData(data, s.size)) return 0;
    // One allowance is shared by all tracks and fragments of the file, and it also ends runs of
    // zero-sized samples that would never leave the media data.
    if (!m_samplesLeft) {
      Report("the fragments hold more samples than are read");
      return 0;
    }
    try {
      out.Add(s);
    } catch (const std::exception&) {
      Report("out of memory for the fragments' samples");
      return 0;
    }
    --m_samplesLeft;
    data += s.size;
    time += s.duration;
  }
  return data;
}

// Must run after the last fragment, since sync lists and durations are worked out from the full
// sample lists. Tracks that got no fragment keep what their tables gave.
void AP4_FragmentReader::Finish() {
  for (AP4_Track* track : m_movie.GetTracks())
    if (track->m_fragments) track->FinishFragments(m_durationMs);
}
