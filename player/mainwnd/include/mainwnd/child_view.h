// The video view in the middle of the main window: the framed logo while no video shows, the body lines
// beside a playing video, black around it in full screen, and the Flash animation of audio-only media.
// Mouse input over it goes on to the main window.
#pragma once

#include <afx.h>
#include <graph/engines/shockwave_flash.h>
#include <image/cx_image.h>
#include <skin/orva_renderer.h>

#include <memory>

// What the view asks of the window it lies in.
class IVideoViewHost {
 public:
  virtual ~IVideoViewHost() = default;
  virtual int VideoViewLoadState() const = 0;  // 0 closed .. 3 closing
  virtual bool VideoViewAudioOnly() const = 0;
  virtual int VideoViewMode() const = 0;  // 1 video, 2 compact audio
  virtual bool VideoViewFullScreen() const = 0;
  // In full screen: the bar of kind 2 is shown, and the view reaches 100 pixels below its window.
  virtual bool VideoViewFullScreenBarShown() const = 0;
  virtual bool VideoViewDeadEndReportShown() const = 0;
  virtual bool VideoViewCursorHidden() const = 0;
  virtual void UpdateVideoPosition(int how) = 0;
  virtual void RepaintVideo() = 0;
};

class CChildView : public CWnd {
 public:
  enum : UINT { kFlashControlId = 101010, kContextMenuCommand = 35320 };

  CChildView();
  ~CChildView() override;

  // A hidden child of `parent` whose skin pieces come from `skinFolder`.
  BOOL CreateView(CWnd* parent, IVideoViewHost* host, const CString& skinFolder);
  void SetVideoRect(int left, int top, int right, int bottom);
  RECT GetVideoRect() const { return video_rect_; }
  void ShowAudioAnimation(bool show);
  CShockwaveFlash& FlashControl() { return flash_; }

  BOOL PreTranslateMessage(MSG* msg) override;

 protected:
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

 private:
  void LoadSkin();
  void FreeSkin();
  void OnCreated();
  void OnPaint();
  void PaintLogoScreen(HDC target, const RECT& client);
  void OnSized(int cx, int cy);
  bool FlashExists() const { return flash_.m_hWnd != nullptr; }
  bool ShowsAudioLogo() const;

  IVideoViewHost* host_ = nullptr;
  CString skin_folder_;
  RECT video_rect_{};
  COrvaRenderer renderer_;
  // Centre left, centre right, top left, top centre, top right, bottom left, bottom centre, bottom right.
  HBITMAP frame_[8] = {};
  std::unique_ptr<CxImage> video_logo_, audio_logo_;
  HBITMAP body_left_ = nullptr, body_right_ = nullptr;
  CShockwaveFlash flash_;
};
