// Pin and filter lookups the splitter pins need to walk downstream. Private
// to the splitters until the shared DirectShow utilities offer them.
#pragma once

#include <dshow_base.h>

namespace splitter_detail {

// The filter owning the pin, without an added reference; null when it cannot tell.
IBaseFilter* GetPinFilter(IPin* pin);
// The first pin of the filter with that direction, without an added reference.
IPin* FindFirstPin(IBaseFilter* filter, PIN_DIRECTION direction);
CLSID GetFilterClsid(IBaseFilter* filter);

}  // namespace splitter_detail
