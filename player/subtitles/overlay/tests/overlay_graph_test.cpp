// The overlay filter in Wine's graph: a source of known frames, the filter and a capturing sink.
#include <subtitles/overlay/direct_orva_sub_filter.h>

#include <gtest/gtest.h>

#include <dsutil/ds_util.h>
#include <dsutil/media_guids.h>
#include <filters/test_support/capture_sink.h>
#include <filters/test_support/packet_source.h>
#include <filters/test_support/test_graph.h>
#include <subtitles/render/rendered_text_subtitle.h>
#include <subtitles/subpic/mem_sub_pic.h>
#include <subtitles/subpic/sub_pic_queue.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include <splitters/testing/memory_watch.h>
#include <subtitles/vobsub/testing/spu_writer.h>
#include <subtitles/vobsub/testing/vob_sub_pair_writer.h>

#include "overlay_test_files.h"

using filtertest::CaptureSink;
using filtertest::PacketSource;
using filtertest::TestGraph;

namespace {

constexpr REFERENCE_TIME kSecond = 10000000;

struct Format {
  const char* name;
  GUID subtype;
  int bits;
  DWORD compression;
};

const Format kRgb32 = {"RGB32", MEDIASUBTYPE_RGB32, 32, BI_RGB};
const Format kYuy2 = {"YUY2", MEDIASUBTYPE_YUY2, 16, MAKEFOURCC('Y', 'U', 'Y', '2')};
const Format kYv12 = {"YV12", MEDIASUBTYPE_YV12, 12, MAKEFOURCC('Y', 'V', '1', '2')};

CMediaType VideoType(const Format& f, int w, int h) {
  VIDEOINFOHEADER vih = {};
  vih.AvgTimePerFrame = 400000;
  vih.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  vih.bmiHeader.biWidth = w;
  vih.bmiHeader.biHeight = h;
  vih.bmiHeader.biPlanes = 1;
  vih.bmiHeader.biBitCount = static_cast<WORD>(f.bits);
  vih.bmiHeader.biCompression = f.compression;
  vih.bmiHeader.biSizeImage = w * h * f.bits / 8;
  CMediaType mt;
  mt.majortype = MEDIATYPE_Video;
  mt.subtype = f.subtype;
  mt.formattype = FORMAT_VideoInfo;
  mt.SetFormat(reinterpret_cast<BYTE*>(&vih), sizeof(vih));
  mt.SetSampleSize(vih.bmiHeader.biSizeImage);
  return mt;
}

// The two brightness levels of the test picture: its upper half dark, its lower half light.
constexpr BYTE kDark = 60, kLight = 180;

// A frame in the format's memory order whose upper picture half is dark and lower half light.
std::vector<BYTE> TwoToneFrame(const Format& f, int w, int h) {
  std::vector<BYTE> frame(static_cast<size_t>(w) * h * f.bits / 8);
  auto level = [h](int pictureRow) { return pictureRow < h / 2 ? kDark : kLight; };
  if (f.subtype == MEDIASUBTYPE_RGB32) {
    for (int row = 0; row < h; row++) {
      const BYTE v = level(h - 1 - row);  // bottom-up
      for (int x = 0; x < w; x++) {
        BYTE* p = &frame[(static_cast<size_t>(row) * w + x) * 4];
        p[0] = p[1] = p[2] = v;
        p[3] = 0;
      }
    }
  } else if (f.subtype == MEDIASUBTYPE_YUY2) {
    for (int row = 0; row < h; row++)
      for (int x = 0; x < w; x++) {
        frame[(static_cast<size_t>(row) * w + x) * 2] = level(row);
        frame[(static_cast<size_t>(row) * w + x) * 2 + 1] = 128;
      }
  } else {
    std::fill(frame.begin(), frame.end(), BYTE(128));
    for (int row = 0; row < h; row++) std::fill_n(&frame[static_cast<size_t>(row) * w], w, level(row));
  }
  return frame;
}

// Reads output frames of one format by picture position (top row first).
struct FrameView {
  const Format& format;
  int w, h;
  bool bottomUp;
  const std::vector<BYTE>& data;
  // A brightness value: the green byte for RGB, luma otherwise.
  int Level(int x, int y) const {
    const int row = bottomUp ? h - 1 - y : y;
    if (format.subtype == MEDIASUBTYPE_RGB32) return data[(static_cast<size_t>(row) * w + x) * 4 + 1];
    if (format.subtype == MEDIASUBTYPE_YUY2) return data[(static_cast<size_t>(row) * w + x) * 2];
    return data[static_cast<size_t>(row) * w + x];
  }
};

// The box of the subtitle as the rendered-text subtitle draws it by itself at time t on a canvas of the
// output size, in picture coordinates.
RECT SubtitleBox(const std::wstring& file, SIZE canvas, REFERENCE_TIME t) {
  CCritSec lock;
  CComPtr<ISubStream> stream;
  auto* rts = new CRenderedTextSubtitle(&lock);
  stream = static_cast<ISubStream*>(rts);
  EXPECT_TRUE(rts->Open(file.c_str(), DEFAULT_CHARSET));
  rts->ReplaceDefaultStyle(STSStyle());
  CComPtr<ISubPicAllocator> allocator = new CMemSubPicAllocator(kSubPicRgb32, canvas);
  allocator->SetCurSize(canvas);
  allocator->SetCurVidRect(RECT{0, 0, canvas.cx, canvas.cy});
  HRESULT hr = S_OK;
  CComPtr<ISubPicQueue> queue = new CSubPicQueueNoThread(allocator, &hr);
  queue->SetSubPicProvider(CComQIPtr<ISubPicProvider>(stream));
  queue->SetFPS(25);
  queue->SetTime(t);
  CComPtr<ISubPic> pic;
  RECT box = {canvas.cx, canvas.cy, 0, 0};
  if (!queue->LookupSubPic(t, &pic) || !pic) return box;
  SubPicDesc desc;
  pic->GetDesc(desc);
  for (int y = 0; y < desc.h; y++)
    for (int x = 0; x < desc.w; x++) {
      const uint32_t p = static_cast<const uint32_t*>(desc.bits)[static_cast<size_t>(y) * desc.pitch / 4 + x];
      if ((p >> 24) != 0xFF) {
        box.left = std::min<LONG>(box.left, x);
        box.top = std::min<LONG>(box.top, y);
        box.right = std::max<LONG>(box.right, x + 1);
        box.bottom = std::max<LONG>(box.bottom, y + 1);
      }
    }
  return box;
}

struct Playback {
  std::vector<filtertest::Received> frames;
  CMediaType output;
};

// Plays frames at the given start times (40 ms each) through the overlay with the subtitle file.
Playback Play(const Format& f, int w, int h, const std::wstring& subtitles, const std::vector<REFERENCE_TIME>& starts,
              const std::function<void(IDirectOrvaSub*)>& configure = nullptr, const wchar_t* sourceName = L"source") {
  Playback run;
  TestGraph graph;
  EXPECT_TRUE(graph.Ok());
  std::vector<filtertest::Packet> packets;
  for (REFERENCE_TIME t : starts) {
    filtertest::Packet p;
    p.data = TwoToneFrame(f, w, h);
    p.timed = true;
    p.start = t;
    p.stop = t + 400000;
    packets.push_back(std::move(p));
  }
  HRESULT hr = S_OK;
  auto* sourceObject = new PacketSource(VideoType(f, w, h), packets, &hr);
  CComPtr<IBaseFilter> source = sourceObject;
  auto* overlayObject = new CDirectOrvaSubFilter(nullptr, &hr);
  CComPtr<IBaseFilter> overlay = overlayObject;
  EXPECT_EQ(hr, S_OK);
  const GUID subtype = f.subtype;
  auto* sinkObject = new CaptureSink([subtype](const CMediaType& mt) { return mt.subtype == subtype; }, &hr);
  CComPtr<IBaseFilter> sink = sinkObject;
  graph.Add(source, sourceName);
  graph.Add(overlay, L"overlay");
  graph.Add(sink, L"sink");
  EXPECT_EQ(graph.Connect(source, overlay), S_OK);
  EXPECT_EQ(graph.Connect(overlay, sink), S_OK);
  CComQIPtr<IDirectOrvaSub> settings(overlay);
  EXPECT_TRUE(settings);
  // Subpictures made on demand, so that every frame sees its own.
  settings->PutPreBuffering(false);
  if (configure) configure(settings);
  if (!subtitles.empty()) {
    EXPECT_EQ(settings->PutFileName(subtitles.c_str()), S_OK);
  }
  EXPECT_EQ(graph.Run(), S_OK);
  EXPECT_TRUE(sinkObject->WaitForEndOfStream());
  graph.Stop();
  run.frames = sinkObject->Samples();
  run.output = sinkObject->ConnectionType();
  return run;
}

// The box of pixels of a frame that differ from the plain two-tone picture (a doubled picture has the
// average of both tones in a row at the seam).
RECT ChangedBox(const FrameView& v) {
  RECT box = {v.w, v.h, 0, 0};
  auto plain = [&v](int level, int y) {
    const int tone = y < v.h / 2 ? kDark : kLight;
    return level == tone || (std::abs(y - v.h / 2) <= 1 && level == (kDark + kLight) / 2);
  };
  for (int y = 0; y < v.h; y++)
    for (int x = 0; x < v.w; x++)
      if (!plain(v.Level(x, y), y)) {
        box.left = std::min<LONG>(box.left, x);
        box.top = std::min<LONG>(box.top, y);
        box.right = std::max<LONG>(box.right, x + 1);
        box.bottom = std::max<LONG>(box.bottom, y + 1);
      }
  return box;
}

}  // namespace

TEST(OverlayGraph, FramesCarryTheSubtitleWhereAndWhenTheScriptPutsIt) {
  OverlayTestFiles files;
  const std::wstring srt = files.Write(L"movie.srt", "1\r\n00:00:01,000 --> 00:00:02,000\r\nHello subtitles\r\n");
  const struct {
    const Format& format;
    int w, h;
    SIZE output;
    int delayMs;
  } cases[] = {
      {kRgb32, 320, 240, {640, 480}, 0},  // doubled
      {kYuy2, 320, 240, {640, 480}, 0},    {kYv12, 320, 240, {640, 480}, 0},
      {kRgb32, 400, 300, {400, 300}, 0},  // too large to double
      {kYuy2, 400, 300, {400, 300}, 1000},
  };
  const std::vector<REFERENCE_TIME> starts = {kSecond / 2, kSecond * 3 / 2, kSecond * 5 / 2};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.format.name << " " << c.w << "x" << c.h << " delay " << c.delayMs);
    Playback run =
        Play(c.format, c.w, c.h, srt, starts, [&](IDirectOrvaSub* s) { s->PutSubtitleTiming(c.delayMs, 1000, 1000); });
    ASSERT_EQ(run.frames.size(), starts.size());
    BITMAPINFOHEADER bih = {};
    ASSERT_TRUE(ExtractBitmapInfoHeader(&run.output, &bih));
    ASSERT_EQ(bih.biWidth, c.output.cx);
    ASSERT_EQ(std::abs(bih.biHeight), c.output.cy);
    const bool bottomUp = c.format.subtype == MEDIASUBTYPE_RGB32 && bih.biHeight > 0;
    for (size_t i = 0; i < starts.size(); i++) {
      SCOPED_TRACE(testing::Message() << "frame at " << starts[i] / 10000 << " ms");
      EXPECT_EQ(run.frames[i].start, starts[i]);
      FrameView view{c.format, c.output.cx, c.output.cy, bottomUp, run.frames[i].data};
      const REFERENCE_TIME subtitleTime = starts[i] - c.delayMs * 10000LL;
      const bool shown = subtitleTime >= kSecond && subtitleTime < 2 * kSecond;
      RECT changed = ChangedBox(view);
      if (!shown) {
        EXPECT_TRUE(IsRectEmpty(&changed))
            << changed.left << "," << changed.top << " " << changed.right << "," << changed.bottom;
        continue;
      }
      // What the rendered-text subtitle draws by itself at that time, compared with the frame's changes.
      RECT expected = SubtitleBox(srt, c.output, subtitleTime + 200000);
      ASSERT_FALSE(IsRectEmpty(&expected));
      EXPECT_NEAR(changed.left, expected.left, 3);
      EXPECT_NEAR(changed.right, expected.right, 3);
      EXPECT_NEAR(changed.top, expected.top, 3);
      EXPECT_NEAR(changed.bottom, expected.bottom, 3);
      EXPECT_GT(expected.top, c.output.cy / 2) << "a subtitle of the lower part of the picture";
    }
  }
}

namespace {

// A VobSub image of pixel value `value` filling `rect`, or of values 1 and 2 in its left and right halves.
vobsubtest::Spu VobSubImage(RECT rect, int value, bool forced) {
  vobsubtest::Spu spu;
  spu.rect = rect;
  const int w = rect.right - rect.left;
  for (int y = rect.top; y < rect.bottom; y++) {
    std::vector<int> line(w, value);
    if (!value) std::fill(std::fill_n(line.begin(), w / 2, 1), line.end(), 2);
    spu.lines.push_back(line);
  }
  spu.contrast = 0xFFFF;  // every value opaque
  spu.forced = forced;
  spu.stopDate = 90;  // shown for 1024 ms
  return spu;
}

// The level FrameView reads of an opaque pixel of a test palette colour.
int PaletteLevel(const Format& f, int value) {
  const uint32_t c = vobsubtest::kPalette[value];
  const int r = (c >> 16) & 0xFF, g = (c >> 8) & 0xFF, b = c & 0xFF;
  return f.subtype == MEDIASUBTYPE_RGB32 ? g : subpic::LumaOf(r, g, b);
}

}  // namespace

TEST(OverlayGraph, FramesCarryTheVobSubImageInItsRectangleDuringItsTime) {
  // On a reference picture of the video's size: at 1 s a plain image of two colours, at 3 s a forced one.
  const RECT kPlain = {40, 170, 140, 210}, kForced = {180, 180, 260, 220};
  const struct {
    const Format& format;
    int w, h, scale;  // scale: the output is the video doubled
    bool forcedOnly;
  } cases[] = {
      {kRgb32, 400, 300, 1, false}, {kYuy2, 400, 300, 1, false}, {kYv12, 400, 300, 1, false},
      {kRgb32, 320, 240, 2, false}, {kYuy2, 400, 300, 1, true},  {kRgb32, 320, 240, 2, true},
  };
  const std::vector<REFERENCE_TIME> starts = {kSecond / 2, kSecond * 3 / 2, kSecond * 5 / 2, kSecond * 7 / 2,
                                              kSecond * 9 / 2};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.format.name << " " << c.w << "x" << c.h
                                    << (c.forcedOnly ? " forced only" : ""));
    vobsubtest::VobSubPair pair;
    pair.settings = {"size: " + std::to_string(c.w) + "x" + std::to_string(c.h), "org: 0, 0", vobsubtest::PaletteLine(),
                     "langidx: 0"};
    pair.langs = {
        {0, "en", "", {{1000, VobSubImage(kPlain, 0, false).Build()}, {3000, VobSubImage(kForced, 3, true).Build()}}}};
    pair.Build();
    OverlayTestFiles files;
    const std::wstring idx = files.Write(L"movie.idx", pair.idx);
    files.Write(L"movie.sub", std::string(pair.sub.begin(), pair.sub.end()));

    // The forced-only flag reaches a loaded provider when the settings are applied again, as the main
    // window does after pushing its settings.
    Playback run = Play(c.format, c.w, c.h, L"", starts, [&](IDirectOrvaSub* s) {
      s->PutVobSubFlags(true, c.forcedOnly, false);
      EXPECT_EQ(s->PutFileName(idx.c_str()), S_OK);
      EXPECT_EQ(s->RefreshSubtitles(true), S_OK);
    });
    ASSERT_EQ(run.frames.size(), starts.size());
    BITMAPINFOHEADER bih = {};
    ASSERT_TRUE(ExtractBitmapInfoHeader(&run.output, &bih));
    const int w = c.w * c.scale, h = c.h * c.scale;
    ASSERT_EQ(bih.biWidth, w);
    ASSERT_EQ(std::abs(bih.biHeight), h);
    for (size_t i = 0; i < starts.size(); i++) {
      SCOPED_TRACE(testing::Message() << "frame at " << starts[i] / 10000 << " ms");
      FrameView view{c.format, w, h, c.format.subtype == MEDIASUBTYPE_RGB32 && bih.biHeight > 0, run.frames[i].data};
      const RECT changed = ChangedBox(view);
      const bool plainShown = i == 1 && !c.forcedOnly, forcedShown = i == 3;
      if (!plainShown && !forcedShown) {
        EXPECT_TRUE(IsRectEmpty(&changed))
            << changed.left << "," << changed.top << " " << changed.right << "," << changed.bottom;
        continue;
      }
      const RECT& source = plainShown ? kPlain : kForced;
      const RECT want = {source.left * c.scale, source.top * c.scale, source.right * c.scale, source.bottom * c.scale};
      // The image's transparent border, one image pixel wide, blends into the edges; YUY2 blends
      // pixels in pairs.
      const int edge = c.scale + 1;
      EXPECT_NEAR(changed.left, want.left, edge);
      EXPECT_NEAR(changed.top, want.top, edge);
      EXPECT_NEAR(changed.right, want.right, edge);
      EXPECT_NEAR(changed.bottom, want.bottom, edge);
      // Inside, away from the edges and the seam of the halves, the image's own colours (less the
      // two levels the stretch's fixed-point sums may lose).
      const int margin = 2 * c.scale, seam = (want.left + want.right) / 2;
      int wrong = 0, seen = 0;
      for (int y = want.top + margin; y < want.bottom - margin; y++)
        for (int x = want.left + margin; x < want.right - margin; x++) {
          if (plainShown && std::abs(x - seam) < margin) continue;
          const int value = !plainShown ? 3 : x < seam ? 1 : 2;
          seen++;
          wrong += std::abs(view.Level(x, y) - PaletteLevel(c.format, value)) > 2;
        }
      EXPECT_GT(seen, 0);
      EXPECT_EQ(wrong, 0) << "of " << seen;
    }
  }
}

TEST(OverlayGraph, PictureStaysUprightUnlessFlipped) {
  // A decoder known to deliver its pictures upside down is turned once more.
  const wchar_t* kUpsideDownDecoder = L"Microcrap MPEG-4 Video Decompressor";
  const struct {
    const Format& format;
    bool flipSetting;
    const wchar_t* upstream;
    bool flipped;
  } cases[] = {
      {kRgb32, false, L"source", false},
      {kYuy2, false, L"source", false},
      {kYv12, false, L"source", false},
      {kRgb32, true, L"source", true},
      {kYuy2, true, L"source", true},
      {kYuy2, false, kUpsideDownDecoder, true},
      {kRgb32, true, kUpsideDownDecoder, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.format.name << (c.flipSetting ? " flip on" : "") << " after "
                                    << CStringA(c.upstream).GetString());
    Playback run = Play(
        c.format, 400, 300, L"", {0}, [&](IDirectOrvaSub* s) { s->PutFlipFlags(c.flipSetting, false); }, c.upstream);
    ASSERT_EQ(run.frames.size(), 1u);
    BITMAPINFOHEADER bih = {};
    ASSERT_TRUE(ExtractBitmapInfoHeader(&run.output, &bih));
    FrameView view{c.format, 400, 300, c.format.subtype == MEDIASUBTYPE_RGB32 && bih.biHeight > 0, run.frames[0].data};
    EXPECT_EQ(view.Level(10, 10), c.flipped ? kLight : kDark);
    EXPECT_EQ(view.Level(10, 290), c.flipped ? kDark : kLight);
  }
}

TEST(OverlayGraph, OnScreenTextIsDrawnNearItsPosition) {
  for (const Format* f : {&kYuy2, &kYv12, &kRgb32}) {
    SCOPED_TRACE(f->name);
    Playback run = Play(*f, 400, 300, L"", {0}, [](IDirectOrvaSub* s) {
      s->PutOsdEnabled(true);
      s->PutOsdPosition(20, 30);
      s->PutOsdText(L"[일시 정지]");
    });
    ASSERT_EQ(run.frames.size(), 1u);
    BITMAPINFOHEADER bih = {};
    ASSERT_TRUE(ExtractBitmapInfoHeader(&run.output, &bih));
    FrameView view{*f, 400, 300, f->subtype == MEDIASUBTYPE_RGB32 && bih.biHeight > 0, run.frames[0].data};
    RECT changed = ChangedBox(view);
    ASSERT_FALSE(IsRectEmpty(&changed));
    EXPECT_GE(changed.left, 30);
    EXPECT_GE(changed.top, 40);
    EXPECT_LT(changed.bottom, 150);
    if (f->subtype == MEDIASUBTYPE_YUY2) {
      for (int x = 0; x < 400; x++) EXPECT_EQ(run.frames[0].data[(45 * 400 + x) * 2 + 1], 0x80);
    }
  }
}

TEST(OverlayGraph, FileThatLoadsAsNothingIsRefusedAndForgotten) {
  OverlayTestFiles files;
  const std::wstring junk = files.Write(L"junk.srt", std::string("\x01\x02\x03 not a subtitle", 20));
  HRESULT hr = S_OK;
  CComPtr<IBaseFilter> overlay = new CDirectOrvaSubFilter(nullptr, &hr);
  CComQIPtr<IDirectOrvaSub> settings(overlay);
  EXPECT_EQ(settings->PutFileName(junk.c_str()), E_FAIL);
  WCHAR name[MAX_PATH];
  settings->GetFileName(name);
  EXPECT_STREQ(name, L"");
  EXPECT_EQ(settings->PutFileName(L"C:\\nowhere\\missing.srt"), E_FAIL);
}

TEST(OverlayGraph, PictureSizeClaimedBeyondAnyFrameTakesNoWorkingFrame) {
  splitters::testing::MemoryWatch memory;
  for (SIZE claimed : {SIZE{20000, 20000}, SIZE{65536, 16385}}) {
    SCOPED_TRACE(testing::Message() << claimed.cx << "x" << claimed.cy);
    TestGraph graph;
    HRESULT hr = S_OK;
    std::vector<filtertest::Packet> packets(1);
    packets[0].data.assign(64, 0);
    CComPtr<IBaseFilter> source = new PacketSource(VideoType(kRgb32, claimed.cx, claimed.cy), packets, &hr);
    CComPtr<IBaseFilter> overlay = new CDirectOrvaSubFilter(nullptr, &hr);
    graph.Add(source, L"source");
    graph.Add(overlay, L"overlay");
    // The claim is taken: the bound is on what the filter makes of it, not on a refused connection.
    ASSERT_EQ(graph.Connect(source, overlay), S_OK);
    ASSERT_EQ(graph.Run(), S_OK);
    graph.Stop();
  }
  EXPECT_LT(memory.PeakGrowthMb(), 200u);
}

TEST(OverlayGraph, InputWhoseBitCountDoesNotFitItsSubtypeIsRefused) {
  // Rows of the working frame are as wide as the bit count says: 64 bits for RGB32 would walk twice
  // past each row.
  const Format cases[] = {{"RGB32 at 64", MEDIASUBTYPE_RGB32, 64, BI_RGB},
                          {"RGB32 at 16", MEDIASUBTYPE_RGB32, 16, BI_RGB},
                          {"YUY2 at 32", MEDIASUBTYPE_YUY2, 32, MAKEFOURCC('Y', 'U', 'Y', '2')},
                          {"YV12 at 32", MEDIASUBTYPE_YV12, 32, MAKEFOURCC('Y', 'V', '1', '2')}};
  for (const Format& f : cases) {
    SCOPED_TRACE(f.name);
    TestGraph graph;
    HRESULT hr = S_OK;
    std::vector<filtertest::Packet> packets(1);
    packets[0].data.assign(static_cast<size_t>(64) * 48 * f.bits / 8, 0);
    CComPtr<IBaseFilter> source = new PacketSource(VideoType(f, 64, 48), packets, &hr);
    CComPtr<IBaseFilter> overlay = new CDirectOrvaSubFilter(nullptr, &hr);
    graph.Add(source, L"source");
    graph.Add(overlay, L"overlay");
    EXPECT_NE(graph.Connect(source, overlay), S_OK);
  }
  for (const Format& f : {kRgb32, kYuy2, kYv12}) {
    TestGraph graph;
    HRESULT hr = S_OK;
    CComPtr<IBaseFilter> source = new PacketSource(VideoType(f, 64, 48), {}, &hr);
    CComPtr<IBaseFilter> overlay = new CDirectOrvaSubFilter(nullptr, &hr);
    graph.Add(source, L"source");
    graph.Add(overlay, L"overlay");
    EXPECT_EQ(graph.Connect(source, overlay), S_OK) << f.name;
  }
}

TEST(OverlayGraph, PictureSizeChangedWhileRunningReachesARendererThatCannotReconnect) {
  // The new size comes on a sample, as a decoder sends it when its pictures differ from the connected
  // type. The sink, like a renderer that is running, refuses a reconnection but takes a type it accepts
  // on the next sample.
  const struct {
    const Format& format;
    SIZE before, after;
    SIZE output;  // of the frames after the change
  } cases[] = {
      {kRgb32, {400, 300}, {480, 360}, {480, 360}},
      {kYuy2, {480, 360}, {400, 300}, {400, 300}},
      {kYv12, {400, 300}, {352, 288}, {704, 576}},  // small enough to be doubled
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.format.name << " " << c.before.cx << "x" << c.before.cy << " to "
                                    << c.after.cx << "x" << c.after.cy);
    std::vector<filtertest::Packet> packets;
    for (int i = 0; i < 4; i++) {
      const SIZE size = i < 2 ? c.before : c.after;
      filtertest::Packet p;
      p.data = TwoToneFrame(c.format, size.cx, size.cy);
      p.timed = true;
      p.start = i * 400000;
      p.stop = p.start + 400000;
      if (i == 2) p.type = VideoType(c.format, size.cx, size.cy);
      packets.push_back(std::move(p));
    }
    TestGraph graph;
    HRESULT hr = S_OK;
    CComPtr<IBaseFilter> source = new PacketSource(VideoType(c.format, c.before.cx, c.before.cy), packets, &hr);
    CComPtr<IBaseFilter> overlay = new CDirectOrvaSubFilter(nullptr, &hr);
    const GUID subtype = c.format.subtype;
    auto* sinkObject = new CaptureSink([subtype](const CMediaType& mt) { return mt.subtype == subtype; }, &hr);
    CComPtr<IBaseFilter> sink = sinkObject;
    graph.Add(source, L"source");
    graph.Add(overlay, L"overlay");
    graph.Add(sink, L"sink");
    ASSERT_EQ(graph.Connect(source, overlay), S_OK);
    ASSERT_EQ(graph.Connect(overlay, sink), S_OK);
    CComQIPtr<IDirectOrvaSub>(overlay)->PutPreBuffering(false);
    ASSERT_EQ(graph.Run(), S_OK);
    EXPECT_TRUE(sinkObject->WaitForEndOfStream());
    graph.Stop();
    const std::vector<filtertest::Received> frames = sinkObject->Samples();
    ASSERT_EQ(frames.size(), 4u);
    EXPECT_FALSE(frames[1].typeChanged);
    EXPECT_TRUE(frames[2].typeChanged);
    for (size_t i = 2; i < frames.size(); i++) {
      SCOPED_TRACE(testing::Message() << "frame " << i);
      BITMAPINFOHEADER bih = {};
      ASSERT_TRUE(ExtractBitmapInfoHeader(&frames[i].type, &bih));
      ASSERT_EQ(bih.biWidth, c.output.cx);
      ASSERT_EQ(std::abs(bih.biHeight), c.output.cy);
      ASSERT_GE(frames[i].data.size(), static_cast<size_t>(c.output.cx) * c.output.cy * c.format.bits / 8);
      FrameView view{c.format, c.output.cx, c.output.cy,
                     c.format.subtype == MEDIASUBTYPE_RGB32 && bih.biHeight > 0, frames[i].data};
      EXPECT_EQ(view.Level(10, 10), kDark);
      EXPECT_EQ(view.Level(c.output.cx - 10, c.output.cy - 10), kLight);
      const RECT changed = ChangedBox(view);
      EXPECT_TRUE(IsRectEmpty(&changed));
    }
  }
}
