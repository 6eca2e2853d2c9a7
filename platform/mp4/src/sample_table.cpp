/*
 * Turns a track's table boxes into lists of runs, then answers lookups from sample number to
 * offset, size and times, and from time to sample number. The constructor reads the chunk offsets
 * first, because the chunk runs are checked against the chunk count, and takes the smallest total
 * as the sample count. Both lookups refuse indexes at or above that count, which keeps the
 * unchecked helpers inside their tables. Sizes and chunk offsets stay as pointers into the box
 * payloads, so the boxes must outlive the table.
 */
#include "sample_table.h"

#include "payload_reader.h"

#include <algorithm>

namespace {

// Sums of sample counts stop here, far past any 32-bit count and far from overflowing.
constexpr AP4_UI64 kCountCap = AP4_UI64(1) << 40;

constexpr AP4_UI32 T(const char (&s)[5]) { return AP4_ATOM_TYPE(s[0], s[1], s[2], s[3]); }

// A missing box and a child of another class both come back as null, which the readers take as an
// absent table.
const AP4_RawAtom* Table(const AP4_ContainerAtom* stbl, const char (&type)[5]) {
  return stbl ? dynamic_cast<const AP4_RawAtom*>(stbl->GetChild(T(type))) : nullptr;
}

// The version-and-flags word and an entry count bounded by the entries the rest holds.
AP4_UI32 EntryCount(const AP4_RawAtom* atom, size_t headerBytes, size_t entryBytes) {
  const std::vector<AP4_Byte>& p = atom->GetPayload();
  if (p.size() < headerBytes) return 0;
  // The count is the last word of the header: at byte 4 of an 8-byte header, at byte 8 of the
  // 12-byte one in stsz.
  const AP4_UI32 count = AP4_ReadU32(p.data() + headerBytes - 4);
  // A partial last entry is dropped: 30 bytes with an 8-byte header and 8-byte entries hold 22 / 8
  // = 2.
  return AP4_UI32(std::min<size_t>(count, (p.size() - headerBytes) / entryBytes));
}

// The last run whose first sample is not after the index.
template <class Run>
const Run& RunOf(const std::vector<Run>& runs, AP4_UI64 index) {
  auto it = std::upper_bound(runs.begin(), runs.end(), index,
                             [](AP4_UI64 i, const Run& r) { return i < r.firstSample; });
  // Needs a list that is not empty and starts at sample 0, or it - 1 would point before the
  // beginning. With runs starting at 0 and 1, index 2 finds the second.
  return *(it - 1);
}

}  // namespace

AP4_SampleTable::AP4_SampleTable(const AP4_ContainerAtom* stbl) {
  AP4_UI64 times = 0, chunks = 0, sizes = 0;
  ReadChunkOffsets(Table(stbl, "stco"), Table(stbl, "co64"));
  ReadTimes(Table(stbl, "stts"), times);
  ReadOffsets(Table(stbl, "ctts"));
  ReadChunks(Table(stbl, "stsc"), chunks);
  ReadSizes(Table(stbl, "stsz"), Table(stbl, "stz2"), sizes);
  // A table that is missing leaves its total at 0 and so the track without samples. The
  // composition offsets have no say, since a track may lack them.
  m_count = AP4_Cardinal(std::min({times, chunks, sizes, AP4_UI64(0xFFFFFFFF)}));
}

void AP4_SampleTable::ReadTimes(const AP4_RawAtom* stts, AP4_UI64& total) {
  if (!stts) return;
  const AP4_UI32 count = EntryCount(stts, 8, 8);
  const AP4_Byte* p = stts->GetPayload().data() + 8;
  m_times.reserve(count);
  AP4_UI64 time = 0;
  for (AP4_UI32 i = 0; i < count; ++i, p += 8) {
    const AP4_UI32 samples = AP4_ReadU32(p), delta = AP4_ReadU32(p + 4);
    // Empty runs are left out, so no two runs start at the same sample.
    if (samples == 0) continue;
    m_times.push_back({total, time, samples, delta});
    total += samples;
    // Widened before multiplying, so that a long run does not wrap at 32 bits.
    time += AP4_UI64(samples) * delta;
  }
}

void AP4_SampleTable::ReadOffsets(const AP4_RawAtom* ctts) {
  if (!ctts) return;
  const AP4_UI32 count = EntryCount(ctts, 8, 8);
  const AP4_Byte* p = ctts->GetPayload().data() + 8;
  m_offsets.reserve(count);
  AP4_UI64 total = 0;
  for (AP4_UI32 i = 0; i < count; ++i, p += 8) {
    const AP4_UI32 samples = AP4_ReadU32(p);
    if (samples == 0) continue;
    // Version 0 says unsigned, but writers store negative offsets there too.
    m_offsets.push_back({total, samples, AP4_SI32(AP4_ReadU32(p + 4))});
    total += samples;
  }
}

void AP4_SampleTable::ReadChunks(const AP4_RawAtom* stsc, AP4_UI64& total) {
  if (!stsc) return;
  const AP4_UI32 count = EntryCount(stsc, 8, 12);
  const AP4_Byte* p = stsc->GetPayload().data() + 8;
  for (AP4_UI32 i = 0; i < count; ++i, p += 12) {
    const AP4_UI32 firstChunk = AP4_ReadU32(p);
    // A run that does not start after the previous one, or past the chunks, ends the table.
    if (firstChunk == 0 || firstChunk > m_chunkCount || (!m_chunks.empty() && firstChunk <= m_chunks.back().firstChunk))
      break;
    // A run's length is known once the next one starts. With 4 chunks, runs at chunk 1 of 2
    // samples and at chunk 3 of 5 give 2 * 2 + 2 * 5 = 14.
    if (!m_chunks.empty()) {
      const ChunkRun& last = m_chunks.back();
      total = std::min(total + AP4_UI64(firstChunk - last.firstChunk) * last.samplesPerChunk, kCountCap);
    }
    m_chunks.push_back({total, firstChunk, AP4_ReadU32(p + 4), AP4_ReadU32(p + 8)});
  }
  if (!m_chunks.empty()) {
    const ChunkRun& last = m_chunks.back();
    // The last run goes on through the last chunk; the 1 is added because chunk numbers start at
    // 1.
    total = std::min(total + AP4_UI64(m_chunkCount + 1 - last.firstChunk) * last.samplesPerChunk, kCountCap);
  }
}

void AP4_SampleTable::ReadSizes(const AP4_RawAtom* stsz, const AP4_RawAtom* stz2, AP4_UI64& total) {
  if (stsz) {
    const std::vector<AP4_Byte>& p = stsz->GetPayload();
    if (p.size() < 12) return;
    m_constantSize = AP4_ReadU32(p.data() + 4);
    if (m_constantSize) {
      // With one size for all samples there are no entries to bound the count, so the limit comes
      // from the other tables.
      total = AP4_ReadU32(p.data() + 8);
    } else {
      total = EntryCount(stsz, 12, 4);
      m_sizes = p.data() + 12;
      m_sizeBits = 32;
    }
  } else if (stz2) {
    const std::vector<AP4_Byte>& p = stz2->GetPayload();
    if (p.size() < 12) return;
    const int bits = p[7];
    if (bits != 4 && bits != 8 && bits != 16) return;
    m_sizeBits = bits;
    m_sizes = p.data() + 12;
    // Two 4-bit sizes share a byte, so 3 bytes hold 3 * 8 / 4 = 6 samples.
    total = std::min<AP4_UI64>(AP4_ReadU32(p.data() + 8), (p.size() - 12) * 8 / bits);
  }
}

void AP4_SampleTable::ReadChunkOffsets(const AP4_RawAtom* stco, const AP4_RawAtom* co64) {
  if (co64) {
    m_chunkOffsets64 = true;
    m_chunkCount = EntryCount(co64, 8, 8);
    m_chunkOffsets = co64->GetPayload().data() + 8;
  } else if (stco) {
    m_chunkCount = EntryCount(stco, 8, 4);
    m_chunkOffsets = stco->GetPayload().data() + 8;
  }
}

AP4_UI32 AP4_SampleTable::SizeOf(AP4_UI64 index) const {
  if (m_constantSize) return m_constantSize;
  switch (m_sizeBits) {
    case 32: return AP4_ReadU32(m_sizes + 4 * index);
    case 16: return AP4_UI32(m_sizes[2 * index]) << 8 | m_sizes[2 * index + 1];
    case 8: return m_sizes[index];
    // The even sample has the high half: byte 0x5A gives 5, then 10.
    default: return (index & 1) ? m_sizes[index / 2] & 15 : m_sizes[index / 2] >> 4;
  }
}

AP4_UI64 AP4_SampleTable::ChunkOffset(AP4_UI32 chunk) const {
  return m_chunkOffsets64 ? AP4_ReadU64(m_chunkOffsets + 8 * AP4_UI64(chunk - 1))
                          : AP4_ReadU32(m_chunkOffsets + 4 * AP4_UI64(chunk - 1));
}

AP4_Result AP4_SampleTable::GetSample(AP4_Ordinal index, AP4_Sample& sample) const {
  if (index >= m_count) return AP4_ERROR_OUT_OF_RANGE;
  const ChunkRun& run = RunOf(m_chunks, index);
  // Guards the divisions below.
  if (run.samplesPerChunk == 0) return AP4_ERROR_OUT_OF_RANGE;
  const AP4_UI64 relative = index - run.firstSample;
  const AP4_UI64 chunk = run.firstChunk + relative / run.samplesPerChunk;
  if (chunk > m_chunkCount) return AP4_ERROR_OUT_OF_RANGE;
  // With 2 samples a chunk from chunk 1 on, index 3 lies in chunk 2, whose first sample is 3 - 1 =
  // 2.
  const AP4_UI64 firstInChunk = index - relative % run.samplesPerChunk;
  {
    std::lock_guard<std::mutex> lock(m_cacheLock);
    AP4_UI64 at = firstInChunk, offset = ChunkOffset(AP4_UI32(chunk));
    // The cached place helps when it is in the same chunk and not after the index; otherwise the
    // sum restarts at the chunk's first sample. The initial chunk 0 matches no chunk.
    if (m_cacheChunk == chunk && m_cacheIndex <= index && m_cacheIndex >= firstInChunk) {
      at = m_cacheIndex;
      offset = m_cacheOffset;
    }
    for (; at < index; ++at) offset += SizeOf(at);
    m_cacheChunk = AP4_UI32(chunk), m_cacheIndex = index, m_cacheOffset = offset;
    sample.m_offset = offset;
  }
  sample.m_size = SizeOf(index);
  sample.m_descriptionIndex = run.descriptionIndex - 1;  // description 0 gives 0xFFFFFFFF
  const TimeRun& time = RunOf(m_times, index);
  sample.m_dts = time.firstTime + (index - time.firstSample) * time.delta;
  sample.m_duration = time.delta;
  sample.m_cts = sample.m_dts;
  if (!m_offsets.empty()) {
    const OffsetRun& shift = RunOf(m_offsets, index);
    // The offsets may end before the samples do; the samples after them keep their decoding time.
    if (index < shift.firstSample + shift.count) {
      const AP4_SI64 cts = AP4_SI64(sample.m_dts) + shift.offset;
      sample.m_cts = cts > 0 ? AP4_UI64(cts) : 0;
    }
  }
  return AP4_SUCCESS;
}

AP4_Result AP4_SampleTable::GetSampleIndexForTimeStamp(AP4_UI64 time, AP4_Ordinal& index) const {
  auto it = std::upper_bound(m_times.begin(), m_times.end(), time,
                             [](AP4_UI64 t, const TimeRun& r) { return t < r.firstTime; });
  if (it == m_times.begin()) return AP4_ERROR_OUT_OF_RANGE;
  const TimeRun& run = *(it - 1);
  // The time is in media units. With samples of 100, time 250 gives 2. A run whose samples last 0
  // answers with its first sample instead of dividing by zero.
  const AP4_UI64 relative = run.delta ? (time - run.firstTime) / run.delta : 0;
  if (relative >= run.count || run.firstSample + relative >= m_count) return AP4_ERROR_OUT_OF_RANGE;
  index = AP4_Ordinal(run.firstSample + relative);
  return AP4_SUCCESS;
}
