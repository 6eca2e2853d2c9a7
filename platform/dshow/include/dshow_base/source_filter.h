// A push source: a filter holding output pins that each run a worker thread
// filling and delivering buffers.
//
// A worker calls the derived stream (FillBuffer and the thread hooks), so it
// must end before any derived destructor runs: the filter stops itself on its
// final release, while filter and streams are whole. A derived filter that
// ends its streams earlier (in its own destructor) stops itself first.
#pragma once

#include <dshow_base/am_thread.h>
#include <dshow_base/output_pin.h>

class CSourceStream;

class CSource : public CBaseFilter {
 public:
  CSource(LPCTSTR name, LPUNKNOWN outer, CLSID clsid, HRESULT* phr = nullptr);
  ~CSource() override;

  int GetPinCount() override;
  CBasePin* GetPin(int n) override;
  STDMETHODIMP FindPin(LPCWSTR id, IPin** pin) override;

  CCritSec* pStateLock() { return &m_cStateLock; }
  // Pins register themselves on construction and leave on destruction.
  HRESULT AddPin(CSourceStream* pin);
  HRESULT RemovePin(CSourceStream* pin);
  int FindPinNumber(IPin* pin);

 protected:
  void OnFinalRelease() override;

  int m_iPins = 0;
  CSourceStream** m_paStreams = nullptr;
  CCritSec m_cStateLock;
};

class CSourceStream : public CAMThread, public CBaseOutputPin {
 public:
  CSourceStream(LPCTSTR objectName, HRESULT* phr, CSource* filter, LPCWSTR name);
  ~CSourceStream() override;

  STDMETHODIMP QueryId(LPWSTR* id) override;
  // Starts the worker when the filter leaves the stopped state; ends it when it stops.
  HRESULT Active() override;
  HRESULT Inactive() override;

  // The types offered: one type by default (GetMediaType(CMediaType*)).
  HRESULT CheckMediaType(const CMediaType* type) override;
  HRESULT GetMediaType(int position, CMediaType* type) override;
  virtual HRESULT GetMediaType(CMediaType* type) { return E_UNEXPECTED; }

 protected:
  enum Command { CMD_INIT, CMD_PAUSE, CMD_RUN, CMD_STOP, CMD_EXIT };

  // Fills one sample; S_FALSE ends the stream.
  virtual HRESULT FillBuffer(IMediaSample* sample) = 0;
  virtual HRESULT OnThreadCreate() { return S_OK; }
  virtual HRESULT OnThreadDestroy() { return S_OK; }
  // Runs each time delivery (re)starts, on the worker thread.
  virtual HRESULT OnThreadStartPlay() { return S_OK; }
  // The delivery loop; returns when a stop arrives, the stream ends or delivery fails.
  virtual HRESULT DoBufferProcessingLoop();

  DWORD ThreadProc() override;

  HRESULT Init() { return HRESULT(CallWorker(CMD_INIT)); }
  HRESULT Exit() { return HRESULT(CallWorker(CMD_EXIT)); }
  using CBaseOutputPin::Run;
  HRESULT Run() { return HRESULT(CallWorker(CMD_RUN)); }
  HRESULT Pause() { return HRESULT(CallWorker(CMD_PAUSE)); }
  HRESULT Stop() { return HRESULT(CallWorker(CMD_STOP)); }
  Command GetRequest() { return Command(CAMThread::GetRequest()); }
  BOOL CheckRequest(Command* command) {
    DWORD value = 0;
    BOOL pending = CAMThread::CheckRequest(&value);
    if (pending && command) *command = Command(value);
    return pending;
  }

  CSource* m_pFilter;
};
