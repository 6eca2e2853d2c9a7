// The MPEG-audio reader on files made in memory: ID3v2 text frames in each
// encoding, tag limits, where the first frame may lie, and the duration.
#include <gtest/gtest.h>

#include <splitters/mpa/mpa_splitter.h>

#include <app/core/diagnostics.h>
#include <splitters/testing/splitter_graph.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

using splitters::testing::Bytes;
using splitters::testing::MemoryOpened;

// MPEG-1 layer III, 128 kbit/s, 48 kHz, stereo: 384 bytes a frame.
Bytes Frames(int count) {
  Bytes out;
  for (int i = 0; i < count; ++i) {
    // The size follows from 144 × 128000 / 48000 = 384. The filler is the frame's index, at most
    // 199 for the counts used here, so it is never 0xFF and cannot pass for the start of a sync.
    Bytes frame(384, BYTE(i));
    frame[0] = 0xFF, frame[1] = 0xFB, frame[2] = 0x94, frame[3] = 0x00;
    out.insert(out.end(), frame.begin(), frame.end());
  }
  return out;
}

// The size is plain big-endian and leaves out the ten header bytes: one text character plus its
// encoding byte gives size 2 and a frame of 12 bytes. `id` must supply four characters.
Bytes Frame(const char* id, const Bytes& content) {
  Bytes out(id, id + 4);
  const size_t n = content.size();
  out.insert(out.end(), {BYTE(n >> 24), BYTE(n >> 16), BYTE(n >> 8), BYTE(n), 0, 0});
  out.insert(out.end(), content.begin(), content.end());
  return out;
}

Bytes Text(BYTE encoding, const std::string& bytes) {
  // Every byte starts as the encoding value; the copy then overwrites all but the first, which
  // stays as the encoding mark.
  Bytes out(bytes.size() + 1, encoding);
  std::copy(bytes.begin(), bytes.end(), out.begin() + 1);
  return out;
}

// Encoding 1 is followed by a byte order mark, and the terminator, when asked for, is a full
// two-byte unit in the same order.
Bytes Utf16(bool bigEndian, const std::wstring& text, bool terminated) {
  Bytes out{1};
  out.insert(out.end(), bigEndian ? std::initializer_list<BYTE>{0xFE, 0xFF} : std::initializer_list<BYTE>{0xFF, 0xFE});
  std::wstring all = terminated ? text + L'\0' : text;
  for (wchar_t c : all) {
    BYTE lo = BYTE(c), hi = BYTE(c >> 8);
    out.push_back(bigEndian ? hi : lo);
    out.push_back(bigEndian ? lo : hi);
  }
  return out;
}

// The size counts frames and padding but not the ten header bytes, and spreads over four bytes of
// 7 bits each: 200 becomes 0, 0, 1, 72. `sizeTop` is or-ed into the first of them, so 0x80 sets a
// bit that a valid size leaves clear.
Bytes Id3v2(const std::vector<Bytes>& frames, size_t padding, BYTE sizeTop = 0) {
  Bytes body;
  for (const Bytes& f : frames) body.insert(body.end(), f.begin(), f.end());
  body.resize(body.size() + padding, 0);
  const size_t n = body.size();
  Bytes out{'I', 'D', '3', 3, 0, 0, BYTE(((n >> 21) & 0x7F) | sizeTop), BYTE((n >> 14) & 0x7F), BYTE((n >> 7) & 0x7F),
            BYTE(n & 0x7F)};
  out.insert(out.end(), body.begin(), body.end());
  return out;
}

Bytes Concat(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// A failed lookup and a null value both give an empty string, so an expected L"" in the tables
// also covers a property that was never set.
std::wstring Property(CBaseSplitterFilter* filter, const wchar_t* key) {
  CComBSTR value;
  if (FAILED(filter->GetProperty(key, &value)) || !value) return L"";
  return std::wstring(value);
}

struct Opened {
  HRESULT hr = S_OK;
  CComPtr<MemoryOpened<CMpaSplitterFilter>> filter;
  explicit Opened(const Bytes& file) {
    filter = new MemoryOpened<CMpaSplitterFilter>(&hr);
    // This result replaces the one the constructor stored, so `hr` tells how the open went.
    hr = filter->Open(file);
  }
};

TEST(MpaId3v2, TextFramesInEveryEncoding) {
  struct Case {
    const char* what;
    std::vector<Bytes> frames;
    size_t padding;
    const wchar_t* title;
    const wchar_t* author;
  };
  const Case cases[] = {
      {"UTF-16 without a terminator keeps its last character",
       {Frame("TIT2", Utf16(false, L"Song", false)), Frame("TYER", Text(0, "1999"))}, 20, L"Song (1999)", L""},
      {"UTF-16 big-endian, terminated", {Frame("TIT2", Utf16(true, L"\xB178\xB798", true))}, 20, L"\xB178\xB798", L""},
      {"Latin text is trimmed", {Frame("TPE1", Text(0, "  Band \0"))}, 20, L"", L"Band"},
      {"UTF-8 text", {Frame("TIT2", Text(3, "\xEB\x85\xB8\xEB\x9E\x98"))}, 20, L"\xB178\xB798", L""},
      {"an empty year adds nothing", {Frame("TIT2", Text(0, "Alone")), Frame("TYER", Text(0, ""))}, 20, L"Alone",
       L""},
      {"the last frame may end where the tag ends",
       {Frame("TIT2", Text(0, "First")), Frame("TPE1", Text(0, "Last"))}, 0, L"First", L"Last"},
      {"a frame running past the tag is not read",
       {Frame("TIT2", Text(0, "Kept")), Frame("TPE1", Text(0, "Cut"))}, 0, L"Kept", L""},
  };
  for (const Case& c : cases) {
    Bytes tag = Id3v2(c.frames, c.padding);
    // The case is picked by the words in its description, so rewording that text would leave the
    // tag undamaged. The offset relies on no padding and a 4-byte content, "Cut" with its encoding
    // byte: it hits the second size byte and turns 4 into 0x400004, or 4194308.
    if (std::string(c.what).find("running past") != std::string::npos) {
      tag[tag.size() - 5 - 4] = 0x40;  // the last frame's size claims more than the tag holds
    }
    Opened file(Concat(tag, Frames(20)));
    ASSERT_EQ(S_OK, file.hr) << c.what;
    EXPECT_EQ(c.title, Property(file.filter, L"TITL")) << c.what;
    EXPECT_EQ(c.author, Property(file.filter, L"AUTH")) << c.what;
  }
}

TEST(MpaId3v2, ASizeByteWithItsTopBitSetFailsTheOpen) {
  // The capture has to exist before the open, which is when the message is reported.
  diag::ScopedCapture capture;
  Opened file(Concat(Id3v2({Frame("TIT2", Text(0, "x"))}, 10, 0x80), Frames(20)));
  EXPECT_EQ(E_FAIL, file.hr);
  EXPECT_TRUE(capture.Has(L"mpa", L"top bit"));
}

TEST(MpaOpen, WhereTheFirstFrameMayLie) {
  struct Case {
    const char* what;
    Bytes file;
    HRESULT hr;
    int64_t audioStart;
  };
  // The stray bytes are nonzero so that the skipping of leading zeros does not swallow them. After
  // the tag, 500 of them put the header at bytes 500 to 503 of the search, within its 512; the
  // expected start adds the 10-byte tag header and the 12-byte frame. A single frame fails because
  // the search for the second begins at byte 384, the end of the data.
  const Case cases[] = {
      {"at the start", Frames(10), S_OK, 0},
      {"within the first 7 bytes", Concat(Bytes{1, 2, 3}, Frames(10)), S_OK, 3},
      {"past the first 7 bytes without tags", Concat(Bytes(8, 1), Frames(10)), E_FAIL, 0},
      {"after leading zeros, which are skipped", Concat(Bytes(100, 0), Frames(10)), S_OK, 100},
      {"up to 512 bytes after a tag",
       Concat(Concat(Id3v2({Frame("TIT2", Text(0, "t"))}, 0), Bytes(500, 1)), Frames(10)), S_OK, 10 + 12 + 500},
      {"a single frame has no second to confirm it", Frames(1), E_FAIL, 0},
  };
  for (const Case& c : cases) {
    diag::ScopedCapture capture;
    Opened file(c.file);
    EXPECT_EQ(c.hr, file.hr) << c.what;
    // A failed open is checked by its message alone, so the audioStart of those rows is only a
    // filler.
    if (FAILED(c.hr)) {
      EXPECT_TRUE(capture.Has(L"mpa", L"no two matching")) << c.what;
      continue;
    }
    EXPECT_EQ(c.audioStart, file.filter->File()->AudioStart()) << c.what;
  }
}

TEST(MpaOpen, ConstantBitRateDurationFromTheAudioBytes) {
  Opened file(Frames(200));
  ASSERT_EQ(S_OK, file.hr);
  LONGLONG duration = 0;
  ASSERT_EQ(S_OK, file.filter->GetDuration(&duration));
  // 76800 bytes at 16000 a second make 4.8 s, or 48000000 units of 100 ns. The walk may stop after
  // a few frames, yet the result covers all 200, since the whole audio range is divided by the
  // average rate.
  EXPECT_EQ(200LL * 384 * 10000000 / 16000, duration);  // 16000 bytes a second
  HRESULT hr = S_OK;
  // A filter that has opened nothing must report that it is not connected rather than a duration
  // of zero.
  CComPtr<CMpaSplitterFilter> empty = new CMpaSplitterFilter(nullptr, &hr);
  EXPECT_EQ(VFW_E_NOT_CONNECTED, empty->GetDuration(&duration));
}

}  // namespace
