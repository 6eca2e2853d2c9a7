// A filter without pins that offers a stream-select interface over a fixed list of streams, for the
// menus that list a graph's streams.
#pragma once

#include <string>
#include <vector>

#include <filters/test_support/fake_com_object.h>

#include "pinless_filter.h"

class StreamSelectFilter : public filtertest::CountedFake<PinlessFilter, IAMStreamSelect> {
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

  STDMETHODIMP GetClassID(CLSID* clsid) override;

  STDMETHODIMP Count(DWORD* count) override;
  STDMETHODIMP Info(long index, AM_MEDIA_TYPE** type, DWORD* flags, LCID* lcid, DWORD* group, WCHAR** name,
                    IUnknown** object, IUnknown** unknown) override;
  STDMETHODIMP Enable(long index, DWORD flags) override;

 private:
  StreamSelectFilter(const wchar_t* name, std::vector<Stream> streams)
      : CountedFake(name), streams_(std::move(streams)) {}
  std::vector<Stream> streams_;
};
