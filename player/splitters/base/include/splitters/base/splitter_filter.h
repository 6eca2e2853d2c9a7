// The filter every splitter and source derives from. A derived class opens
// its container and produces packets; the base owns the pins, the track map,
// the demultiplexing thread, routing, seeking and the statistics.
#pragma once

#include <dsutil/dsm_bags.h>
#include <dsutil/font_installer.h>
#include <dsutil/without_late_binding.h>
#include <splitters/base/queue_drain_signal.h>
#include <splitters/base/splitter_input_pin.h>
#include <splitters/base/splitter_output_pin.h>

#include <atomic>
#include <list>
#include <map>
#include <memory>
#include <string>
#include <vector>

class CBaseSplitterFilter : public CBaseFilter,
                            public CCritSec,
                            public IDSMPropertyBagImpl,
                            public IDSMResourceBagImpl,
                            public IDSMChapterBagImpl,
                            protected CAMThread,
                            public IFileSourceFilter,
                            public IMediaSeeking,
                            public IAMOpenProgress,
                            public WithoutLateBinding<IAMMediaContent, IAMExtendedSeeking>,
                            public IKeyFrameInfo,
                            public IBufferInfo {
 public:
  enum DemuxCommand : DWORD { Exit = 0, Seek = 1 };

  CBaseSplitterFilter(LPCTSTR name, LPUNKNOWN outer, HRESULT* phr, REFCLSID clsid);
  ~CBaseSplitterFilter() override;

  DECLARE_IUNKNOWN
  STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

  int GetPinCount() override;
  CBasePin* GetPin(int n) override;

  STDMETHODIMP Stop() override;
  STDMETHODIMP Pause() override;
  STDMETHODIMP Run(REFERENCE_TIME start) override;

  virtual HRESULT ClearOutputPins();
  virtual HRESULT BuildOutputPins(IAsyncReader* reader) = 0;
  virtual bool PrepareDemux() = 0;
  virtual void RepositionDemux(REFERENCE_TIME start) = 0;
  virtual bool ReadPackets() = 0;
  virtual HRESULT ApplySeekRequest(const void* seeker, LONGLONG* current, DWORD currentFlags, LONGLONG* stop,
                                   DWORD stopFlags);

  CBaseSplitterOutputPin* FindPinByTrack(DWORD trackId);
  HRESULT RegisterOutputPin(DWORD trackId, CBaseSplitterOutputPin* pin);
  HRESULT RetrackOutputPin(DWORD oldTrackId, DWORD newTrackId, const AM_MEDIA_TYPE* type);
  HRESULT RoutePacket(std::unique_ptr<Packet> packet);
  // A packet of the track with a payload of `bytes` for the caller to read into, reused from its
  // pin's delivered ones (CBaseSplitterOutputPin::TakeSparePacket); null when memory runs out.
  std::unique_ptr<Packet> NewPayloadPacket(DWORD trackId, size_t bytes);
  bool IsAnyQueueLow();
  void BeginFlushOutputs();
  void EndFlushOutputs();
  virtual HRESULT OnPinConnected(PIN_DIRECTION direction, CBasePin* pin);
  virtual HRESULT OnPinDisconnected(PIN_DIRECTION direction, CBasePin* pin);
  // Called whenever a delivery thread takes a packet or a pin stops taking them.
  void NotifyQueueDrained() { m_queueDrained.Notify(); }
  CQueueDrainSignal& QueueDrained() { return m_queueDrained; }
  // The counter spares the per-packet poll of the request event while no command is posted.
  bool IsCommandPending() { return m_commandsPosted > 0 && CheckRequest(nullptr) != FALSE; }
  CBaseSplitterInputPin* InputPin() { return m_inputPin.get(); }
  size_t OutputPinCount() const { return m_outputs.size(); }
  CBaseSplitterOutputPin* OutputPin(size_t i) { return i < m_outputs.size() ? m_outputs[i].get() : nullptr; }

  // IFileSourceFilter
  STDMETHODIMP Load(LPCOLESTR fileName, const AM_MEDIA_TYPE* type) override;
  STDMETHODIMP GetCurFile(LPOLESTR* fileName, AM_MEDIA_TYPE* type) override;

  // IMediaSeeking
  STDMETHODIMP GetCapabilities(DWORD* capabilities) override;
  STDMETHODIMP CheckCapabilities(DWORD* capabilities) override;
  STDMETHODIMP IsFormatSupported(const GUID* format) override;
  STDMETHODIMP QueryPreferredFormat(GUID* format) override;
  STDMETHODIMP GetTimeFormat(GUID* format) override;
  STDMETHODIMP IsUsingTimeFormat(const GUID* format) override;
  STDMETHODIMP SetTimeFormat(const GUID* format) override;
  STDMETHODIMP GetDuration(LONGLONG* duration) override;
  STDMETHODIMP GetStopPosition(LONGLONG* stop) override;
  STDMETHODIMP GetCurrentPosition(LONGLONG* current) override;
  STDMETHODIMP ConvertTimeFormat(LONGLONG* target, const GUID* targetFormat, LONGLONG source,
                                 const GUID* sourceFormat) override;
  STDMETHODIMP SetPositions(LONGLONG* current, DWORD currentFlags, LONGLONG* stop, DWORD stopFlags) override;
  STDMETHODIMP GetPositions(LONGLONG* current, LONGLONG* stop) override;
  STDMETHODIMP GetAvailable(LONGLONG* earliest, LONGLONG* latest) override;
  STDMETHODIMP SetRate(double rate) override;
  STDMETHODIMP GetRate(double* rate) override;
  STDMETHODIMP GetPreroll(LONGLONG* preroll) override;

  // IAMOpenProgress
  STDMETHODIMP QueryProgress(LONGLONG* total, LONGLONG* current) override;
  STDMETHODIMP AbortOperation() override;

  // IAMMediaContent
  STDMETHODIMP get_AuthorName(BSTR* value) override { return GetProperty(L"AUTH", value); }
  STDMETHODIMP get_Title(BSTR* value) override { return GetProperty(L"TITL", value); }
  STDMETHODIMP get_Rating(BSTR* value) override { return GetProperty(L"RTNG", value); }
  STDMETHODIMP get_Description(BSTR* value) override { return GetProperty(L"DESC", value); }
  STDMETHODIMP get_Copyright(BSTR* value) override { return GetProperty(L"CPYR", value); }
  STDMETHODIMP get_BaseURL(BSTR*) override { return E_NOTIMPL; }
  STDMETHODIMP get_LogoURL(BSTR*) override { return E_NOTIMPL; }
  STDMETHODIMP get_LogoIconURL(BSTR*) override { return E_NOTIMPL; }
  STDMETHODIMP get_WatermarkURL(BSTR*) override { return E_NOTIMPL; }
  STDMETHODIMP get_MoreInfoURL(BSTR*) override { return E_NOTIMPL; }
  STDMETHODIMP get_MoreInfoBannerImage(BSTR*) override { return E_NOTIMPL; }
  STDMETHODIMP get_MoreInfoBannerURL(BSTR*) override { return E_NOTIMPL; }
  STDMETHODIMP get_MoreInfoText(BSTR*) override { return E_NOTIMPL; }

  // IAMExtendedSeeking
  STDMETHODIMP get_ExSeekCapabilities(long* capabilities) override;
  STDMETHODIMP get_MarkerCount(long* count) override;
  STDMETHODIMP get_CurrentMarker(long* marker) override;
  STDMETHODIMP GetMarkerTime(long marker, double* seconds) override;
  STDMETHODIMP GetMarkerName(long marker, BSTR* name) override;
  STDMETHODIMP put_PlaybackSpeed(double) override { return E_NOTIMPL; }
  STDMETHODIMP get_PlaybackSpeed(double*) override { return E_NOTIMPL; }

  // IKeyFrameInfo
  STDMETHODIMP CountKeyFrames(UINT*) override { return E_NOTIMPL; }
  STDMETHODIMP GetKeyFrameTimes(const GUID*, REFERENCE_TIME*, UINT*) override { return E_NOTIMPL; }

  // IBufferInfo
  int STDMETHODCALLTYPE GetQueueCount() override;
  HRESULT STDMETHODCALLTYPE GetQueueStatus(int index, int* packets, int* bytes) override;
  DWORD STDMETHODCALLTYPE GetDeliveryPriority() override { return DWORD(m_deliveryPriority); }

 protected:
  DWORD ThreadProc() override;
  // Reads the container once the reader is known; shared by Load and the input pin.
  HRESULT LoadFromReader(IAsyncReader* reader);
  void DeleteInputPin() { m_inputPin.reset(); }
  // Ends the demultiplexing thread; derived destructors call it before they free what the thread reads.
  void StopDemuxThread();
  // Every command to the demultiplexing thread goes through here so that IsCommandPending sees it.
  DWORD PostCommand(DemuxCommand command);

  CCritSec m_pinMapLock;
  std::map<DWORD, CBaseSplitterOutputPin*> m_trackMap;
  CCritSec m_pendingTypeLock;
  std::map<DWORD, CMediaType> m_pendingTypes;
  // Spares the demultiplexing thread the lock above while no type waits (nearly always).
  std::atomic<bool> m_typesPending{false};
  std::vector<std::unique_ptr<CBaseSplitterOutputPin>> m_retiredPins;
  CComQIPtr<ISyncReader> m_syncReader;
  // Load follows a file that another program is still writing (its ".info" companion).
  bool m_followWrittenFiles = false;
  std::wstring m_fileName;
  std::unique_ptr<CBaseSplitterInputPin> m_inputPin;
  std::vector<std::unique_ptr<CBaseSplitterOutputPin>> m_outputs;
  LONGLONG m_openProgress = 100;
  std::atomic<bool> m_abort{false};
  REFERENCE_TIME m_duration = 0;
  REFERENCE_TIME m_segmentStart = 0;
  REFERENCE_TIME m_segmentStop = 0;
  std::atomic<REFERENCE_TIME> m_currentTime{0};
  REFERENCE_TIME m_requestedStart = 0;
  REFERENCE_TIME m_requestedStop = 0;
  double m_rate = 1.0;
  std::vector<DWORD> m_discontinuitySent;
  std::vector<CBaseSplitterOutputPin*> m_activePins;
  CAMEvent m_flushDone{FALSE};
  std::atomic<bool> m_flushing{false};
  std::atomic<int> m_deliveryPriority{0};
  CFontInstaller m_fontInstaller;
  REFERENCE_TIME m_lastSeekStart = kInvalidTime;
  REFERENCE_TIME m_lastSeekStop = kInvalidTime;
  std::vector<const void*> m_lastSeekers;
  CQueueDrainSignal m_queueDrained;
  std::atomic<int> m_commandsPosted{0};
};
