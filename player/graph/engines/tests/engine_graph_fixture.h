// The windows an engine graph of a test plays in and reports to, the graph opened on them, and for the
// engines loaded from a fake library that library's recorded state.
#pragma once

#include <app/settings/player_settings.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

template <class Graph>
class EngineGraphFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    video_ = ::CreateWindowExW(0, L"STATIC", L"video", WS_POPUP | WS_VISIBLE, 0, 0, 320, 240, nullptr, nullptr,
                               nullptr, nullptr);
    notify_ = ::CreateWindowExW(0, L"STATIC", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
  }
  void TearDown() override {
    if (graph_) graph_->Release();
    graph_ = nullptr;
    ::DestroyWindow(notify_);
    ::DestroyWindow(video_);
  }
  HRESULT Open() {
    HRESULT hr = E_UNEXPECTED;
    graph_ = new Graph(video_, &hr);
    graph_->AddRef();
    if (SUCCEEDED(hr)) graph_->SetNotifyWindow(reinterpret_cast<OAHWND>(notify_), WM_APP + 1, 0);
    return hr;
  }
  // The open with these settings in force.
  HRESULT OpenWith(COrvalonPlayerAppSettings& settings) {
    SetCurrentAppSettings(&settings);
    const HRESULT hr = Open();
    SetCurrentAppSettings(nullptr);
    return hr;
  }

  HWND video_ = nullptr;
  HWND notify_ = nullptr;
  Graph* graph_ = nullptr;
};

// `State` is what the fake library's exported `entry` hands out: reset before each test, with the calls
// the engine received.
template <class Graph, class State>
class FakeEngineGraphFixture : public EngineGraphFixture<Graph> {
 protected:
  using Calls = std::vector<std::string>;
  static void LoadFake(const wchar_t* path, const char* entry) {
    library_ = ::LoadLibraryW(path);
    ASSERT_TRUE(library_);
    fake_ = reinterpret_cast<State* (*)()>(reinterpret_cast<void*>(::GetProcAddress(library_, entry)))();
  }
  void SetUp() override {
    *fake_ = State();
    EngineGraphFixture<Graph>::SetUp();
  }
  Calls Take() {
    Calls calls(fake_->calls, fake_->calls + fake_->call_count);
    fake_->call_count = 0;
    return calls;
  }

  static inline HMODULE library_ = nullptr;
  static inline State* fake_ = nullptr;
};
