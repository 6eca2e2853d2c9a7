// The CD-XA reader: sector framing, the error-detection code, where the payload starts and what it is.
#include <filters/sources/cdxa_reader.h>

#include <app/core/diagnostics.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "cdrom_edc.h"
#include "source_graph.h"

namespace {

using Bytes = std::vector<BYTE>;
// A sector is 24 bytes of framing, the payload and a 4-byte code: 24 + 2324 + 4 = 2352.
const int kSector = CCDXAStream::kSector, kPayload = CCDXAStream::kPayload;

// A raw mode 2 form 2 sector around `payload` (padded to 2324 bytes) with its code, or a code of 0.
Bytes Sector(Bytes payload, bool withCode = true) {
  Bytes s(kSector, 0);
  // The sync pattern is a zero, ten bytes of 0xFF and a zero. The header and subheader after it
  // stay zero.
  memset(&s[1], 0xFF, 10);
  payload.resize(kPayload, 0);
  memcpy(&s[24], payload.data(), kPayload);
  if (withCode) {
    // The code covers the subheader and the payload, from byte 16 up to the code itself, and
    // leaves out sync and header. Stored low byte first, it makes a run over the same range plus
    // the code come out as zero.
    const DWORD edc = CdRomEdc(s.data(), 16, kSector - 4);
    for (int i = 0; i < 4; ++i) s[kSector - 4 + i] = BYTE(edc >> (8 * i));
  }
  return s;
}

Bytes CdxaFile(const std::vector<Bytes>& sectors) {
  Bytes f(44, 0);
  memcpy(&f[0], "RIFF", 4);
  memcpy(&f[8], "CDXA", 4);
  const DWORD data = DWORD(sectors.size() * kSector);
  // The RIFF size is the data size plus the 36 header bytes that follow it. Three sectors give
  // 7056 and 7092, both stored low byte first.
  for (int i = 0; i < 4; ++i) f[4 + i] = BYTE((data + 36) >> (8 * i)), f[40 + i] = BYTE(data >> (8 * i));
  for (const Bytes& s : sectors) f.insert(f.end(), s.begin(), s.end());
  return f;
}

// Payload sectors counting bytes from `first` (so that every byte's place shows).
std::vector<Bytes> Counting(int count, Bytes head) {
  std::vector<Bytes> out;
  for (int s = 0; s < count; ++s) {
    Bytes p(kPayload);
    // The period 253 does not divide the payload size, so neighbouring sectors start with
    // different values: sector 1 starts with 2324 % 253 = 47. A read from the wrong sector then
    // shows.
    for (int i = 0; i < kPayload; ++i) p[i] = BYTE((s * kPayload + i) % 253);
    // Goes in before Sector computes the code, so the signature is covered by it.
    if (s == 0) std::copy(head.begin(), head.end(), p.begin());
    out.push_back(Sector(p));
  }
  return out;
}

class CdxaTest : public ::testing::Test {
 protected:
  void TearDown() override {
    for (auto& p : paths) DeleteFileW(p.c_str());
  }
  bool Load(const Bytes& file) {
    // The path is noted before loading, so TearDown also handles files that Load refuses.
    paths.push_back(WriteTempFile(file, L".dat"));
    return stream.Load(paths.back().c_str());
  }
  Bytes ReadAt(LONGLONG at, DWORD n, HRESULT* hr = nullptr) { return ReadStreamAt(stream, at, n, hr); }
  CCDXAStream stream;
  std::vector<std::wstring> paths;
};

TEST(CdRomEdc, IsZeroOverASoundSectorWithItsCode) {
  Bytes s = Sector(Bytes(100, 0x5A));
  EXPECT_EQ(0u, CdRomEdc(s.data(), 16, kSector));
  // One flipped payload bit must show in the result.
  s[500] ^= 1;
  EXPECT_NE(0u, CdRomEdc(s.data(), 16, kSector));
  // An empty range returns the starting value, zero.
  EXPECT_EQ(0u, CdRomEdc(s.data(), kSector, kSector));
}

TEST_F(CdxaTest, PayloadStartsAtTheSectorOfItsSignature) {
  // Three sectors with valid codes but only zeros as payload. They must be passed over, and they
  // do not count in the size below.
  std::vector<Bytes> sectors(3, Sector({}));
  for (Bytes& s : Counting(3, {0x00, 0x00, 0x01, 0xBA, 0x21})) sectors.push_back(s);
  ASSERT_TRUE(Load(CdxaFile(sectors)));
  EXPECT_EQ(MEDIASUBTYPE_MPEG1System, stream.Subtype());
  EXPECT_EQ(3 * kPayload, stream.Size());
  EXPECT_EQ((Bytes{0x00, 0x00, 0x01, 0xBA, 0x21}), ReadAt(0, 5));
  // Across a sector boundary the user data continues without the framing.
  Bytes across = ReadAt(kPayload - 2, 4);
  // The values are 45, 46, 47 and 48. Any leftover code or framing bytes between the two sectors
  // would break the run.
  EXPECT_EQ((Bytes{BYTE((kPayload - 2) % 253), BYTE((kPayload - 1) % 253), BYTE(kPayload % 253),
                   BYTE((kPayload + 1) % 253)}),
            across);
  // Unlike the audio track stream, this one already refuses the position just after the last byte.
  EXPECT_EQ(S_FALSE, stream.SetPointer(3 * kPayload));
  HRESULT hr = S_OK;
  EXPECT_EQ(10u, ReadAt(3 * kPayload - 10, 100, &hr).size());
  // The ten bytes left are delivered, but S_FALSE tells that fewer came than were asked for.
  EXPECT_EQ(S_FALSE, hr);
}

TEST_F(CdxaTest, KindsOfPayloadAndTheirLengths) {
  Bytes avi = {'R', 'I', 'F', 'F', 0xF0, 0xFF, 0xFF, 0x7F, 'A', 'V', 'I', ' '};
  // The RIFF size leaves out the eight bytes of tag and size field, so 100 means a length of 108,
  // well short of the sectors available.
  Bytes smallAvi = {'R', 'I', 'F', 'F', 100, 0, 0, 0, 'A', 'V', 'I', ' '};
  const struct {
    Bytes head;
    GUID subtype;
    LONGLONG length;
  } cases[] = {
      {{0x00, 0x00, 0x01, 0xBA, 0x44}, MEDIASUBTYPE_MPEG2_PROGRAM, 2 * kPayload},
      {{'O', 'g', 'g', 'S'}, {0xD2855FA9, 0x61A7, 0x4DB0, {0xB9, 0x79, 0x71, 0xF2, 0x97, 0xC1, 0x7A, 0x04}},
       2 * kPayload},
      {{0, 0, 0, 0x20, 'm', 'o', 'o', 'v'}, MEDIASUBTYPE_QTMovie, 2 * kPayload},
      // A huge RIFF size is bounded by the sectors after the skipped one, not the whole file.
      {avi, MEDIASUBTYPE_Avi, 2 * kPayload},
      {smallAvi, MEDIASUBTYPE_Avi, 108},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(&c - cases);
    std::vector<Bytes> sectors = {Sector({})};
    for (Bytes& s : Counting(2, c.head)) sectors.push_back(s);
    ASSERT_TRUE(Load(CdxaFile(sectors)));
    EXPECT_EQ(c.subtype, stream.Subtype());
    EXPECT_EQ(c.length, stream.Size());
  }
}

TEST_F(CdxaTest, DamagedAndUncodedSectorsAreDeliveredAsRead) {
  std::vector<Bytes> sectors = Counting(3, {'O', 'g', 'g', 'S'});
  // Byte 7 of the second payload, changed after its code was computed.
  sectors[1][24 + 7] ^= 0xFF;  // the code no longer fits
  sectors[2] = Sector(Bytes(kPayload, 0x77), false);
  ASSERT_TRUE(Load(CdxaFile(sectors)));
  // The byte was 2331 % 253 = 54 and is now 201. Getting 201 back shows that the damaged sector is
  // neither dropped nor blanked.
  EXPECT_EQ(BYTE(((kPayload + 7) % 253) ^ 0xFF), ReadAt(kPayload + 7, 1).at(0));
  EXPECT_EQ(0x77, ReadAt(2 * kPayload + 5, 1).at(0));
}

TEST_F(CdxaTest, UnknownPayloadsAndBadHeadersAreRefused) {
  diag::ScopedCapture cap;
  EXPECT_FALSE(Load(CdxaFile(Counting(2, {0x00, 0x00, 0x01, 0xBA, 0x00}))));  // a pack of neither kind
  EXPECT_EQ(0, stream.Size());
  EXPECT_TRUE(cap.Has(L"cdxa", L"no known kind"));
  Bytes bad = CdxaFile(Counting(1, {'O', 'g', 'g', 'S'}));
  // The data size becomes 2353, which is no whole number of sectors and no longer agrees with the
  // RIFF size.
  bad[40] ^= 1;
  EXPECT_FALSE(Load(bad));
  EXPECT_TRUE(cap.Has(L"cdxa", L"no RIFF CDXA header"));
  // Shorter than the 44-byte header itself.
  EXPECT_FALSE(Load(Bytes(20, 0)));
}

// The byte-stream patterns of the system registry, one subkey per subtype.
TEST_F(CdxaTest, RegisteredPatternsNameOtherPayloadsAndCountFromTheEndWhenNegative) {
  const wchar_t* key =
      L"Media Type\\{e436eb83-524f-11ce-9f53-0020af0ba770}\\{6A1D3F52-0C11-4C8E-9D0B-3F5E2A7B9C41}";
  HKEY k = nullptr;
  ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExW(HKEY_CLASSES_ROOT, key, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k, nullptr));
  // Groups of offset, length, mask and value, all of which must match. The mask F0FF ignores the
  // low half of the first byte, so "PC" (50 43) fits. An empty mask compares every bit.
  const wchar_t* pattern = L"0,2,F0FF,5043,-4,4,,DEADBEEF";
  RegSetValueExW(k, L"0", 0, REG_SZ, reinterpret_cast<const BYTE*>(pattern), DWORD((wcslen(pattern) + 1) * 2));
  RegCloseKey(k);
  std::vector<Bytes> sectors = {Sector({'P', 'C', 'x'}), Sector({}), Sector({})};
  // The last four payload bytes hold the second value. Offset -4 counts from the end of the
  // payload, at 6968 of 6972, and not from the end of the file, where the sector's code lies.
  sectors.back() = Sector([] {
    Bytes p(kPayload, 0);
    p[kPayload - 4] = 0xDE, p[kPayload - 3] = 0xAD, p[kPayload - 2] = 0xBE, p[kPayload - 1] = 0xEF;
    return p;
  }());
  const bool loaded = Load(CdxaFile(sectors));
  // Removed before the assertion, because a failed ASSERT leaves the test at once and the key
  // would stay in the registry.
  RegDeleteKeyW(HKEY_CLASSES_ROOT, key);
  ASSERT_TRUE(loaded);
  EXPECT_EQ((GUID{0x6A1D3F52, 0x0C11, 0x4C8E, {0x9D, 0x0B, 0x3F, 0x5E, 0x2A, 0x7B, 0x9C, 0x41}}), stream.Subtype());
  EXPECT_EQ(3 * kPayload, stream.Size());  // the registry does not move the start
}

TEST(CdxaReader, LoadGivesTheByteStreamPinItsSubtype) {
  CoInitializeEx(nullptr, COINIT_MULTITHREADED);
  {
    // The first four bytes are the EBML signature that opens a Matroska file.
    std::vector<Bytes> sectors = Counting(2, {0x1A, 0x45, 0xDF, 0xA3});
    const std::wstring path = WriteTempFile(CdxaFile(sectors), L".dat");
    SourceGraph g(new CCDXAReader(nullptr, nullptr));
    // The output pin exists only after Load, once the payload's kind is known.
    EXPECT_EQ(0, g.source->GetPinCount());
    ASSERT_EQ(S_OK, g.Load(path));
    ASSERT_EQ(1, g.source->GetPinCount());
    CMediaType mt = g.OfferedType(0);
    EXPECT_EQ(MEDIATYPE_Stream, mt.majortype);
    EXPECT_EQ((GUID{0x1AC0BEBD, 0x4D2B, 0x45AD, {0xBC, 0xEB, 0xF2, 0xC4, 0x1C, 0x5E, 0x37, 0x88}}), mt.subtype);
    IAsyncReader* reader = nullptr;
    ASSERT_EQ(S_OK, g.Output()->QueryInterface(IID_IAsyncReader, reinterpret_cast<void**>(&reader)));
    LONGLONG total = 0, available = 0;
    reader->Length(&total, &available);
    EXPECT_EQ(2 * kPayload, total);
    reader->Release();
    DeleteFileW(path.c_str());
  }
  // Comes after the inner block, so the graph and its COM objects are gone before COM is shut
  // down.
  CoUninitialize();
}

}  // namespace
