// The graph managers' own interfaces: the full system graph interface with the player's connection
// helpers (IGraphBuilder2), and the record of branches that could not be rendered (IGraphBuilderDeadEnd).
#pragma once

#include <afx.h>
#include <atl.h>
#include <dshow_base.h>

struct IGraphBuilder2 : public IFilterGraph2 {
  virtual HRESULT STDMETHODCALLTYPE CheckPinDirection(IPin* pin, PIN_DIRECTION direction) = 0;
  virtual HRESULT STDMETHODCALLTYPE CheckPinConnected(IPin* pin) = 0;
  virtual HRESULT STDMETHODCALLTYPE ConnectPinToFilter(IPin* output, IBaseFilter* filter) = 0;
  virtual HRESULT STDMETHODCALLTYPE ConnectFilterToPin(IBaseFilter* filter, IPin* input) = 0;
  virtual HRESULT STDMETHODCALLTYPE ConnectPinToFilterDirect(IPin* output, IBaseFilter* filter,
                                                             const AM_MEDIA_TYPE* type) = 0;
  virtual HRESULT STDMETHODCALLTYPE RemoveDownstream(IUnknown* filterOrPin) = 0;
  virtual HRESULT STDMETHODCALLTYPE LookupGraphInterface(REFIID iid, void** object, BOOL remove) = 0;
  virtual HRESULT STDMETHODCALLTYPE RegisterInRot() = 0;
  virtual HRESULT STDMETHODCALLTYPE RevokeFromRot() = 0;
};

struct IGraphBuilderDeadEnd : public IUnknown {
  virtual int STDMETHODCALLTYPE GetDeadEndCount() = 0;
  // One "filter::pin" text per step from the source down, and every media type the unrendered pin offered.
  virtual HRESULT STDMETHODCALLTYPE GetDeadEndPath(int index, CAtlList<CStringW>& path,
                                                   CAtlList<CMediaType>& types) = 0;
};

__CRT_UUID_DECL(IGraphBuilder2, 0x165BE9D6, 0x0929, 0x4363, 0x9B, 0xA3, 0x58, 0x0D, 0x73, 0x5A, 0xA0, 0xF6)
__CRT_UUID_DECL(IGraphBuilderDeadEnd, 0x43CDA93D, 0x6A4E, 0x4A07, 0xBD, 0x3E, 0x49, 0xD1, 0x61, 0x07, 0x3E, 0xE7)
