// The input pins of the stream switcher answer this; a splitter pin that feeds an unselected input
// delivers nothing. One declaration for both sides: the method returns a C++ bool.
#pragma once

#include <dshow_base/com_platform.h>

struct IStreamSwitcherInputPin : public IUnknown {
  STDMETHOD_(bool, IsSelectedInput)() = 0;
};
__CRT_UUID_DECL(IStreamSwitcherInputPin, 0xDA395FA3, 0x4A3E, 0x4D85, 0x80, 0x5E, 0x0B, 0xEF, 0xF5, 0x3D, 0x4B, 0xCD)
inline constexpr IID IID_IStreamSwitcherInputPin = {
    0xDA395FA3, 0x4A3E, 0x4D85, {0x80, 0x5E, 0x0B, 0xEF, 0xF5, 0x3D, 0x4B, 0xCD}};
