/*
 * Walks the element tree by reading headers at absolute file offsets. Cursors on one file share
 * its read position, so OpenChild and MoveNext seek before they parse, and a caller must not
 * expect the position to survive another cursor's move. OpenChild creates a cursor one level down,
 * while MoveNext reuses the same object for the next sibling. A child keeps a plain pointer to its
 * parent, which must outlive it, and may write the parent's size when it finds where a cluster of
 * unknown size ends.
 */
#include <splitters/mkv/ebml_cursor.h>

#include <splitters/mkv/matroska_file.h>

#include <algorithm>

namespace MatroskaReader {

namespace {

bool IsTopLevelId(DWORD id) {
  switch (id) {
    case ElementId::Cluster:
    case ElementId::Tracks:
    case ElementId::Info:
    case ElementId::SeekHead:
    case ElementId::Tags:
    case ElementId::Chapters:
    case ElementId::Attachments:
    case ElementId::Cues:
      return true;
    default:
      return false;
  }
}

bool IsBlockId(DWORD id) {
  return id == ElementId::BlockGroup || id == ElementId::SimpleBlock;
}

}  // namespace

CElementCursor::CElementCursor(CElementCursor* parent, CMatroskaFile* file) : m_parent(parent), m_file(file) {
  if (!parent) {
    m_id = 0;
    m_size = uint64_t(file->GetLength());
  }
}

int64_t CElementCursor::GetPosition() {
  return m_file->GetPosition();
}
int64_t CElementCursor::GetLength() {
  return m_file->GetLength();
}
void CElementCursor::SeekTo(int64_t position) {
  m_file->SeekTo(position);
}
HRESULT CElementCursor::ReadAlignedBytes(BYTE* buffer, int64_t length) {
  return m_file->ReadAlignedBytes(buffer, length);
}

int64_t CElementCursor::ParentEnd() const {
  if (!m_parent) return INT64_MAX;
  uint64_t end = uint64_t(m_parent->m_payloadPosition) + m_parent->m_size;
  return end > uint64_t(INT64_MAX) ? INT64_MAX : int64_t(end);
}

// Clips to the direct parent and to the file. With the payload at 100, a declared size of 50 and a
// parent ending at 120, the result is 120: ReadablePayload gives 20 while Size stays 50, and the
// value parsers detect truncation by comparing the two.
int64_t CElementCursor::PayloadEnd() {
  uint64_t end = uint64_t(m_payloadPosition) + m_size;
  int64_t bound = std::min(ParentEnd(), m_file->GetLength());
  return end > uint64_t(bound) ? bound : int64_t(end);
}

int64_t CElementCursor::ReadablePayload() {
  return std::max<int64_t>(0, PayloadEnd() - m_payloadPosition);
}

HRESULT CElementCursor::ParseHeader() {
  // Kept before anything is read, because Resynchronise restarts its scan here when the header
  // fails to parse.
  m_headerPosition = m_file->GetPosition();
  if (FAILED(m_id.Parse(this)) || FAILED(m_size.Parse(this))) return E_FAIL;
  m_payloadPosition = m_file->GetPosition();
  return S_OK;
}

CElementCursor* CElementCursor::OpenChild(DWORD id, bool search) {
  if (m_size == 0) return nullptr;
  SeekTo(m_payloadPosition);
  std::unique_ptr<CElementCursor> child(new CElementCursor(this, m_file));
  if (FAILED(child->ParseHeader())) {
    // A damaged first child of the Segment is skipped like any other.
    if (!child->Resynchronise()) return nullptr;
  }
  if (child->m_payloadPosition > PayloadEnd() && m_parent) return nullptr;
  // A cluster of unknown size ends where a top-level element begins, also at its very start: so a
  // chain of such clusters, each opening with the next, is a row of empty ones, not a nesting that
  // the size resolution would follow one level deeper each time.
  if (m_id == ElementId::Cluster && m_size.IsUnknown() && IsTopLevelId(child->m_id)) {
    // With size 0, this cluster's MoveNext continues at its payload position and reads the same
    // top-level header again, this time as a sibling.
    m_size.Resolve(0);
    return nullptr;
  }
  if (id != 0 && !child->MoveTo(id, search)) return nullptr;
  return child.release();
}

// Walks the children for a side effect: the OpenChild or MoveNext that meets a top-level id
// resolves this cursor's size.
void CElementCursor::ResolveUnknownClusterSize() {
  if (m_id != ElementId::Cluster || !m_size.IsUnknown()) return;
  std::unique_ptr<CElementCursor> child(OpenChild(0, true));
  while (child && child->MoveNext(false)) {
  }
  // No later top-level element: the cluster does reach to the end of the file.
  if (m_size.IsUnknown()) m_size.Resolve(m_size.Value());
}

bool CElementCursor::MoveNext(bool sameIdOnly) {
  if (!m_parent) return false;
  DWORD previousId = m_id;
  int64_t parentEnd = ParentEnd();
  for (;;) {
    ResolveUnknownClusterSize();
    uint64_t end = uint64_t(m_payloadPosition) + m_size;
    if (end >= uint64_t(parentEnd) || int64_t(end) >= m_file->GetLength()) return false;
    SeekTo(int64_t(end));
    if (FAILED(ParseHeader()) && !Resynchronise()) return false;
    // A cluster of unknown size (live recordings) ends where the next top-level element begins.
    if (m_parent->m_id == ElementId::Cluster && m_parent->m_size.IsUnknown() && IsTopLevelId(m_id)) {
      // With the next header at 5000 and the cluster's payload at 1200, the size becomes 3800, so
      // the parent's own MoveNext lands on 5000. This cursor now holds the top-level element's
      // header and no longer a child's.
      m_parent->m_size.Resolve(uint64_t(m_headerPosition - m_parent->m_payloadPosition));
      return false;
    }
    if (!sameIdOnly || m_id == previousId) return true;
  }
}

bool CElementCursor::MoveTo(DWORD id, bool search) {
  if (m_parent && m_parent->m_id == ElementId::Segment) {
    int64_t position = m_file->SeekIndexPosition(id, 0);
    // An index hit may jump forwards or backwards. If another element is found there, the call
    // fails without falling back to the sibling scan.
    if (position > 0) {
      SeekTo(position);
      return SUCCEEDED(ParseHeader()) && m_id == id;
    }
  }
  if (search)
    while (m_id != id && MoveNext(false)) {
    }
  return m_id == id;
}

bool CElementCursor::Resynchronise() {
  if (!m_parent || m_parent->m_id != ElementId::Segment) return false;
  SeekTo(m_headerPosition);
  for (;;) {
    BYTE b = 0;
    if (m_file->ReadAlignedBytes(&b, 1) != S_OK) return false;
    // The ids accepted by IsTopLevelId are four bytes long and start with 0x10 to 0x1F.
    if (b < 0x10 || b > 0x1F) continue;
    BYTE rest[3];
    if (m_file->ReadAlignedBytes(rest, 3) != S_OK) return false;
    DWORD id = (DWORD(b) << 24) | (DWORD(rest[0]) << 16) | (DWORD(rest[1]) << 8) | rest[2];
    if (IsTopLevelId(id)) break;
    // Goes back to the byte after b, as the real id may overlap the rejected one: in 1A 1F 43 B6
    // 75 the Cluster id starts at the second byte.
    SeekTo(m_file->GetPosition() - 3);
  }
  SeekTo(m_file->GetPosition() - 4);
  return SUCCEEDED(ParseHeader());
}

CElementCursor* CElementCursor::FirstBlock() {
  std::unique_ptr<CElementCursor> child(OpenChild(0, true));
  if (!child) return nullptr;
  while (!IsBlockId(child->m_id))
    if (!child->MoveNext(false)) return nullptr;
  return child.release();
}

bool CElementCursor::NextBlock() {
  while (MoveNext(false))
    if (IsBlockId(m_id)) return true;
  return false;
}

// The copy has its own size but shares the parent pointer, so the parent must outlive it too.
CElementCursor* CElementCursor::Duplicate() const {
  CElementCursor* copy = new CElementCursor(m_parent, m_file);
  copy->m_id = m_id;
  copy->m_size = m_size;
  copy->m_headerPosition = m_headerPosition;
  copy->m_payloadPosition = m_payloadPosition;
  return copy;
}

}  // namespace MatroskaReader
