// Stream selection on a transport stream with two programs: the streams
// offered, their names and flags, an index past the last one, and a switch
// while playing that carries the other pins to the same program.
#include <gtest/gtest.h>

#include <splitters/mpeg/mpeg_splitter.h>

#include <app/core/diagnostics.h>
#include <splitters/testing/splitter_graph.h>

#include <string>

#include "header_bytes.h"

namespace {

using namespace splitters::testing;

std::wstring FixturePath(const char* name) {
  return std::wstring(MPEG_FIXTURE_DIR) + L"\\" + std::wstring(name, name + strlen(name));
}

struct Described {
  std::wstring name;
  DWORD flags = 0, group = 0;
};

Described Describe(IAMStreamSelect* select, long index) {
  Described d;
  WCHAR* name = nullptr;
  AM_MEDIA_TYPE* type = nullptr;
  if (select->Info(index, &type, &d.flags, nullptr, &d.group, &name, nullptr, nullptr) != S_OK) return d;
  d.name = name;
  CoTaskMemFree(name);
  DeleteMediaType(type);
  return d;
}

Bytes Payload(const std::vector<RecordedSample>& samples) {
  Bytes all;
  for (const RecordedSample& s : samples) all.insert(all.end(), s.bytes.begin(), s.bytes.end());
  return all;
}

// What the audio pin carries when nothing is switched.
Bytes FirstProgramAudio() {
  SplitterGraph graph;
  HRESULT hr = S_OK;
  CComPtr<CMpegSourceFilter> source = new CMpegSourceFilter(nullptr, &hr);
  if (source->Load(FixturePath("two_programs.ts").c_str(), nullptr) != S_OK || graph.Add(source) != S_OK ||
      graph.ConnectSinks() != S_OK || !graph.RunToEnd())
    return {};
  return Payload(graph.Sink(1)->Samples());
}

TEST(MpegStreamSelect, OffersEveryStreamAndSwitchesProgramsWhilePlaying) {
  SplitterGraph graph;
  HRESULT hr = S_OK;
  CComPtr<CMpegSourceFilter> source = new CMpegSourceFilter(nullptr, &hr);
  ASSERT_EQ(S_OK, source->Load(FixturePath("two_programs.ts").c_str(), nullptr));
  CComPtr<IAMStreamSelect> select;
  ASSERT_EQ(S_OK, source->QueryInterface(IID_IAMStreamSelect, reinterpret_cast<void**>(&select)));
  DWORD count = 0;
  ASSERT_EQ(S_OK, select->Count(&count));
  ASSERT_EQ(5u, count);  // two video, two audio, the empty subpicture stream
  EXPECT_EQ(E_POINTER, select->Count(nullptr));

  const Described video1 = Describe(select, 0), video2 = Describe(select, 1), audio1 = Describe(select, 2),
                  audio2 = Describe(select, 3), none = Describe(select, 4);
  EXPECT_EQ(3u, video1.flags);
  EXPECT_EQ(0u, video2.flags);
  EXPECT_EQ(3u, audio1.flags);
  EXPECT_EQ(1u, audio2.group);
  EXPECT_EQ(L"Subtitle (0000,00,00)", none.name);
  EXPECT_EQ(3u, none.flags);
  EXPECT_EQ(0, video1.name.compare(0, 7, L"Video ("));

  // Past the last stream: an error, and the outputs are not to be read.
  DWORD flags = 77;
  EXPECT_EQ(E_UNEXPECTED, select->Info(5, nullptr, &flags, nullptr, nullptr, nullptr, nullptr, nullptr));
  EXPECT_EQ(E_UNEXPECTED, select->Info(-1, nullptr, &flags, nullptr, nullptr, nullptr, nullptr, nullptr));
  EXPECT_EQ(S_FALSE, select->Enable(5, AMSTREAMSELECTENABLE_ENABLE));
  EXPECT_EQ(E_NOTIMPL, select->Enable(1, 0));

  ASSERT_EQ(S_OK, graph.Add(source));
  ASSERT_EQ(S_OK, graph.ConnectSinks());
  ASSERT_EQ(S_OK, graph.Run());
  ASSERT_EQ(S_OK, select->Enable(1, AMSTREAMSELECTENABLE_ENABLE));
  EXPECT_EQ(0u, Describe(select, 0).flags);
  EXPECT_EQ(3u, Describe(select, 1).flags);
  // The audio pin followed to the second program.
  EXPECT_EQ(0u, Describe(select, 2).flags);
  EXPECT_EQ(3u, Describe(select, 3).flags);
  ASSERT_TRUE(graph.WaitForEnd());
  // From the start, the pins carry the second program only: each program's streams hold as many bytes
  // as the other's (two_programs.ts.totals), and the second's tone is another than the first's.
  ASSERT_TRUE(graph.SeekToEnd(0));
  const Bytes video = Payload(graph.Sink(0)->Samples()), audio = Payload(graph.Sink(1)->Samples());
  EXPECT_EQ(60630u, video.size());
  EXPECT_EQ(16128u, audio.size());
  const Bytes first = FirstProgramAudio();
  EXPECT_EQ(16128u, first.size());
  EXPECT_NE(first, audio);
}

TEST(MpegOpen, RefusesDataThatIsNoMpegStreamWithAReason) {
  diag::ScopedCapture capture;
  HRESULT hr = S_OK;
  CComPtr<MemoryOpened<CMpegSplitterFilter>> splitter = new MemoryOpened<CMpegSplitterFilter>(&hr);
  EXPECT_EQ(E_FAIL, splitter->Open(Bytes(4096, 0x47)));
  EXPECT_TRUE(capture.Has(L"mpeg"));
  // Three transport packets are not yet a transport stream.
  Bytes three(3 * 188, 0);
  for (int i = 0; i < 3; ++i) three[size_t(i) * 188] = 0x47;
  EXPECT_EQ(E_FAIL, splitter->Open(three));
}

// A PES stream whose two time stamps lie a day apart over a few bytes measures a byte rate of 0.
Bytes PesStreamWithRateZero() {
  HeaderBytes b;
  for (uint64_t pts : {uint64_t(0), uint64_t(0x1FFFFFFFF)}) {
    b.Bytes({0, 0, 1, 0xE0})
        .Bits({{3 + 5 + 16, 16}, {2, 2}, {0, 6}, {1, 1}, {0, 7}, {5, 8}})
        .TimeStamp(2, pts)
        .Bytes({0, 0, 1, 0xB3, 0x16, 0x01, 0x20, 0x13, 0xFF, 0xFF, 0xE0, 0x18, 0, 0, 1, 0xB8});
  }
  return b.Take();
}

TEST(MpegOpen, AByteRateOfZeroGivesNoDurationInsteadOfDividingByIt) {
  diag::ScopedCapture capture;
  HRESULT hr = S_OK;
  CComPtr<MemoryOpened<CMpegSplitterFilter>> splitter = new MemoryOpened<CMpegSplitterFilter>(&hr);
  ASSERT_EQ(S_OK, splitter->Open(PesStreamWithRateZero()));
  EXPECT_EQ(MpegContainerKind::PesStream, splitter->File()->Kind());
  EXPECT_EQ(0, splitter->File()->ByteRate());
  LONGLONG duration = -1;
  ASSERT_EQ(S_OK, splitter->GetDuration(&duration));
  EXPECT_EQ(0, duration);
  EXPECT_TRUE(capture.Has(L"mpeg", L"byte rate 0"));
}

}  // namespace
