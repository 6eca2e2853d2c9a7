// The control bar's volume: a trackbar whose channel and thumb are drawn from skin pieces.
#pragma once

#include <afx.h>

#include <skin/orva_renderer.h>

class COrvalonPlayerAppSettings;
class IPanelHost;

class CVolumeCtrl : public CSliderCtrl {
 public:
  static constexpr UINT kId = 11020;
  explicit CVolumeCtrl(BOOL customDraw) : m_customDraw(customDraw) {}
  ~CVolumeCtrl() override;

  BOOL CreateVolumeCtrl(CWnd* parent, const CString& skinFolder, COrvalonPlayerAppSettings* settings,
                        IPanelHost* host);
  void SetPosAndNotify(int pos);
  void StepDownOnePage();
  void StepUpOnePage();
  // The owner forwards these: the trackbar tells its parent, not itself.
  LRESULT OnCustomDraw(NMCUSTOMDRAW* draw);
  void OnScroll();

 protected:
  void OnLButtonDown(UINT flags, CPoint point);
  void OnSetFocus(CWnd*);
  DECLARE_MESSAGE_MAP()

 private:
  void Notify();
  RECT ChannelRect() const;

  BOOL m_customDraw;
  COrvaRenderer m_renderer;
  HBITMAP m_background = nullptr, m_thumb = nullptr, m_left = nullptr, m_right = nullptr, m_filled = nullptr,
          m_empty = nullptr;
  COrvalonPlayerAppSettings* m_settings = nullptr;
  IPanelHost* m_host = nullptr;
  int m_scrolls = 0;
};
