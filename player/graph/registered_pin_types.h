// The media types a filter registration gives its input pins, shared by the candidate description and the
// registration capture.
#pragma once

#include <dshow_base.h>
#include <graph/registered_filters.h>

#include <vector>

// A registry blob larger than this is no filter registration.
constexpr DWORD kMaxFilterDataBytes = 1 << 20;

// The mapper's parser of registration blobs; not declared by the system headers here.
struct IAMFilterData : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE ParseFilterData(BYTE* data, ULONG length, BYTE** regFilter2) = 0;
  virtual HRESULT STDMETHODCALLTYPE CreateFilterData(REGFILTER2* filter, BYTE** data, ULONG* length) = 0;
};
__CRT_UUID_DECL(IAMFilterData, 0x97F7C4D4, 0x547B, 0x4A5F, 0x83, 0x32, 0x53, 0x64, 0x30, 0xAD, 0x2E, 0x4D)

// (major, subtype) pairs of the input pins in order; a pin's list ends at its first entry that lacks either
// GUID. Versions other than 1 and 2 give none.
std::vector<GUID> InputPinTypes(const REGFILTER2& reg);

// The pins of a registration in order, each with its types as InputPinTypes reads them.
std::vector<RegisteredPin> RegisteredPinsOf(const REGFILTER2& reg);
