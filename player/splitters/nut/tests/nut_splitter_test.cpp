// The NUT splitter on files written here (no tool writes this early version):
// variable-length numbers, the media types of video streams, frame times from
// the high and low time stamps, key-frame marks, what is passed over (other
// subpacket types, unknown streams, a time base with a denominator of 0),
// seeking back to the start, refusals, and the truncation and mutation runs.
#include <gtest/gtest.h>

#include <splitters/nut/nut_splitter.h>

#include "nut_writer.h"

#include <app/core/diagnostics.h>
#include <dsutil/media_guids.h>
#include <splitters/testing/damaged_files.h>

#include <dvdmedia.h>

namespace {

using namespace splitters::testing;
using namespace nuttest;

TEST(NutNumbers, VariableLengthIntegers) {
  struct Case {
    Bytes bytes;
    uint64_t unsignedValue;
    int64_t signedValue;
  } cases[] = {
      {{0x00}, 0, 0},
      {{0x01}, 1, 1},
      {{0x02}, 2, -1},
      {{0x04}, 4, -2},
      {{0x81, 0x00}, 128, -64},
      {{0xFF, 0x7F}, 16383, 8192},
      {{0x81, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x00}, 1ull << 63, -(int64_t(1) << 62)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.unsignedValue);
    Bytes file = Main();
    const size_t at = file.size();
    Append(file, c.bytes);
    Append(file, c.bytes);
    auto* reader = new MemoryReader(file);
    HRESULT hr = S_OK;
    CNutFile nut(reader, &hr);
    reader->Release();
    EXPECT_EQ(E_FAIL, hr);  // no stream header: the numbers are read all the same
    nut.SeekTo(int64_t(at));
    EXPECT_EQ(c.unsignedValue, nut.ReadUnsigned());
    EXPECT_EQ(c.signedValue, nut.ReadSigned());
  }
}

// Main header, a video stream with square samples (id 0), an audio stream (1), a video stream
// without a sample aspect ratio (2), an index and an information packet, then the frames.
Bytes Headers() {
  Bytes f = Main();
  Append(f, Stream({0, nut::kVideoClass, "XVID", 64000, 1, 25, 7, 64, 48, 1, 1}));
  Append(f, Stream({1, nut::kAudioClass}));
  Append(f, Stream({2, nut::kVideoClass, "DIV3", 32000, 2, 30, 4, 32, 16}));
  Bytes index = Unsigned(0);
  Append(index, Unsigned(2));
  for (int v : {0, 100, 25, 900}) Append(index, Unsigned(uint64_t(v)));
  Append(f, nuttest::Packet(nut::kIndex, index));
  Append(f, nuttest::Packet(nut::kInfo, ByteString("information")));
  return f;
}

Bytes Frames() {
  Bytes f = Headers();
  Append(f, KeyFrame());
  Append(f, Frame({0, 0}, Bytes(30, 0xA0)));
  Append(f, Frame({2, 1, true, 1}, Bytes(20, 0xB0)));
  Append(f, Frame({0, 1, false, 0, 1, true}, Bytes(30, 0xA1)));  // with a checksum
  Append(f, Frame({1, 5}, Bytes(10, 0xC0)));                      // audio: no pin, passed over
  Append(f, Frame({0, 2, false, 0, 0}, Bytes(30, 0xEE)));        // subpacket type 0: dropped
  Append(f, Frame({7, 2}, Bytes(30, 0xEE)));                      // no such stream
  Append(f, KeyFrame());
  Append(f, Frame({0, -1, true, 2}, Bytes(30, 0xA2)));  // high 2 << 7, low -1: 255
  return f;
}

TEST(NutOpen, VideoStreamsGetPinsWithTheirTypes) {
  HRESULT hr = S_OK;
  CComPtr<MemoryOpened<CNutSplitterFilter>> nut = new MemoryOpened<CNutSplitterFilter>(&hr);
  ASSERT_EQ(S_OK, nut->Open(Frames()));
  ASSERT_EQ(2u, nut->OutputPinCount());
  for (size_t i = 0; i < 2; ++i) {
    PIN_INFO info = {};
    nut->OutputPin(i)->QueryPinInfo(&info);
    if (info.pFilter) info.pFilter->Release();
    EXPECT_STREQ(L"Video", info.achName);
  }
  // Square samples: the VIDEOINFOHEADER2 type first, with the aspect ratio 1:1.
  const std::vector<CMediaType>& first = nut->OutputPin(0)->OfferedTypes();
  ASSERT_EQ(2u, first.size());
  EXPECT_EQ(FORMAT_VideoInfo2, first[0].formattype);
  const auto* vih2 = reinterpret_cast<const VIDEOINFOHEADER2*>(first[0].Format());
  EXPECT_EQ(1u, vih2->dwPictAspectRatioX);
  EXPECT_EQ(1u, vih2->dwPictAspectRatioY);
  EXPECT_EQ(400000, vih2->AvgTimePerFrame);
  EXPECT_EQ(FORMAT_VideoInfo, first[1].formattype);
  EXPECT_EQ(dsguid::FourccSubtype(MAKEFOURCC('X', 'V', 'I', 'D')), first[1].subtype);
  const auto* vih = reinterpret_cast<const VIDEOINFOHEADER*>(first[1].Format());
  EXPECT_EQ(64, vih->bmiHeader.biWidth);
  EXPECT_EQ(48, vih->bmiHeader.biHeight);
  EXPECT_EQ(64000u, vih->dwBitRate);
  EXPECT_EQ(DWORD(MAKEFOURCC('X', 'V', 'I', 'D')), vih->bmiHeader.biCompression);
  const std::vector<CMediaType>& second = nut->OutputPin(1)->OfferedTypes();
  ASSERT_EQ(1u, second.size());
  EXPECT_EQ(666666, reinterpret_cast<const VIDEOINFOHEADER*>(second[0].Format())->AvgTimePerFrame);
  LONGLONG duration = -1;
  nut->GetDuration(&duration);
  EXPECT_EQ(0, duration);
}

struct Played {
  HRESULT open = E_FAIL;
  std::vector<RecordedSample> first, second;
};

Played Play(const Bytes& file, REFERENCE_TIME seek = -1) {
  Played p;
  SplitterGraph graph;
  HRESULT hr = S_OK;
  CComPtr<MemoryOpened<CNutSplitterFilter>> nut = new MemoryOpened<CNutSplitterFilter>(&hr);
  p.open = nut->Open(file);
  if (FAILED(p.open) || FAILED(graph.Add(nut)) || FAILED(graph.ConnectSinks()) || !graph.RunToEnd()) return p;
  if (seek >= 0 && !graph.SeekToEnd(seek)) return p;
  p.first = graph.Sink(0)->Samples();
  if (graph.Sinks().size() > 1) p.second = graph.Sink(1)->Samples();
  return p;
}

TEST(NutPlay, FramesCarryTheirStreamsTimesAndKeyFrameMarks) {
  Played p = Play(Frames());
  ASSERT_EQ(S_OK, p.open);
  // Stream 0: a 1/25 time base, 400,000 units a tick, as its frame duration says; stream 2: 2/30.
  struct Expected {
    REFERENCE_TIME start;
    bool sync;
    size_t size;
    BYTE fill;
  } stream0[] = {{0, true, 30, 0xA0}, {400000, false, 30, 0xA1}, {255 * 400000, true, 30, 0xA2}};
  ASSERT_EQ(std::size(stream0), p.first.size());
  for (size_t i = 0; i < p.first.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(stream0[i].start, p.first[i].start);
    EXPECT_EQ(stream0[i].start + 1, p.first[i].stop);
    EXPECT_EQ(stream0[i].sync, p.first[i].sync);
    EXPECT_EQ(Bytes(stream0[i].size, stream0[i].fill), p.first[i].bytes);
  }
  ASSERT_EQ(1u, p.second.size());
  EXPECT_EQ(((1 << 4) + 1) * 2 * 10000000 / 30, p.second[0].start);
  EXPECT_FALSE(p.second[0].sync);  // the key-frame mark went to stream 0's frame before it

  // Any seek starts again at the first frame.
  Played after = Play(Frames(), 30000000);
  ASSERT_EQ(p.first.size(), after.first.size());
  EXPECT_EQ(p.first[0].bytes, after.first[0].bytes);
  EXPECT_EQ(-30000000, after.first[0].start);
}

TEST(NutPlay, AStreamWhoseTimeBaseHasNoDenominatorGetsNoPinAndNoTimes) {
  diag::ScopedCapture capture;
  Bytes f = Main();
  Append(f, Stream({0, nut::kVideoClass, "XVID", 1, 1, 0}));
  Append(f, Stream({1, nut::kVideoClass, "XVID", 1, 1, 25}));
  Append(f, KeyFrame());
  Append(f, Frame({0, 3, true, 9}, Bytes(8, 1)));
  Append(f, Frame({1, 3}, Bytes(8, 2)));
  Played p = Play(f);
  ASSERT_EQ(S_OK, p.open);
  EXPECT_TRUE(capture.Has(L"nut", L"denominator of 0"));
  ASSERT_EQ(1u, p.first.size());
  EXPECT_EQ(Bytes(8, 2), p.first[0].bytes);
  EXPECT_EQ(1200000, p.first[0].start);
}

TEST(NutOpen, RefusesFilesWithoutTheMainCodeStreamsOrVideo) {
  diag::ScopedCapture capture;
  const Bytes good = Frames();
  Bytes noMain(good.begin() + 1, good.end());
  Bytes noStream = Main();
  Append(noStream, Frame({0, 0}, {1}));
  Append(noStream, Stream({}));
  Bytes audioOnly = Main();
  Append(audioOnly, Stream({0, nut::kAudioClass}));
  struct Case {
    Bytes file;
    const wchar_t* reason;
  } cases[] = {{noMain, L"no main start code"}, {noStream, L"no stream header"}, {audioOnly, L"no video stream"}};
  for (const Case& c : cases) {
    EXPECT_EQ(E_FAIL, Play(c.file).open);
    EXPECT_TRUE(capture.Has(L"nut", c.reason));
  }
}

TEST(NutPlay, AForwardPointerThatDoesNotMoveOnEndsTheWalk) {
  diag::ScopedCapture capture;
  for (BYTE forward : {BYTE(0x00), BYTE(0x7F)}) {
    Bytes f = Headers();
    Append(f, Frame({0, 0}, Bytes(30, 0xA0)));
    Bytes stuck = {0x02, forward, 0x00, 0x00, 0x00};  // a frame whose packet ends at its pointer or past the file
    Append(f, stuck);
    Played p = Play(f);
    ASSERT_EQ(S_OK, p.open);
    EXPECT_EQ(1u, p.first.size());
  }
  EXPECT_TRUE(capture.Has(L"nut", L"forward pointer"));
}

TEST(NutOpen, PinsAndStreamHeadersAreCapped) {
  // 3,000 video stream headers of as many ids: each became a pin.
  diag::ScopedCapture capture;
  Bytes f = Main();
  for (uint64_t id = 0; id < 3000; ++id) Append(f, Stream({id, nut::kVideoClass}));
  Append(f, KeyFrame());
  Append(f, Frame({0, 0}, Bytes(30, 0xA0)));
  HRESULT hr = S_OK;
  CComPtr<MemoryOpened<CNutSplitterFilter>> nut = new MemoryOpened<CNutSplitterFilter>(&hr);
  ASSERT_EQ(S_OK, nut->Open(f));
  EXPECT_EQ(100u, nut->OutputPinCount());
  EXPECT_TRUE(capture.Has(L"nut", L"video streams after the first 100"));
  EXPECT_TRUE(capture.Has(L"nut", L"stream headers after the first 1000"));
}

TEST(NutFile, EveryCutEndsEveryStreamOrFailsTheOpen) {
  EXPECT_TRUE(EveryTruncationEnds(Frames(), OpenerFor<CNutSplitterFilter>(), 150, 200));
}

TEST(NutFile, EveryMutationEndsEveryStreamOrFailsTheOpen) {
  EXPECT_TRUE(EveryMutationEnds(Frames(), OpenerFor<CNutSplitterFilter>(), 300));
}

}  // namespace
