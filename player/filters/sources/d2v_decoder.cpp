/*
 * Serves the frames of a D2V project as YUY2 pictures, in any order. Open reads the project, finds
 * the sequence header, sets the cropped layout and checks that the longest GOP fits the cache
 * limit. Decode maps a frame to one or two pictures and gets them from the cached GOP, by decoding
 * on for the next frame in sequence, or through RandomAccess, which seeks to the GOP and refills
 * the cache. These paths share the decoder's place in the stream, so m_cachedGop, m_highest and
 * m_lastServed must stay in step with it.
 */
#include "d2v_decoder.h"

#include <app/core/diagnostics.h>

#include <algorithm>
#include <cstring>
#include <new>

namespace {

bool Refuse(const wchar_t* why) {
  diag::Reject(L"d2v", L"%ls", why);
  return false;
}

}  // namespace

bool CD2VDecoder::Open(const std::string& path) {
  if (!ReadD2VProject(path, m_project)) return false;
  for (const std::string& file : m_project.files)
    if (!m_files.Add(file)) {
      diag::Reject(L"d2v", L"the video file %hs does not open", file.c_str());
      return false;
    }
  const int idct = m_project.idct;
  m_decoder.reset(new mpeg2::Decoder(m_files, m_project.streamType != 0, idct));
  // The coded size used below is known only after the sequence header, which needs the files at
  // their start and the decoder primed.
  m_files.Seek(0, 0);
  m_decoder->Prime();
  if (!m_decoder->FindSequenceHeader())
    return Refuse(L"the video holds no MPEG-2 sequence header (or one beyond 2048x2048)");
  const D2VProject& p = m_project;
  m_width = m_decoder->CodedWidth() - p.cropLeft - p.cropRight;
  m_height = m_decoder->CodedHeight() - p.cropTop - p.cropBottom;
  // YUY2 shares chroma between two neighbouring pixels, so the left edge and the width must be
  // even.
  if (p.cropTop < 0 || p.cropBottom < 0 || p.cropLeft < 0 || p.cropRight < 0 || (p.cropLeft & 1) || m_width < 2 ||
      m_height < 1 || (m_width & 1))
    return Refuse(L"the Picture_Size crop leaves no picture (or an odd width or left edge)");
  m_rowBytes = 2 * m_width;
  mpeg2::Yuy2Layout layout;
  layout.cropTop = p.cropTop;
  layout.cropLeft = p.cropLeft;
  layout.width = m_width;
  layout.height = m_height;
  layout.lumaFilter = p.lumaFilter;
  layout.gain = int16_t(p.gain);
  layout.offset = int16_t(p.offset);
  m_decoder->SetLayout(layout);
  m_list = BuildD2VFrameList(p);
  if (m_list.frames.empty()) return Refuse(L"the frame list gives no frame to show");
  // Every GOP's pictures must fit the cache.
  const size_t frameBytes = size_t(m_rowBytes) * m_height;
  // Counts one picture more than the GOP holds, as Decode does: GOPs starting at 0 and 15 in a
  // video of 27 pictures need 16 and 13 places, so longest is 16. At 720x480 that takes 16 *
  // 691200 = 11059200 bytes.
  int longest = 0;
  const int n = int(p.flags.size());
  for (size_t g = 0; g < p.gops.size(); ++g) {
    const int next = g + 1 < p.gops.size() ? p.gops[g + 1].firstFrame : n;
    longest = std::max(longest, next - p.gops[g].firstFrame + 1);
  }
  if (size_t(longest) * frameBytes > kMaxCacheBytes) return Refuse(L"a GOP's pictures would take over 256 MiB");
  try {
    m_saved.assign(size_t(m_width) * m_height * 4, 0);
  } catch (const std::bad_alloc&) {
    return Refuse(L"no memory for the saved frame");
  }
  return true;
}

bool CD2VDecoder::DecodeOne(uint8_t* dst, int pitch, bool headerRead) {
  mpeg2::Decoder& d = *m_decoder;
  if (!headerRead && !d.ReadPictureHeader()) return false;
  d.DecodePicture(true, dst, pitch);
  // Structure 3 is a whole frame. Otherwise the picture is a single field, and the second one must
  // be decoded before the frame is complete.
  if (d.PictureStructure() != 3) {
    if (!d.ReadPictureHeader()) return false;
    d.DecodePicture(true, dst, pitch);
  }
  ++m_decodedPictures;
  return true;
}

// Parity 0 copies rows 0, 2, 4 and so on, the top field; parity 1 copies the odd rows.
void CD2VDecoder::CopyField(const uint8_t* src, int srcPitch, uint8_t* dst, int dstPitch, int parity) const {
  for (int row = parity; row < m_height; row += 2)
    memcpy(dst + size_t(row) * dstPitch, src + size_t(row) * srcPitch, m_rowBytes);
}

void CD2VDecoder::CopyFrame(const uint8_t* src, int srcPitch, uint8_t* dst, int dstPitch) const {
  CopyField(src, srcPitch, dst, dstPitch, 0);
  CopyField(src, srcPitch, dst, dstPitch, 1);
}

bool CD2VDecoder::RandomAccess(uint8_t* dst, int pitch, int gop, int length, int k) {
  mpeg2::Decoder& d = *m_decoder;
  // Marked invalid before anything can fail, and set again only once pictures 0 to k are in place,
  // so a half-filled cache is not taken for a good one.
  m_cachedGop = -1;
  try {
    m_cache.resize(size_t(length));
    for (auto& b : m_cache) b.resize(size_t(m_rowBytes) * m_height);
  } catch (const std::bad_alloc&) {
    m_cache.clear();
    return false;
  }
  const D2VGopEntry& g = m_project.gops[size_t(gop)];
  if (!m_files.Seek(size_t(g.file), g.position)) return false;
  d.Prime();
  // Reading starts the last file again at its end, and every picture found counts as progress: a
  // stream without the picture looked for would be searched for ever. Twice round, there is none.
  const unsigned restarts = m_files.Restarts();
  auto searchedThrough = [&] { return m_files.Restarts() - restarts >= 2; };
  do {
    if (!d.ReadPictureHeader() || searchedThrough()) return false;
    if (d.PictureType() != 1) d.SkipPicture();
  } while (d.PictureType() != 1);
  d.DecodePicture(false, nullptr, 0);
  if (d.PictureStructure() != 3) {
    if (!d.ReadPictureHeader()) return false;
    d.DecodePicture(false, nullptr, 0);
  }
  ++m_decodedPictures;
  // Leading B pictures belong to the previous GOP.
  for (;;) {
    if (!d.ReadPictureHeader() || searchedThrough()) return false;
    if (d.PictureType() != 3) break;
    d.SkipPicture();
  }
  // The loop above has already read this picture's header, and reading another would skip the
  // picture.
  if (!DecodeOne(dst, pitch, true)) return false;
  CopyFrame(dst, pitch, m_cache[0].data(), m_rowBytes);
  for (int i = 1; i <= k; ++i) {
    if (!DecodeOne(dst, pitch)) return false;
    CopyFrame(dst, pitch, m_cache[size_t(i)].data(), m_rowBytes);
  }
  m_cachedGop = gop;
  m_highest = k;
  return true;
}

bool CD2VDecoder::Decode(uint8_t* dst, int f, int pitch) {
  if (!m_decoder || f < 0 || f >= FrameCount()) return false;
  const D2VFrameEntry& e = m_list.frames[size_t(f)];
  enum { kWhole, kTopEarlier, kBottomEarlier } mode = kWhole;
  int c = e.top;
  // The frame's fields come from two pictures. The one with the lower number is c, and the other
  // is taken to be the picture after it.
  if (m_project.fieldOperation != 1 && e.top != e.bottom) {
    mode = e.top < e.bottom ? kTopEarlier : kBottomEarlier;
    c = std::min(e.top, e.bottom);
  }
  const std::vector<D2VGopEntry>& gops = m_project.gops;
  const int n = int(m_project.flags.size());
  // Finds the first GOP that starts after c and steps back one: with starts 0, 12 and 24, picture
  // 12 gives index 2 and so GOP 1.
  auto after = std::upper_bound(gops.begin(), gops.end(), c,
                                [](int frame, const D2VGopEntry& g) { return frame < g.firstFrame; });
  const int gop = std::max(0, int(after - gops.begin()) - 1);
  const int first = gops[size_t(gop)].firstFrame;
  // The extra place is for the next GOP's first picture, which a split frame at the border needs.
  // With GOPs at 12 and 24, length is 13; top 23 and bottom 24 give k = 12, built from cache
  // entries 11 and 12.
  const int length = (size_t(gop) + 1 < gops.size() ? gops[size_t(gop) + 1].firstFrame : n) - first + 1;
  const int k = c - first + (mode == kWhole ? 0 : 1);
  if (k < 0 || k >= length) return false;

  if (gop == m_cachedGop) {
    // The decoder still stands just after picture m_highest, so missing pictures are decoded
    // onward and added to the cache. A k already reached needs no decoding.
    for (; m_highest < k; ++m_highest) {
      if (!DecodeOne(dst, pitch)) return false;
      CopyFrame(dst, pitch, m_cache[size_t(m_highest) + 1].data(), m_rowBytes);
    }
    if (!m_list.allWholeFrames && k >= length - 2) CopyFrame(dst, pitch, m_saved.data(), m_rowBytes);
  } else if (f == m_lastServed + 1 && m_lastServed >= 0) {
    // The decoder stands at the next picture, so no seek is needed. Unless all frames are whole,
    // m_saved carries the picture whose fields this frame may still need.
    uint8_t* saved = m_saved.data();
    if (m_list.allWholeFrames) {
      if (!DecodeOne(dst, pitch)) return false;
    } else if (mode != kWhole) {
      const int earlier = mode == kTopEarlier ? 0 : 1;
      // The earlier field must leave m_saved before the next picture overwrites it. For top 5 and
      // bottom 6, the even rows come from 5, then 6 is decoded into m_saved and gives the odd
      // rows, staying there for the following frame.
      CopyField(saved, m_rowBytes, dst, pitch, earlier);
      if (!DecodeOne(saved, m_rowBytes)) return false;
      CopyField(saved, m_rowBytes, dst, pitch, 1 - earlier);
    } else if (e.sharesPrevious) {
      CopyFrame(saved, m_rowBytes, dst, pitch);
    } else {
      if (!DecodeOne(dst, pitch)) return false;
      // Keeps the field that the next frame will take from this picture.
      if (e.sharesNext) CopyField(dst, pitch, saved, m_rowBytes, m_list.firstFrameTopFirst ? 0 : 1);
    }
    // The decoder has moved past the cached pictures, so the cache can no longer be extended and
    // is dropped.
    m_cache.clear();
    m_cachedGop = -1;
    m_lastServed = f;
    return true;
  } else {
    if (!RandomAccess(dst, pitch, gop, length, k)) {
      diag::Reject(L"d2v", L"frame %d: the video holds no picture where its GOP says", f);
      m_cachedGop = -1;
      m_lastServed = -1;
      return false;
    }
    // Here dst holds picture k. Near the GOP's end it is saved, because the next frame may leave
    // the GOP and be put together from m_saved.
    if (!m_list.allWholeFrames && k >= length - 2) CopyFrame(dst, pitch, m_saved.data(), m_rowBytes);
  }
  // From the cache.
  const uint8_t* now = m_cache[size_t(k)].data();
  if (mode == kWhole) {
    CopyFrame(now, m_rowBytes, dst, pitch);
  } else {
    // In a split frame k is at least 1 for a picture inside the GOP, and entry k - 1 holds the
    // earlier one.
    const uint8_t* before = m_cache[size_t(k) - 1].data();
    CopyField(mode == kTopEarlier ? before : now, m_rowBytes, dst, pitch, 0);
    CopyField(mode == kTopEarlier ? now : before, m_rowBytes, dst, pitch, 1);
  }
  m_lastServed = f;
  return true;
}
