/*
 * Reads a rotation in degrees from a pin's property bag: 90, 180 or 270 for exactly those texts,
 * and 0 for a null pin, a failed read or any other content.
 */
#include <dsutil/video_rotation.h>

#include <ocidl.h>
#include <oleauto.h>

#include <cwchar>

const wchar_t kVideoRotationProperty[] = L"ROTATION";

int ReadPinVideoRotation(IPin* pin) {
  IPropertyBag* bag = nullptr;
  if (!pin || FAILED(pin->QueryInterface(IID_IPropertyBag, reinterpret_cast<void**>(&bag))) || !bag) return 0;
  VARIANT value;
  VariantInit(&value);
  const HRESULT hr = bag->Read(kVideoRotationProperty, &value, nullptr);
  bag->Release();
  if (FAILED(hr)) return 0;
  int degrees = 0;
  static const struct {
    const wchar_t* text;
    int degrees;
  } kTurns[] = {{L"90", 90}, {L"180", 180}, {L"270", 270}};
  for (const auto& turn : kTurns)
    if (value.vt == VT_BSTR && value.bstrVal && wcscmp(value.bstrVal, turn.text) == 0) degrees = turn.degrees;
  // Frees the string that Read returned, so it has to follow the comparisons.
  VariantClear(&value);
  return degrees;
}
