/*
 * Sets up DirectShow renderer filters for video, audio and text, and decides which media types
 * each one accepts. The video and audio filters pass a class ID up through CNullRenderer to
 * CBaseRenderer and differ in CheckMediaType: the plain ones accept on the major type or on a
 * known subtype, while the U ones need both the major type and a listed subtype. The text filter
 * derives from CBaseFilter instead, so it owns an input pin, which makes the type check and shares
 * the filter's lock.
 */
#include <dsutil/null_renderers.h>

#include <mmreg.h>

#include <new>

#include <dsutil/media_guids.h>

namespace {

// Compares GUIDs by value; the pointers must not be null, and an empty list gives false.
bool IsAnyOf(const GUID& guid, std::initializer_list<const GUID*> guids) {
  for (const GUID* g : guids) {
    if (guid == *g) return true;
  }
  return false;
}

}  // namespace

CNullRenderer::CNullRenderer(REFCLSID clsid, LPCTSTR name, LPUNKNOWN outer, HRESULT* phr)
    : CBaseRenderer(clsid, name, outer, phr) {}

CNullVideoRenderer::CNullVideoRenderer(LPUNKNOWN outer, HRESULT* phr)
    : CNullRenderer(nullrenderer::VideoClsid, nullptr, outer, phr) {}

HRESULT CNullVideoRenderer::CheckMediaType(const CMediaType* type) {
  // The || binds tighter than ?:, so either match is enough: an MPEG-2 video subtype passes even
  // when the major type is not video.
  return type->majortype == MEDIATYPE_Video || type->subtype == MEDIASUBTYPE_MPEG2_VIDEO ? S_OK : E_FAIL;
}

CNullUVideoRenderer::CNullUVideoRenderer(LPUNKNOWN outer, HRESULT* phr)
    : CNullRenderer(nullrenderer::UVideoClsid, nullptr, outer, phr) {}

HRESULT CNullUVideoRenderer::CheckMediaType(const CMediaType* type) {
  // IsAnyOf takes pointers, so these static copies supply addresses and are set up just once.
  static const GUID argb1555 = dsguid::SubtypeArgb1555, argb4444 = dsguid::SubtypeArgb4444;
  static const GUID a2r10g10b10 = dsguid::SubtypeA2r10g10b10, a2b10g10r10 = dsguid::SubtypeA2b10g10r10;
  bool uncompressed =
      IsAnyOf(type->subtype,
              {&MEDIASUBTYPE_YV12,   &MEDIASUBTYPE_I420,  &MEDIASUBTYPE_YUYV,  &MEDIASUBTYPE_IYUV, &MEDIASUBTYPE_YVU9,
               &MEDIASUBTYPE_Y411,   &MEDIASUBTYPE_Y41P,  &MEDIASUBTYPE_YUY2,  &MEDIASUBTYPE_YVYU, &MEDIASUBTYPE_UYVY,
               &MEDIASUBTYPE_Y211,   &MEDIASUBTYPE_RGB1,  &MEDIASUBTYPE_RGB4,  &MEDIASUBTYPE_RGB8, &MEDIASUBTYPE_RGB565,
               &MEDIASUBTYPE_RGB555, &MEDIASUBTYPE_RGB24, &MEDIASUBTYPE_RGB32, &argb1555,          &argb4444,
               &MEDIASUBTYPE_ARGB32, &a2r10g10b10,        &a2b10g10r10});
  // Both tests must hold, so a video type whose subtype is not listed is refused.
  return type->majortype == MEDIATYPE_Video && uncompressed ? S_OK : E_FAIL;
}

CNullAudioRenderer::CNullAudioRenderer(LPUNKNOWN outer, HRESULT* phr)
    : CNullRenderer(nullrenderer::AudioClsid, nullptr, outer, phr) {}

HRESULT CNullAudioRenderer::CheckMediaType(const CMediaType* type) {
  if (type->majortype == MEDIATYPE_Audio || type->majortype == MEDIATYPE_Midi) return S_OK;
  // Reached only when the major type is neither audio nor MIDI; audio carried under another major
  // type can still pass by its subtype.
  return IsAnyOf(type->subtype,
                 {&MEDIASUBTYPE_MPEG2_AUDIO, &MEDIASUBTYPE_DOLBY_AC3, &MEDIASUBTYPE_DVD_LPCM_AUDIO, &MEDIASUBTYPE_DTS,
                  &MEDIASUBTYPE_SDDS, &MEDIASUBTYPE_MPEG1AudioPayload, &MEDIASUBTYPE_MPEG1Audio})
             ? S_OK
             : E_FAIL;
}

CNullUAudioRenderer::CNullUAudioRenderer(LPUNKNOWN outer, HRESULT* phr)
    : CNullRenderer(nullrenderer::UAudioClsid, nullptr, outer, phr) {}

HRESULT CNullUAudioRenderer::CheckMediaType(const CMediaType* type) {
  static const GUID pcm = dsguid::FourccSubtype(WAVE_FORMAT_PCM);
  static const GUID ieeeFloat = dsguid::FourccSubtype(WAVE_FORMAT_IEEE_FLOAT);
  static const GUID drm = dsguid::FourccSubtype(0x0009);
  static const GUID ac3Spdif = dsguid::FourccSubtype(0x0092);
  static const GUID spdif1 = dsguid::FourccSubtype(0x0240);
  static const GUID spdif2 = dsguid::FourccSubtype(0x0241);
  return type->majortype == MEDIATYPE_Audio &&
                 IsAnyOf(type->subtype, {&pcm, &ieeeFloat, &drm, &ac3Spdif, &spdif1, &spdif2})
             ? S_OK
             : E_FAIL;
}

CNullTextRenderer::CTextInputPin::CTextInputPin(CBaseFilter* filter, CCritSec* lock, HRESULT* phr)
    : CBaseInputPin(L"CTextInputPin", filter, lock, phr, L"In") {}

HRESULT CNullTextRenderer::CTextInputPin::CheckMediaType(const CMediaType* type) {
  static const GUID subtitle = dsguid::MediaTypeSubtitle;
  static const GUID subpicture2 = dsguid::SubtypeSubpicture2, subpicture3 = dsguid::SubtypeSubpicture3;
  // A matching major type settles it whatever the subtype; otherwise a subpicture subtype is
  // enough by itself.
  if (IsAnyOf(type->majortype, {&MEDIATYPE_Text, &MEDIATYPE_ScriptCommand, &subtitle})) return S_OK;
  return IsAnyOf(type->subtype, {&MEDIASUBTYPE_DVD_SUBPICTURE, &subpicture2, &subpicture3}) ? S_OK : E_FAIL;
}

// The base only keeps the lock's address; the lock is built before the pin uses it.
CNullTextRenderer::CNullTextRenderer(LPUNKNOWN outer, HRESULT* phr)
    : CBaseFilter(nullptr, outer, &m_lock, nullrenderer::TextClsid, phr) {
  HRESULT hr = S_OK;
  m_pInput = new (std::nothrow) CTextInputPin(this, &m_lock, &hr);
  // phr is written only on failure, so an error stored by the base constructor is not replaced
  // with S_OK. A pin that was built but reported a failure stays in m_pInput until the destructor
  // deletes it.
  if (phr && (!m_pInput || FAILED(hr))) *phr = m_pInput ? hr : E_OUTOFMEMORY;
}

// The pin goes first, then the lock (a member, destroyed after this body).
CNullTextRenderer::~CNullTextRenderer() {
  delete m_pInput;
}
