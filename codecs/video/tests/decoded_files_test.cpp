// Files made by ffmpeg and mkvmerge (make_video_fixtures.sh) through our splitters and the video
// decoder in Wine's graph: every picture equals ffmpeg's decode of the file, in presentation order
// with rising times, also from the middle after a seek; a stream whose pictures change size plays on
// with the new size; and however a file is cut or corrupted, every stream ends.
#include <gtest/gtest.h>

#include <codecs/video/video_decoder_filter.h>
#include <splitters/asf/asf_splitter.h>
#include <splitters/avi/avi_splitter.h>
#include <splitters/flv/flv_splitter.h>
#include <splitters/mkv/matroska_splitter.h>
#include <splitters/mp4/mp4_splitter.h>
#include <splitters/mpeg/mpeg_splitter.h>
#include <splitters/ogg/ogg_splitter.h>
#include <splitters/realmedia/realmedia_splitter.h>
#include <splitters/testing/damaged_files.h>
#include <splitters/testing/memory_reader.h>

#include <dsutil/media_guids.h>
#include <dvdmedia.h>
#include <wincrypt.h>

#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

namespace {

using namespace splitters::testing;

std::wstring FixturePath(const std::string& name) {
  return std::wstring(VIDEO_FIXTURE_DIR) + L"\\" + std::wstring(name.begin(), name.end());
}

struct ReferencePicture {
  size_t size;
  std::string md5;
};

// The pictures of a framemd5 file: size and hash of each, in order.
std::vector<ReferencePicture> ReadFrameMd5(const std::wstring& path) {
  std::vector<ReferencePicture> pictures;
  FILE* file = _wfopen(path.c_str(), L"r");
  if (!file) return pictures;
  char line[512];
  while (fgets(line, sizeof line, file)) {
    if (line[0] == '#') continue;
    unsigned long stream, size;
    long long dts, pts, duration;
    char hash[64] = {};
    if (sscanf(line, "%lu, %lld, %lld, %lld, %lu, %63s", &stream, &dts, &pts, &duration, &size, hash) == 6)
      pictures.push_back({size, hash});
  }
  fclose(file);
  return pictures;
}

std::string Md5(const std::vector<BYTE>& bytes) {
  HCRYPTPROV provider = 0;
  HCRYPTHASH hash = 0;
  BYTE digest[16] = {};
  DWORD length = sizeof digest;
  std::string text;
  if (CryptAcquireContextW(&provider, nullptr, nullptr, PROV_RSA_FULL, CRYPT_VERIFYCONTEXT)) {
    if (CryptCreateHash(provider, CALG_MD5, 0, 0, &hash)) {
      if (CryptHashData(hash, bytes.data(), DWORD(bytes.size()), 0) &&
          CryptGetHashParam(hash, HP_HASHVAL, digest, &length, 0)) {
        char hex[3];
        for (BYTE b : digest) snprintf(hex, sizeof hex, "%02x", b), text += hex;
      }
      CryptDestroyHash(hash);
    }
    CryptReleaseContext(provider, 0);
  }
  return text;
}

// The decoder on every video pin it takes, its I420 pictures (in that format block) to the sink.
MiddleFilter Decoder(bool exactIdct, const GUID& format = FORMAT_VideoInfo) {
  return {[exactIdct](const CMediaType& type) -> CComPtr<IBaseFilter> {
            if (type.majortype != MEDIATYPE_Video) return nullptr;
            HRESULT hr = S_OK;
            CComPtr<CVideoDecoderFilter> decoder = new CVideoDecoderFilter(nullptr, &hr);
            VideoDecodeOptions options;
            options.exactIdct = exactIdct;
            decoder->SetDecodeOptions(options);
            if (FAILED(hr) || decoder->CheckInputType(&type) != S_OK) return nullptr;
            return CComPtr<IBaseFilter>(decoder.p);
          },
          [format](const AM_MEDIA_TYPE& type) { return type.subtype == MEDIASUBTYPE_I420 && type.formattype == format; }};
}

struct DecodedFile {
  const char* name;
  SplitterOpener open;
  bool exactIdct;  // MPEG-4 Part 2 and the H.263 kin: the reference is decoded with the plain C IDCT too
};

void PrintTo(const DecodedFile& file, std::ostream* out) { *out << file.name; }

// The file in a graph with the decoder on its video pin; the sink index of the pictures.
struct DecodeGraph {
  SplitterGraph graph;
  size_t video = SIZE_MAX;

  ::testing::AssertionResult Open(const DecodedFile& file, const GUID& format = FORMAT_VideoInfo) {
    const Bytes bytes = ReadWholeFile(FixturePath(file.name));
    CComPtr<CBaseSplitterFilter> splitter = file.open(bytes);
    if (!splitter) return ::testing::AssertionFailure() << "the splitter does not open " << file.name;
    if (FAILED(graph.Add(splitter))) return ::testing::AssertionFailure() << "not added";
    graph.SetMiddleFilter(Decoder(file.exactIdct, format));
    graph.ConnectSinks();
    for (size_t i = 0; i < graph.Middles().size(); ++i)
      if (graph.Middles()[i]) video = i;
    if (video == SIZE_MAX) return ::testing::AssertionFailure() << "the decoder took no pin";
    return ::testing::AssertionSuccess();
  }
  std::vector<RecordedSample> Pictures() { return graph.Sink(video)->Samples(); }
};

::testing::AssertionResult SameAsReference(const std::vector<RecordedSample>& pictures,
                                           const std::vector<ReferencePicture>& reference) {
  if (pictures.size() != reference.size())
    return ::testing::AssertionFailure() << pictures.size() << " pictures, ffmpeg decodes " << reference.size();
  for (size_t i = 0; i < pictures.size(); ++i) {
    if (pictures[i].bytes.size() != reference[i].size || Md5(pictures[i].bytes) != reference[i].md5) {
      // Where the picture would be in ffmpeg's order, if anywhere: a reordering shows as an offset.
      const std::string md5 = Md5(pictures[i].bytes);
      size_t found = 0;
      while (found < reference.size() && reference[found].md5 != md5) ++found;
      size_t differing = 0;
      for (size_t j = i; j < pictures.size(); ++j) differing += Md5(pictures[j].bytes) != reference[j].md5;
      return ::testing::AssertionFailure() << "picture " << i << " of " << pictures.size() << " differs ("
                                           << pictures[i].bytes.size() << " bytes; ffmpeg's picture "
                                           << (found < reference.size() ? std::to_string(found) : "none") << "), "
                                           << differing << " differ from there on";
    }
  }
  return ::testing::AssertionSuccess();
}

class DecodedFiles : public ::testing::TestWithParam<DecodedFile> {};

TEST_P(DecodedFiles, EveryPictureEqualsFfmpegsDecodeInPresentationOrder) {
  DecodeGraph g;
  ASSERT_TRUE(g.Open(GetParam()));
  ASSERT_TRUE(g.graph.RunToEnd(30000));
  const std::vector<RecordedSample> pictures = g.Pictures();
  EXPECT_TRUE(SameAsReference(pictures, ReadFrameMd5(FixturePath(std::string(GetParam().name) + ".framemd5"))));
  // B-frames reordered: times rise picture by picture.
  for (size_t i = 1; i < pictures.size(); ++i) {
    ASSERT_TRUE(pictures[i].timed);
    ASSERT_GT(pictures[i].start, pictures[i - 1].start) << "picture " << i;
    ASSERT_LT(pictures[i].start - pictures[i - 1].start, 600000) << "picture " << i;
  }
}

// The picture at a time is the one the whole run showed from then on, whose decode the test above
// compares with ffmpeg's (ffmpeg's own seek counts from the container's start time, which for B-frame
// delays, edit lists and transport-stream clocks is not where our splitters put time zero).
TEST_P(DecodedFiles, AfterASeekToTheMiddleTheFirstPictureIsTheOneAtThatTime) {
  constexpr REFERENCE_TIME kTarget = 15000000;
  DecodeGraph g;
  ASSERT_TRUE(g.Open(GetParam()));
  ASSERT_TRUE(g.graph.RunToEnd(30000));
  const std::vector<RecordedSample> whole = g.Pictures();
  ASSERT_TRUE(g.graph.SeekToEnd(kTarget, 30000));
  const std::vector<RecordedSample> after = g.Pictures();
  ASSERT_FALSE(after.empty());
  size_t expected = 0;
  while (expected < whole.size() && whole[expected].start < kTarget) ++expected;
  ASSERT_LT(expected, whole.size());
  EXPECT_EQ(whole[expected].start, kTarget + after[0].start);
  size_t shown = 0;
  while (shown < whole.size() && Md5(whole[shown].bytes) != Md5(after[0].bytes)) ++shown;
  EXPECT_EQ(expected, shown) << "the first picture after the seek is picture " << shown << " of the whole run";
  EXPECT_LE(after.size(), whole.size() - expected);
}

TEST_P(DecodedFiles, EveryCutOrCorruptedFileEndsEveryStream) {
  const Bytes bytes = ReadWholeFile(FixturePath(GetParam().name));
  ASSERT_FALSE(bytes.empty());
  EXPECT_TRUE(EveryTruncationEnds(bytes, GetParam().open, 30, 0, Decoder(GetParam().exactIdct)));
  EXPECT_TRUE(EveryMutationEnds(bytes, GetParam().open, 30, 12345, Decoder(GetParam().exactIdct)));
}

INSTANTIATE_TEST_SUITE_P(
    Fixtures, DecodedFiles,
    ::testing::Values(DecodedFile{"h264.mp4", OpenerFor<CMP4SplitterFilter>(), false},
                      DecodedFile{"h264_frag.mp4", OpenerFor<CMP4SplitterFilter>(), false},
                      DecodedFile{"h264.mkv", OpenerFor<CMatroskaSplitterFilter>(), false},
                      DecodedFile{"h264.ts", OpenerFor<CMpegSplitterFilter>(), false},
                      DecodedFile{"mpeg4.avi", OpenerFor<CAviSplitterFilter>(), true},
                      DecodedFile{"mpeg1.mpg", OpenerFor<CMpegSplitterFilter>(), false},
                      DecodedFile{"mpeg2.mpg", OpenerFor<CMpegSplitterFilter>(), false},
                      DecodedFile{"mpeg2.ts", OpenerFor<CMpegSplitterFilter>(), false},
                      DecodedFile{"mpeg2.mkv", OpenerFor<CMatroskaSplitterFilter>(), false},
                      DecodedFile{"mjpeg.mov", OpenerFor<CMP4SplitterFilter>(), false},
                      DecodedFile{"flv1.flv", OpenerFor<CFlvSplitterFilter>(), true},
                      DecodedFile{"hevc.mp4", OpenerFor<CMP4SplitterFilter>(), false},
                      DecodedFile{"hevc.mkv", OpenerFor<CMatroskaSplitterFilter>(), false},
                      DecodedFile{"hevc.ts", OpenerFor<CMpegSplitterFilter>(), false},
                      DecodedFile{"rv20.rm", OpenerFor<CRealMediaSplitterFilter>(), true},
                      DecodedFile{"av1.mp4", OpenerFor<CMP4SplitterFilter>(), false},
                      DecodedFile{"av1.mkv", OpenerFor<CMatroskaSplitterFilter>(), false},
                      DecodedFile{"vp8.webm", OpenerFor<CMatroskaSplitterFilter>(), false},
                      DecodedFile{"vp9.webm", OpenerFor<CMatroskaSplitterFilter>(), false},
                      DecodedFile{"theora.mkv", OpenerFor<CMatroskaSplitterFilter>(), false},
                      DecodedFile{"theora.ogv", OpenerFor<COggSplitterFilter>(), false},
                      DecodedFile{"dv.avi", OpenerFor<CAviSplitterFilter>(), true},
                      DecodedFile{"msmpeg4v3.avi", OpenerFor<CAviSplitterFilter>(), true},
                      DecodedFile{"h264.avi", OpenerFor<CAviSplitterFilter>(), false},
                      DecodedFile{"h263.3gp", OpenerFor<CMP4SplitterFilter>(), true},
                      DecodedFile{"wmv1.wmv", OpenerFor<CAsfSplitterFilter>(), true},
                      DecodedFile{"wmv2.wmv", OpenerFor<CAsfSplitterFilter>(), true}),
    [](const ::testing::TestParamInfo<DecodedFile>& info) {
      std::string name = info.param.name;
      for (char& c : name)
        if (c == '.') c = '_';
      return name;
    });

// Phone videos, stored on their side: every picture comes out as ffmpeg's own decode turns it, the
// stored top left corner's red box where ffmpeg puts it, in a type of the turned size and shape. A
// matrix that is no plain right-angle turn leaves the pictures as stored.
struct TurnedFile {
  const char* name;
  const char* reference;  // ffmpeg's decode: FILE.framemd5 and the first picture's luma in FILE.gray
  bool sideways;
};

void PrintTo(const TurnedFile& file, std::ostream* out) { *out << file.name; }

// Which corner's luma is the red box's (top left, top right, bottom left, bottom right), 4 if none or two.
int RedCorner(const BYTE* luma, int width, int height) {
  constexpr int kInset = 4, kRedLuma = 81, kTolerance = 16;
  const int at[4][2] = {{kInset, kInset}, {width - 1 - kInset, kInset}, {kInset, height - 1 - kInset},
                        {width - 1 - kInset, height - 1 - kInset}};
  int found = 4;
  for (int i = 0; i < 4; ++i)
    if (std::abs(luma[at[i][1] * width + at[i][0]] - kRedLuma) < kTolerance) found = found == 4 ? i : 5;
  return found == 5 ? 4 : found;
}

class TurnedFiles : public ::testing::TestWithParam<TurnedFile> {};

TEST_P(TurnedFiles, PicturesShowAsFfmpegTurnsThem) {
  const TurnedFile& f = GetParam();
  DecodeGraph g;
  ASSERT_TRUE(g.Open({f.name, OpenerFor<CMP4SplitterFilter>(), false}, FORMAT_VideoInfo2));
  ASSERT_TRUE(g.graph.RunToEnd(30000));
  const std::vector<RecordedSample> pictures = g.Pictures();
  EXPECT_TRUE(SameAsReference(pictures, ReadFrameMd5(FixturePath(std::string(f.reference) + ".framemd5"))));

  const int width = f.sideways ? 64 : 96, height = f.sideways ? 96 : 64;
  AM_MEDIA_TYPE type;
  ASSERT_EQ(S_OK, g.graph.Sink(g.video)->InputPin()->ConnectionMediaType(&type));
  ASSERT_EQ(FORMAT_VideoInfo2, type.formattype);
  const VIDEOINFOHEADER2 vih = *reinterpret_cast<const VIDEOINFOHEADER2*>(type.pbFormat);
  FreeMediaType(type);
  EXPECT_EQ(width, vih.bmiHeader.biWidth);
  EXPECT_EQ(height, std::abs(vih.bmiHeader.biHeight));
  EXPECT_EQ(DWORD(f.sideways ? 2 : 3), vih.dwPictAspectRatioX);
  EXPECT_EQ(DWORD(f.sideways ? 3 : 2), vih.dwPictAspectRatioY);

  const Bytes reference = ReadWholeFile(FixturePath(std::string(f.reference) + ".gray"));
  ASSERT_EQ(size_t(width * height), reference.size());
  ASSERT_FALSE(pictures.empty());
  ASSERT_GE(pictures[0].bytes.size(), reference.size());
  const int corner = RedCorner(reference.data(), width, height);
  ASSERT_LT(corner, 4) << "ffmpeg's picture shows no single red corner";
  EXPECT_EQ(corner, RedCorner(pictures[0].bytes.data(), width, height));
}

INSTANTIATE_TEST_SUITE_P(Fixtures, TurnedFiles,
                         ::testing::Values(TurnedFile{"rotate0.mp4", "rotate0.mp4", false},
                                           TurnedFile{"rotate90.mp4", "rotate90.mp4", true},
                                           TurnedFile{"rotate180.mp4", "rotate180.mp4", false},
                                           TurnedFile{"rotate270.mp4", "rotate270.mp4", true},
                                           TurnedFile{"sheared.mp4", "upright.mp4", false},
                                           TurnedFile{"angled.mp4", "upright.mp4", false},
                                           TurnedFile{"huge_matrix.mp4", "upright.mp4", false}),
                         [](const ::testing::TestParamInfo<TurnedFile>& info) {
                           std::string name = info.param.name;
                           return name.substr(0, name.find('.'));
                         });

TEST(VideoDecoder, PlaysOnWithTheNewSizeWhenThePicturesGrowMidStream) {
  DecodeGraph g;
  ASSERT_TRUE(g.Open({"sizes.ts", OpenerFor<CMpegSplitterFilter>(), false}));
  ASSERT_TRUE(g.graph.RunToEnd(30000));
  const std::vector<RecordedSample> pictures = g.Pictures();
  EXPECT_TRUE(SameAsReference(pictures, ReadFrameMd5(FixturePath("sizes.ts.framemd5"))));
  size_t changes = 0;
  for (const RecordedSample& p : pictures) changes += p.newType ? 1 : 0;
  EXPECT_EQ(1u, changes);
}

// A recording joined mid-stream: HEVC pictures before the first key picture would come out as grey smear
// from references the decoder never had; every picture shown is one of ffmpeg's decode of the whole file.
TEST(VideoDecoder, HevcJoinedBetweenKeyPicturesShowsOnlyWholePictures) {
  const Bytes whole = ReadWholeFile(FixturePath("hevc.ts"));
  ASSERT_GT(whole.size(), 188u * 100);
  const Bytes joined(whole.begin() + long(whole.size() / 188 * 2 / 5 * 188), whole.end());
  const SplitterOpener mpeg = OpenerFor<CMpegSplitterFilter>();
  DecodeGraph g;
  ASSERT_TRUE(g.Open({"hevc.ts", [&](const Bytes&) { return mpeg(joined); }, false}));
  ASSERT_TRUE(g.graph.RunToEnd(30000));
  const std::vector<RecordedSample> pictures = g.Pictures();
  ASSERT_FALSE(pictures.empty());
  std::set<std::string> reference;
  for (const ReferencePicture& p : ReadFrameMd5(FixturePath("hevc.ts.framemd5"))) reference.insert(p.md5);
  for (size_t i = 0; i < pictures.size(); ++i)
    EXPECT_TRUE(reference.count(Md5(pictures[i].bytes))) << "picture " << i << " of " << pictures.size();
}

TEST(VideoDecoder, ThePicturesAspectRatioGoesDownstreamInVideoInfo2) {
  DecodeGraph g;
  ASSERT_TRUE(g.Open({"wide.ts", OpenerFor<CMpegSplitterFilter>(), false}, FORMAT_VideoInfo2));
  ASSERT_TRUE(g.graph.RunToEnd(30000));
  ASSERT_FALSE(g.Pictures().empty());
  IPin* output = nullptr;
  CComPtr<IEnumPins> pins;
  ASSERT_EQ(S_OK, g.graph.Middles()[g.video]->EnumPins(&pins));
  for (CComPtr<IPin> pin; pins->Next(1, &pin, nullptr) == S_OK; pin.Release()) {
    PIN_DIRECTION direction;
    if (SUCCEEDED(pin->QueryDirection(&direction)) && direction == PINDIR_OUTPUT) output = pin;
  }
  ASSERT_NE(nullptr, output);
  AM_MEDIA_TYPE type;
  ASSERT_EQ(S_OK, output->ConnectionMediaType(&type));
  ASSERT_EQ(FORMAT_VideoInfo2, type.formattype);
  const auto* vih = reinterpret_cast<const VIDEOINFOHEADER2*>(type.pbFormat);
  EXPECT_EQ(320, vih->bmiHeader.biWidth);
  EXPECT_EQ(16u, vih->dwPictAspectRatioX);
  EXPECT_EQ(9u, vih->dwPictAspectRatioY);
  // x264 codes progressive frames: the type lets each sample say so.
  EXPECT_EQ(DWORD(AMINTERLACE_IsInterlaced | AMINTERLACE_DisplayModeBobOrWeave), vih->dwInterlaceFlags);
  FreeMediaType(type);
}

TEST(VideoDecoder, WhileTheRendererIsFarBehindOnlyKeyPicturesAreShown) {
  DecodeGraph g;
  ASSERT_TRUE(g.Open({"h264.mp4", OpenerFor<CMP4SplitterFilter>(), false}));
  RecordingSink* sink = g.graph.Sink(g.video);
  // The first picture waits at the sink (the segment has begun) while the renderer says it is a second late.
  sink->SetGate(false);
  ASSERT_TRUE(SUCCEEDED(g.graph.Run()));
  Sleep(1000);
  auto* decoder = static_cast<CVideoDecoderFilter*>(g.graph.Middles()[g.video].p);
  Quality late = {Famine, 500, 10000000, 0};
  decoder->AlterQuality(late);
  sink->SetGate(true);
  ASSERT_TRUE(g.graph.WaitForEnd(30000));
  const std::vector<RecordedSample> pictures = g.Pictures();
  const size_t all = ReadFrameMd5(FixturePath("h264.mp4.framemd5")).size();
  ASSERT_GT(pictures.size(), 1u);
  EXPECT_LT(pictures.size(), all / 4);
  for (size_t i = 1; i < pictures.size(); ++i) EXPECT_TRUE(pictures[i].sync) << "picture " << i;

  // In time again: every picture shows.
  decoder->AlterQuality({Flood, 1000, 0, 0});
  ASSERT_TRUE(g.graph.SeekToEnd(0, 30000));
  EXPECT_EQ(all, g.Pictures().size());
}

}  // namespace
