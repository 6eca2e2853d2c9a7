// The subtitle machinery every presenter builds on its device the same way: the largest subpicture
// size, the allocator moved or made, and a new queue that takes over the provider of the old one.
#pragma once

#include <graph/presenters/allocator_presenters.h>

namespace DSObjects {

HWND PresenterMainWindow(HWND videoWindow);

// The largest subpicture by "subMaxRes"; `desktop` serves any value outside 1 to 5.
SIZE MaxSubPicSize(int subMaxRes, SIZE desktop);

// makeAllocator is called only when there is no allocator yet; provider is what the new queue gets.
HRESULT RebuildSubtitleChain(IUnknown* device, const std::function<ISubPicAllocator*()>& makeAllocator,
                             ISubPicProvider* provider, const PresenterSettings& settings,
                             CComPtr<ISubPicAllocator>& allocator, CComPtr<ISubPicQueue>& queue);

}  // namespace DSObjects
