// A cursor on one EBML element of the file: it walks the tree in place, reading
// only headers, and hands its payload to the typed values and records.
#pragma once

#include <splitters/mkv/ebml_values.h>

#include <memory>

namespace MatroskaReader {

class CMatroskaFile;

namespace ElementId {
constexpr DWORD EbmlHeader = 0x1A45DFA3;
constexpr DWORD Segment = 0x18538067;
constexpr DWORD SeekHead = 0x114D9B74;
constexpr DWORD Info = 0x1549A966;
constexpr DWORD Tracks = 0x1654AE6B;
constexpr DWORD Cues = 0x1C53BB6B;
constexpr DWORD Chapters = 0x1043A770;
constexpr DWORD Attachments = 0x1941A469;
constexpr DWORD Tags = 0x1254C367;
constexpr DWORD Cluster = 0x1F43B675;
constexpr DWORD BlockGroup = 0xA0;
constexpr DWORD Block = 0xA1;
constexpr DWORD SimpleBlock = 0xA3;
}  // namespace ElementId

class CElementCursor {
 public:
  // Without a parent: the root, standing for the whole file.
  CElementCursor(CElementCursor* parent, CMatroskaFile* file);
  CElementCursor(const CElementCursor&) = delete;
  CElementCursor& operator=(const CElementCursor&) = delete;

  HRESULT ParseHeader();
  // Null when there is none; the caller owns the child.
  CElementCursor* OpenChild(DWORD id = 0, bool search = true);
  bool MoveNext(bool sameIdOnly = false);
  bool MoveTo(DWORD id, bool search = true);
  bool Resynchronise();
  CElementCursor* FirstBlock();
  bool NextBlock();
  CElementCursor* Duplicate() const;

  int64_t GetPosition();
  int64_t GetLength();
  void SeekTo(int64_t position);
  HRESULT ReadAlignedBytes(BYTE* buffer, int64_t length);

  // End of the payload as far as it can be read: within the parent and the file.
  int64_t PayloadEnd();
  // Payload bytes that can be read, never more than the size declares.
  int64_t ReadablePayload();

  CElementCursor* Parent() const { return m_parent; }
  CMatroskaFile* File() const { return m_file; }
  DWORD Id() const { return m_id; }
  uint64_t Size() const { return m_size; }
  int64_t HeaderPosition() const { return m_headerPosition; }
  int64_t PayloadPosition() const { return m_payloadPosition; }

 private:
  int64_t ParentEnd() const;
  void ResolveUnknownClusterSize();

  CElementCursor* m_parent;
  CMatroskaFile* m_file;
  CID m_id;
  CLength m_size;
  int64_t m_headerPosition = 0;
  int64_t m_payloadPosition = 0;
};

// Owning list of records, each parsed from the cursor by the record's Parse.
template <class T>
class CElementList : public std::vector<std::unique_ptr<T>> {
 public:
  HRESULT ParseAppend(CElementCursor* cursor) {
    std::unique_ptr<T> record(new (std::nothrow) T);
    if (!record) return E_OUTOFMEMORY;
    HRESULT hr = record->Parse(cursor);
    if (FAILED(hr)) return hr;
    this->push_back(std::move(record));
    return hr;
  }
};

}  // namespace MatroskaReader
