/*
 * Builds the subtitle allocator and queue for a device. An allocator that exists is moved to the
 * new device, while the queue is made anew and replaces the old one only once it has been
 * constructed.
 */
#include "subtitle_chain.h"

#include <subtitles/subpic/sub_pic_queue.h>

namespace DSObjects {

SIZE MaxSubPicSize(int subMaxRes, SIZE desktop) {
    switch (subMaxRes) {
        case 1: return SIZE{1024, 768};
        case 2: return SIZE{800, 600};
        case 3: return SIZE{640, 480};
        case 4: return SIZE{512, 384};
        case 5: return SIZE{384, 288};
        default: return desktop;
    }
}

HRESULT RebuildSubtitleChain(IUnknown* device, const std::function<ISubPicAllocator*()>& makeAllocator,
                             ISubPicProvider* provider, const PresenterSettings& settings,
                             CComPtr<ISubPicAllocator>& allocator, CComPtr<ISubPicQueue>& queue) {
    if (allocator) {
        allocator->ChangeDevice(device);
    } else {
        allocator = makeAllocator();
    }
    // Covers a maker that returned null; the queue is still the old one then.
    if (!allocator) return E_FAIL;

    HRESULT hr = S_OK;
    CComPtr<ISubPicQueue> made;
    // Above 0 subpictures are rendered ahead on a thread, with subSize given to the queue; 0 or
    // less takes the queue without a thread.
    if (settings.subSize > 0) {
        made = new CSubPicQueue(settings.subSize, allocator, &hr);
    } else {
        made = new CSubPicQueueNoThread(allocator, &hr);
    }
    if (!made || FAILED(hr)) return E_FAIL;
    // The assignment releases the caller's old queue, so the provider has to be given to the new
    // one afterwards.
    queue = made;
    queue->SetSubPicProvider(provider);
    return S_OK;
}

}  // namespace DSObjects
