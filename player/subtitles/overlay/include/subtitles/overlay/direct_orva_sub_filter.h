// The subtitle overlay filter: a video transform that copies each decoded frame into a working frame of
// the output size, blends the subtitle subpicture of the frame's time and the on-screen text into it and
// delivers it. Subtitles come from a file (PutFileName) and from its subtitle input pins.
#pragma once

#include <afx.h>  // before the DirectShow headers
#include <dsutil/base_video_filter.h>
#include <subtitles/overlay/direct_orva_sub_settings.h>
#include <subtitles/subpic/sub_pic_interfaces.h>

#include <strmif.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

extern const CLSID CLSID_DirectOrvaSubFilter;

class CTextInputPin;

class CDirectOrvaSubFilter : public CBaseVideoFilter,
                             public CDirectOrvaSub,
                             public IAMStreamSelect,
                             protected CAMThread {
 public:
  CDirectOrvaSubFilter(LPUNKNOWN outer, HRESULT* phr);
  ~CDirectOrvaSubFilter() override;

  DECLARE_IUNKNOWN
  STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

  int GetPinCount() override;
  CBasePin* GetPin(int n) override;
  STDMETHODIMP QueryFilterInfo(FILTER_INFO* info) override;

  HRESULT CheckConnect(PIN_DIRECTION dir, IPin* pin) override { return S_OK; }
  HRESULT CompleteConnect(PIN_DIRECTION dir, IPin* receivePin) override;
  HRESULT BreakConnect(PIN_DIRECTION dir) override;
  HRESULT SetMediaType(PIN_DIRECTION dir, const CMediaType* type) override;
  HRESULT StartStreaming() override;
  HRESULT StopStreaming() override;
  HRESULT NewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate) override;
  HRESULT EndOfStream() override;
  void AdjustOutputSize(int& width, int& height, int& aspectX, int& aspectY) override;
  HRESULT ProcessInputSample(IMediaSample* sample) override;

  // Settings the filter acts on.
  STDMETHODIMP PutFileName(const WCHAR* fileName) override;
  STDMETHODIMP GetLanguageCount(int* count) override;
  STDMETHODIMP GetLanguageName(int index, WCHAR** name) override;
  STDMETHODIMP PutSelectedLanguage(int index) override;
  STDMETHODIMP PutHideSubtitles(bool hide) override;
  STDMETHODIMP PutPreBuffering(bool preBuffer) override;
  STDMETHODIMP PutPlacement(bool overridePlacement, int xPercent, int yPercent) override;
  STDMETHODIMP PutVobSubFlags(bool buffer, bool onlyShowForced, bool polygonize) override;
  STDMETHODIMP PutTextSettings(void* logFont, int logFontSize, double shadowDepth, double outlineWidth,
                               bool textSettings) override;
  STDMETHODIMP RefreshSubtitles(bool reapplySettings) override;
  STDMETHODIMP PutOverlayAlphas(DWORD alpha0, DWORD alpha2, DWORD alpha3) override;
  STDMETHODIMP PutOverlayColours(COLORREF colour0, COLORREF colour2, COLORREF colour3) override;
  STDMETHODIMP PutOverlaySpacingAndScale(double spacing, double scaleX, double scaleY) override;
  STDMETHODIMP PutSubtitleTiming(int delayMs, int speedNumerator, int speedDenominator) override;
  STDMETHODIMP GetMediaFPS(bool* enabled, double* fps) override;
  STDMETHODIMP PutMediaFPS(bool enabled, double fps) override;
  STDMETHODIMP GetZoomRect(NormalizedRect* rect) override { return E_NOTIMPL; }
  STDMETHODIMP PutZoomRect(const NormalizedRect* rect) override { return E_NOTIMPL; }
  STDMETHODIMP ReservedQuery(void* value) override { return E_FAIL; }
  STDMETHODIMP ReservedCommand(int command, void* value) override { return E_FAIL; }
  STDMETHODIMP LockReloader(bool lock) override;
  STDMETHODIMP PutOverlayStyle(const STSStyle* style) override;

  // IAMStreamSelect: the languages, show and hide, and the picture flip.
  STDMETHODIMP Count(DWORD* count) override;
  STDMETHODIMP Info(long index, AM_MEDIA_TYPE** type, DWORD* flags, LCID* lcid, DWORD* group, WCHAR** name,
                    IUnknown** object, IUnknown** unknown) override;
  STDMETHODIMP Enable(long index, DWORD flags) override;

  // Called by the subtitle input pins.
  void AddSubStream(ISubStream* stream);
  void RemoveSubStream(ISubStream* stream);
  // Clears queued subpictures from `from` on when cookie is the stream shown or kAnyCookie.
  static constexpr DWORD_PTR kAnyCookie = static_cast<DWORD_PTR>(-1);
  void InvalidateSubtitle(REFERENCE_TIME from, DWORD_PTR cookie);
  // After a change of the stream shown (cookie as above): when no frame follows within a moment (a
  // still picture), the last frame goes out again with the subtitle blended anew.
  void AskRedraw(DWORD_PTR cookie);

  // The files watched for changes, the subtitle streams held and how many wake-ups the watch thread has
  // handled (for tests).
  std::vector<CString> WatchedFiles();
  size_t SubtitleStreamCount();
  long WatchWakeups() const { return m_watchWakeups; }

 private:
  struct Orientation {
    bool flipPicture;    // the working frame is read bottom-up into the output
    bool flipSubtitles;  // the subpicture is blended bottom-up into the working frame
  };

  struct FrameTimes {
    REFERENCE_TIME start = 0, stop = 0;
    bool timed = false, stopped = false;
    bool discontinuity = false, syncPoint = false, preroll = false;
  };
  static constexpr int kRedrawWaitMs = 150;
  static constexpr int kRedrawRenderWaits = 30;  // of 10 ms

  // Blends the subtitle of `now` into a copy of the working frame and delivers it.
  HRESULT DeliverWorkFrame(REFERENCE_TIME now, const Orientation& orientation, const GUID& subtype, int width,
                           int height, const FrameTimes& times);
  void RedrawLoop();
  void RedrawIfStill();

  // Drops the queued subpictures when a base put reports a change; returns its result.
  HRESULT InvalidateOnChange(HRESULT put);
  bool OpenSubtitleFile();
  void UpdateSubtitle(bool applyDefaultStyle);
  void SetSubtitle(ISubStream* stream, bool applyDefaultStyle);
  void InitSubPicQueue();
  void BuildSubPicQueue();
  REFERENCE_TIME CurrentSubtitleTime();
  Orientation FrameOrientation();
  void DrawOsdText(BYTE* output, const CMediaType& outputType);
  int PreferredLanguage();
  int LanguageOnLoading();
  void CheckMpeg4FlipFix();

  DWORD ThreadProc() override;
  void SetupFileWatch(std::vector<HANDLE>& handles);
  // Reloads when a watched file changed and can be opened; false when the watch is to be set up again.
  bool HandleFolderChange();
  bool WaitOrEnd(DWORD milliseconds);

  CCritSec m_csQueueLock;
  CComPtr<ISubPicQueue> m_subPicQueue;
  SubPicDesc m_frame;  // the working frame: the last frame as it came, without the subtitle
  bool m_frameHeld = false;      // the working frame is the last frame without its subtitle
  bool m_redrawsStills = false;  // the stream shown is a subpicture stream from a pin
  bool m_redrawAsked = false;
  bool m_ended = false;  // the end of the stream went downstream: no frame may follow it
  std::vector<BYTE> m_blendBuffer;
  std::vector<CTextInputPin*> m_textPins;
  HDC m_osdDC = nullptr;
  HBITMAP m_osdBitmap = nullptr, m_osdOldBitmap = nullptr;
  uint32_t* m_osdBits = nullptr;
  std::vector<BYTE> m_workBuffer;
  REFERENCE_TIME m_lastFrameTime = 0;
  double m_frameRate = 25.0;
  bool m_mpeg4FlipFix = false;
  std::atomic<bool> m_notYetStreamed{true};

  CCritSec m_csSubLock;
  CInterfaceList<ISubStream> m_subStreams;
  CComPtr<ISubStream> m_fileStream;  // the one loaded from the settings' file, first in the list
  DWORD_PTR m_subtitleCookie = kAnyCookie;

  HANDLE m_watchEnd = nullptr, m_watchRefresh = nullptr, m_watchRetry = nullptr;
  std::vector<CString> m_watchedFiles;
  std::vector<FILETIME> m_watchedTimes;
  // A change seen while the reloader was locked, handled once it is unlocked.
  std::atomic<bool> m_changePending{false};
  std::atomic<long> m_watchWakeups{0};

  std::mutex m_redrawMutex;
  std::condition_variable m_redrawWake;
  bool m_redrawSignalled = false, m_redrawExit = false;
  std::thread m_redrawThread;
};
