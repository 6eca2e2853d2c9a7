// Media-type copies, comparison and format blocks.
#include <gtest/gtest.h>

#include "test_filters.h"

using namespace testfilters;

namespace {

// Counts references so that copies and frees can be checked.
class Counted : public IUnknown {
 public:
  STDMETHODIMP QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
  STDMETHODIMP_(ULONG) AddRef() override { return ++ref; }
  // Deletes nothing at zero, so an instance can live on the stack and its count can be read after
  // the last release.
  STDMETHODIMP_(ULONG) Release() override { return --ref; }
  ULONG ref = 1;
};

// A new type counts as fixed size with samples of one byte. A size of 0 stands for variable size,
// which is why IsFixedSize turns false with it.
TEST(MediaType, DefaultsAndFixedSize) {
  CMediaType type;
  EXPECT_FALSE(type.IsValid());
  EXPECT_TRUE(type.IsFixedSize());
  EXPECT_EQ(1u, type.GetSampleSize());
  EXPECT_TRUE(type.IsPartiallySpecified());
  type.SetSampleSize(0);
  EXPECT_FALSE(type.IsFixedSize());
  EXPECT_EQ(0u, type.GetSampleSize());
}

// The count of the unknown follows the owners: 1 for the local, 2 with type, 3 with copy, 4 with
// created, then back down as each of them goes.
TEST(MediaType, CopiesOwnTheirFormatBlockAndUnknown) {
  Counted unknown;
  CMediaType type = VideoType();
  type.pUnk = &unknown;
  // pUnk was assigned directly, so the reference that type will release has to be added by hand.
  unknown.AddRef();
  {
    CMediaType copy(type);
    EXPECT_TRUE(copy == type);
    // Equal content in separate blocks: a shared block would be freed twice.
    EXPECT_NE(copy.Format(), type.Format());
    EXPECT_EQ(3u, unknown.ref);
    AM_MEDIA_TYPE* created = CreateMediaType(&copy);
    ASSERT_NE(nullptr, created);
    EXPECT_EQ(4u, unknown.ref);
    // The temporary takes a fifth reference and gives it back at the end of the statement, so the
    // count after the delete is 3.
    EXPECT_TRUE(CMediaType(*created) == type);
    DeleteMediaType(created);
    EXPECT_EQ(3u, unknown.ref);
    copy = copy;  // self-assignment keeps the block
    EXPECT_TRUE(copy == type);
  }
  EXPECT_EQ(2u, unknown.ref);
  // Also clears the pointers, so the destructor of type finds nothing left to release.
  FreeMediaType(type);
  EXPECT_EQ(1u, unknown.ref);
  EXPECT_EQ(nullptr, type.Format());
  EXPECT_EQ(0u, type.FormatLength());
}

// Equality covers the major type, subtype, format type, format length and format bytes. The sample
// size is left out, as the second case shows.
TEST(MediaType, ComparisonLooksAtTypesAndFormatBytes) {
  CMediaType a = VideoType();
  struct Case {
    const char* name;
    void (*change)(CMediaType&);
    bool equal;
  } cases[] = {
      {"same", [](CMediaType&) {}, true},
      {"sample size only", [](CMediaType& t) { t.SetSampleSize(5); }, true},
      {"subtype", [](CMediaType& t) { t.SetSubtype(&MEDIASUBTYPE_RGB24); }, false},
      {"major type", [](CMediaType& t) { t.SetType(&MEDIATYPE_Audio); }, false},
      {"format type", [](CMediaType& t) { t.SetFormatType(&FORMAT_VideoInfo2); }, false},
      {"format byte", [](CMediaType& t) { reinterpret_cast<VIDEOINFOHEADER*>(t.Format())->bmiHeader.biWidth++; },
       false},
      {"format length", [](CMediaType& t) { t.ReallocFormatBuffer(t.FormatLength() + 4); }, false},
  };
  for (const Case& c : cases) {
    // Built anew for each case, so that one change does not carry over into the next.
    CMediaType b = VideoType();
    c.change(b);
    EXPECT_EQ(c.equal, a == b) << c.name;
    EXPECT_EQ(!c.equal, a != b) << c.name;
  }
}

// Fields that are unset in the partial type act as wildcards. One that is set must match, so a
// wrong subtype fails although the major type agrees.
TEST(MediaType, PartialMatches) {
  CMediaType full = VideoType();
  CMediaType major(&MEDIATYPE_Video);
  EXPECT_TRUE(major.IsPartiallySpecified());
  EXPECT_TRUE(full.MatchesPartial(&major));
  CMediaType audio(&MEDIATYPE_Audio);
  EXPECT_FALSE(full.MatchesPartial(&audio));
  CMediaType wrongSub(&MEDIATYPE_Video);
  wrongSub.SetSubtype(&MEDIASUBTYPE_YUY2);
  EXPECT_FALSE(full.MatchesPartial(&wrongSub));
  EXPECT_FALSE(full.IsPartiallySpecified());
  EXPECT_TRUE(full.MatchesPartial(&full));
}

TEST(MediaType, FormatBufferOperations) {
  CMediaType type(&MEDIATYPE_Video);
  const BYTE bytes[] = {1, 2, 3, 4, 5};
  ASSERT_TRUE(type.SetFormat(bytes, sizeof(bytes)));
  EXPECT_EQ(5u, type.FormatLength());
  BYTE* grown = type.ReallocFormatBuffer(8);
  ASSERT_NE(nullptr, grown);
  // Growing from 5 to 8 bytes keeps the old content. The three new bytes are not compared, as
  // nothing was written to them.
  EXPECT_EQ(0, memcmp(grown, bytes, 5));
  EXPECT_EQ(8u, type.FormatLength());
  type.ResetFormatBuffer();
  EXPECT_EQ(nullptr, type.Format());
  // An empty format is valid and not an error, even with a null pointer.
  EXPECT_TRUE(type.SetFormat(nullptr, 0));
  EXPECT_EQ(E_POINTER, CopyMediaType(nullptr, &type));
  EXPECT_EQ(nullptr, CreateMediaType(nullptr));
  DeleteMediaType(nullptr);  // harmless
}

}  // namespace
