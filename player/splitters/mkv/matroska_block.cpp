// The block structure shared by Block and SimpleBlock: header and laced frames.
// Every lace size is checked against the block before anything is allocated.
#include <splitters/mkv/matroska_file.h>

namespace MatroskaReader {

namespace {

enum Lacing { kNoLacing = 0, kXiphLacing = 1, kFixedLacing = 2, kEbmlLacing = 3 };

}  // namespace

// With full unset only the header is read (track, timecode, flags), which is enough for a seek.
// Every failure leaves Frames empty, and callers test that.
HRESULT BlockGroup::ParseBlock(CElementCursor* cursor, bool full, FrameBufferSource* buffers) {
  if (!cursor) return E_POINTER;
  Frames.clear();
  // Starts at the payload wherever the cursor stands, so a block scanned during a seek can be
  // parsed again for reading.
  cursor->SeekTo(cursor->PayloadPosition());
  CShort timecode;
  if (FAILED(TrackNumber.Parse(cursor)) || FAILED(timecode.Parse(cursor)) || FAILED(Flags.Parse(cursor))) return E_FAIL;
  BlockTimecode = int64_t(timecode.Value());
  if (!full) return S_OK;

  // A block cut off by the end of the file is not delivered at all.
  uint64_t declaredEnd = uint64_t(cursor->PayloadPosition()) + cursor->Size();
  if (declaredEnd > uint64_t(cursor->PayloadEnd())) return E_FAIL;
  int64_t end = int64_t(declaredEnd);
  int64_t remaining = end - cursor->GetPosition();
  if (remaining < 0) return E_FAIL;

  // A lace count is one byte: at most 256 frames, whose sizes fit on the stack.
  int64_t sizes[256];
  int frames = 1;
  // Bits 1 and 2 of the flags: 0x84 gives 2, fixed-size lacing.
  int lacing = (Flags >> 1) & 3;
  if (lacing == kNoLacing) {
    sizes[0] = remaining;
  } else {
    BYTE count = 0;
    if (cursor->ReadAlignedBytes(&count, 1) != S_OK) return E_FAIL;
    frames = count + 1;
    if (lacing == kFixedLacing) {
      // The count byte was still part of remaining: 301 bytes and 3 frames give 100 each.
      int64_t each = (remaining - 1) / frames;
      for (int i = 0; i < frames; ++i) sizes[i] = each;
    } else {
      int64_t sum = 0;
      if (lacing == kXiphLacing) {
        // A size is a run of bytes added up to the first one below 255: 255, 255, 10 means 520.
        for (int i = 0; i < count; ++i) {
          int64_t size = 0;
          BYTE b = 0xFF;
          while (b == 0xFF) {
            if (cursor->GetPosition() >= end || cursor->ReadAlignedBytes(&b, 1) != S_OK) return E_FAIL;
            size += b;
          }
          sizes[i] = size;
          sum += size;
        }
      } else if (count > 0) {
        // The first size is stored whole and the later ones as signed differences: 800, then -300,
        // means frames of 800 and 500 bytes.
        CLength first;
        if (FAILED(first.Parse(cursor)) || first.IsUnknown()) return E_FAIL;
        int64_t size = int64_t(first.Value());
        if (size < 0 || size > remaining) return E_FAIL;
        sizes[0] = size;
        sum = size;
        for (int i = 1; i < count; ++i) {
          CSignedLength delta;
          if (cursor->GetPosition() >= end || FAILED(delta.Parse(cursor))) return E_FAIL;
          size += delta.Signed();
          if (size < 0 || size > remaining) return E_FAIL;
          sizes[i] = size;
          sum += size;
        }
      }
      // The last frame has no stored size and takes what the others leave.
      int64_t last = end - cursor->GetPosition() - sum;
      if (last < 0 || cursor->GetPosition() > end) return E_FAIL;
      sizes[count] = last;
    }
  }

  int64_t total = 0;
  for (int i = 0; i < frames; ++i) total += sizes[i];
  if (total > end - cursor->GetPosition()) return E_FAIL;

  Frames.reserve(size_t(frames));
  for (int i = 0; i < frames; ++i) {
    int64_t size = sizes[i];
    std::vector<BYTE> frame;
    // A source that declines, or no source, means a newly allocated frame.
    if (!buffers || !buffers->SizeFrame(TrackNumber.Value(), size_t(size), &frame)) {
      try {
        frame.resize(size_t(size));
      } catch (const std::bad_alloc&) {
        Frames.clear();
        return E_OUTOFMEMORY;
      }
    }
    if (size > 0 && cursor->ReadAlignedBytes(frame.data(), size) != S_OK) {
      // Frames already read are dropped too, so a block is delivered whole or not at all.
      Frames.clear();
      return E_FAIL;
    }
    Frames.push_back(std::move(frame));
  }
  return S_OK;
}

}  // namespace MatroskaReader
