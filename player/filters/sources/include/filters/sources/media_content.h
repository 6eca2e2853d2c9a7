// IAMMediaContent of a filter that knows only some of the properties: every one answers E_NOTIMPL
// until the filter overrides it.
#pragma once

#include <dshow_base.h>
#include <dsutil/without_late_binding.h>
#include <qnetwork.h>

class CMediaContentBase : public WithoutLateBinding<IAMMediaContent> {
 public:
  STDMETHODIMP get_AuthorName(BSTR*) override { return E_NOTIMPL; }
  STDMETHODIMP get_Title(BSTR*) override { return E_NOTIMPL; }
  STDMETHODIMP get_Rating(BSTR*) override { return E_NOTIMPL; }
  STDMETHODIMP get_Description(BSTR*) override { return E_NOTIMPL; }
  STDMETHODIMP get_Copyright(BSTR*) override { return E_NOTIMPL; }
  STDMETHODIMP get_BaseURL(BSTR*) override { return E_NOTIMPL; }
  STDMETHODIMP get_LogoURL(BSTR*) override { return E_NOTIMPL; }
  STDMETHODIMP get_LogoIconURL(BSTR*) override { return E_NOTIMPL; }
  STDMETHODIMP get_WatermarkURL(BSTR*) override { return E_NOTIMPL; }
  STDMETHODIMP get_MoreInfoURL(BSTR*) override { return E_NOTIMPL; }
  STDMETHODIMP get_MoreInfoBannerImage(BSTR*) override { return E_NOTIMPL; }
  STDMETHODIMP get_MoreInfoBannerURL(BSTR*) override { return E_NOTIMPL; }
  STDMETHODIMP get_MoreInfoText(BSTR*) override { return E_NOTIMPL; }
};
