// The control bar: transport buttons, the seek bar, the volume, the time, title, media-type and
// bit-rate texts, the spectrum and, in the background-music view, the level meter. A child of the
// main window, which creates it with Create and drives it by direct calls.
#pragma once

#include <afx.h>

#include <memory>

#include <skin/orva_button.h>
#include <skin/orva_renderer.h>
#include <skin/volume_ctrl.h>

class COrvalonPlayerAppSettings;
class IPanelHost;
class SeekBarModel;
struct MarqueeState;

// These numbers lie between WM_USER (0x400) and WM_APP (0x8000), the range for messages private to
// a window class, so they mean something only to windows that agree on them.
constexpr UINT UM_STATUS_REFRESH = 0x2782;
constexpr UINT UM_SLIDER_MOVING = 0x28D1;
constexpr UINT UM_SLIDER_MOVED = 0x28D2;

// CObject rules out copying, and it has to: raw bitmap handles, button pointers and a lock cannot
// be shared by two dialogs.
class CPlayerSeekDlg : public CDialog {
 public:
  CPlayerSeekDlg();
  // Defined out of line because SeekBarModel and MarqueeState are only declared here, and the
  // unique_ptr members need the full types to delete them.
  ~CPlayerSeekDlg() override;

  // A child of parent (the main window) with its skin from the folder.
  BOOL Create(CWnd* parent, IPanelHost* host, COrvalonPlayerAppSettings* settings, const CString& skinFolder);
  BOOL OnInitDialog() override;
  void LoadSkin();
  void RecalcLayout();
  void RefreshLayout(BOOL keepTime);
  void ApplyViewMode();

  void SetPlayButtonState(BOOL showPlay);
  void SetShuffleState(BOOL on);
  void SetEqState(BOOL on);
  void SetBgmEqState(BOOL on);
  void SetRepeatMode(int mode);
  void ToggleMute();
  BOOL IsMuted() const;
  void VolumeUp();
  void VolumeDown();
  long GetVolume() const;

  // Seek bar.
  void SetRange(LONGLONG start, LONGLONG stop);
  void GetRange(LONGLONG* start, LONGLONG* stop) const;
  void SetPos(LONGLONG pos);
  void ClampAndSetPos(LONGLONG pos);
  LONGLONG GetPos() const;
  LONGLONG GetRequestedPos() const;
  void SetAvailablePos(LONGLONG pos);
  LONGLONG GetAvailablePos() const;
  void EnableSeek(BOOL enable);
  void SeekToX(int x);
  LONGLONG PosFromX(int x) const;
  RECT GetChannelRect() const;
  RECT GetThumbRect() const;
  RECT GetAvailableRect() const;

  // Texts, spectrum and level meter.
  void SetStatusText(const CString& text);
  void SetTimeText(const CString& text);
  void SetTitleText(const CString& text);
  void SetMediaTypeText(const CString& text);
  void SetBitrateText(const CString& kbps, const CString& khz);
  // Like the two setters after it, this only stores the text and asks for no repaint.
  void SetTrackTitle(const CString& text) { m_trackTitle = text; }
  void SetTrackArtist(const CString& text) { m_trackArtist = text; }
  void SetTrackFormat(const CString& text) { m_trackFormat = text; }
  void ResetDisplay();
  void UpdateTimeText(LONGLONG pos, LONGLONG duration, BOOL milliseconds, const GUID* timeFormat);
  void UpdateTimeTextSeconds(double duration, double pos);
  static CString FormatSeconds(unsigned seconds, BOOL forceHours);
  void SetSpectrum(const float* values);
  bool IsSpectrumOn() const { return m_spectrumOn != 0; }
  void SetSpectrumOn(bool on);
  // The array bound is not checked, since the parameter is a plain pointer; 20 matches the size of
  // m_levels.
  void SetLevelBars(const float values[20]);
  void ClearLevelBars();

  // Returns the member itself, so a reference kept by the caller changes with the next text; copy
  // it to keep the old one.
  const CString& GetTimeText() const { return m_time; }
  const CString& GetStatusText() const { return m_status; }
  COrvaButton* GetButton(int item) const;
  CVolumeCtrl& GetVolumeCtrl() { return m_volume; }

 protected:
  void OnPaint();
  // FALSE says that nothing was erased, so the erase stays pending for BeginPaint and old pixels
  // remain until the painting covers them.
  BOOL OnEraseBkgnd(CDC*) { return FALSE; }
  void OnSize(UINT type, int cx, int cy);
  void OnLButtonDown(UINT flags, CPoint point);
  void OnLButtonUp(UINT flags, CPoint point);
  void OnLButtonDblClk(UINT flags, CPoint point);
  void OnRButtonDown(UINT flags, CPoint point);
  void OnMouseMove(UINT flags, CPoint point);
  void OnTimer(UINT_PTR id);
  void OnDestroy();
  LRESULT OnSliderMessage(WPARAM, LPARAM);
  // A trackbar sends its scroll messages to its parent, so moves of m_volume arrive here and not
  // in CVolumeCtrl, whose OnScroll has to be called by its owner.
  void OnHScroll(UINT code, UINT pos, CWnd* bar);
  BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
  // For the same reason the volume's custom-draw requests come in as WM_NOTIFY, and
  // CVolumeCtrl::OnCustomDraw needs them forwarded.
  BOOL OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* result) override;
  DECLARE_MESSAGE_MAP()

 private:
  int ViewMode() const;
  bool MiniForm() const;
  bool NormalView() const;
  void PostToMain(UINT id) const;
  void PaintNormal(CDC& dc, int w, int h);
  void PaintMini(CDC& dc, int w, int h);
  void PaintMusic(CDC& dc, int w, int h);
  void PaintSeek(CDC& dc, bool musicView);
  void PaintSpectrum(CDC& dc, const RECT& area);
  void Draw(HBITMAP bitmap, const RECT& dst, COLORREF key = kNoColorKey);
  void Stretch(HBITMAP bitmap, const RECT& src, const RECT& dst);
  void RepaintSeek(const RECT& before);
  void ShowVolumePopup();

  // CVolumeCtrl has no default constructor, so the dialog's constructor has to choose its
  // custom-draw flag.
  CVolumeCtrl m_volume;
  std::unique_ptr<SeekBarModel> m_seek;
  COrvaButton* m_buttons[24] = {};
  COrvaRenderer m_renderer;
  HBITMAP m_bitmaps[21] = {};
  std::unique_ptr<MarqueeState> m_marquee;
  CString m_status, m_time, m_title, m_mediaType, m_bitratePlaceholder, m_kbps, m_khz;
  RECT m_mediaTypeRect{}, m_bitrateRect{}, m_mediaTypeRepaint{}, m_timeRect{}, m_meterRect{}, m_musicStatusRect{},
      m_titleRect{};
  float m_levels[20] = {};
  // A bare Win32 structure: it must be initialised before the first enter and deleted once no
  // thread can use it.
  CRITICAL_SECTION m_displayLock;
  CString m_trackTitle, m_trackArtist, m_trackFormat;
  float m_spectrum[11] = {};
  BYTE m_spectrumOn = 1;
  BYTE m_timeMode = 1;
  double m_musicDuration = 0, m_musicPos = 0;

  IPanelHost* m_host = nullptr;
  COrvalonPlayerAppSettings* m_settings = nullptr;
  CString m_skinFolder;
};
