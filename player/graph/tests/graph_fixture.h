// Managers over Wine's real filter graph with test candidates: recording sinks that accept one major type,
// slow sources, and a test source whose pins offer given types.
#pragma once

#include <graph/fg_manager_player.h>

#include <gtest/gtest.h>
#include <app/settings/player_settings.h>

#include <memory>
#include <string>
#include <vector>

#include <splitters/testing/recording_sink.h>

using splitters::testing::RecordingSink;

// The player's manager with the candidate lists open to the test.
class TestPlayerManager : public CFGManagerPlayer {
 public:
  TestPlayerManager(COrvalonPlayerAppSettings& settings, LPCWSTR item = L"", UINT sourceFlags = 0xFFFFFFFF)
      : CFGManagerPlayer(L"CFGManagerPlayer", nullptr, sourceFlags, 0xFFFFFFFE, nullptr, item, settings) {}
  using CFGManager::m_inner;
  using CFGManager::m_mapper;
  using CFGManager::m_overrides;
  using CFGManager::m_sources;
  using CFGManager::m_transforms;
};

// Makes recording sinks for one major type, above every other candidate, and keeps them for the test.
class SinkCandidate : public CFGFilter {
 public:
  SinkCandidate(const GUID& major, const wchar_t* name)
      : CFGFilter(GUID_NULL, name, MERIT64_OVER_SYSTEM + 100) {
    AddMediaType(major, GUID_NULL);
  }
  ~SinkCandidate() override {
    for (RecordingSink* s : made) s->Release();
  }
  HRESULT Create(IBaseFilter** filter, CInterfaceList<IUnknown>&) override {
    auto* sink = new RecordingSink(m_name);
    sink->AddRef();
    made.push_back(sink);
    *filter = sink;
    sink->AddRef();
    return S_OK;
  }
  std::vector<RecordingSink*> made;
};

// A source whose output pins offer one type each and deliver nothing; with a duration, each pin answers
// IMediaSeeking with it.
class TypedSource : public CSource {
 public:
  explicit TypedSource(const std::vector<std::pair<GUID, GUID>>& pins, const REFERENCE_TIME* duration = nullptr);
};

class GraphTest : public ::testing::Test {
 protected:
  void SetUp() override {
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    settings.AudioFilterConf = L"";
    settings.SetDShow = 0;
    settings.UseInternalCodec = false;  // no codec-library notice in these tests
  }
  void TearDown() override {
    if (control) control->Stop();
    control.Release();
    graph.Release();
    CoUninitialize();
  }
  // The manager as the main window holds it; `sinks` become its highest candidates.
  TestPlayerManager* Make(LPCWSTR item = L"", UINT sourceFlags = 0xFFFFFFFF) {
    manager = new TestPlayerManager(settings, item, sourceFlags);
    graph = static_cast<IGraphBuilder2*>(manager);
    control = CComQIPtr<IMediaControl>(graph.p);
    return manager;
  }
  CComQIPtr<IGraphBuilderDeadEnd> DeadEnds() { return CComQIPtr<IGraphBuilderDeadEnd>(graph.p); }
  SinkCandidate* AddSink(const GUID& major, const wchar_t* name) {
    auto* sink = new SinkCandidate(major, name);
    manager->m_transforms.emplace_back(sink);
    return sink;
  }

  COrvalonPlayerAppSettings settings;
  TestPlayerManager* manager = nullptr;
  CComPtr<IGraphBuilder2> graph;
  CComPtr<IMediaControl> control;
};

std::wstring TempFile(const wchar_t* name, const std::vector<BYTE>& bytes);
