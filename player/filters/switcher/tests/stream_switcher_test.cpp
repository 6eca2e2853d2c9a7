// The switcher framework in Wine's graph: pins that appear as inputs
// connect, stream selection while running, and what unselected inputs may
// send downstream.
#include <gtest/gtest.h>

#include "switcher_test_graph.h"

namespace {

using namespace switchertest;

std::vector<filtertest::Packet> ConstantPackets(int16_t value, int count) {
  std::vector<filtertest::Packet> packets;
  for (int i = 0; i < count; ++i)
    packets.push_back(TimedPacket(Bytes(std::vector<int16_t>(480 * 2, value)), i * 100000LL, (i + 1) * 100000LL));
  return packets;
}

std::wstring PinName(IBaseFilter* filter, int index) {
  IPin* pin = filtertest::PinAt(filter, PINDIR_INPUT, index);
  if (!pin) return L"";
  PIN_INFO info;
  pin->QueryPinInfo(&info);
  if (info.pFilter) info.pFilter->Release();
  return info.achName;
}

int PinCount(IBaseFilter* filter) {
  CComPtr<IEnumPins> pins;
  filter->EnumPins(&pins);
  int n = 0;
  for (CComPtr<IPin> p; pins->Next(1, &p, nullptr) == S_OK; p.Release()) ++n;
  return n;
}

TEST(StreamSwitcher, AddsAnInputPinEachTimeAllAreConnected) {
  SwitcherGraph g;
  EXPECT_EQ(PinCount(g.switcher), 2);
  EXPECT_EQ(PinName(g.switcher, 0), L"Channel 1");
  ASSERT_EQ(g.AddSource(WaveType(WAVE_FORMAT_PCM, 2, 16, 48000), ConstantPackets(1, 1)), S_OK);
  EXPECT_EQ(PinCount(g.switcher), 3);
  EXPECT_EQ(PinName(g.switcher, 1), L"Channel 2");
  ASSERT_EQ(g.AddSource(WaveType(WAVE_FORMAT_PCM, 2, 16, 48000), ConstantPackets(2, 1)), S_OK);
  EXPECT_EQ(PinCount(g.switcher), 4);
  EXPECT_EQ(PinName(g.switcher, 2), L"Channel 3");
}

TEST(StreamSwitcher, StreamSelectionReportsAndRefuses) {
  SwitcherGraph g;
  ASSERT_EQ(g.AddSource(WaveType(WAVE_FORMAT_PCM, 2, 16, 48000), ConstantPackets(1, 1)), S_OK);
  ASSERT_EQ(g.AddSource(WaveType(WAVE_FORMAT_PCM, 2, 16, 48000), ConstantPackets(2, 1)), S_OK);
  ASSERT_EQ(g.ConnectOutput(), S_OK);
  CComQIPtr<IAMStreamSelect, &IID_IAMStreamSelect> select(g.switcher);
  DWORD count = 0;
  ASSERT_EQ(select->Count(&count), S_OK);
  EXPECT_EQ(count, 2u);
  EXPECT_EQ(select->Count(nullptr), E_POINTER);
  DWORD flags[2] = {9, 9};
  AM_MEDIA_TYPE* types[2] = {};
  for (long i = 0; i < 2; ++i) ASSERT_EQ(select->Info(i, &types[i], &flags[i], nullptr, nullptr, nullptr, nullptr, nullptr), S_OK);
  EXPECT_EQ(flags[0], DWORD(AMSTREAMSELECTINFO_EXCLUSIVE));
  EXPECT_EQ(flags[1], 0u);
  EXPECT_TRUE(CMediaType(*types[0]) == CMediaType(*types[1]));
  for (AM_MEDIA_TYPE* t : types) DeleteMediaType(t);
  EXPECT_EQ(select->Info(2, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr), E_INVALIDARG);
  EXPECT_EQ(select->Enable(1, 0), E_NOTIMPL);
  EXPECT_EQ(select->Enable(5, AMSTREAMSELECTENABLE_ENABLE), E_INVALIDARG);
  ASSERT_EQ(select->Info(0, nullptr, &flags[0], nullptr, nullptr, nullptr, nullptr, nullptr), S_OK);
  EXPECT_EQ(flags[0], DWORD(AMSTREAMSELECTINFO_EXCLUSIVE));  // nothing changed

  // The inputs ask whether they are selected, as splitter outputs do.
  IPin* second = filtertest::PinAt(g.switcher, PINDIR_INPUT, 1);
  CComQIPtr<IStreamSwitcherInputPin> query(second);
  ASSERT_TRUE(query);
  EXPECT_FALSE(query->IsSelectedInput());
  ASSERT_EQ(select->Enable(1, AMSTREAMSELECTENABLE_ENABLE), S_OK);
  EXPECT_TRUE(query->IsSelectedInput());
}

TEST(StreamSwitcher, OnlyTheSelectedInputReachesTheOutputWhileSwitchingRunning) {
  SwitcherGraph g;
  ASSERT_EQ(g.AddSource(WaveType(WAVE_FORMAT_PCM, 2, 16, 48000), ConstantPackets(1000, 20)), S_OK);
  ASSERT_EQ(g.AddSource(WaveType(WAVE_FORMAT_PCM, 2, 16, 48000), ConstantPackets(2000, 20)), S_OK);
  ASSERT_EQ(g.ConnectOutput(), S_OK);
  // The first source pauses after 5 packets, so that its end of stream does not end the test;
  // the second starts only once it is selected (a sample waiting at a gate is refused by the
  // switch, and a source like this one stops at a refusal where a splitter would be re-seeked).
  g.sourceObjects[0]->HoldAfter(5);
  g.sourceObjects[1]->HoldAfter(0);
  ASSERT_EQ(g.graph.Run(), S_OK);
  for (int i = 0; i < 200 && g.sinkObject->Samples().size() < 5; ++i) Sleep(10);
  ASSERT_EQ(g.sinkObject->Samples().size(), 5u);

  CComQIPtr<IAMStreamSelect, &IID_IAMStreamSelect> select(g.switcher);
  ASSERT_EQ(select->Enable(1, AMSTREAMSELECTENABLE_ENABLE), S_OK);
  g.sourceObjects[1]->ReleaseHold();
  EXPECT_TRUE(g.sinkObject->WaitForEndOfStream());
  // The first source goes on now: its packets wait at the closed gate until the graph stops.
  g.sourceObjects[0]->ReleaseHold();
  Sleep(50);
  g.graph.Stop();

  std::vector<filtertest::Received> samples = g.sinkObject->Samples();
  size_t first = 0, second = 0;
  for (const auto& s : samples) {
    std::vector<int16_t> v = Values<int16_t>(s.data);
    ASSERT_FALSE(v.empty());
    if (v[0] == 1000) {
      EXPECT_EQ(second, 0u) << "the first stream after the switch";
      ++first;
    } else {
      EXPECT_EQ(v[0], 2000);
      ++second;
    }
  }
  EXPECT_EQ(first, 5u);
  EXPECT_EQ(second, 20u);
  EXPECT_EQ(g.sinkObject->EndOfStreamCount(), 1);
  EXPECT_GE(g.sinkObject->FlushCount(), 1);  // the switch flushes downstream
}

TEST(StreamSwitcher, OutputJoinsOnlyAudioRenderers) {
  HRESULT hr = S_OK;
  SwitcherGraph g;
  ASSERT_EQ(g.AddSource(WaveType(WAVE_FORMAT_PCM, 2, 16, 48000), ConstantPackets(1, 1)), S_OK);
  CComPtr<IBaseFilter> other = new filtertest::CaptureSink([](const CMediaType&) { return true; }, &hr);
  g.graph.Add(other, L"other");
  EXPECT_TRUE(FAILED(g.graph.Connect(g.switcher, other)));
  EXPECT_EQ(g.ConnectOutput(), S_OK);
}

TEST(StreamSwitcher, SeekingRefusesAZeroRate) {
  SwitcherGraph g;
  ASSERT_EQ(g.AddSource(WaveType(WAVE_FORMAT_PCM, 2, 16, 48000), ConstantPackets(1, 1)), S_OK);
  CComQIPtr<IMediaSeeking> seeking(filtertest::PinAt(g.switcher, PINDIR_OUTPUT, 0));
  ASSERT_TRUE(seeking);
  EXPECT_EQ(seeking->SetRate(0.0), E_INVALIDARG);
  // The source cannot seek: nothing upstream answers.
  LONGLONG duration = 0;
  EXPECT_EQ(seeking->GetDuration(&duration), E_NOTIMPL);
}

}  // namespace
