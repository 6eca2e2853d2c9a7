/*
 * Checks the general helpers for GUID text, time codes, media types, text, languages, paths, files
 * and COM objects made straight from libraries. Most tests are pure input and output checks. Media
 * types are assembled in memory by two builders so that the expected sizes can be traced to one
 * source. The file and COM tests rely on system libraries being present, and the COM ones also
 * share a process-wide list of loaded libraries, which they have to leave empty.
 */
#include <gtest/gtest.h>

#include "test_printers.h"

#include <cstring>
#include <vector>

#include <dsutil/ds_util.h>
#include <dsutil/media_guids.h>

namespace {

// Reference times count 100 ns units.
constexpr REFERENCE_TIME kSecond = 10000000;

TEST(GuidText, RoundTripsAndRejectsBadText) {
  const GUID guid = {0x0C38BDFD, 0x8C17, 0x4E00, {0xA3, 0x44, 0xF8, 0x93, 0x97, 0xD3, 0xE2, 0x2A}};
  EXPECT_EQ(GuidToString(guid), L"{0C38BDFD-8C17-4E00-A344-F89397D3E22A}");
  // Lower-case digits are accepted, although formatting produces upper case.
  EXPECT_EQ(GuidFromString(L"{0c38bdfd-8c17-4e00-a344-f89397d3e22a}"), guid);
  EXPECT_EQ(GuidFromString(GuidToString(MEDIASUBTYPE_YUY2)), MEDIASUBTYPE_YUY2);

  for (const wchar_t* bad :
       {L"", L"{0C38BDFD-8C17-4E00-A344}", L"not a guid", L"{0C38BDFD-8C17-4E00-A344-F89397D3E22A"}) {
    // Starts as a valid GUID, so the comparison with GUID_NULL proves that a failed parse clears
    // its output.
    GUID parsed = guid;
    EXPECT_TRUE(FAILED(TryParseGuid(bad, parsed))) << bad;
    EXPECT_EQ(parsed, GUID_NULL) << bad;
    EXPECT_EQ(GuidFromString(bad), GUID_NULL) << bad;
  }
}

TEST(TimeCode, PacksAndUnpacksDvdTimes) {
  const REFERENCE_TIME t = (2 * 3600 + 30 * 60 + 6) * kSecond + 1500000;  // 2:30:06.15
  DWORD code = RefTimeToHmsf(t, 25);
  EXPECT_EQ(code & 0xFF, 2u);
  EXPECT_EQ((code >> 8) & 0xFF, 30u);
  EXPECT_EQ((code >> 16) & 0xFF, 6u);
  // 0.15 s at 25 frames per second is 3.75 frames, and the fraction is cut off.
  EXPECT_EQ(code >> 24, 3u);
  // The trip back loses the cut fraction: 3 frames are 0.12 s, or 1200000 units.
  EXPECT_EQ(HmsfToRefTime(code, 25), (2 * 3600 + 30 * 60 + 6) * kSecond + 1200000);
  // A rate of zero leaves the frame count out of the time.
  EXPECT_EQ(HmsfToRefTime(code, 0), (2 * 3600 + 30 * 60 + 6) * kSecond);
  // Hours do not wrap at 24; only their low 8 bits are kept.
  EXPECT_EQ(RefTimeToHmsf(300 * 3600 * kSecond, 0) & 0xFF, 300u & 0xFF);
}

TEST(AacConfig, WritesPlainAndSbrConfigs) {
  BYTE out[5] = {};
  // The return value is the number of bytes written, here two out of the five available.
  ASSERT_EQ(MakeAacSpecificConfig(out, 1, 44100, 2), 2);
  EXPECT_EQ(out[0], 0x12);
  EXPECT_EQ(out[1], 0x10);
  // Passing -1 as the profile at 24000 Hz selects the longer five-byte form.
  ASSERT_EQ(MakeAacSpecificConfig(out, -1, 24000, 2), 5);
  const BYTE sbr[5] = {0x13, 0x10, 0x56, 0xE5, 0x98};
  EXPECT_EQ(std::memcmp(out, sbr, 5), 0);
}

// A format block of the given format type with a sequence header behind it.
CMediaType MpegVideoType(const GUID& format, int w, int h, int aspectCode) {
  // Width and height are 12 bits each and share the middle byte: 352 x 288 is 0x160 and 0x120,
  // stored as 0x16, 0x01, 0x20. The aspect code fills the high half of the last byte.
  const BYTE seq[8] = {0x00,
                       0x00,
                       0x01,
                       0xB3,
                       static_cast<BYTE>(w >> 4),
                       static_cast<BYTE>(((w & 0x0F) << 4) | (h >> 8)),
                       static_cast<BYTE>(h & 0xFF),
                       static_cast<BYTE>((aspectCode << 4) | 3)};
  CMediaType mt;
  mt.majortype = MEDIATYPE_Video;
  mt.formattype = format;
  if (format == FORMAT_MPEGVideo) {
    // The header bytes begin at the trailing array member, so the block is sized from its offset
    // rather than from the size of the structure.
    std::vector<BYTE> block(offsetof(MPEG1VIDEOINFO, bSequenceHeader) + sizeof(seq), 0);
    auto* mvi = reinterpret_cast<MPEG1VIDEOINFO*>(block.data());
    // A size of 1 x 1 differs from the expected results, which shows that the reader takes the
    // size from the sequence header.
    mvi->hdr.bmiHeader.biWidth = 1;
    mvi->hdr.bmiHeader.biHeight = 1;
    mvi->cbSequenceHeader = sizeof(seq);
    std::memcpy(mvi->bSequenceHeader, seq, sizeof(seq));
    // SetFormat makes its own copy, so the local block may go out of scope.
    mt.SetFormat(block.data(), static_cast<ULONG>(block.size()));
  } else {
    std::vector<BYTE> block(offsetof(MPEG2VIDEOINFO, dwSequenceHeader) + sizeof(seq), 0);
    auto* mvi = reinterpret_cast<MPEG2VIDEOINFO*>(block.data());
    mvi->hdr.bmiHeader.biWidth = 1;
    mvi->hdr.bmiHeader.biHeight = 1;
    mvi->cbSequenceHeader = sizeof(seq);
    std::memcpy(mvi->dwSequenceHeader, seq, sizeof(seq));
    mt.SetFormat(block.data(), static_cast<ULONG>(block.size()));
  }
  return mt;
}

CMediaType VideoInfoType(int w, int h, LONG xPels, LONG yPels) {
  VIDEOINFOHEADER vih = {};
  vih.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  vih.bmiHeader.biWidth = w;
  vih.bmiHeader.biHeight = h;
  // Pixels per metre describe the pixel shape; zero in both means that no aspect is given.
  vih.bmiHeader.biXPelsPerMeter = xPels;
  vih.bmiHeader.biYPelsPerMeter = yPels;
  CMediaType mt;
  mt.majortype = MEDIATYPE_Video;
  mt.subtype = MEDIASUBTYPE_RGB32;
  mt.formattype = FORMAT_VideoInfo;
  mt.SetFormat(reinterpret_cast<BYTE*>(&vih), sizeof(vih));
  return mt;
}

TEST(VideoSize, ReadsSizeAndAspectFromEveryFormat) {
  struct Case {
    const char* what;
    CMediaType type;
    int w, h, ax, ay;
  };
  // Square pixels reduce the size itself: 720:576 is 5:4. In the pels case the picture measures
  // 720/2160 by 480/1920, or 1/3 by 1/4, which is 4:3. A negative height loses its sign.
  const Case cases[] = {
      {"mpeg2 16:9", MpegVideoType(FORMAT_MPEG2Video, 352, 288, 3), 352, 288, 16, 9},
      {"mpeg2 square", MpegVideoType(FORMAT_MPEG2Video, 720, 576, 1), 720, 576, 5, 4},
      {"mpeg1 code 12", MpegVideoType(FORMAT_MPEGVideo, 352, 240, 12), 352, 240, 107, 80},
      {"vih 4:3 in pels", VideoInfoType(720, 480, 720 * 3, 480 * 4), 720, 480, 4, 3},
      {"vih no aspect, bottom-up height", VideoInfoType(640, -480, 0, 0), 640, 480, 4, 3},
  };
  for (const Case& c : cases) {
    int w, h, ax, ay;
    ASSERT_TRUE(ExtractVideoSizeAndAspect(&c.type, w, h, ax, ay)) << c.what;
    EXPECT_EQ(w, c.w) << c.what;
    EXPECT_EQ(h, c.h) << c.what;
    EXPECT_EQ(ax, c.ax) << c.what;
    EXPECT_EQ(ay, c.ay) << c.what;
  }

  CMediaType audio;
  audio.formattype = FORMAT_WaveFormatEx;
  // The outputs start at 1, so the OR below is zero only if the refusal cleared each of them.
  int w = 1, h = 1, ax = 1, ay = 1;
  EXPECT_FALSE(ExtractVideoSizeAndAspect(&audio, w, h, ax, ay));
  EXPECT_EQ(w | h | ax | ay, 0);
  BITMAPINFOHEADER bih;
  EXPECT_FALSE(ExtractBitmapInfoHeader(&audio, &bih));
  // A missing media type is refused rather than read.
  EXPECT_FALSE(ExtractBitmapInfoHeader(nullptr, &bih));
}

TEST(Mpeg2MediaType, BuildsFromSequenceHeaderWithExtension) {
  // 720x576, no quantiser matrices, then a sequence extension with Main profile at Main level.
  const BYTE bytes[] = {0x00, 0x00, 0x01, 0xB3, 0x2D, 0x02, 0x40, 0x33, 0xFF, 0xFF, 0xE0,
                        0x00, 0x00, 0x00, 0x01, 0xB5, 0x14, 0x8A, 0x00, 0x01, 0x00, 0x00};
  CMediaType mt;
  // The size argument bounds the parsing, and the 22 bytes hold the sequence header together with
  // its extension.
  ASSERT_TRUE(BuildMpeg2VideoMediaType(&mt, bytes, sizeof(bytes), 720, 576));
  EXPECT_EQ(mt.subtype, MEDIASUBTYPE_MPEG2_VIDEO);
  EXPECT_EQ(mt.formattype, FORMAT_MPEG2Video);
  const auto* mvi = reinterpret_cast<const MPEG2VIDEOINFO*>(mt.pbFormat);
  EXPECT_EQ(mvi->cbSequenceHeader, 22u);
  // 132 is the offset of the sequence header within the format block, so the length has no
  // structure padding behind the 22 bytes.
  EXPECT_EQ(mt.cbFormat, 132u + 22u);
  EXPECT_EQ(mvi->dwProfile, 2u);  // Main
  EXPECT_EQ(mvi->dwLevel, 2u);    // Main
  EXPECT_EQ(mvi->hdr.bmiHeader.biWidth, 720);

  // Begins with the extension start code 0xB5 instead of 0xB3, so no sequence header is found at
  // the front.
  const BYTE notSequence[] = {0x00, 0x00, 0x01, 0xB5, 0, 0, 0, 0, 0, 0, 0, 0};
  EXPECT_FALSE(BuildMpeg2VideoMediaType(&mt, notSequence, sizeof(notSequence), 720, 576));
  // The intra matrix flag asks for 64 bytes that are not there.
  const BYTE truncated[] = {0x00, 0x00, 0x01, 0xB3, 0x2D, 0x02, 0x40, 0x33, 0xFF, 0xFF, 0xE0, 0x02};
  EXPECT_FALSE(BuildMpeg2VideoMediaType(&mt, truncated, sizeof(truncated), 720, 576));
}

TEST(RgbMasks, AppendsMasksOnlyToBitfieldTypes) {
  CMediaType mt = VideoInfoType(16, 16, 0, 0);
  mt.subtype = MEDIASUBTYPE_RGB555;
  // The compression field is what asks for masks; the subtype decides their values.
  reinterpret_cast<VIDEOINFOHEADER*>(mt.pbFormat)->bmiHeader.biCompression = BI_BITFIELDS;
  AppendRgbBitfieldMasks(&mt);
  // The 88-byte header grows by three DWORD masks of 12 bytes in total.
  ASSERT_EQ(mt.cbFormat, 100u);
  const DWORD* masks = reinterpret_cast<const DWORD*>(mt.pbFormat + sizeof(VIDEOINFOHEADER));
  EXPECT_EQ(masks[0], 0x7C00u);
  EXPECT_EQ(masks[1], 0x03E0u);
  EXPECT_EQ(masks[2], 0x001Fu);
  // The pointer is fetched again because growing the block can move it; the old header has to
  // survive the move.
  EXPECT_EQ(reinterpret_cast<VIDEOINFOHEADER*>(mt.pbFormat)->bmiHeader.biWidth, 16);

  CMediaType plain = VideoInfoType(16, 16, 0, 0);
  AppendRgbBitfieldMasks(&plain);
  EXPECT_EQ(plain.cbFormat, 88u);
}

TEST(HexBytes, ParsesPairsAndStopsAtOtherCharacters) {
  CAtlArray<BYTE> out;
  ParseHexBytes(L"  0a1B zz ", out);
  // Leading blanks are skipped. The unreadable text after 1B still contributes one zero byte,
  // which makes three.
  ASSERT_EQ(out.GetCount(), 3u);
  EXPECT_EQ(out[0], 0x0A);
  EXPECT_EQ(out[1], 0x1B);
  EXPECT_EQ(out[2], 0x00);
  // Reuses the filled array, so the count of 1 also shows that earlier contents are replaced.
  ParseHexBytes(L"abc", out);  // the odd last nibble is dropped
  ASSERT_EQ(out.GetCount(), 1u);
  EXPECT_EQ(out[0], 0xAB);
}

TEST(TextHelpers, ConvertsUtf8AndFillsWords) {
  // Each of the two characters takes three bytes in UTF-8.
  EXPECT_EQ(Utf8ToWide("\xED\x95\x9C\xEA\xB8\x80"), L"한글");
  EXPECT_EQ(WideToUtf8(L"한글"), CStringA("\xED\x95\x9C\xEA\xB8\x80"));
  EXPECT_TRUE(Utf8ToWide("").IsEmpty());

  DWORD words[3] = {0, 0, 7};
  // The length is in bytes: 11 covers two whole DWORDs, and the remaining three bytes are not
  // written.
  EXPECT_EQ(FillDwords(words, 0x11223344, 11), 0x11223344u);
  EXPECT_EQ(words[0], 0x11223344u);
  EXPECT_EQ(words[1], 0x11223344u);
  EXPECT_EQ(words[2], 7u);
}

TEST(Languages, LooksUpCodesAndNames) {
  EXPECT_EQ(LanguageNameFromIso6392("ger"), L"German");
  EXPECT_EQ(LanguageNameFromIso6392("GeR"), L"German");
  // Two different codes, "ger" and "deu", lead to the same name, and letter case is ignored.
  EXPECT_EQ(LanguageNameFromIso6392("deu"), L"German");
  EXPECT_EQ(LanguageNameFromIso6392("dut"), L"Dutch");
  EXPECT_EQ(LanguageNameFromIso6392("kor"), L"Korean");
  EXPECT_EQ(LanguageNameFromIso6392("tlh"), L"Klingon");
  EXPECT_TRUE(LanguageNameFromIso6392("xyz").IsEmpty());
  // The reverse lookup has to settle on one of the two German codes and returns "ger".
  EXPECT_EQ(Iso6392FromIso6391("de"), L"ger");
  EXPECT_EQ(Iso6392FromIso6391("KO"), L"kor");
  EXPECT_EQ(Iso6392FromIso6391("ht"), L"hat");
  EXPECT_TRUE(Iso6392FromIso6391("q1").IsEmpty());
  // Blanks around the name and letter case do not matter. Flemish shares its code with Dutch, so
  // looking that code up again gives "Dutch".
  EXPECT_EQ(Iso6392FromLanguageName(L"  fLeMiSh "), L"dut");
  EXPECT_EQ(Iso6392FromLanguageName(L"german"), L"ger");
  EXPECT_TRUE(Iso6392FromLanguageName(L"Elvish").IsEmpty());
}

CString ProgramFolder() {
  WCHAR module[MAX_PATH];
  GetModuleFileNameW(nullptr, module, MAX_PATH);
  CString path(module);
  // The + 1 keeps the final backslash, so file names can be appended directly.
  return path.Left(path.ReverseFind(L'\\') + 1);
}

TEST(Paths, MakesPathsAbsoluteAgainstTheProgram) {
  CString folder = ProgramFolder();
  // Relative paths start at the program's folder, not the current directory, and forward slashes
  // are turned round.
  EXPECT_EQ(MakeAbsolutePath(L"codecs/x.dll"), folder + L"codecs\\x.dll");
  EXPECT_EQ(MakeAbsolutePath(L"a\\..\\b.dll"), folder + L"b.dll");
  // A leading backslash means the root of the program's drive; the first three characters are the
  // drive letter, colon and backslash.
  EXPECT_EQ(MakeAbsolutePath(L"\\x.dll"), folder.Left(3) + L"x.dll");
  EXPECT_EQ(MakeAbsolutePath(L"C:\\P\\.\\y.dll"), L"C:\\P\\y.dll");
}

TEST(Files, ReadsVersionsStatusAndDrives) {
  WCHAR system[MAX_PATH];
  GetSystemDirectoryW(system, MAX_PATH);
  CString quartz = CString(system) + L"\\quartz.dll";
  EXPECT_NE(GetFileVersionNumber(quartz), 0u);
  EXPECT_EQ(GetFileVersionNumber(L"C:\\no such file.dll"), 0u);

  FileStatus status;
  EXPECT_TRUE(GetFileStatusNoThrow(quartz, status));
  EXPECT_GT(status.size, 0u);
  EXPECT_FALSE(GetFileStatusNoThrow(L"C:\\no such file.dll", status));

  CAtlList<CString> files;
  // Filled beforehand to show that the list is emptied even when the drive is no CD-ROM. The test
  // needs C: to be a different kind of drive.
  files.AddTail(L"stale");
  EXPECT_EQ(GetCdromContentType(L'C', files), CdromNotCdrom);
  EXPECT_TRUE(files.IsEmpty());
}

TEST(Registration, FindsRegisteredClasses) {
  EXPECT_TRUE(IsClsidRegistered(CLSID_FilterGraph));
  const GUID unknown = {0x12345678, 0x1234, 0x1234, {1, 2, 3, 4, 5, 6, 7, 8}};
  EXPECT_FALSE(IsClsidRegistered(unknown));
}

// Brackets each test with COM start-up and shutdown. Interface pointers local to a test body are
// released before TearDown runs, as COM requires.
class ComTest : public ::testing::Test {
 protected:
  void SetUp() override { CoInitializeEx(nullptr, COINIT_MULTITHREADED); }
  void TearDown() override { CoUninitialize(); }
};

TEST_F(ComTest, CreatesObjectsFromUnregisteredLibrariesAndFreesThem) {
  WCHAR system[MAX_PATH];
  GetSystemDirectoryW(system, MAX_PATH);
  CString quartz = CString(system) + L"\\quartz.dll";

  CComPtr<IReferenceClock> clock;
  ASSERT_EQ(CreateObjectFromDll(quartz, CLSID_SystemClock, IID_IReferenceClock, reinterpret_cast<void**>(&clock)),
            S_OK);
  // Also requires that the list was empty at the start, because it belongs to the whole process.
  EXPECT_EQ(ObjectDllCount(), 1u);
  // The same library is not listed twice.
  CComPtr<IReferenceClock> second;
  ASSERT_EQ(CreateObjectFromDll(quartz, CLSID_SystemClock, IID_IReferenceClock, reinterpret_cast<void**>(&second)),
            S_OK);
  EXPECT_EQ(ObjectDllCount(), 1u);

  // A library loaded for an object it cannot make is freed again and not listed.
  const GUID unknown = {0x12345678, 0x1234, 0x1234, {1, 2, 3, 4, 5, 6, 7, 8}};
  // Uses a library that is not listed yet; with quartz, a count of 1 would not show that the
  // failed load was dropped.
  CString devenum = CString(system) + L"\\devenum.dll";
  CComPtr<IUnknown> none;
  EXPECT_TRUE(FAILED(CreateObjectFromDll(devenum, unknown, IID_IUnknown, reinterpret_cast<void**>(&none))));
  EXPECT_EQ(ObjectDllCount(), 1u);
  // A library that cannot be loaded gives E_FAIL, while a null output pointer gives E_POINTER.
  EXPECT_EQ(CreateObjectFromDll(L"no-such-library.dll", unknown, IID_IUnknown, reinterpret_cast<void**>(&none)),
            E_FAIL);
  EXPECT_EQ(CreateObjectFromDll(quartz, CLSID_SystemClock, IID_IReferenceClock, nullptr), E_POINTER);

  // Objects go before their library: once it is unloaded, a later Release would call into code
  // that is gone. Releasing here also empties the smart pointers, so their destructors do nothing.
  clock.Release();
  second.Release();
  FreeObjectDlls();
  EXPECT_EQ(ObjectDllCount(), 0u);

  // Property pages come from the library that made the object, and only for listed objects.
  CComPtr<IBaseFilter> reader;
  ASSERT_EQ(CreateFilterFromDll(quartz, CLSID_AsyncReader, &reader), S_OK);
  CComPtr<IPropertyPage> page;
  // The reader's library is listed and is asked for the class, but the object it makes has no
  // property page interface.
  EXPECT_EQ(CreatePropertyPageFromDll(reader, CLSID_AsyncReader, &page), E_NOINTERFACE);
  CComPtr<IBaseFilter> graphFilter;
  // Created through ordinary COM activation, so this filter never enters the list and the lookup
  // below fails with E_FAIL.
  CoCreateInstance(CLSID_NullRenderer, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                   reinterpret_cast<void**>(&graphFilter));
  ASSERT_TRUE(graphFilter);
  EXPECT_EQ(CreatePropertyPageFromDll(graphFilter, CLSID_AsyncReader, &page), E_FAIL);

  // The reader must be released before its library is freed; the other filter does not depend on
  // the list and can wait for its destructor.
  reader.Release();
  FreeObjectDlls();
  EXPECT_EQ(ObjectDllCount(), 0u);
}

// Only the failures are checked here: binding a moniker makes Wine start the filter
// in a surrogate process that outlives the test.
TEST_F(ComTest, RefusesDisplayNamesThatDoNotGiveAFilter) {
  CString friendly = L"stale";
  for (const wchar_t* name : {L"clsid:not a class id:", L"", L"no moniker at all"}) {
    // A non-null dummy value shows that failure writes null. It is a raw pointer because a smart
    // pointer would try to release the dummy.
    IBaseFilter* none = reinterpret_cast<IBaseFilter*>(1);
    EXPECT_FALSE(CreateFilterFromDisplayName(name, &none, friendly)) << name;
    EXPECT_EQ(none, nullptr);
    EXPECT_TRUE(friendly.IsEmpty());
  }
  // A null output pointer is refused with false as well.
  EXPECT_FALSE(CreateFilterFromDisplayName(L"clsid:not a class id:", nullptr, friendly));
}

}  // namespace
