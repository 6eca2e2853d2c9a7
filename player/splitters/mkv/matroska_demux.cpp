// What the Matroska splitter does on its demultiplexing thread: the cluster
// walk, the cue index of files without cues, seeking through the cues and
// reading blocks into packets; and the duration and key-frame queries.
#include <splitters/mkv/matroska_splitter.h>

#include "matroska_media_types.h"
#include "matroska_output_pin.h"

#include <app/core/diagnostics.h>
#include <splitters/base/opus_packet.h>

#include <algorithm>
#include <cstring>

using namespace MatroskaReader;

namespace {

// In units of 100 ns, so half a second: how far past the target a seek lets blocks of other tracks
// run before it stops scanning a cluster.
constexpr REFERENCE_TIME kSeekLookahead = 5000000;

// Only the presence of a reference counts, not its value, so the 0 that ParseBlockInto stores for
// a SimpleBlock still marks a dependent frame.
bool IsKeyFrame(const BlockGroup& block) {
  return !block.ReferenceBlock.IsValid();
}

// Parses the block at the cursor into the record; SimpleBlocks without the key flag get a reference.
bool ParseBlockInto(CElementCursor* cursor, bool full, BlockGroup* block, FrameBufferSource* buffers = nullptr) {
  // Parse also succeeds for a group that holds no block, so the track number decides. That works
  // only on a record that is new or was Reset, since an old number would still be valid.
  if (cursor->Id() == ElementId::BlockGroup) {
    block->Parse(cursor, full, buffers);
    return block->TrackNumber.IsValid();
  }
  if (FAILED(block->ParseBlock(cursor, full, buffers))) return false;
  if (!(block->Flags & 0x80)) block->ReferenceBlock = 0;
  return true;
}

// How much of the decoder's output comes before an Opus track's first sample: its codec delay, else
// the pre-skip of the OpusHead in its private data (at most a second: a larger one is a broken file).
REFERENCE_TIME OpusDelay(const TrackEntry& track) {
  constexpr uint64_t kMaxDelay = 1000000000;
  // The codec delay is in nanoseconds: 6500000 becomes 65000 units of 100 ns, or 6.5 ms.
  if (track.CodecDelay.IsValid()) return REFERENCE_TIME(std::min<uint64_t>(track.CodecDelay.Value(), kMaxDelay) / 100);
  const CBinaryValue& head = track.CodecPrivate;
  // Bytes 10 and 11 are read below, hence the minimum of 12.
  if (head.size() < 12 || memcmp(head.data(), "OpusHead", 8) != 0) return 0;
  // The pre-skip is little-endian and counts samples at 48 kHz: bytes 0x38 0x01 make 312 samples,
  // which is 65000 units.
  return REFERENCE_TIME(head[10] | head[11] << 8) * 10000000 / 48000;
}

// Opus times as its decoder's output has them: the decoder drops the pre-skip, so every time comes
// earlier by the codec delay, and a block with discard padding (the last) stops where its kept output
// ends, which the decoder cuts there.
void TimeOpusBlock(const TrackEntry& track, const BlockGroup& block, REFERENCE_TIME* start, REFERENCE_TIME* stop) {
  const REFERENCE_TIME delay = OpusDelay(track);
  *start -= delay;
  *stop -= delay;
  // Without positive padding the block keeps its length, and both ends have moved by the same
  // delay.
  if (!block.DiscardPadding.IsValid() || block.DiscardPadding.Value() <= 0) return;
  int64_t samples = 0;
  for (const std::vector<BYTE>& frame : block.Frames) samples += OpusPacketSamples(frame.data(), frame.size());
  // A frame of 960 samples lasts 200000 units, and padding of 5000000 ns takes off 50000, so the
  // block stops 150000 after its start. Padding longer than the block makes this negative, which
  // the next line raises to 0.
  const REFERENCE_TIME kept = samples * 10000000 / 48000 - block.DiscardPadding.Value() / 100;
  *stop = *start + std::max<REFERENCE_TIME>(kept, 0);
}

}  // namespace

// Block timecodes count from their cluster's, and the scale is nanoseconds per timecode unit.
// Cluster 5000, block 40 and scale 1000000 give 50400000, or 5.04 s. The result is in the file's
// own time; FirstClusterOffset is not yet taken off.
int64_t CMatroskaSplitterFilter::BlockTime(const BlockGroup& block, uint64_t clusterTimecode) const {
  int64_t scale = int64_t(m_file->segment.info.TimecodeScale.Value());
  return (int64_t(clusterTimecode) + block.BlockTimecode.Value()) * scale / 100;
}

// The demultiplexing thread's entries: an exception would end the process, so it ends the streams.
bool CMatroskaSplitterFilter::PrepareDemux() {
  try {
    return PrepareClusters();
  } catch (const std::exception& e) {
    diag::Reject(L"matroska", L"cluster walk stopped: %hs", e.what());
    return false;
  }
}

bool CMatroskaSplitterFilter::ReadPackets() {
  try {
    return ReadClusters();
  } catch (const std::exception& e) {
    diag::Reject(L"matroska", L"reading stopped: %hs", e.what());
    // Without a cluster cursor the next ReadClusters returns before reading any block, until
    // RepositionDemux opens a new one.
    m_clusterCursor.reset();
    m_blockCursor.reset();
    return true;
  }
}

// Keeps only the segment cursor for later. The cluster cursor opened here serves the index walk
// and is then dropped, so RepositionDemux has to run before ReadClusters finds anything to read.
bool CMatroskaSplitterFilter::PrepareClusters() {
  if (!m_file) return false;
  CElementCursor root(nullptr, m_file.get());
  m_segmentCursor.reset(root.OpenChild(ElementId::Segment, true));
  m_clusterCursor.reset(m_segmentCursor ? m_segmentCursor->OpenChild(ElementId::Cluster, true) : nullptr);
  if (!m_segmentCursor || !m_clusterCursor) return false;
  if (m_file->segment.Cues.empty()) BuildCueIndex();
  m_clusterCursor.reset();
  m_blockCursor.reset();
  return true;
}

// Walks the clusters from the first and makes one cue point for each, on the main track, so that
// RepositionDemux can seek as if the file had cues of its own. The duration is worked out again on
// the way from the cluster timecodes.
void CMatroskaSplitterFilter::BuildCueIndex() {
  Segment& segment = m_file->segment;
  m_openProgress = 0;
  segment.info.Duration = 0.0;
  uint64_t main = segment.MainTrackNumber();
  CElementList<CuePoint> cues;
  size_t records = 0, walked = 0;
  int64_t length = m_file->GetLength();
  do {
    Cluster cluster;
    cluster.ParseTimecode(m_clusterCursor.get());
    segment.info.Duration = double(int64_t(cluster.Timecode.Value()) - m_file->FirstClusterOffset / 10000);
    // Past the cap the walk goes on for the duration; seeks land on the last indexed cluster before.
    if (records + 2 <= kMaxCueRecords) {
      // A point and its single position count as two records, the same way Segment::ReadCues
      // counts them.
      records += 2;
      std::unique_ptr<CuePoint> point(new CuePoint);
      point->CueTime = cluster.Timecode.Value();
      std::unique_ptr<CueTrackPositions> positions(new CueTrackPositions);
      positions->CueTrack = main;
      // Stored relative to the segment's payload, because RepositionDemux adds PayloadPosition
      // back.
      positions->CueClusterPosition = uint64_t(m_clusterCursor->HeaderPosition() - segment.PayloadPosition);
      point->TrackPositions.push_back(std::move(positions));
      cues.push_back(std::move(point));
    }
    if (length > 0) m_openProgress = m_file->GetPosition() * 100 / length;
    // Looking for a command is a system call: once every few hundred clusters answers a stop soon enough.
    DWORD command = 0;
    if ((++walked & 255) == 0 && CheckRequest(&command)) {
      // CheckRequest only looks at the command. Exit stays pending for the thread's own loop to
      // take, while another command is taken and answered here so that the thread that sent it
      // stops waiting.
      if (command == Exit) {
        m_abort = true;
      } else {
        GetRequest();
        Reply(0);
      }
    }
  } while (!m_abort && m_clusterCursor->MoveNext(true));
  m_openProgress = 100;
  // An aborted walk leaves no partial index behind.
  if (!m_abort) segment.Cues.push_back(std::move(cues));
  m_abort = false;
}

// Leaves the cursors where ReadClusters is to go on: the cluster, and in it the last key frame of
// the main track at or before the target. For a time of 0 or less it is the first cluster, with no
// block chosen.
void CMatroskaSplitterFilter::RepositionDemux(REFERENCE_TIME rt) {
  if (!m_segmentCursor) return;
  m_clusterCursor.reset(m_segmentCursor->OpenChild(ElementId::Cluster, true));
  m_blockCursor.reset();
  if (rt <= 0 || !m_clusterCursor) return;

  const Segment& segment = m_file->segment;
  // Packet times have the first cluster's offset taken off, while cues and blocks carry the file's
  // own times, so it is added back for the comparisons.
  REFERENCE_TIME target = rt + m_file->FirstClusterOffset;
  // Remembers the cluster tried last, so that several cue points into the same cluster don't scan
  // it again.
  uint64_t lastPosition = ~uint64_t(0);
  uint64_t main = segment.MainTrackNumber();
  int64_t scale = int64_t(segment.info.TimecodeScale.Value());

  for (const auto& list : segment.Cues) {
    // From the back, so the first point that passes the time test is the latest one in the list.
    // If its cluster yields no key frame, the search goes on with earlier points.
    for (auto point = list.rbegin(); point != list.rend(); ++point) {
      if (int64_t((*point)->CueTime.Value()) * scale / 100 > target) continue;
      for (const auto& positions : (*point)->TrackPositions) {
        if (positions->CueTrack != main || positions->CueClusterPosition == lastPosition) continue;
        lastPosition = positions->CueClusterPosition;
        m_clusterCursor->SeekTo(segment.PayloadPosition + int64_t(lastPosition));
        // The position comes from the file and may lead anywhere, so the element found there must
        // prove to be a cluster.
        if (FAILED(m_clusterCursor->ParseHeader()) || m_clusterCursor->Id() != ElementId::Cluster) continue;
        Cluster cluster;
        cluster.ParseTimecode(m_clusterCursor.get());
        std::unique_ptr<CElementCursor> block(m_clusterCursor->FirstBlock());
        while (block) {
          BlockGroup parsed;
          // Headers only; the frames are read later, when ReadClusters parses the chosen block
          // again.
          if (ParseBlockInto(block.get(), false, &parsed)) {
            REFERENCE_TIME time = BlockTime(parsed, cluster.Timecode);
            bool onTrack = parsed.TrackNumber == positions->CueTrack;
            if (onTrack && time > target) break;
            if (time > target + kSeekLookahead) break;
            // A later key frame replaces an earlier one. With key frames at 0, 2 and 4 s and a
            // target of 3 s, the cursor ends on the one at 2 s, and the block at 4 s stops the
            // scan. It is a duplicate because the scanning cursor moves on.
            if (onTrack && IsKeyFrame(parsed)) m_blockCursor.reset(block->Duplicate());
          }
          if (!block->NextBlock()) break;
        }
        if (m_blockCursor) return;
      }
    }
  }
  // No cue led to a key frame, and the tries above moved the cursor, so reading starts over at the
  // first cluster.
  m_clusterCursor.reset(m_segmentCursor->OpenChild(ElementId::Cluster, true));
}

// Runs at the start of each ReadClusters, so the decoder gets its headers again after a seek,
// ahead of the audio. Only connected pins that took the kVorbisSubtype type get them.
void CMatroskaSplitterFilter::SendVorbisHeaders() {
  for (const auto& entry : m_tracks) {
    const TrackEntry* track = entry.second;
    CBaseSplitterOutputPin* pin = FindPinByTrack(entry.first);
    if (!track || !pin || !pin->IsConnected()) continue;
    if (track->CodecID.ToString() != "A_VORBIS" || track->CodecPrivate.empty()) continue;
    if (pin->CurrentMediaType().subtype != kVorbisSubtype) continue;
    std::vector<std::vector<BYTE>> headers;
    // Headers whose sizes run past the codec private data are not sent.
    if (!SplitXiphLacedHeaders(track->CodecPrivate, headers)) continue;
    for (auto& header : headers) {
      std::unique_ptr<Packet> packet(new Packet);
      packet->trackId = entry.first;
      packet->start = 0;
      packet->stop = 1;
      packet->syncPoint = FALSE;
      packet->swap(header);
      if (FAILED(RoutePacket(std::move(packet)))) return;
    }
  }
}

bool CMatroskaSplitterFilter::ReadFirstFrame(const TrackEntry& track, std::vector<BYTE>& frame) {
  // A track whose first frame is not among the first blocks is taken as it is.
  constexpr int kMaxBlocks = 512;
  // Uses its own cursors, so the members that hold the demultiplexing position keep their
  // elements.
  CElementCursor root(nullptr, m_file.get());
  std::unique_ptr<CElementCursor> segment(root.OpenChild(ElementId::Segment, true));
  std::unique_ptr<CElementCursor> cluster(segment ? segment->OpenChild(ElementId::Cluster, true) : nullptr);
  int blocks = 0;
  while (cluster) {
    std::unique_ptr<CElementCursor> block(cluster->FirstBlock());
    while (block) {
      // Blocks of every track count towards the limit, over all the clusters walked.
      if (++blocks > kMaxBlocks) return false;
      BlockGroup parsed;
      if (ParseBlockInto(block.get(), true, &parsed) && parsed.TrackNumber == track.TrackNumber &&
          !parsed.Frames.empty()) {
        frame = std::move(parsed.Frames[0]);
        return track.DecodeContent(frame, kScopeFrames);
      }
      if (!block->NextBlock()) break;
    }
    if (!cluster->MoveNext(true)) break;
  }
  return false;
}

// Reads from where RepositionDemux left the cursors until the file ends, a packet is refused or a
// command is pending. Each block becomes one packet, which takes the block record with it.
bool CMatroskaSplitterFilter::ReadClusters() {
  SendVorbisHeaders();
  if (!m_clusterCursor) return true;
  const Segment& segment = m_file->segment;
  int64_t scale = int64_t(segment.info.TimecodeScale.Value());
  int64_t segmentEnd = segment.PayloadPosition + int64_t(segment.Size);
  HRESULT hr = S_OK;
  do {
    Cluster cluster;
    cluster.ParseTimecode(m_clusterCursor.get());
    // Only the first cluster after a seek can start at a chosen block; the cursor is cleared after
    // each cluster, so the next one starts at its first block.
    if (!m_blockCursor) m_blockCursor.reset(m_clusterCursor->FirstBlock());
    if (m_blockCursor) {
      do {
        std::unique_ptr<MatroskaPacket> packet = TakeBlockRecord();
        // In a do-while loop, continue goes to the condition, so NextBlock still runs and the loop
        // moves past this block.
        if (!packet) continue;
        BlockGroup& b = *packet->block;
        DWORD trackNumber = 0;
        auto it = m_tracks.end();
        // Passing this as the buffer source makes ParseBlock ask SizeFrame for storage the pin has
        // finished with.
        if (ParseBlockInto(m_blockCursor.get(), true, &b, this) && !b.Frames.empty()) {
          trackNumber = DWORD(b.TrackNumber.Value());
          it = m_tracks.find(trackNumber);
        }
        if (it == m_tracks.end()) {
          // A block of an unknown track, or one that did not parse, gives its record back for the
          // next block.
          m_spareRecord = std::move(packet);
          continue;
        }
        const TrackEntry* track = it->second;

        packet->syncPoint = IsKeyFrame(b);
        packet->trackId = trackNumber;
        packet->start = BlockTime(b, cluster.Timecode);
        if (b.BlockDuration.IsValid())
          packet->stop = packet->start + int64_t(b.BlockDuration.Value()) * scale / 100;
        else
          packet->stop = packet->start + 1;
        // A subtitle without a duration gets equal start and stop times, unlike other tracks,
        // whose stop is one unit after the start.
        if (track->TrackType == kSubtitleTrack && !b.BlockDuration.IsValid()) {
          b.BlockDuration = 1;
          packet->stop = packet->start;
        }
        for (auto& frame : b.Frames) track->DecodeContent(frame, kScopeFrames);
        // Has to follow DecodeContent, because the sample count is read from the decoded Opus
        // packets.
        if (track->TrackType == kAudioTrack && track->CodecID.ToString() == "A_OPUS")
          TimeOpusBlock(*track, b, &packet->start, &packet->stop);
        // Makes the first cluster's timecode time 0: with an offset of 100000000, a block at 10.5
        // s goes out at 0.5 s.
        packet->start -= m_file->FirstClusterOffset;
        packet->stop -= m_file->FirstClusterOffset;
        // The packet is given away here, so the code below uses the copied trackNumber.
        hr = RoutePacket(std::move(packet));
        // Records return to the pin that delivered them: taking the next from it keeps each pin's store level.
        if (CMatroskaSplitterOutputPin* pin = MatroskaPin(trackNumber)) m_spareRecord = pin->TakeSpareBlock();
      } while (SUCCEEDED(hr) && m_blockCursor->NextBlock() && !IsCommandPending());
    }
    m_blockCursor.reset();
  } while (m_file->GetPosition() < segmentEnd && SUCCEEDED(hr) && !IsCommandPending() &&
           m_clusterCursor->MoveNext(true));
  m_clusterCursor.reset();
  return true;
}

CMatroskaSplitterOutputPin* CMatroskaSplitterFilter::MatroskaPin(DWORD track) {
  // Every pin of this filter is a Matroska pin (BuildOutputPins).
  return static_cast<CMatroskaSplitterOutputPin*>(FindPinByTrack(track));
}

std::unique_ptr<MatroskaPacket> CMatroskaSplitterFilter::TakeBlockRecord() {
  std::unique_ptr<MatroskaPacket> packet = std::move(m_spareRecord);
  if (!packet) {
    // A null result makes ReadClusters skip the block instead of ending the streams with an
    // exception.
    std::unique_ptr<BlockGroup> block(new (std::nothrow) BlockGroup);
    if (block) packet.reset(new (std::nothrow) MatroskaPacket(std::move(block)));
    if (!packet) return packet;
  }
  // Both parts are cleared: the packet's own fields and the block's, whose old reference or
  // duration would otherwise carry over to the next block.
  packet->ResetForReuse();
  packet->block->Reset();
  return packet;
}

bool CMatroskaSplitterFilter::SizeFrame(uint64_t track, size_t bytes, std::vector<BYTE>* frame) {
  // Pins are found by a 32-bit number; cut down to that, track 0x100000001 would take the storage
  // of track 1. Returning false makes ParseBlock allocate the frame itself.
  if (track > 0xFFFFFFFF) return false;
  CMatroskaSplitterOutputPin* pin = MatroskaPin(DWORD(track));
  return pin && pin->TakeSpareFrame(bytes, frame);
}

STDMETHODIMP CMatroskaSplitterFilter::GetDuration(LONGLONG* duration) {
  CheckPointer(duration, E_POINTER);
  if (!m_file) return VFW_E_NOT_CONNECTED;
  // Duration is in timecode units: 90000 at a scale of 1000000 gives 900000000, or 90 s. A
  // fraction of a unit is dropped before the multiplication.
  const Info& info = m_file->segment.info;
  *duration = int64_t(info.Duration.Value()) * int64_t(info.TimecodeScale.Value()) / 100;
  return S_OK;
}

// Counts cue points, not blocks; with the index from BuildCueIndex that is one for each indexed
// cluster.
STDMETHODIMP CMatroskaSplitterFilter::CountKeyFrames(UINT* count) {
  CheckPointer(count, E_POINTER);
  if (!m_file) return E_UNEXPECTED;
  UINT n = 0;
  for (const auto& list : m_file->segment.Cues) n += UINT(list.size());
  *count = n;
  return S_OK;
}

// On entry count is the room in times, on return the number written. Callers can size the array
// with CountKeyFrames.
STDMETHODIMP CMatroskaSplitterFilter::GetKeyFrameTimes(const GUID* format, REFERENCE_TIME* times, UINT* count) {
  CheckPointer(format, E_POINTER);
  CheckPointer(times, E_POINTER);
  CheckPointer(count, E_POINTER);
  if (!m_file) return E_UNEXPECTED;
  if (*format != TIME_FORMAT_MEDIA_TIME) return E_INVALIDARG;
  int64_t scale = int64_t(m_file->segment.info.TimecodeScale.Value());
  UINT written = 0;
  for (const auto& list : m_file->segment.Cues)
    for (const auto& point : list) {
      // Leaves only the inner loop; each list after it stops at its first point.
      if (written >= *count) break;
      times[written++] = int64_t(point->CueTime.Value()) * scale / 100;
    }
  *count = written;
  return S_OK;
}
