/*
 * Passes the stream events of the subtitle input pin on to the filter that owns it.
 */
#include "text_input_pin.h"

#include <subtitles/overlay/direct_orva_sub_filter.h>

CTextInputPin::CTextInputPin(CDirectOrvaSubFilter* filter, CCritSec* filterLock, CCritSec* providerLock, HRESULT* phr)
    : CSubtitleInputPin(filter, filterLock, providerLock, phr), m_owner(filter) {}

void CTextInputPin::AddSubStream(ISubStream* provider) {
  m_owner->AddSubStream(provider);
}

void CTextInputPin::RemoveSubStream(ISubStream* provider) {
  m_owner->RemoveSubStream(provider);
}

void CTextInputPin::InvalidateSubtitle(REFERENCE_TIME start, ISubStream* provider) {
  // The provider's address serves as its id in both calls, and the redraw is asked for after the
  // invalidation.
  m_owner->InvalidateSubtitle(start, reinterpret_cast<DWORD_PTR>(provider));
  m_owner->AskRedraw(reinterpret_cast<DWORD_PTR>(provider));
}
