// A subtitle provider with no subtitles at all, for tests that only hand a provider around.
#pragma once

#include <subtitles/subpic/sub_pic_impl.h>

class EmptySubtitleProvider : public ISubPicProviderImpl {
public:
    explicit EmptySubtitleProvider(CCritSec* lock) : ISubPicProviderImpl(lock) {}
    STDMETHODIMP_(POSITION) GetStartPosition(REFERENCE_TIME, double) override { return nullptr; }
    STDMETHODIMP_(POSITION) GetNext(POSITION) override { return nullptr; }
    STDMETHODIMP_(REFERENCE_TIME) GetStart(POSITION, double) override { return 0; }
    STDMETHODIMP_(REFERENCE_TIME) GetStop(POSITION, double) override { return 0; }
    STDMETHODIMP_(bool) IsAnimated(POSITION) override { return false; }
    STDMETHODIMP Render(SubPicDesc&, REFERENCE_TIME, double, RECT&) override { return S_FALSE; }
};
