/*
 * Ends a stream by accepting its samples and doing nothing with them. The video and audio classes
 * share CNullRenderer, whose base CBaseRenderer runs the pin, the states and the timing, and
 * differ in the media types that CheckMediaType lets connect. The text renderer is built directly
 * on CBaseFilter with an input pin of its own.
 */
#pragma once

// Renderers that accept a stream and throw every sample away, for branches
// that must be connected but not shown or heard.

#include <afx.h>  // before the DirectShow headers, whose windowsx.h macros clash with it
#include <dshow_base.h>

class CNullRenderer : public CBaseRenderer {
 public:
  CNullRenderer(REFCLSID clsid, LPCTSTR name, LPUNKNOWN outer, HRESULT* phr);

 protected:
  // The base class calls this for a sample it wants drawn; S_OK reports it as rendered although
  // its data is never looked at.
  HRESULT DoRenderSample(IMediaSample* sample) override { return S_OK; }
};

class CNullVideoRenderer : public CNullRenderer {
 public:
  CNullVideoRenderer(LPUNKNOWN outer, HRESULT* phr);
  HRESULT CheckMediaType(const CMediaType* type) override;
};

class CNullUVideoRenderer : public CNullRenderer {
 public:
  CNullUVideoRenderer(LPUNKNOWN outer, HRESULT* phr);
  HRESULT CheckMediaType(const CMediaType* type) override;
};

class CNullAudioRenderer : public CNullRenderer {
 public:
  CNullAudioRenderer(LPUNKNOWN outer, HRESULT* phr);
  HRESULT CheckMediaType(const CMediaType* type) override;
};

class CNullUAudioRenderer : public CNullRenderer {
 public:
  CNullUAudioRenderer(LPUNKNOWN outer, HRESULT* phr);
  HRESULT CheckMediaType(const CMediaType* type) override;
};

class CNullTextRenderer : public CBaseFilter {
 public:
  CNullTextRenderer(LPUNKNOWN outer, HRESULT* phr);
  ~CNullTextRenderer() override;

  // Reports no pins while m_pInput is null, which agrees with GetPin returning null for index 0 in
  // that state.
  int GetPinCount() override { return m_pInput ? 1 : 0; }
  CBasePin* GetPin(int n) override { return n == 0 ? m_pInput : nullptr; }

 private:
  // Receive is not overridden, so samples end in the handling of CBaseInputPin.
  class CTextInputPin : public CBaseInputPin {
   public:
    CTextInputPin(CBaseFilter* filter, CCritSec* lock, HRESULT* phr);
    HRESULT CheckMediaType(const CMediaType* type) override;
  };

  CCritSec m_lock;
  CTextInputPin* m_pInput = nullptr;
};

namespace nullrenderer {
inline constexpr CLSID VideoClsid = {0x579883A0, 0x4E2D, 0x481F, {0x94, 0x36, 0x46, 0x7A, 0xAF, 0xAB, 0x7D, 0xE8}};
inline constexpr CLSID UVideoClsid = {0xDD9ED57D, 0x6ABF, 0x42E8, {0x89, 0xA2, 0x11, 0xD0, 0x47, 0x98, 0xDC, 0x58}};
inline constexpr CLSID AudioClsid = {0x0C38BDFD, 0x8C17, 0x4E00, {0xA3, 0x44, 0xF8, 0x93, 0x97, 0xD3, 0xE2, 0x2A}};
inline constexpr CLSID UAudioClsid = {0x64A45125, 0x7343, 0x4772, {0x9D, 0xA4, 0x17, 0x9F, 0xAC, 0x9D, 0x46, 0x2C}};
inline constexpr CLSID TextClsid = {0x655D7613, 0xC26C, 0x4A25, {0xBB, 0xBD, 0x3C, 0x9C, 0x51, 0x61, 0x22, 0xCC}};
}  // namespace nullrenderer
