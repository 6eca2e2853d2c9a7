// The settings object of the subtitle overlay filter: every option that decides which subtitle file is
// shown and how, and the on-screen text. A plain state holder; the filter derives from it and acts on
// the puts that report a change (S_OK rather than S_FALSE).
#pragma once

#include <subtitles/overlay/direct_orva_sub.h>

#include <atomic>

// Keeps the whole settings state in protected fields that the derived filter reads directly, and
// supplies a body for every operation except RefreshSubtitles. That one, and the IUnknown methods
// that come in through both base interfaces, are left to the derived class, so no object of this
// class can exist alone. Most puts are overridden by the filter, which adds its reaction to a
// change; those it leaves alone run only the body declared here.
class CDirectOrvaSub : public IDirectOrvaSub2, public IFilterVersion {
 public:
  // Values the output size rules and the fixed options always report.
  static constexpr int kOutputSizeRules[5] = {0, 0, 2, 384, 288};
  static constexpr DWORD kVersionNumber = 564;

  CDirectOrvaSub();
  virtual ~CDirectOrvaSub();
  // Copying is ruled out because the subtitle clock and the on-screen font are raw pointer and
  // handle members, which two objects would otherwise share.
  CDirectOrvaSub(const CDirectOrvaSub&) = delete;
  CDirectOrvaSub& operator=(const CDirectOrvaSub&) = delete;

  // No buffer length is passed, so the caller must provide room for the whole name and its
  // terminator.
  STDMETHODIMP GetFileName(WCHAR* fileName) override;
  STDMETHODIMP PutFileName(const WCHAR* fileName) override;
  // The count and the names depend on the subtitle streams, which this class does not hold; the
  // filter overrides both operations.
  STDMETHODIMP GetLanguageCount(int* count) override;
  STDMETHODIMP GetLanguageName(int index, WCHAR** name) override;
  STDMETHODIMP GetSelectedLanguage(int* index) override;
  STDMETHODIMP PutSelectedLanguage(int index) override;
  STDMETHODIMP GetHideSubtitles(bool* hide) override;
  STDMETHODIMP PutHideSubtitles(bool hide) override;
  STDMETHODIMP GetPreBuffering(bool* preBuffer) override;
  STDMETHODIMP PutPreBuffering(bool preBuffer) override;
  STDMETHODIMP GetPlacement(bool* overridePlacement, int* xPercent, int* yPercent) override;
  STDMETHODIMP PutPlacement(bool overridePlacement, int xPercent, int yPercent) override;
  STDMETHODIMP GetVobSubFlags(bool* buffer, bool* onlyShowForced, bool* polygonize) override;
  STDMETHODIMP PutVobSubFlags(bool buffer, bool onlyShowForced, bool polygonize) override;
  STDMETHODIMP GetTextSettings(void* logFont, int logFontSize, COLORREF* colour, bool* shadow, bool* outline,
                               bool* textSettings) override;
  STDMETHODIMP PutTextSettings(void* logFont, int logFontSize, double shadowDepth, double outlineWidth,
                               bool textSettings) override;
  // Pure on purpose: reloading needs the filter's streams.
  STDMETHODIMP RefreshSubtitles(bool reapplySettings) override = 0;
  STDMETHODIMP PutOverlayAlphas(DWORD alpha0, DWORD alpha2, DWORD alpha3) override;
  STDMETHODIMP PutOverlayColours(COLORREF colour0, COLORREF colour2, COLORREF colour3) override;
  STDMETHODIMP PutOverlaySpacingAndScale(double spacing, double scaleX, double scaleY) override;
  STDMETHODIMP GetFlipFlags(bool* flipPicture, bool* flipSubtitles) override;
  // The filter has no override, so a put of the flip flags runs this body alone.
  STDMETHODIMP PutFlipFlags(bool flipPicture, bool flipSubtitles) override;
  STDMETHODIMP GetOsdEnabled(bool* enabled) override;
  STDMETHODIMP PutOsdEnabled(bool enabled) override;
  STDMETHODIMP GetOsdPosition(int* x, int* y) override;
  STDMETHODIMP PutOsdPosition(int x, int y) override;
  STDMETHODIMP GetDefaultStyle(STSStyle* style) override;
  STDMETHODIMP PutDefaultStyle(const STSStyle* style) override;
  STDMETHODIMP GetReservedFlag(bool* flag) override;
  STDMETHODIMP PutReservedFlag(bool flag) override;
  STDMETHODIMP GetSubtitleTiming(int* delayMs, int* speedNumerator, int* speedDenominator) override;
  STDMETHODIMP PutSubtitleTiming(int delayMs, int speedNumerator, int speedDenominator) override;
  STDMETHODIMP GetMediaFPS(bool* enabled, double* fps) override;
  STDMETHODIMP PutMediaFPS(bool enabled, double fps) override;
  // The reserved operations must stay, since they fill slots of the interface's table; value is
  // not touched.
  STDMETHODIMP ReservedGet(void* value) override { return E_NOTIMPL; }
  STDMETHODIMP ReservedPut(void* value) override { return E_NOTIMPL; }
  // The filter answers E_NOTIMPL to both zoom operations, so its callers do not reach m_zoomRect
  // through them.
  STDMETHODIMP GetZoomRect(NormalizedRect* rect) override;
  STDMETHODIMP PutZoomRect(const NormalizedRect* rect) override;
  STDMETHODIMP CommitSettings() override;
  STDMETHODIMP ReservedQuery(void* value) override { return E_NOTIMPL; }
  STDMETHODIMP ReservedCommand(int command, void* value) override { return E_NOTIMPL; }
  STDMETHODIMP IsReloaderLocked(bool* locked) override;
  STDMETHODIMP LockReloader(bool lock) override;
  STDMETHODIMP GetReloaderDisabled(bool* disabled) override;
  STDMETHODIMP PutReloaderDisabled(bool disabled) override;
  // The outputs follow the order of kOutputSizeRules, which is also the order AdjustFrameSize
  // takes: 0, 0, 2, 384, 288.
  STDMETHODIMP GetOutputSizeRules(int* padMode, int* extendMode, int* doubleMode, int* doubleWidth,
                                  int* doubleHeight) override;
  STDMETHODIMP PutOutputSizeRules(int padMode, int extendMode, int doubleMode, int doubleWidth,
                                  int doubleHeight) override;
  STDMETHODIMP GetFixedOptions(int* option, bool* flag1, bool* flag2, bool* flag3) override;
  STDMETHODIMP PutFixedOptions(int option, bool flag1, bool flag2, bool flag3) override;
  STDMETHODIMP PutOsdText(const WCHAR* text) override;
  STDMETHODIMP SetSubtitleClock(ISubClock* clock) override;
  STDMETHODIMP_(bool) GetForcedAutoLoading() override { return m_forcedAutoLoading; }
  STDMETHODIMP PutForcedAutoLoading(bool forced) override;
  STDMETHODIMP GetOverlayStyle(STSStyle* style) override;
  STDMETHODIMP PutOverlayStyle(const STSStyle* style) override;

  STDMETHODIMP_(DWORD) GetVersionNumber() override { return kVersionNumber; }

 protected:
  // The clock with a reference for the caller, or null.
  ISubClock* AcquireSubtitleClock();

  CCritSec m_settingsLock;
  CString m_fileName;
  // -1 is no valid index, so it can stand for no language picked yet.
  int m_selectedLanguage = -1;
  bool m_hideSubtitles = false;
  bool m_preBuffering = true;
  bool m_overridePlacement = false;
  int m_placementX = 50, m_placementY = 90;
  bool m_vobSubBuffer = true, m_vobSubOnlyForced = false, m_vobSubPolygonize = false;
  STSStyle m_overlayStyle;
  bool m_textSettings = false;
  bool m_flipPicture = false, m_flipSubtitles = false;
  // A number rather than a flag, which leaves room for nested LockReloader calls.
  int m_reloaderLockCount = 0;
  int m_subtitleDelayMs = 0;
  // Speed is a ratio; 1000 / 1000 is 1, which leaves subtitle times unscaled.
  int m_speedNumerator = 1000, m_speedDenominator = 1000;
  bool m_mediaFpsEnabled = true;
  double m_mediaFps = 25.0;
  bool m_reservedFlag = false;
  // In fractions, so these defaults cover the whole picture at any size.
  NormalizedRect m_zoomRect = {0, 0, 1, 1};
  // A raw COM pointer: references are counted by hand. AcquireSubtitleClock gives its caller a
  // separate one, so a clock in use outlives its replacement here.
  ISubClock* m_subtitleClock = nullptr;
  // Atomic because GetForcedAutoLoading reads it without taking m_settingsLock.
  std::atomic<bool> m_forcedAutoLoading{false};
  bool m_osdEnabled = false;
  CString m_osdText;
  STSStyle m_osdStyle;
  int m_osdX = 0, m_osdY = 0;
  // A GDI handle that nothing frees by itself; it must not be deleted while selected into a device
  // context.
  HFONT m_osdFont = nullptr;
};
