/*
 * Exercises CBaseSplitterFile over an in-memory reader: how it treats complete and growing
 * sources, clamps seeks, reads bits and Exp-Golomb codes, and serves bytes through its cache. Each
 * test makes its source from bytes it knows, mostly through a small struct that owns both the
 * reader and the file. Seeks, bit reads and byte reads move one shared position, so the checks
 * within a test depend on the order of the calls before them.
 */
#include <gtest/gtest.h>

#include <splitters/base/splitter_file.h>
#include <splitters/testing/memory_reader.h>

namespace {

using splitters::testing::MemoryReader;

std::vector<BYTE> Bytes(std::initializer_list<int> values) {
  std::vector<BYTE> v;
  for (int b : values) v.push_back(BYTE(b));
  return v;
}

// Construction reports through hr, which starts as E_FAIL so that S_OK can only come from the
// file's constructor. The file works on the reader, so the destructor destroys the file first and
// only then gives up the reference held since the reader was created.
struct File {
  explicit File(std::vector<BYTE> data, int cache = 16, bool requireComplete = true)
      : reader(new MemoryReader(std::move(data))) {
    file.reset(new CBaseSplitterFile(reader, &hr, cache, requireComplete));
  }
  ~File() {
    file.reset();
    reader->Release();
  }
  MemoryReader* reader;
  HRESULT hr = E_FAIL;
  std::unique_ptr<CBaseSplitterFile> file;
};

TEST(SplitterFile, CompleteAndGrowingSources) {
  File complete(std::vector<BYTE>(100));
  EXPECT_EQ(S_OK, complete.hr);
  EXPECT_TRUE(complete.file->IsComplete());
  EXPECT_FALSE(complete.file->IsGrowing());

  MemoryReader* growing = new MemoryReader(std::vector<BYTE>(100));
  growing->SetLengths(0, 40);
  HRESULT hr = S_OK;
  {
    // hr holds S_OK beforehand, so E_FAIL shows that the constructor itself refused a source that
    // is still growing.
    CBaseSplitterFile required(growing, &hr, 16, true);
    EXPECT_EQ(E_FAIL, hr);
  }
  CBaseSplitterFile file(growing, &hr, 16, false);
  ASSERT_EQ(S_OK, hr);
  EXPECT_TRUE(file.IsGrowing());
  EXPECT_EQ(40, file.GetLength());
  growing->SetLengths(0, 70);
  EXPECT_EQ(70, file.GetLength());
  file.SeekTo(68);
  // 68 + 5 = 73 lies past the 70 bytes available, but more may still arrive, hence S_FALSE and not
  // a failure; 68 + 2 = 70 just fits.
  EXPECT_EQ(S_FALSE, file.CheckMoreData(5));
  EXPECT_EQ(S_OK, file.CheckMoreData(2));
  growing->Release();

  HRESULT none = S_OK;
  CBaseSplitterFile noReader(nullptr, &none);
  EXPECT_EQ(E_UNEXPECTED, none);
}

TEST(SplitterFile, SeekClampsAndClearsBits) {
  File f(Bytes({0xA5, 0x3C, 0xFF}));
  f.file->SeekTo(-5);
  EXPECT_EQ(0, f.file->GetPosition());
  f.file->SeekTo(1000);
  EXPECT_EQ(3, f.file->GetPosition());
  EXPECT_EQ(E_FAIL, f.file->CheckMoreData());
}

TEST(SplitterFile, BitReader) {
  File f(Bytes({0xA5, 0x3C, 0x80}));
  int byte = 0;
  for (int i = 0; i < 8; ++i) byte = (byte << 1) | int(f.file->ReadBits(1));
  EXPECT_EQ(0xA5, byte);
  f.file->SeekTo(0);
  EXPECT_EQ(0xA5u, f.file->ReadBits(8, true));
  EXPECT_EQ(0, f.file->GetPosition());
  EXPECT_EQ(0xAu, f.file->ReadBits(4));
  // The position counts a byte as consumed once its first bits are taken. The low nibble 5 stays
  // buffered, the next peek joins it to the 3 of 0x3C to give 0x53, and AlignToByte then drops it.
  EXPECT_EQ(1, f.file->GetPosition());
  EXPECT_EQ(0x53u, f.file->ReadBits(8, true));
  EXPECT_EQ(1, f.file->GetPosition());
  f.file->AlignToByte();
  EXPECT_EQ(0x3Cu, f.file->ReadBits(8));
  EXPECT_EQ(0x80u, f.file->ReadBits(8));
  EXPECT_EQ(0u, f.file->ReadBits(8));  // end of the source
}

TEST(SplitterFile, ExpGolombCodes) {
  // 1 | 010 | 011 | 00100 | 1 (sign: k=0) ... packed MSB first.
  // unsigned: 1->0, 010->1, 011->2, 00100->3
  File u(Bytes({0xA6, 0x40}));  // 1 010 011 0 0100 0000
  EXPECT_EQ(0u, u.file->ReadUnsignedExpGolomb());
  EXPECT_EQ(1u, u.file->ReadUnsignedExpGolomb());
  EXPECT_EQ(2u, u.file->ReadUnsignedExpGolomb());
  EXPECT_EQ(3u, u.file->ReadUnsignedExpGolomb());
  // signed: k = 1, 2, 3, 4 -> 1, -1, 2, -2 : 010 011 00100 00101
  File s(Bytes({0x4C, 0x85, 0x00}));  // 0100 1100 1000 0101
  EXPECT_EQ(1, s.file->ReadSignedExpGolomb());
  EXPECT_EQ(-1, s.file->ReadSignedExpGolomb());
  EXPECT_EQ(2, s.file->ReadSignedExpGolomb());
  EXPECT_EQ(-2, s.file->ReadSignedExpGolomb());
}

TEST(SplitterFile, CacheAndLongReads) {
  std::vector<BYTE> data(100);
  for (size_t i = 0; i < data.size(); ++i) data[i] = BYTE(i);
  File f(data, 16);
  BYTE buffer[100] = {};
  ASSERT_EQ(S_OK, f.file->ReadBytes(buffer, 40));  // past the cache's size: one read into the buffer
  EXPECT_EQ(39, buffer[39]);
  EXPECT_EQ(1, f.reader->ReadCount());
  EXPECT_EQ(40, f.reader->LastReadLength());
  ASSERT_EQ(S_OK, f.file->ReadBytes(buffer, 4));  // fills the cache
  EXPECT_EQ(2, f.reader->ReadCount());
  EXPECT_EQ(16, f.reader->LastReadLength());
  EXPECT_EQ(43, buffer[3]);
  ASSERT_EQ(S_OK, f.file->ReadBytes(buffer, 4));  // from the cache
  EXPECT_EQ(2, f.reader->ReadCount());
  EXPECT_EQ(47, buffer[3]);
  ASSERT_EQ(S_OK, f.file->ReadBytes(buffer, 30));  // the cache's 8 bytes, then 22 in one read
  EXPECT_EQ(3, f.reader->ReadCount());
  EXPECT_EQ(22, f.reader->LastReadLength());
  EXPECT_EQ(48, buffer[0]);
  EXPECT_EQ(77, buffer[29]);
  f.file->SeekTo(95);
  EXPECT_EQ(S_FALSE, f.file->ReadBytes(buffer, 10));  // end of the source: what exists is copied
  EXPECT_EQ(99, buffer[4]);
}

}  // namespace
