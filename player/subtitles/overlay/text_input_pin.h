// The overlay filter's subtitle input pin: the subtitle input pin wired to its filter.
#pragma once

#include "subtitle_input_pin.h"

class CDirectOrvaSubFilter;

class CTextInputPin : public CSubtitleInputPin {
 public:
  CTextInputPin(CDirectOrvaSubFilter* filter, CCritSec* filterLock, CCritSec* providerLock, HRESULT* phr);

 protected:
  void AddSubStream(ISubStream* provider) override;
  void RemoveSubStream(ISubStream* provider) override;
  void InvalidateSubtitle(REFERENCE_TIME start, ISubStream* provider) override;

 private:
  CDirectOrvaSubFilter* m_owner;  // not counted: the filter owns the pin
};
