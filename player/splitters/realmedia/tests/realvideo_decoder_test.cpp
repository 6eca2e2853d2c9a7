// The RealVideo decoder in Wine's graph with a fake codec library
// (fakes/fake_realvideo_codec.cpp): what it passes at init and per frame, the
// pictures and times it delivers, a smaller picture stretched and a larger one
// dropped; and the codec library taken only from the registered folder, only
// as a DLL for this machine.
#include <gtest/gtest.h>

#include <splitters/realmedia/realvideo_decoder.h>

#include "codec_folders.h"
#include "decoder_chain.h"
#include "rm_writer.h"

#include <app/core/diagnostics.h>
#include <dsutil/ds_util.h>
#include <dsutil/media_guids.h>

#include <dvdmedia.h>

#include <string>

namespace {

using namespace rm_test;

constexpr int kWidth = 32, kHeight = 16;
const GUID kI420 = dsguid::FourccSubtype(MAKEFOURCC('I', '4', '2', '0'));

// `headerWidth` x `headerHeight`: the size the stream header gives the codec (0: the input type's).
// `width` x `height`: the input type's picture.
CMediaType RealVideoType(const char* codec, uint16_t headerWidth = 0, uint16_t headerHeight = 0, int width = kWidth,
                         int height = kHeight) {
  Bytes header = VideoHeader(codec, headerWidth ? headerWidth : kWidth, headerHeight ? headerHeight : kHeight);
  // Sub-format: two picture sizes; the extra sizes, divided by 4.
  header[26] = 0, header[27] = 1, header[28] = 0, header[29] = 0;
  header.push_back(4), header.push_back(2);
  VIDEOINFOHEADER vih = {};
  vih.bmiHeader.biSize = sizeof vih.bmiHeader;
  vih.bmiHeader.biWidth = width;
  vih.bmiHeader.biHeight = height;
  vih.bmiHeader.biCompression = MAKEFOURCC(codec[0], codec[1], codec[2], codec[3]);
  Bytes block(reinterpret_cast<BYTE*>(&vih), reinterpret_cast<BYTE*>(&vih) + sizeof vih);
  Put(block, header);
  CMediaType mt;
  mt.majortype = MEDIATYPE_Video;
  mt.subtype = dsguid::FourccSubtype(vih.bmiHeader.biCompression);
  mt.formattype = FORMAT_VideoInfo;
  mt.SetFormat(block.data(), ULONG(block.size()));
  return mt;
}

// One slice at offset 0, then the coded frame.
filtertest::Packet Frame(REFERENCE_TIME start, BYTE y, BYTE u, BYTE v) {
  filtertest::Packet p;
  p.data = {0, 1, 0, 0, 0, 0, 0, 0, 0, y, u, v, 0, 0, 0, 0};
  p.timed = true;
  p.start = start;
  p.stop = start + 1;
  return p;
}

Decoding Decode(std::vector<filtertest::Packet> packets, const CMediaType& type = RealVideoType("RV20")) {
  HRESULT hr = S_OK;
  CComPtr<IBaseFilter> decoder = new CRealVideoDecoder(nullptr, &hr);
  return DecodeThrough(decoder, type, std::move(packets), [](const CMediaType& mt) { return mt.subtype == kI420; });
}

FakeVideoCodecLog* Log() { return FakeLog<FakeVideoCodecLog>(L"drv2.dll", "FakeVideoCodecLogOf"); }

TEST(RealVideoDecoder, DecodesThroughTheRegisteredCodecLibrary) {
  ScopedCodecFolders folders(FAKE_CODEC_DIR, L"");
  ASSERT_NE(nullptr, Log());  // kept loaded, so that its log outlives the graph
  const Decoding r = Decode({Frame(0, 50, 60, 70), Frame(400000, 80, 90, 100)});
  ASSERT_EQ(S_OK, r.connect);
  FakeVideoCodecLog* log = Log();
  ASSERT_NE(nullptr, log);
  EXPECT_EQ(11, log->initFields[0]);
  EXPECT_EQ(kWidth, log->initFields[1]);
  EXPECT_EQ(kHeight, log->initFields[2]);
  EXPECT_EQ(0x20000000u, log->initFormat);
  ASSERT_EQ(2u, r.samples.size());
  const size_t luma = kWidth * kHeight;
  for (size_t i = 0; i < 2; ++i) {
    const std::vector<BYTE>& p = r.samples[i].data;
    ASSERT_EQ(luma * 3 / 2, p.size());
    EXPECT_EQ(REFERENCE_TIME(i) * 400000, r.samples[i].start);
    EXPECT_EQ(BYTE(50 + 30 * i), p[luma - 1]);
    EXPECT_EQ(BYTE(60 + 30 * i), p[luma]);
    EXPECT_EQ(BYTE(70 + 30 * i), p[luma * 3 / 2 - 1]);
    EXPECT_EQ(BYTE(8 * 5), p[5]);
  }
}

TEST(RealVideoDecoder, SendsThePictureSizesOfRealVideo2FromFormat0x20200002On) {
  ScopedCodecFolders folders(L"", FAKE_CODEC_DIR);
  HRESULT hr = S_OK;
  CComPtr<CRealVideoDecoder> decoder = new CRealVideoDecoder(nullptr, &hr);
  CMediaType mt = RealVideoType("RV20");
  BYTE* header = mt.pbFormat + sizeof(VIDEOINFOHEADER);
  header[30] = 0x20, header[31] = 0x20, header[32] = 0, header[33] = 2;
  ASSERT_EQ(S_OK, decoder->CheckInputType(&mt));
  FakeVideoCodecLog* log = Log();
  ASSERT_NE(nullptr, log);
  EXPECT_EQ(0x24u, log->customId);
  ASSERT_EQ(2u, log->customCount);
  EXPECT_EQ((std::vector<uint32_t>{kWidth, kHeight, 16, 8}),
            std::vector<uint32_t>(log->customSizes, log->customSizes + 4));
  CMediaType rv10 = RealVideoType("RV10");
  EXPECT_EQ(VFW_E_TYPE_NOT_ACCEPTED, decoder->CheckInputType(&rv10));
}

TEST(RealVideoDecoder, RefusesACodedSizeLargerThanThePictureOnlyInItsVideoInfo2Form) {
  ScopedCodecFolders folders(FAKE_CODEC_DIR, L"");
  HRESULT hr = S_OK;
  CComPtr<CRealVideoDecoder> decoder = new CRealVideoDecoder(nullptr, &hr);
  auto coded = [](DWORD aspectX, DWORD aspectY) {
    const CMediaType plain = RealVideoType("RV20");
    VIDEOINFOHEADER2 vih2 = {};
    vih2.bmiHeader = reinterpret_cast<const VIDEOINFOHEADER*>(plain.pbFormat)->bmiHeader;
    vih2.dwPictAspectRatioX = aspectX;
    vih2.dwPictAspectRatioY = aspectY;
    Bytes block(reinterpret_cast<BYTE*>(&vih2), reinterpret_cast<BYTE*>(&vih2) + sizeof vih2);
    block.insert(block.end(), plain.pbFormat + sizeof(VIDEOINFOHEADER), plain.pbFormat + plain.cbFormat);
    CMediaType mt = plain;
    mt.formattype = FORMAT_VideoInfo2;
    mt.SetFormat(block.data(), ULONG(block.size()));
    return mt;
  };
  const struct {
    CMediaType type;
    HRESULT result;
  } cases[] = {{coded(kWidth - 8, kHeight), VFW_E_TYPE_NOT_ACCEPTED},
               {coded(kWidth, kHeight - 2), VFW_E_TYPE_NOT_ACCEPTED},
               {coded(kWidth, kHeight), S_OK},
               {RealVideoType("RV20"), S_OK}};
  for (const auto& c : cases) EXPECT_EQ(c.result, decoder->CheckInputType(&c.type)) << c.type.formattype.Data1;
}

TEST(RealVideoDecoder, StretchesASmallerPictureAndDropsALargerOne) {
  ScopedCodecFolders folders(FAKE_CODEC_DIR, L"");
  HRESULT hr = S_OK;
  {
    // Loads the fake so that its log can be set before the graph runs.
    CComPtr<CRealVideoDecoder> probe = new CRealVideoDecoder(nullptr, &hr);
    CMediaType mt = RealVideoType("RV20");
    ASSERT_EQ(S_OK, probe->CheckInputType(&mt));
    Log()->produceWidth = kWidth / 2;
    Log()->produceHeight = kHeight / 2;
    const Decoding smaller = Decode({Frame(0, 50, 60, 70)});
    ASSERT_EQ(1u, smaller.samples.size());
    // The ramp 0, 8, ... 120 over 16 samples, stretched to 32: every second one between two of them.
    const std::vector<BYTE>& p = smaller.samples[0].data;
    for (int x = 0; x < kWidth; ++x) EXPECT_EQ(std::min(4 * x, 120), p[x]) << x;
    EXPECT_EQ(50, p[kWidth * kHeight - 1]);

    diag::ScopedCapture capture;
    Log()->produceWidth = kWidth * 2;
    Log()->produceHeight = kHeight;
    EXPECT_TRUE(Decode({Frame(0, 50, 60, 70)}).samples.empty());
    EXPECT_TRUE(capture.Has(L"realvideo", L"a decoded picture of 64x16"));
    Log()->produceWidth = Log()->produceHeight = 0;
  }
}

TEST(RealVideoDecoder, ALargerPictureSizeWhileRunningReachesASinkThatCannotReconnect) {
  // The input type grows on the third sample; the sink, like a running renderer, refuses a reconnection
  // but takes the new type on a sample. The codec's pictures (of its stream header's size) are
  // stretched to the new size.
  ScopedCodecFolders folders(FAKE_CODEC_DIR, L"");
  ASSERT_NE(nullptr, Log());
  std::vector<filtertest::Packet> packets;
  for (int i = 0; i < 4; ++i) packets.push_back(Frame(i * 400000, BYTE(50 + i), 60, 70));
  packets[2].type = RealVideoType("RV20", 0, 0, 2 * kWidth, 2 * kHeight);
  const Decoding r = Decode(packets);
  ASSERT_EQ(S_OK, r.connect);
  ASSERT_EQ(4u, r.samples.size());
  EXPECT_FALSE(r.samples[1].typeChanged);
  EXPECT_TRUE(r.samples[2].typeChanged);
  const size_t luma = 4 * kWidth * kHeight;
  for (size_t i = 2; i < 4; ++i) {
    BITMAPINFOHEADER bih = {};
    ASSERT_TRUE(ExtractBitmapInfoHeader(&r.samples[i].type, &bih)) << i;
    EXPECT_EQ(2 * kWidth, bih.biWidth) << i;
    EXPECT_EQ(2 * kHeight, std::abs(bih.biHeight)) << i;
    const std::vector<BYTE>& p = r.samples[i].data;
    ASSERT_EQ(luma * 3 / 2, p.size()) << i;
    EXPECT_EQ(BYTE(50 + i), p[luma - 1]) << i;
    EXPECT_EQ(70, p.back()) << i;
  }
}

TEST(RealVideoDecoder, HoldsThePicturesOfTheSizeTheCodecIsSetUpWith) {
  ScopedCodecFolders folders(FAKE_CODEC_DIR, L"");
  ASSERT_NE(nullptr, Log());
  {
    // The fake writes a picture of the stream header's size: far more than the input type's.
    diag::ScopedCapture capture;
    EXPECT_TRUE(Decode({Frame(0, 50, 60, 70)}, RealVideoType("RV20", 2048, 1024)).samples.empty());
    EXPECT_TRUE(capture.Has(L"realvideo", L"a decoded picture of 2048x1024"));
  }
  // Coded pictures of the input type's size under a larger header are shown.
  Log()->produceWidth = kWidth;
  Log()->produceHeight = kHeight;
  const Decoding r = Decode({Frame(0, 50, 60, 70)}, RealVideoType("RV20", 2 * kWidth, 2 * kHeight));
  Log()->produceWidth = Log()->produceHeight = 0;
  ASSERT_EQ(1u, r.samples.size());
  EXPECT_EQ(70, r.samples[0].data.back());
  // A header whose pictures no buffer may hold is refused.
  HRESULT hr = S_OK;
  CComPtr<CRealVideoDecoder> decoder = new CRealVideoDecoder(nullptr, &hr);
  const CMediaType huge = RealVideoType("RV20", 0xFFFF, 0xFFFF);
  EXPECT_EQ(VFW_E_TYPE_NOT_ACCEPTED, decoder->CheckInputType(&huge));
}

TEST(RealVideoDecoder, TakesTheCodecLibraryOnlyFromTheRegisteredFolderAsADllForThisMachine) {
  HRESULT hr = S_OK;
  CComPtr<CRealVideoDecoder> decoder = new CRealVideoDecoder(nullptr, &hr);
  CMediaType mt = RealVideoType("RV30");
  // A library on the search path (beside the program) is never loaded by its bare name.
  wchar_t exe[MAX_PATH];
  GetModuleFileNameW(nullptr, exe, MAX_PATH);
  std::wstring planted(exe);
  planted = planted.substr(0, planted.find_last_of(L'\\') + 1) + L"drvc.dll";
  ASSERT_TRUE(CopyFileW((std::wstring(FAKE_CODEC_DIR) + L"\\drv2.dll").c_str(), planted.c_str(), FALSE));
  {
    ScopedCodecFolders none(L"", L"");
    EXPECT_EQ(VFW_E_TYPE_NOT_ACCEPTED, decoder->CheckInputType(&mt));
  }
  DeleteFileW(planted.c_str());

  // One built for another machine is not loaded from the registered folder either.
  wchar_t temp[MAX_PATH];
  GetTempPathW(MAX_PATH, temp);
  const std::wstring folder = std::wstring(temp) + L"orvalon_realcodecs\\";
  CreateDirectoryW(folder.c_str(), nullptr);
  const std::wstring foreign = folder + L"drvc.dll";
  ASSERT_TRUE(CopyFileW((std::wstring(FAKE_CODEC_DIR) + L"\\drv2.dll").c_str(), foreign.c_str(), FALSE));
  HANDLE f = CreateFileW(foreign.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(INVALID_HANDLE_VALUE, f);
  IMAGE_DOS_HEADER dos;
  DWORD n = 0;
  ReadFile(f, &dos, sizeof dos, &n, nullptr);
  const WORD amd64 = IMAGE_FILE_MACHINE_AMD64;
  SetFilePointer(f, dos.e_lfanew + 4, nullptr, FILE_BEGIN);
  WriteFile(f, &amd64, 2, &n, nullptr);
  CloseHandle(f);
  {
    diag::ScopedCapture capture;
    ScopedCodecFolders registered(folder, L"");
    EXPECT_EQ(VFW_E_TYPE_NOT_ACCEPTED, decoder->CheckInputType(&mt));
    EXPECT_TRUE(capture.Has(L"realcodec", L"not a DLL for this machine"));
  }
  DeleteFileW(foreign.c_str());
  RemoveDirectoryW(folder.c_str());
}

}  // namespace
