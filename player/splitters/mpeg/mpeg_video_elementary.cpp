// Bare MPEG-1/2 video streams (as DVD and VCD authoring tools write them): one
// video stream from the first sequence header, read by picture, its duration
// and seek places from the groups' time codes where they count the pictures,
// from the byte rate where they do not.
#include <splitters/mpeg/mpeg_splitter_file.h>

#include <app/core/diagnostics.h>

#include <splitters/mpeg/mpeg_picture_clock.h>

#include <algorithm>
#include <climits>

namespace {

// The part of the file walked picture by picture at the open: the pictures' byte rate and whether the
// time codes count them.
constexpr int64_t kFirstRegionBytes = 5 << 20;
// How far a search for the next sequence or group header goes before it takes there to be none.
constexpr int64_t kEntrySearchBytes = 8 << 20;
// Bisection by time code stops at this span; the groups in it are walked.
constexpr int64_t kBisectedSpanBytes = 1 << 20;
// The walk that follows stops this far from where it began, whatever the time codes say.
constexpr int64_t kMaxEntryWalkBytes = 64 << 20;
constexpr double kAssumedFramePeriod = 400000;  // 25 frames a second

}  // namespace

HRESULT CMpegSplitterFile::OpenVideoElementary() {
  m_kind = MpegContainerKind::VideoElementary;
  const int64_t length = GetLength();
  SeekTo(0);
  SequenceHeader sequence;
  MpegStreamInfo stream;
  stream.pesId = 0xE0;
  if (!ReadSequenceHeader(sequence, std::min<int64_t>(length, 4096), &stream.mediaType) || !sequence.width ||
      !sequence.height) {
    diag::Reject(L"mpeg", L"bare video stream whose first sequence header does not read");
    return E_FAIL;
  }
  m_framePeriod = double(sequence.framePeriodTicks) * 10 / 27;
  if (m_framePeriod <= 0) {
    diag::Reject(L"mpeg", L"frame rate code %d outside the table: played at 25 frames a second",
                 int(sequence.frameRateCode));
    m_framePeriod = kAssumedFramePeriod;
    // Both format blocks begin with the fields of VIDEOINFOHEADER.
    reinterpret_cast<VIDEOINFOHEADER*>(stream.mediaType.pbFormat)->AvgTimePerFrame = REFERENCE_TIME(m_framePeriod);
  }
  m_nominalRate = std::max(1, int(10000000 / m_framePeriod + 0.5));

  // The first region, picture by picture: do the groups' time codes count the pictures before them?
  SeekTo(0);
  MpegPictureClock clock;
  int64_t pictures = 0, picturesEnd = 0, groups = 0, sequences = 0, lastGroupFrame = 0;
  bool counted = true;
  MpegVideoUnit unit;
  const int64_t regionEnd = std::min(length, kFirstRegionBytes);
  while (GetPosition() < regionEnd && ReadVideoUnit(unit)) {
    sequences += unit.sequence;
    if (unit.group) {
      clock.BeginGroup();
      const int64_t code = TimeCodeFrames(unit.gop);
      if (groups++ == 0) m_firstTimeCode = code - clock.Count();
      counted = counted && code - m_firstTimeCode == clock.Count();
      lastGroupFrame = code - m_firstTimeCode;
    }
    if (unit.picture) {
      clock.Place(unit.header.temporalReference, unit.header.codingType == 3);
      ++pictures;
      picturesEnd = unit.end;
    }
  }
  if (!pictures) {
    diag::Reject(L"mpeg", L"bare video stream without a picture in its first %lld bytes", (long long)regionEnd);
    return E_FAIL;
  }
  const double bytesPerFrame = double(picturesEnd) / double(pictures);
  m_byteRate = int(std::min(double(INT_MAX), bytesPerFrame * 10000000 / m_framePeriod));
  m_timeCodesCount = counted && groups >= 2;
  m_pictureEntries = groups < 2 && sequences < 2;

  int64_t frames = clock.Count();
  if (GetPosition() < length) {
    frames = 0;
    if (m_timeCodesCount) {
      // Later groups must come later by their time codes (streams joined end to end start them again),
      // and the last one gives the duration.
      int64_t previous = lastGroupFrame;
      for (int i = 1; i < 5 && m_timeCodesCount; ++i) {
        VideoEntry entry;
        const int64_t from = length * i / 5;
        if (from >= regionEnd && FindVideoEntry(from, from + kEntrySearchBytes, entry) && entry.group) {
          m_timeCodesCount = entry.frame > previous;
          previous = entry.frame;
        }
      }
      for (int64_t window = 1 << 20; m_timeCodesCount; window *= 4) {
        const int64_t from = std::max(regionEnd, length - window);
        SeekTo(from);
        int64_t last = -1, after = 0;
        while (ReadVideoUnit(unit)) {
          if (unit.group) last = TimeCodeFrames(unit.gop) - m_firstTimeCode, after = 0;
          if (unit.picture) ++after;
        }
        if (last >= 0) {
          frames = last + after;
          m_timeCodesCount = frames > previous;
          break;
        }
        if (from == regionEnd || window >= kEntrySearchBytes) m_timeCodesCount = false;
      }
      if (!m_timeCodesCount) frames = 0;
    }
    if (!frames) frames = int64_t(double(length) / bytesPerFrame + 0.5);
  }
  m_videoDuration = FrameTime(frames);
  {
    CAutoLock lock(&m_streamLock);
    m_streams[kMpegVideo].Insert(stream);
  }
  SeekTo(0);
  return S_OK;
}

bool CMpegSplitterFile::ReadVideoUnit(MpegVideoUnit& unit) {
  unit = MpegVideoUnit();
  AlignToByte();
  const int64_t length = GetLength();
  unit.begin = GetPosition();
  if (unit.begin >= length) return false;
  const int64_t limit = std::min(length, unit.begin + kMaxVideoUnitBytes);
  BYTE id = 0;
  while (GetPosition() < limit && FindStartCode(id, limit - GetPosition())) {
    const int64_t code = GetPosition() - 4;
    if (unit.picture && (id == 0x00 || id == 0xB3 || id == 0xB8)) {
      SeekTo(code);
      unit.end = code;
      return true;
    }
    if (id == 0xB3) {
      unit.sequence = true;
    } else if (id == 0xB8) {
      unit.group = ReadGopHeader(unit.gop);
    } else if (id == 0x00) {
      unit.picture = ReadPictureHeader(unit.header);
    }
  }
  unit.end = limit;
  SeekTo(limit);
  return true;
}

int64_t CMpegSplitterFile::TimeCodeFrames(const GopHeader& gop) const {
  const int64_t minutes = int64_t(gop.hours) * 60 + gop.minutes;
  int64_t frames = (minutes * 60 + gop.seconds) * m_nominalRate + gop.pictures;
  // Drop-frame codes skip the first two numbers (four at 60) of each minute but every tenth.
  if (gop.dropFrame && m_nominalRate % 30 == 0) frames -= m_nominalRate / 15 * (minutes - minutes / 10);
  return frames;
}

bool CMpegSplitterFile::FindVideoEntry(int64_t from, int64_t end, VideoEntry& entry) {
  end = std::min(end, GetLength());
  SeekTo(std::max<int64_t>(from, 0));
  int64_t sequenceAt = -1;
  BYTE id = 0;
  while (GetPosition() < end && FindStartCode(id, end - GetPosition())) {
    const int64_t code = GetPosition() - 4;
    if (id == 0xB3) {
      sequenceAt = code;
    } else if (id == 0xB8) {
      GopHeader gop;
      entry.position = sequenceAt >= 0 ? sequenceAt : code;
      entry.group = ReadGopHeader(gop);
      entry.frame = entry.group ? TimeCodeFrames(gop) - m_firstTimeCode : -1;
      return true;
    } else if (id == 0x00) {
      PictureHeader picture;
      if (sequenceAt >= 0 || (m_pictureEntries && ReadPictureHeader(picture) && picture.codingType == 1)) {
        entry.position = sequenceAt >= 0 ? sequenceAt : code;
        entry.group = false;
        entry.frame = -1;
        return true;
      }
    }
  }
  return false;
}

bool CMpegSplitterFile::LastVideoEntryByTimeCode(int64_t frame, VideoEntry& entry) {
  const int64_t length = GetLength();
  // The next group header from `from` on: the bisection and the walk consider only those.
  auto nextGroup = [&](int64_t from, int64_t end, VideoEntry& found) {
    while (FindVideoEntry(from, end, found))
      if (found.group) return true;
      else from = GetPosition();
    return false;
  };
  VideoEntry best;  // the start of the file
  best.frame = 0;
  int64_t low = 0, high = length;
  for (int step = 0; step < 64 && high - low > kBisectedSpanBytes; ++step) {
    const int64_t middle = low + (high - low) / 2;
    VideoEntry found;
    if (nextGroup(middle, std::min(high, middle + kEntrySearchBytes), found) && found.frame <= frame) {
      best = found;
      low = found.position;
    } else {
      high = middle;  // no group between here and `high` is shown at or before the target
    }
  }
  VideoEntry found;
  for (int64_t from = best.position; from - best.position < kMaxEntryWalkBytes;) {
    if (!nextGroup(from, from + kEntrySearchBytes, found) || found.frame > frame) break;
    best = found;
    from = GetPosition();
  }
  entry = best;
  return true;
}

bool CMpegSplitterFile::LastVideoEntryByPosition(int64_t position, VideoEntry& entry) {
  for (int64_t window = 256 << 10; window <= kMaxEntryWalkBytes; window *= 2) {
    const int64_t from = std::max<int64_t>(0, position - window);
    bool found = false;
    VideoEntry next;
    for (int64_t at = from; FindVideoEntry(at, position + 4, next); at = GetPosition()) {
      entry = next;
      found = true;
    }
    if (found || from == 0) return found;
  }
  return false;
}

int64_t CMpegSplitterFile::SeekVideoEntry(REFERENCE_TIME target) {
  VideoEntry entry;
  entry.frame = 0;
  if (target > 0 && m_timeCodesCount) {
    LastVideoEntryByTimeCode(int64_t(double(target) / m_framePeriod), entry);
  } else if (target > 0 && m_byteRate > 0) {
    const int64_t position = int64_t(double(target) * m_byteRate / 10000000);
    if (LastVideoEntryByPosition(std::min(position, GetLength()), entry))
      entry.frame = int64_t(double(entry.position) * 10000000 / m_byteRate / m_framePeriod + 0.5);
  }
  if (entry.position == 0) entry.frame = 0;
  SeekTo(entry.position);
  return entry.frame;
}
