// The managers the main window creates: files and addresses (with the configured video and audio renderers
// ranked above every registered one), DVD volumes (the DVD Navigator as source) and capture devices.
#pragma once

#include <graph/fg_manager_custom.h>

// The candidates of one VideoRendererMode (setting SetDShow), in the order they are tried; their presenters
// read `settings`. A renderless mode that cannot be set up falls back to VMR-9 renderless and then to the
// registered renderers.
void AddVideoRendererCandidates(int mode, HWND window, FilterMerit64 merit, const COrvalonPlayerAppSettings* settings,
                                std::vector<std::unique_ptr<CFGFilter>>& out);

// The level the registered renderers' merits are counted from.
constexpr FilterMerit64 kRendererStartMerit = 0x0000008000000000ull;

class CFGManagerPlayer : public CFGManagerCustom {
 public:
  CFGManagerPlayer(LPCTSTR name, LPUNKNOWN owner, UINT sourceFlags, UINT transformFlags, HWND window,
                   LPCWSTR itemName, COrvalonPlayerAppSettings& settings);

  STDMETHODIMP ConnectDirect(IPin* output, IPin* input, const AM_MEDIA_TYPE* type) override;

  FilterMerit64 VideoRendererMerit() const { return m_videoMerit; }
  FilterMerit64 AudioRendererMerit() const { return m_audioMerit; }

 protected:
  HWND m_window;
  FilterMerit64 m_videoMerit = 0;
  FilterMerit64 m_audioMerit = 0;
};

class CFGManagerDVD : public CFGManagerPlayer {
 public:
  CFGManagerDVD(LPCTSTR name, LPUNKNOWN owner, UINT sourceFlags, UINT transformFlags, HWND window,
                COrvalonPlayerAppSettings& settings);

  STDMETHODIMP RenderFile(LPCWSTR file, LPCWSTR playlist) override;
  STDMETHODIMP AddSourceFilter(LPCWSTR file, LPCWSTR filterName, IBaseFilter** filter) override;

  // The navigator's class; tests point it at a navigator of their own.
  static CLSID s_navigatorClsid;

 private:
  // Adds the navigator and points it at the volume (the path, then with VIDEO_TS appended both ways);
  // on failure it leaves the graph again.
  HRESULT OpenNavigator(IBaseFilter* navigator, const CStringW& path, IBaseFilter** out);
};

class CFGManagerCapture : public CFGManagerPlayer {
 public:
  CFGManagerCapture(LPCTSTR name, LPUNKNOWN owner, UINT sourceFlags, UINT transformFlags, HWND window,
                    COrvalonPlayerAppSettings& settings);
};
