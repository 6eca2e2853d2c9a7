// The ID3 tags of an MPEG-audio file: ID3v1 at the end, ID3v2 at the start.
#include <splitters/mpa/mpa_splitter_file.h>

#include <app/core/diagnostics.h>

#include <cwctype>
#include <vector>

namespace {

// Text frames larger than this are no title or comment: they are passed over.
constexpr int64_t kMaxTextFrameBytes = 1 << 20;

// Cuts at the first zero character before trimming, since fixed-size fields may carry padding or
// leftovers behind it. Text made up of white space comes out empty.
std::wstring Trimmed(std::wstring text) {
  size_t end = text.find(L'\0');
  if (end != std::wstring::npos) text.resize(end);
  size_t first = 0;
  while (first < text.size() && iswspace(text[first])) ++first;
  size_t last = text.size();
  while (last > first && iswspace(text[last - 1])) --last;
  return text.substr(first, last - first);
}

// The first conversion call measures and the second fills. The byte count is passed explicitly
// because a field that uses its full width has no terminator.
std::wstring Decode(const BYTE* bytes, size_t length, UINT codePage) {
  size_t n = 0;
  while (n < length && bytes[n]) ++n;  // an 8-bit text ends at its first zero byte
  if (n == 0) return {};
  int chars = MultiByteToWideChar(codePage, 0, reinterpret_cast<const char*>(bytes), int(n), nullptr, 0);
  std::wstring out(size_t(chars > 0 ? chars : 0), L'\0');
  if (chars > 0) MultiByteToWideChar(codePage, 0, reinterpret_cast<const char*>(bytes), int(n), &out[0], chars);
  return out;
}

bool IsTextFrameWanted(const std::string& id) {
  return id == "TIT2" || id == "TPE1" || id == "TYER" || id == "COMM";
}

}  // namespace

// A tag found here also moves m_audioEnd in front of it, so its 128 bytes do not count as audio.
// Without one, m_audioEnd stays as it was.
void CMpaSplitterFile::ReadId3v1() {
  const int64_t length = GetLength();
  if (length <= 128) return;
  BYTE tag[128];
  if (ReadAt(length - 128, tag, 128) != S_OK || memcmp(tag, "TAG", 3) != 0) return;
  m_audioEnd = length - 128;
  const struct {
    const char* id;
    int offset, size;
  } fields[] = {{"TIT2", 3, 30}, {"TPE1", 33, 30}, {"TYER", 93, 4}, {"COMM", 97, 30}};
  // The fields are stored under the ID3v2 frame names, so both tag kinds fill one map and
  // whichever is read later replaces the other's text. A blank field is stored as an empty string.
  for (const auto& f : fields) m_tags[f.id] = Trimmed(Decode(tag + f.offset, size_t(f.size), CP_ACP));
}

void CMpaSplitterFile::ReadTextFrame(const std::string& id, int64_t size) {
  if (size < 1) return;
  if (size > kMaxTextFrameBytes) {
    diag::Reject(L"mpa", L"ID3v2 frame %hs of %lld bytes passed over", id.c_str(), (long long)size);
    return;
  }
  std::vector<BYTE> data(static_cast<size_t>(size));
  if (ReadAlignedBytes(data.data(), size) != S_OK) return;
  const BYTE encoding = data[0];
  std::wstring text;
  // The byte order mark after the encoding byte decides on 16-bit text and its byte order.
  if (encoding != 0 && size > 2 && ((data[1] == 0xFF && data[2] == 0xFE) || (data[1] == 0xFE && data[2] == 0xFF))) {
    // Every character inside the frame, whether or not a terminator follows the last one.
    const bool bigEndian = data[1] == 0xFE;
    // Three bytes go to the encoding and the mark, and an odd byte at the end is dropped: a frame
    // of 8 bytes holds (8 - 3) / 2 = 2 characters.
    const size_t chars = size_t(size - 3) / 2;
    text.resize(chars);
    for (size_t i = 0; i < chars; ++i) {
      BYTE a = data[3 + 2 * i], b = data[4 + 2 * i];
      text[i] = wchar_t(bigEndian ? (a << 8 | b) : (b << 8 | a));
    }
  } else if (size > 1) {
    text = Decode(data.data() + 1, data.size() - 1, encoding != 0 ? CP_UTF8 : CP_ACP);
  }
  m_tags[id] = Trimmed(text);
}

// Loops because one tag may follow another. The "ID3" check only peeks, so when it fails the
// position is still at the audio.
HRESULT CMpaSplitterFile::ReadId3v2() {
  SeekTo(0);
  while (GetLength() - GetPosition() >= 10 && ReadBits(24, true) == 0x494433) {  // "ID3"
    ReadBits(24);
    const BYTE major = BYTE(ReadBits(8));
    ReadBits(8);  // revision
    ReadBits(8);  // flags
    DWORD size = 0;
    for (int i = 0; i < 4; ++i) {
      BYTE b = BYTE(ReadBits(8));
      if (b & 0x80) {
        diag::Reject(L"mpa", L"ID3v2 size byte 0x%02X has its top bit set", b);
        return E_FAIL;
      }
      // Each byte carries seven bits: 00 00 02 01 gives 2 * 128 + 1 = 257. Four of them make at
      // most 28 bits.
      size = size << 7 | b;
    }
    const int64_t tagStart = GetPosition();
    const int64_t tagEnd = tagStart + size;
    m_audioStart = std::min(tagEnd, GetLength());
    if (major <= 4) {
      int64_t frame = tagStart;
      while (frame + 10 <= tagEnd) {
        // Seeks to each frame afresh, so it does not matter how much of the previous one was read
        // or skipped.
        SeekTo(frame);
        char id[4];
        for (char& c : id) c = char(ReadBits(8));
        const int64_t frameSize = int64_t(ReadBits(32));
        ReadBits(16);
        const int64_t next = frame + frameSize + 10;
        // A frame may end exactly where the tag ends; one that runs past it is broken.
        if (frameSize == 0 || next > tagEnd) break;
        std::string name(id, 4);
        if (IsTextFrameWanted(name)) ReadTextFrame(name, frameSize);
        frame = next;
      }
    }
    SeekTo(m_audioStart);
    // Zero bytes after the tag are stepped over and left out of the audio range, which also brings
    // the outer loop to a tag placed behind them.
    while (m_audioStart < GetLength() && ReadBits(8, true) == 0) {
      ReadBits(8);
      ++m_audioStart;
    }
  }
  return S_OK;
}
