// The fixture of the tests that run our filters inside Wine's real filter graph.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include "test_filters.h"

namespace testfilters {

template <class T>
inline T* MakeFilter(IBaseFilter** filter) {
  HRESULT hr = CreateComObject<T>(nullptr, IID_IBaseFilter, reinterpret_cast<void**>(filter));
  EXPECT_EQ(S_OK, hr);
  return hr == S_OK ? static_cast<T*>(*filter) : nullptr;
}

inline IPin* FirstPin(IBaseFilter* filter, PIN_DIRECTION wanted) {
  IEnumPins* pins = nullptr;
  if (FAILED(filter->EnumPins(&pins))) return nullptr;
  IPin* pin = nullptr;
  IPin* found = nullptr;
  while (!found && pins->Next(1, &pin, nullptr) == S_OK) {
    PIN_DIRECTION dir;
    pin->QueryDirection(&dir);
    if (dir == wanted)
      found = pin;
    else
      pin->Release();
  }
  pins->Release();
  return found;
}

class GraphTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED)));
    objectsBefore_ = CUnknown::ObjectsActive();
    ASSERT_EQ(S_OK, CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                                     reinterpret_cast<void**>(&graph_)));
    graph_->QueryInterface(IID_IMediaControl, reinterpret_cast<void**>(&control_));
    graph_->QueryInterface(IID_IMediaEvent, reinterpret_cast<void**>(&events_));
    graph_->QueryInterface(IID_IMediaSeeking, reinterpret_cast<void**>(&seeking_));
  }

  void TearDown() override {
    // A deadlocked graph cannot be taken down: leave it to the end of the process.
    if (leaked_) return;
    if (control_) control_->Stop();
    for (IBaseFilter* f : filters_) f->Release();
    if (seeking_) seeking_->Release();
    if (events_) events_->Release();
    if (control_) control_->Release();
    if (graph_) {
      EXPECT_EQ(0u, graph_->Release());
    }
    // Every filter, pin and helper of ours is gone with the graph.
    EXPECT_EQ(objectsBefore_, CUnknown::ObjectsActive());
    CoUninitialize();
  }

  template <class T>
  T* Add(const wchar_t* name) {
    IBaseFilter* filter = nullptr;
    T* object = MakeFilter<T>(&filter);
    if (!object) return nullptr;
    EXPECT_EQ(S_OK, graph_->AddFilter(filter, name));
    filters_.push_back(filter);
    return object;
  }

  // A test source of the given number of frames.
  TestSource* AddSource(int frames) {
    HRESULT hr = S_OK;
    auto* source = new TestSource(nullptr, &hr, frames);
    IBaseFilter* filter = nullptr;
    source->NonDelegatingQueryInterface(IID_IBaseFilter, reinterpret_cast<void**>(&filter));
    filters_.push_back(filter);
    EXPECT_EQ(S_OK, graph_->AddFilter(filter, L"source"));
    return hr == S_OK ? source : nullptr;
  }

  void Connect(IBaseFilter* from, IBaseFilter* to) {
    IPin* out = FirstPin(from, PINDIR_OUTPUT);
    IPin* in = FirstPin(to, PINDIR_INPUT);
    ASSERT_TRUE(out && in);
    EXPECT_EQ(S_OK, graph_->ConnectDirect(out, in, nullptr));
    out->Release();
    in->Release();
  }

  // Events of an earlier run would end the next wait at once.
  void DrainEvents() {
    long code;
    LONG_PTR p1, p2;
    while (events_->GetEvent(&code, &p1, &p2, 0) == S_OK) events_->FreeEventParams(code, p1, p2);
  }

  // The next EC_COMPLETE or EC_ERRORABORT from the queue (Wine keeps the
  // completion state of WaitForCompletion over a stop).
  long WaitForEnd() {
    DWORD deadline = GetTickCount() + 10000;
    long code;
    LONG_PTR p1, p2;
    while (LONG(deadline - GetTickCount()) > 0) {
      if (events_->GetEvent(&code, &p1, &p2, 100) != S_OK) continue;
      events_->FreeEventParams(code, p1, p2);
      if (code == EC_COMPLETE || code == EC_ERRORABORT || code == EC_USERABORT) return code;
    }
    return 0;
  }

  // Stops the graph from another thread; false (and the graph given up) when that does not end in time.
  bool StopWithin(DWORD ms) {
    auto done = std::make_shared<CAMEvent>(TRUE);
    IMediaControl* control = control_;
    control->AddRef();
    std::thread([control, done] {
      control->Stop();
      control->Release();
      done->Set();
    }).detach();
    if (done->Wait(ms)) return true;
    leaked_ = true;
    return false;
  }

  long RunToCompletion() {
    DrainEvents();
    EXPECT_TRUE(SUCCEEDED(control_->Run()));
    return WaitForEnd();
  }

  void ExpectFrames(const std::vector<ReceivedSample>& got, int first, int count, int byteOffset, bool inverted) {
    ASSERT_EQ(size_t(count), got.size());
    for (int i = 0; i < count; ++i) {
      BYTE value = BYTE(first + i + byteOffset);
      EXPECT_EQ(inverted ? BYTE(~value) : value, got[i].firstByte) << "sample " << i;
      EXPECT_EQ(i * kFrameTime, got[i].start) << "sample " << i;
      EXPECT_EQ((i + 1) * kFrameTime, got[i].stop) << "sample " << i;
      EXPECT_EQ(i == 0, got[i].discontinuity) << "sample " << i;
    }
  }

  LONG objectsBefore_ = 0;
  IGraphBuilder* graph_ = nullptr;
  IMediaControl* control_ = nullptr;
  IMediaEvent* events_ = nullptr;
  IMediaSeeking* seeking_ = nullptr;
  std::vector<IBaseFilter*> filters_;
  bool leaked_ = false;
};

}  // namespace testfilters
