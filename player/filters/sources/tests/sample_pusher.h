// An upstream filter the test drives: one output pin of one type; Push delivers one sample from the
// test's thread and returns what delivery returned.
#pragma once

#include <dshow_base.h>

#include <vector>

class SamplePusher;

class SamplePusherPin : public CBaseOutputPin {
 public:
  SamplePusherPin(SamplePusher* filter, CCritSec* lock, const CMediaType& type, HRESULT* phr);
  HRESULT CheckMediaType(const CMediaType* type) override { return *type == m_type ? S_OK : E_FAIL; }
  HRESULT GetMediaType(int position, CMediaType* type) override;
  HRESULT DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) override;

 private:
  CMediaType m_type;
};

class SamplePusher : public CBaseFilter {
 public:
  explicit SamplePusher(const CMediaType& type);
  ~SamplePusher() override;
  int GetPinCount() override { return 1; }
  CBasePin* GetPin(int n) override { return n == 0 ? m_pin : nullptr; }
  IPin* OutputPin() { return m_pin; }
  // `start` < 0: no times.
  HRESULT Push(const std::vector<BYTE>& bytes, REFERENCE_TIME start = -1, REFERENCE_TIME stop = -1,
               bool discontinuity = false);

 private:
  CCritSec m_lock;
  SamplePusherPin* m_pin;
};
