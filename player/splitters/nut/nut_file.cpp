#include <splitters/nut/nut_file.h>

#include <app/core/diagnostics.h>

#include <algorithm>
#include <new>

namespace nut {

DWORD Stream::Fourcc() const {
  BYTE b[4] = {};
  std::copy_n(codec.begin(), std::min<size_t>(4, codec.size()), b);
  return MAKEFOURCC(b[0], b[1], b[2], b[3]);
}

}  // namespace nut

namespace {

// A 64-bit number takes at most ten 7-bit groups; a longer run is damage.
constexpr int kMaxNumberBytes = 10;
// Codec tags, languages and codec data are short: a longer string is kept only this far.
constexpr uint64_t kMaxByteString = 1 << 20;
// Every frame looks its stream up among these: tens of thousands made each frame a long search.
constexpr size_t kMaxStreamHeaders = 1000;

}  // namespace

CNutFile::CNutFile(IAsyncReader* reader, HRESULT* phr) : CBaseSplitterFile(reader, phr, 2048, true) {
  if (!phr || FAILED(*phr)) return;
  try {
    *phr = Parse();
  } catch (const std::bad_alloc&) {
    *phr = E_OUTOFMEMORY;
  }
}

uint64_t CNutFile::ReadUnsigned() {
  uint64_t value = 0;
  for (int i = 0; i < kMaxNumberBytes && GetPosition() < GetLength(); ++i) {
    const uint64_t b = ReadBits(8);
    value = value << 7 | (b & 0x7F);
    if (!(b & 0x80)) break;
  }
  return value;
}

int64_t CNutFile::ReadSigned() {
  const uint64_t u = ReadUnsigned();
  const int64_t magnitude = int64_t((u >> 1) + (u & 1));  // (u + 1) / 2 without overflow
  return u & 1 ? magnitude : -magnitude;
}

std::string CNutFile::ReadByteString(int64_t limit) {
  const uint64_t length = ReadUnsigned();
  const int64_t room = std::max<int64_t>(0, std::min(limit, GetLength()) - GetPosition());
  std::string s(size_t(std::min({length, uint64_t(room), kMaxByteString})), '\0');
  if (!s.empty() && ReadAlignedBytes(reinterpret_cast<BYTE*>(&s[0]), int64_t(s.size())) != S_OK) s.clear();
  if (length > uint64_t(room))
    SeekTo(limit);
  else
    SeekTo(GetPosition() + int64_t(length - s.size()));
  return s;
}

int64_t CNutFile::ReadPacketHeader() {
  const int64_t at = GetPosition();
  const uint64_t forward = ReadUnsigned();
  ReadUnsigned();  // backward pointer
  if (forward > uint64_t(GetLength() - at) || at + int64_t(forward) <= GetPosition()) {
    diag::Reject(L"nut", L"packet at %lld with a forward pointer of %llu, outside the file or before its end",
                 (long long)at, (unsigned long long)forward);
    return -1;
  }
  return at + int64_t(forward);
}

REFERENCE_TIME CNutFile::FrameTime(const nut::Stream& stream, int64_t lowTimeStamp) {
  const uint64_t high = stream.timeStampShift < 64 ? stream.highTimeStamp << stream.timeStampShift : 0;
  const uint64_t stamp = high + uint64_t(lowTimeStamp);
  // In the units of the frame duration the types announce (10,000,000 a second), with a 64-bit
  // mantissa so that large stamps neither wrap nor overflow.
  const long double time = (long double)stamp * stream.timeBaseNumerator * 10000000.0L / stream.timeBaseDenominator;
  return time >= 9.2e18L ? INT64_MAX - 1 : REFERENCE_TIME(time);
}

bool CNutFile::ReadStream(int64_t end, nut::Stream* s) {
  s->id = ReadUnsigned();
  s->streamClass = ReadUnsigned();
  s->codec = ReadByteString(end);
  s->averageBitRate = ReadUnsigned();
  s->language = ReadByteString(end);
  s->timeBaseNumerator = ReadUnsigned();
  s->timeBaseDenominator = ReadUnsigned();
  s->timeStampShift = ReadUnsigned();
  s->further = ReadUnsigned();
  s->fixedFrameRate = ReadBits(1) != 0;
  s->indexed = ReadBits(1) != 0;
  ReadBits(6);
  while (GetPosition() < end && ReadUnsigned() != 0) ReadByteString(end);
  if (s->streamClass == nut::kVideoClass) {
    s->width = ReadUnsigned();
    s->height = ReadUnsigned();
    s->sampleWidth = ReadUnsigned();
    s->sampleHeight = ReadUnsigned();
    s->colourSpace = ReadUnsigned();
  } else if (s->streamClass == nut::kAudioClass) {
    s->audio[0] = ReadUnsigned();
    s->audio[1] = ReadUnsigned();
  }
  return GetPosition() <= end;
}

HRESULT CNutFile::Parse() {
  SeekTo(0);
  if (GetLength() < 8 || ReadBits(64) != nut::kMain) {
    diag::Reject(L"nut", L"no main start code at the start");
    return E_FAIL;
  }
  m_streams.clear();
  SeekTo(0);
  bool passedOver = false;
  while (GetPosition() < GetLength()) {
    if (ReadBits(1, true) == 0) break;  // a frame: the headers are over
    const uint64_t code = GetLength() - GetPosition() >= 8 ? ReadBits(64) : 0;
    if (code == nut::kKeyFrame || code == 0) break;
    const int64_t end = ReadPacketHeader();
    if (end < 0) break;
    if (code == nut::kMain) {
      m_main[0] = ReadUnsigned();
      m_main[1] = ReadUnsigned();
    } else if (code == nut::kStream) {
      nut::Stream s;
      if (m_streams.size() >= kMaxStreamHeaders) {
        if (!passedOver) diag::Reject(L"nut", L"stream headers after the first %zu are passed over", kMaxStreamHeaders);
        passedOver = true;
      } else if (ReadStream(end, &s)) {
        m_streams.push_back(std::move(s));
      }
    } else if (code == nut::kIndex) {
      ReadUnsigned();  // stream id
      const uint64_t count = ReadUnsigned();
      // Read and dropped; the pairs cannot be more than the packet holds.
      for (uint64_t i = 0; i < count && GetPosition() < end; ++i) ReadUnsigned(), ReadUnsigned();
    }
    SeekTo(end);
  }
  SeekTo(0);
  if (m_streams.empty()) {
    diag::Reject(L"nut", L"no stream header before the first frame");
    return E_FAIL;
  }
  return S_OK;
}
