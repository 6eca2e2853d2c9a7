#include <splitters/mpeg/mpeg_picture_clock.h>

#include <algorithm>

void MpegPictureClock::Restart(int64_t position) {
  *this = MpegPictureClock();
  m_nextBase = m_groupBase = position;
  m_shown = position - 1;
}

void MpegPictureClock::BeginGroup() {
  m_groupBase = m_nextBase;
  m_groupStart = true;
}

int64_t MpegPictureClock::Place(int temporalReference, bool bidirectional) {
  const int reference = temporalReference & 1023;
  int64_t position = 0;
  if (m_groupStart || !m_haveAnchor) {
    position = m_groupBase + reference;
  } else {
    // The reference's distance from the last anchor's, modulo 1024: a B picture lies a little before
    // it, the next anchor after it.
    const int distance = ((reference - m_anchorReference + 512) & 1023) - 512;
    position = m_anchorPosition + distance;
    if (!bidirectional && distance <= 0) {
      // An anchor that does not follow the last one: the references restarted without a group header.
      m_groupBase = m_nextBase;
      position = m_groupBase + reference;
    }
  }
  m_groupStart = false;
  // An anchor is shown once the next anchor comes, a B picture at once.
  if (!bidirectional && m_haveAnchor) m_shown = std::max(m_shown, m_anchorPosition);
  if (position <= m_shown) position = m_shown + 1;
  if (bidirectional) {
    m_shown = position;
  } else {
    m_haveAnchor = true;
    m_anchorPosition = position;
    m_anchorReference = reference;
  }
  m_nextBase = std::max(m_nextBase, position + 1);
  return position;
}
