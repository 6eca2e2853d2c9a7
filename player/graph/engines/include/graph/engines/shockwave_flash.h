// The window that hosts the Shockwave Flash ActiveX control: the control is created in place inside it,
// with no persisted state, and driven only through its automation interface by dispatch identifier.
#pragma once

#include <afx.h>
#include <atl.h>
#include <ole2.h>
#include <ocidl.h>
#include <olectl.h>

// {D27CDB6E-AE6D-11CF-96B8-444553540000}
extern const CLSID CLSID_ShockwaveFlash;

class CShockwaveFlash : public CWnd {
 public:
  // Dispatch identifiers of the members the player uses.
  enum : DISPID {
    kDispPlay = 0x70,
    kDispStop = 0x71,
    kDispIsPlaying = 0x81,
    kDispTotalFrames = 0x7C,
    kDispFrameNum = 0x6B,
    kDispQuality = 0x69,
    kDispPercentLoaded = 0x82,
    kDispLoadMovie = 0x8E,
  };

  CShockwaveFlash();
  ~CShockwaveFlash() override;

  // FALSE when the control is not installed or does not start in place.
  BOOL Create(LPCWSTR window_name, DWORD style, const RECT& rect, CWnd* parent, UINT id);
  BOOL DestroyWindow() override;

  // Each call answers the control's failure; results are written only on success.
  HRESULT LoadMovie(int layer, LPCWSTR address);
  HRESULT Play();
  HRESULT Stop();
  HRESULT IsPlaying(bool* playing);
  HRESULT GetReadyState(long* state);
  HRESULT GetTotalFrames(long* frames);
  HRESULT GetFrameNum(long* frame);
  HRESULT PutFrameNum(long frame);
  HRESULT PutQuality(long quality);
  HRESULT PercentLoaded(long* percent);

 protected:
  void OnSize(UINT type, int cx, int cy);
  DECLARE_MESSAGE_MAP()

 private:
  class Site;
  HRESULT Call(DISPID id, WORD flags, VARIANT* args, UINT count, VARIANT* result);
  HRESULT GetLong(DISPID id, WORD flags, long* out);
  HRESULT PutLong(DISPID id, long value);
  void CloseControl();

  Site* m_site = nullptr;
  CComPtr<IOleObject> m_control;
  CComPtr<IDispatch> m_dispatch;
};
