/*
 * Passes the player's settings to a filter by asking it for three interfaces in turn and calling
 * the methods of those it answers by their position in the method table. A filter may answer none,
 * some or all of them, and the results of the calls are ignored. The AC-3 part turns `ac3sc` into
 * a speaker record first, unless the value is 16.
 */
#include "filter_settings.h"

#include <app/settings/player_settings.h>

#include <algorithm>
#include <cwchar>

const IID IID_OutsideDecoderParameters = {0xFC5BCCF4, 0xFD62, 0x45EE, {0xB0, 0x22, 0x38, 0x40, 0xEA, 0xEA, 0x77, 0xB2}};
const IID IID_AudioProcessorSlots = {0x6E9468C8, 0xD978, 0x47CE, {0xBD, 0x02, 0x7D, 0xC4, 0xEF, 0x0F, 0x27, 0xF1}};
const IID IID_DecoderSlots = {0xC8986AAD, 0x69E9, 0x4907, {0xA7, 0x68, 0x48, 0x3C, 0x21, 0x3B, 0x8C, 0x8B}};

namespace {

// Calls method `slot` of the object's table (the IUnknown methods are slots 0-2).
template <class... Args>
HRESULT CallSlot(IUnknown* object, int slot, Args... args) {
  using Method = HRESULT(STDMETHODCALLTYPE*)(IUnknown*, Args...);
  // The signature is built from the argument types alone, so each caller must pass exactly the
  // types the method takes: 205u goes as unsigned, `level` as a double.
  Method method = reinterpret_cast<Method>((*reinterpret_cast<void***>(object))[slot]);
  return method(object, args...);
}

CComPtr<IUnknown> Query(IBaseFilter* filter, const IID& iid) {
  CComPtr<IUnknown> object;
  filter->QueryInterface(iid, reinterpret_cast<void**>(&object));
  return object;
}

}  // namespace

void SpeakerLayoutFor(int ac3sc, int32_t& mask, int32_t& relation) {
  static const int32_t kMasks[] = {0x02, 0x05, 0x07, 0x0D, 0x0F, 0x1D, 0x1F, 0x22,
                                   0x25, 0x27, 0x2D, 0x2F, 0x3D, 0x3F, 0x05, 0x05};
  // Value 2 gives mask 0x07 and relation 0; 14 and 15 share mask 0x05 and differ only in relation,
  // 1 and 2. Anything outside 0 to 15 gives 0x05 and 0.
  relation = ac3sc == 14 ? 1 : ac3sc == 15 ? 2 : 0;
  mask = ac3sc >= 0 && ac3sc < 16 ? kMasks[ac3sc] : 0x05;
}

void ApplyFilterSettings(COrvalonPlayerAppSettings& s, IBaseFilter* filter) {
  s.Picbrightness = std::clamp(s.Picbrightness, -256, 256);
  s.Piccontrast = std::clamp(s.Piccontrast, 0, 256);
  s.PicSaturation = std::clamp(s.PicSaturation, 0, 128);
  s.PicHue = std::clamp(s.PicHue, -180, 180);
  if (!filter) return;
  if (CComPtr<IUnknown> params = Query(filter, IID_OutsideDecoderParameters)) {
    CallSlot(params, 6, 205u, 1);
    CallSlot(params, 6, 202u, s.Picbrightness);
    CallSlot(params, 6, 201u, s.Piccontrast);
    CallSlot(params, 6, 204u, s.PicSaturation);
    CallSlot(params, 6, 203u, s.PicHue);
  }
  if (CComPtr<IUnknown> processor = Query(filter, IID_AudioProcessorSlots)) {
    CallSlot(processor, 12, TRUE);
    CallSlot(processor, 36, static_cast<BOOL>(s.ac3drc));
    wchar_t* end = nullptr;
    double level = wcstod(s.DrcVal, &end);
    // wcstod leaves `end` at the start when the text doesn't begin with a number.
    if (end == static_cast<LPCWSTR>(s.DrcVal)) level = 0;
    CallSlot(processor, 38, level);
  }
  if (CComPtr<IUnknown> decoder = Query(filter, IID_DecoderSlots)) {
    if (s.ac3sc == 16) {
      CallSlot(decoder, 12, TRUE);
    } else {
      SpeakerRecord record{-1, 0, 0, 0, 1.0};
      // The record is preset in case this call leaves it untouched. Of what it returns only
      // `level` survives, as the other four fields are overwritten before slot 6 receives the
      // record.
      CallSlot(decoder, 5, &record);
      record.format = 2;
      SpeakerLayoutFor(s.ac3sc, record.mask, record.relation);
      record.rate = 0;
      CallSlot(decoder, 12, FALSE);
      CallSlot(decoder, 6, record);
    }
  }
}
