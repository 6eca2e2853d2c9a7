/*
 * Checks how EBML IDs, sizes, typed values and cursors are read, on small byte sequences held in
 * memory. Each test builds its bytes, by hand or with the helpers of test_file.h, and opens a root
 * cursor over an InMemoryFile. It then parses a value directly or walks down through child
 * cursors. Much of the weight is on damaged input: cut-off IDs, sizes past the end, payloads of a
 * wrong length and garbage between elements.
 */
#include <gtest/gtest.h>

#include "test_file.h"

using namespace MatroskaReader;
using namespace mkvtest;

namespace {

// The result is compared only as success or failure, not as an exact code.
struct IdCase {
  Bytes bytes;
  HRESULT result;
  DWORD id;
};

// The leading zero bits of the first byte give the length, and the marker bit stays part of the
// ID: 0x42 0x86 reads as 0x4286. 0x0F has no marker in its upper four bits, so it would need more
// than the four bytes allowed.
TEST(EbmlValues, ElementIdsOfEveryLength) {
  const IdCase cases[] = {
      {{0xA3}, S_OK, 0xA3},
      {{0x42, 0x86}, S_OK, 0x4286},
      {{0x2A, 0xD7, 0xB1}, S_OK, 0x2AD7B1},
      {{0x1A, 0x45, 0xDF, 0xA3}, S_OK, 0x1A45DFA3},
      {{0x0F, 0x45, 0xDF, 0xA3, 0x00}, E_FAIL, 0},
      {{0x1A, 0x45}, E_FAIL, 0},  // cut off
  };
  for (const IdCase& c : cases) {
    InMemoryFile file(c.bytes);
    CElementCursor root(nullptr, file.get());
    root.SeekTo(0);
    CID id;
    HRESULT hr = id.Parse(&root);
    EXPECT_EQ(c.result == S_OK, SUCCEEDED(hr)) << std::hex << c.id;
    // After a failure the ID must still be 0 and invalid, not a half-read number.
    EXPECT_EQ(c.id, id.Value());
    EXPECT_EQ(c.result == S_OK, id.IsValid());
  }
}

struct SizeCase {
  Bytes bytes;
  bool isSigned;
  bool ok;
  int64_t value;
};

// Unlike in an ID, the marker bit is taken out: 0x40 0x02 is 2. All value bits set means an
// unknown size, which becomes the bytes left in the file: 4 after 0xFF, 1 after 0x7F 0xFF. A
// signed size has a bias, 63 in one byte, so 0x80 is 0 - 63 = -63 and 0xBF is 63 - 63 = 0.
TEST(EbmlValues, SizesOfEveryLengthUnknownAndSigned) {
  const SizeCase cases[] = {
      {{0x81}, false, true, 1},
      {{0x40, 0x02}, false, true, 2},
      {{0x20, 0x01, 0x00}, false, true, 256},
      {{0x10, 0x00, 0x01, 0x00}, false, true, 256},
      {{0x01, 0, 0, 0, 0, 0, 0x01, 0x02}, false, true, 0x0102},
      {{0xFF, 1, 2, 3, 4}, false, true, 4},                                // unknown: the rest of the file
      {{0x7F, 0xFF, 9}, false, true, 1},                                   // unknown in two bytes
      {{0x01, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, false, true, 0},  // unknown in eight bytes
      {{0x00, 0x81}, false, false, 0},
      {{0x80}, true, true, -63},
      {{0xBF}, true, true, 0},
  };
  for (const SizeCase& c : cases) {
    InMemoryFile file(c.bytes);
    CElementCursor root(nullptr, file.get());
    root.SeekTo(0);
    std::unique_ptr<CLength> length(c.isSigned ? new CSignedLength : new CLength);
    HRESULT hr = length->Parse(&root);
    // Stops the test at the first wrong outcome; the first byte in the message tells the case.
    ASSERT_EQ(c.ok, SUCCEEDED(hr)) << int(c.bytes[0]);
    if (c.ok) {
      EXPECT_EQ(c.value, length->Signed()) << int(c.bytes[0]);
    }
  }
}

// Parses the payload of the one element in bytes with the value.
template <class V>
HRESULT ParseOne(const Bytes& element, V& value) {
  InMemoryFile file(element);
  CElementCursor root(nullptr, file.get());
  // ID 0 matches any element, so the first one is opened whatever its ID. A failed open returns
  // E_UNEXPECTED, apart from the E_FAIL that some checks expect of the parse itself.
  std::unique_ptr<CElementCursor> child(root.OpenChild(0, true));
  if (!child) return E_UNEXPECTED;
  return value.Parse(child.get());
}

TEST(EbmlValues, TypedPayloads) {
  CInt i;
  // The sign comes from the top bit of the first byte: 0xFF is -1, while 0x00 0x80 is 128. Nine
  // bytes don't fit in 64 bits and are refused.
  EXPECT_EQ(S_OK, ParseOne(Element(0xFB, {0xFF}), i));
  EXPECT_EQ(-1, i.Value());
  EXPECT_EQ(S_OK, ParseOne(Element(0xFB, {0x00, 0x80}), i));
  EXPECT_EQ(128, i.Value());
  CInt wide;
  EXPECT_TRUE(FAILED(ParseOne(Element(0xFB, Bytes(9, 1)), wide)));
  EXPECT_FALSE(wide.IsValid());

  CUInt u;
  // An empty payload is a valid 0. Of an overlong one the last eight bytes count, so the two
  // leading 9s drop out and 0x0102 remains.
  EXPECT_EQ(S_OK, ParseOne(Element(0xD7, {}), u));
  EXPECT_TRUE(u.IsValid());
  EXPECT_EQ(0u, u.Value());
  EXPECT_EQ(S_OK, ParseOne(Element(0xD7, {9, 9, 0, 0, 0, 0, 0, 0, 1, 2}), u));
  EXPECT_EQ(0x0102u, u.Value());

  CFloat single, dbl, bad, withDefault(8000.0);
  EXPECT_EQ(S_OK, ParseOne(Element(0xB5, {0x47, 0x2C, 0x44, 0x00}), single));
  EXPECT_DOUBLE_EQ(44100.0, single.Value());
  EXPECT_EQ(S_OK, ParseOne(Float(0xB5, 1234.9), dbl));
  EXPECT_DOUBLE_EQ(1234.9, dbl.Value());
  // Three bytes are neither a float nor a double. Without a default the value stays invalid; with
  // one it stays valid, but reads 0 and no longer 8000.
  EXPECT_EQ(E_FAIL, ParseOne(Element(0xB5, {1, 2, 3}), bad));
  EXPECT_FALSE(bad.IsValid());
  EXPECT_EQ(E_FAIL, ParseOne(Element(0xB5, {1, 2, 3}), withDefault));
  EXPECT_TRUE(withDefault.IsValid());
  EXPECT_EQ(0.0, withDefault.Value());

  CUtf8Text text;
  // Two characters of three UTF-8 bytes each must become one wide character each.
  EXPECT_EQ(S_OK, ParseOne(String(0x536E, "\xED\x95\x9C\xEA\xB8\x80 ok"), text));
  EXPECT_EQ(std::wstring(L"\xD55C\xAE00 ok"), std::wstring(text));
  CAnsiText ansi;
  EXPECT_EQ(S_OK, ParseOne(String(0x22B59C, "jpn"), ansi));
  EXPECT_EQ("jpn", std::string(ansi));
  CBinaryValue binary;
  EXPECT_EQ(S_OK, ParseOne(Element(0x63A2, {1, 2, 3}), binary));
  EXPECT_EQ((Bytes{1, 2, 3}), Bytes(binary));
}

TEST(EbmlValues, DeclaredSizesAreCappedAtTheParentAndTheFile) {
  // A CodecPrivate that claims 2^40 bytes inside a tiny file.
  Bytes element = Concat({EbmlId(0x63A2), EbmlSize(uint64_t(1) << 40, 8), Bytes(10, 7)});
  CBinaryValue binary;
  // Only ten bytes follow the header, so ten are read whatever the header claims.
  EXPECT_EQ(S_OK, ParseOne(element, binary));
  EXPECT_EQ(10u, binary.size());
  CUtf8Text text;
  EXPECT_EQ(S_OK, ParseOne(element, text));
  EXPECT_LE(text.size(), 10u);
  // Inside a parent: the child ends where the parent does.
  Bytes parent = Element(0xAE, Concat({EbmlId(0x63A2), EbmlSize(500), Bytes(4, 1)})) + Bytes(600, 0);
  // The child claims 500 bytes and its parent has 4 left. The 600 zeros behind the parent make
  // sure that a limit at the file's end alone would not pass.
  InMemoryFile file(parent);
  CElementCursor root(nullptr, file.get());
  std::unique_ptr<CElementCursor> entry(root.OpenChild(0xAE, true));
  ASSERT_TRUE(entry);
  std::unique_ptr<CElementCursor> priv(entry->OpenChild(0x63A2, true));
  ASSERT_TRUE(priv);
  EXPECT_EQ(4, priv->ReadablePayload());
  EXPECT_EQ(S_OK, binary.Parse(priv.get()));
  EXPECT_EQ(4u, binary.size());
}

TEST(EbmlCursor, WalksSkipsAndSearchesWithinTheParent) {
  Bytes a = Element(0xE0, Concat({UInt(0xB0, 640), Element(0x9A, {}), UInt(0xBA, 480)}));
  Bytes bytes = Concat({a, UInt(0xD7, 5), Element(0xE1, {})});
  InMemoryFile file(bytes);
  CElementCursor root(nullptr, file.get());
  std::unique_ptr<CElementCursor> video(root.OpenChild(0, true));
  ASSERT_TRUE(video);
  EXPECT_EQ(0xE0u, video->Id());
  std::unique_ptr<CElementCursor> child(video->OpenChild(0, true));
  ASSERT_TRUE(child);
  EXPECT_EQ(0xB0u, child->Id());
  // With false the cursor moves to the next sibling whatever its ID; with true, as further down,
  // it looks for one with its own ID.
  EXPECT_TRUE(child->MoveNext(false));
  EXPECT_EQ(0x9Au, child->Id());
  // The empty element itself can be opened from its parent, but it has no children to open.
  EXPECT_EQ(nullptr, child->OpenChild(0, true));  // size 0
  EXPECT_TRUE(child->MoveNext(false));
  EXPECT_EQ(0xBAu, child->Id());
  EXPECT_FALSE(child->MoveNext(false));  // last child: the sibling 0xD7 is not reached

  std::unique_ptr<CElementCursor> found(video->OpenChild(0xBA, true));
  ASSERT_TRUE(found);
  CUInt height;
  EXPECT_EQ(S_OK, height.Parse(found.get()));
  EXPECT_EQ(480u, height.Value());
  // The first child is 0xB0, so 0xBA is found only by searching.
  EXPECT_EQ(nullptr, video->OpenChild(0xBA, false));  // without search only the first child counts
  EXPECT_EQ(nullptr, video->OpenChild(0x54B0, true));

  EXPECT_FALSE(video->MoveNext(true));  // no further 0xE0 sibling
  std::unique_ptr<CElementCursor> again(root.OpenChild(0, true));
  EXPECT_TRUE(again->MoveTo(0xE1, true));

  // A record over an empty element keeps its defaults.
  std::unique_ptr<CElementCursor> audioCursor(root.OpenChild(0xE1, true));
  ASSERT_TRUE(audioCursor);
  MatroskaReader::Audio audio;
  // S_FALSE reports that there was nothing to read. The sampling rate and the channel count have
  // defaults, the bit depth has none and stays invalid.
  EXPECT_EQ(S_FALSE, audio.Parse(audioCursor.get()));
  EXPECT_TRUE(audio.SamplingFrequency.IsValid());
  EXPECT_EQ(8000.0, audio.SamplingFrequency.Value());
  EXPECT_EQ(1u, audio.Channels.Value());
  EXPECT_FALSE(audio.BitDepth.IsValid());
}

TEST(EbmlCursor, BlocksAreFoundAmongOtherChildren) {
  Bytes cluster = Element(0x1F43B675, Concat({UInt(0xE7, 0), SimpleBlockElement(1, 0, 0x80, {1}), Element(0xBF, {1, 2}),
                                              BlockGroupElement(1, 1, 0, {2}), SimpleBlockElement(2, 2, 0x80, {3})}));
  InMemoryFile file(cluster);
  CElementCursor root(nullptr, file.get());
  std::unique_ptr<CElementCursor> c(root.OpenChild(0, true));
  // Both kinds of block count, SimpleBlock (0xA3) and BlockGroup (0xA0), in file order. The
  // timecode before them and the 0xBF element between them are passed over.
  std::unique_ptr<CElementCursor> block(c->FirstBlock());
  ASSERT_TRUE(block);
  std::vector<DWORD> ids{block->Id()};
  while (block->NextBlock()) ids.push_back(block->Id());
  EXPECT_EQ((std::vector<DWORD>{0xA3, 0xA0, 0xA3}), ids);
}

TEST(EbmlCursor, DamagedElementInsideTheSegmentIsSkippedToTheNextTopLevelElement) {
  // The first byte, 0x00, has no marker bit and can't begin an ID, so the walk can't go on by
  // element sizes here.
  Bytes garbage = {0x00, 0x13, 0x00, 0x11, 0x22};
  Bytes body = Concat({Element(0x1549A966, UInt(0x2AD7B1, 1000000)), garbage, Element(0x1F43B675, UInt(0xE7, 7))});
  Bytes bytes = Concat({Element(0x18538067, body)});
  InMemoryFile file(bytes);
  CElementCursor root(nullptr, file.get());
  std::unique_ptr<CElementCursor> segment(root.OpenChild(0x18538067, true));
  ASSERT_TRUE(segment);
  std::unique_ptr<CElementCursor> child(segment->OpenChild(0, true));
  ASSERT_TRUE(child);
  EXPECT_EQ(0x1549A966u, child->Id());
  // The move must succeed in spite of the garbage and land on the Cluster. Reading timecode 7 from
  // it shows that the cursor stands at the element's real start.
  ASSERT_TRUE(child->MoveNext(false));
  EXPECT_EQ(0x1F43B675u, child->Id());
  Cluster cluster;
  EXPECT_EQ(S_OK, cluster.ParseTimecode(child.get()));
  EXPECT_EQ(7u, cluster.Timecode.Value());
}

}  // namespace
