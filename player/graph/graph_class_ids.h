// Class ids of outside filters that several parts of the graph managers name.
#pragma once

#include <windows.h>

// The Windows Media ASF reader, a last-resort source and, with UseWma, a source by check bytes.
inline constexpr CLSID kWmAsfReaderClsid = {0x187463A0, 0x5BB7, 0x11D3, {0xAC, 0xBE, 0x00, 0x80, 0xC7, 0x5E, 0x24, 0x6E}};
