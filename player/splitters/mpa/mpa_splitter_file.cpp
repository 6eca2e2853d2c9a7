/*
 * Recognises an MPEG-audio or ADTS stream by two matching frames in a row and estimates its
 * duration from the average byte rate. Open settles the audio range first, then stores a mode and
 * a reference header, which SyncToFrame needs to tell real frames from chance sync bytes.
 * SyncToFrame passes each frame it accepts to UpdateDuration, so searching also refines the
 * duration, and the recorded byte runs keep a frame from being counted twice.
 */
#include <splitters/mpa/mpa_splitter_file.h>

#include <app/core/diagnostics.h>

#include <algorithm>

CMpaSplitterFile::CMpaSplitterFile(IAsyncReader* reader, HRESULT* phr) : CBaseSplitterFileEx(reader, phr, kSequentialReadCacheBytes, true) {
  if (phr && SUCCEEDED(*phr)) *phr = Open();
}

HRESULT CMpaSplitterFile::Open() {
  m_audioStart = 0;
  m_audioEnd = GetLength();
  ReadId3v1();
  HRESULT hr = ReadId3v2();
  if (FAILED(hr)) return hr;
  SeekTo(m_audioStart);
  while (m_audioStart < m_audioEnd && ReadBits(8, true) == 0) {
    ReadBits(8);
    ++m_audioStart;
  }
  // A header at byte 3 ends with byte 6, just inside the 7. Skipped zeros make m_audioStart
  // nonzero too, and so widen the search to 512 bytes.
  const int64_t budget = std::min<int64_t>(m_audioStart == 0 ? 7 : 512, m_audioEnd - m_audioStart);

  SeekTo(m_audioStart);
  if (ReadMpegAudioHeader(m_mpegReference, budget, true, &m_mediaType)) {
    m_mode = Mode::MpegAudio;
    const int64_t header = GetPosition() - 4;
    SeekTo(header + m_mpegReference.frameSize);
    // Four bytes allow a single try, so the next header must begin exactly where this frame ends.
    // SyncToFrame picks its parser by m_mode, which is therefore set before the frame is
    // confirmed.
    if (SyncToFrame(4)) {
      m_audioStart = header;
    } else {
      m_mode = Mode::None;
    }
  }
  if (m_mode == Mode::None) {
    SeekTo(m_audioStart);
    if (ReadAdtsHeader(m_adtsReference, budget, &m_mediaType)) {
      m_mode = Mode::Adts;
      const int64_t header = GetPosition() - m_adtsReference.headerLength;
      SeekTo(header + m_adtsReference.frameLength);
      if (SyncToFrame(9)) {
        m_audioStart = header;
      } else {
        m_mode = Mode::None;
      }
    }
  }
  if (m_mode == Mode::None) {
    diag::Reject(L"mpa", L"no two matching MPEG-audio or ADTS frames at byte %lld", (long long)m_audioStart);
    return E_FAIL;
  }
  // The confirming search has already counted a frame, before m_audioStart was final, so the
  // totals start afresh.
  m_byteRateTotal = 0;
  m_countedFrames = 0;
  m_countedRuns.clear();
  m_duration = 0;
  WalkForDuration();
  SeekTo(m_audioStart);
  return S_OK;
}

void CMpaSplitterFile::WalkForDuration() {
  SeekTo(m_audioStart);
  const DWORD began = GetTickCount();
  REFERENCE_TIME previous = -1;
  int unchanged = 0;
  int frameSize = 0;
  REFERENCE_TIME frameDuration = 0;
  while (SyncToFrame(frameSize, frameDuration, 8192)) {
    if (GetTickCount() - began > 999) break;
    SeekTo(GetPosition() + frameSize);
    // At a constant bit rate the estimate settles with the first frame, and the walk ends at the
    // eleventh, after ten repeats.
    if (m_duration == previous) {
      if (++unchanged >= 10) break;
    } else {
      unchanged = 0;
    }
    previous = m_duration;
  }
}

bool CMpaSplitterFile::SyncToFrame(int64_t budget) {
  int frameSize = 0;
  REFERENCE_TIME duration = 0;
  return SyncToFrame(frameSize, duration, budget);
}

// On success the position is at the header for MPEG audio, with frameSize the whole frame, but
// behind the header for ADTS, with frameSize the payload alone. Bit rate is not compared, so
// frames of varying rate still match.
bool CMpaSplitterFile::SyncToFrame(int& frameSize, REFERENCE_TIME& duration, int64_t budget) {
  const int64_t end = std::min(m_audioEnd, GetPosition() + budget);
  if (m_mode == Mode::MpegAudio) {
    MpegAudioHeader h;
    while (GetPosition() <= end - 4) {
      const int64_t before = GetPosition();
      if (ReadMpegAudioHeader(h, end - before, true) && h.version == m_mpegReference.version &&
          h.layer == m_mpegReference.layer && h.channelMode == m_mpegReference.channelMode) {
        const int64_t header = GetPosition() - 4;
        SeekTo(header);
        UpdateDuration(header, h.frameSize, h.bytesPerSecond);
        frameSize = h.frameSize;
        duration = h.frameDuration;
        return true;
      }
      // A rejected header may leave the position where it was; stepping one byte keeps the loop
      // from standing still.
      if (GetPosition() <= before) SeekTo(before + 1);
    }
    return false;
  }
  if (m_mode == Mode::Adts) {
    AdtsHeader h;
    while (GetPosition() <= end - 9) {
      const int64_t before = GetPosition();
      if (ReadAdtsHeader(h, end - before) && h.id == m_adtsReference.id && h.layer == m_adtsReference.layer &&
          h.channels == m_adtsReference.channels) {
        const int64_t header = GetPosition() - h.headerLength;
        UpdateDuration(header, h.frameLength, h.bytesPerSecond);
        SeekTo(header + h.headerLength);
        frameSize = h.payloadBytes;
        duration = h.frameDuration;
        return true;
      }
      if (GetPosition() <= before) SeekTo(before + 1);
    }
  }
  return false;
}

void CMpaSplitterFile::UpdateDuration(int64_t position, int64_t frameBytes, int bytesPerSecond) {
  // The runs are disjoint half-open ranges, start to end, so only the last one starting at or
  // before the position can contain it.
  auto next = m_countedRuns.upper_bound(position);
  if (next != m_countedRuns.begin()) {
    auto run = std::prev(next);
    if (position < run->second) return;  // counted before
  }
  m_byteRateTotal += bytesPerSecond;
  if (m_byteRateTotal == 0) return;
  ++m_countedFrames;
  const int64_t frameEnd = position + std::max<int64_t>(frameBytes, 1);
  auto before = next == m_countedRuns.begin() ? m_countedRuns.end() : std::prev(next);
  if (before != m_countedRuns.end() && before->second == position) {
    before->second = frameEnd;
  } else {
    before = m_countedRuns.emplace(position, frameEnd).first;
  }
  // With runs 0–384 and 768–1152, a 384-byte frame at 384 extends the first to 768, which touches
  // the second, leaving one run 0–1152.
  if (next != m_countedRuns.end() && next->first <= before->second) {
    before->second = std::max(before->second, next->second);
    m_countedRuns.erase(next);
  }
  const int64_t average = m_byteRateTotal / m_countedFrames;
  if (average > 0) m_duration = (m_audioEnd - m_audioStart) * 10000000 / average;
}
