// A filter without pins that offers a stream-select interface over a fixed list of streams, for the
// menus that list a graph's streams.
#pragma once

#include <windows.h>
#include <dshow.h>
#include <strmif.h>

#include <atomic>
#include <string>
#include <vector>

class StreamSelectFilter : public IBaseFilter, public IAMStreamSelect {
 public:
  struct Stream {
    std::wstring name;
    DWORD group;
    bool enabled;
  };
  // One reference.
  static StreamSelectFilter* Create(const wchar_t* name, std::vector<Stream> streams);
  // The streams Enable turned on, in call order.
  std::vector<long> enabled_calls;

  STDMETHODIMP QueryInterface(REFIID riid, void** out) override;
  STDMETHODIMP_(ULONG) AddRef() override { return ++refs_; }
  STDMETHODIMP_(ULONG) Release() override;

  STDMETHODIMP GetClassID(CLSID* clsid) override;
  STDMETHODIMP Stop() override { return S_OK; }
  STDMETHODIMP Pause() override { return S_OK; }
  STDMETHODIMP Run(REFERENCE_TIME) override { return S_OK; }
  STDMETHODIMP GetState(DWORD, FILTER_STATE* state) override;
  STDMETHODIMP SetSyncSource(IReferenceClock*) override { return S_OK; }
  STDMETHODIMP GetSyncSource(IReferenceClock** clock) override;
  STDMETHODIMP EnumPins(IEnumPins** pins) override;
  STDMETHODIMP FindPin(LPCWSTR, IPin** pin) override;
  STDMETHODIMP QueryFilterInfo(FILTER_INFO* info) override;
  STDMETHODIMP JoinFilterGraph(IFilterGraph* graph, LPCWSTR name) override;
  STDMETHODIMP QueryVendorInfo(LPWSTR* info) override;

  STDMETHODIMP Count(DWORD* count) override;
  STDMETHODIMP Info(long index, AM_MEDIA_TYPE** type, DWORD* flags, LCID* lcid, DWORD* group, WCHAR** name,
                    IUnknown** object, IUnknown** unknown) override;
  STDMETHODIMP Enable(long index, DWORD flags) override;

 private:
  StreamSelectFilter(const wchar_t* name, std::vector<Stream> streams) : name_(name), streams_(std::move(streams)) {}
  virtual ~StreamSelectFilter() = default;
  std::atomic<ULONG> refs_{1};
  std::wstring name_;
  std::vector<Stream> streams_;
  IFilterGraph* graph_ = nullptr;  // not counted, as the graph asks
};
