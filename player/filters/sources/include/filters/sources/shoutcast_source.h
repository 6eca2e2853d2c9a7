// An MP3 radio stream of a SHOUTcast/Icecast server as one audio pin. A socket thread queues the
// audio as it arrives; the pin waits for 3 s of it before playing and keeps the stream title of what
// it delivers (IAMMediaContent).
#pragma once

#include <filters/sources/base_source.h>
#include <filters/sources/media_content.h>

#include <atomic>
#include <deque>
#include <memory>
#include <string>
#include <vector>

extern const CLSID CLSID_ShoutcastSource;

class CShoutcastSocket;
struct IcyAddress;

class CShoutcastStream : public CSourceStream {
 public:
  CShoutcastStream(const WCHAR* address, CSource* filter, HRESULT* phr);
  ~CShoutcastStream() override;

  HRESULT CheckMediaType(const CMediaType* type) override;
  HRESULT GetMediaType(int position, CMediaType* type) override;
  HRESULT DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) override;
  HRESULT Inactive() override;

  // 0 to 100: the share of the start-up buffer filled (100 while playing).
  int BufferFullness();
  std::wstring Title();

  // Audio queued beyond this makes the socket thread wait, so memory stays bounded on a fast server.
  static const REFERENCE_TIME kMaxQueued = 600000000;  // 60 s

 protected:
  HRESULT FillBuffer(IMediaSample* sample) override;
  HRESULT OnThreadCreate() override;
  HRESULT OnThreadDestroy() override;

 private:
  struct Frame {
    std::vector<BYTE> data;
    REFERENCE_TIME start, stop;
    std::wstring title;
  };
  static DWORD WINAPI SocketThreadProc(void* self);
  DWORD SocketThread();
  DWORD ReceiveLoop();
  void EmptyQueue();
  // True when the queue holds more than `time` of audio (under the queue lock).
  bool Holds(REFERENCE_TIME time) const;

  CCritSec m_queueLock;  // the queue and the title
  std::deque<Frame> m_queue;
  std::unique_ptr<IcyAddress> m_address;
  std::unique_ptr<CShoutcastSocket> m_socket;
  HANDLE m_thread = nullptr;
  // Shared by the caller, the worker and the socket thread.
  std::atomic<bool> m_buffering{false};
  // Each connection starts by buffering, however fast its first frames arrive.
  bool m_connectionStarted = false;
  std::atomic<bool> m_exit{true};
  std::wstring m_title;
  int m_bitRate = 0;
  DWORD m_samplingRate = 0, m_channels = 0;
};

class CShoutcastSource : public CBaseSource<CShoutcastStream>, public IAMOpenProgress, public CMediaContentBase {
 public:
  CShoutcastSource(LPUNKNOWN outer, HRESULT* phr);
  ~CShoutcastSource() override;

  DECLARE_IUNKNOWN
  STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

  // IAMOpenProgress
  STDMETHODIMP QueryProgress(LONGLONG* total, LONGLONG* current) override;
  STDMETHODIMP AbortOperation() override { return E_NOTIMPL; }

  // IAMMediaContent: only the title.
  STDMETHODIMP get_Title(BSTR* title) override;

 private:
  CShoutcastStream* Stream();
  bool m_sockets = false;
};
