// The output pin of every splitter: one track's media types, a packet queue
// filled by the demultiplexing thread, and a delivery thread that sends the
// packets downstream as samples.
#pragma once

#include <atl_com.h>
#include <dsutil/dsm_bags.h>
#include <splitters/base/output_packet_queue.h>
#include <splitters/base/splitter_interfaces.h>

#include <atomic>
#include <vector>

class CBaseSplitterFilter;

// Gives the packet's payload `bytes` for a read to overwrite; null (the packet freed) when memory runs out.
std::unique_ptr<Packet> SizePayload(std::unique_ptr<Packet> packet, size_t bytes);

class CBaseSplitterOutputPin : public CBaseOutputPin,
                               public IDSMPropertyBagImpl,
                               protected CAMThread,
                               public IMediaSeeking,
                               public IBitRateInfo {
 public:
  CBaseSplitterOutputPin(const std::vector<CMediaType>& types, LPCWSTR name, CBaseFilter* filter, CCritSec* lock,
                         HRESULT* phr, int buffers = 1);
  CBaseSplitterOutputPin(LPCWSTR name, CBaseFilter* filter, CCritSec* lock, HRESULT* phr, int buffers = 1);
  ~CBaseSplitterOutputPin() override;

  // The fewest buffers a connection gets, whatever the pin's own count.
  static constexpr LONG kMinimumBuffers = 4;
  // The most bytes the first buffers of a connection take together: a type may claim samples of
  // hundreds of megabytes (a corrupt header's buffer size), and a larger packet grows them anyway.
  static constexpr LONG kMaxFirstBufferBytes = 64 << 20;

  DECLARE_IUNKNOWN
  STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

  HRESULT CheckMediaType(const CMediaType* type) override;
  HRESULT GetMediaType(int position, CMediaType* type) override;
  HRESULT DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) override;
  HRESULT Active() override;
  HRESULT Inactive() override;
  HRESULT DeliverBeginFlush() override;
  HRESULT DeliverEndFlush() override;
  HRESULT DeliverNewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate) override;

  // Takes ownership; null queues the end of the stream.
  HRESULT EnqueuePacket(std::unique_ptr<Packet> packet);
  HRESULT EnqueueEndOfStream() { return EnqueuePacket(nullptr); }
  // A packet with a payload of `bytes` for the caller to overwrite whole (a read), reused from one
  // this pin delivered when there is one: in steady state no allocation and mostly no zero-fill.
  // Null when memory runs out.
  std::unique_ptr<Packet> TakeSparePacket(size_t bytes);
  size_t QueuedPacketCount() { return m_queue.PacketCount(); }
  int QueuedByteCount() { return m_queue.ByteCount(); }

  virtual HRESULT SendPacket(std::unique_ptr<Packet> packet);
  virtual bool IsTextPin();
  bool IsOnSelectedPath();
  HRESULT SetPinName(LPCWSTR name);
  bool HasDeliveryThread() const { return ThreadExists(); }
  void SetDeliveryThreadPriority(int priority);
  const std::vector<CMediaType>& OfferedTypes() const { return m_types; }

  // IMediaSeeking: forwarded to the filter; positions go through its seek request.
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

  // IBitRateInfo
  DWORD STDMETHODCALLTYPE GetRecentBitRate() override { return m_recentBitRate; }
  DWORD STDMETHODCALLTYPE GetMeanBitRate() override { return m_meanBitRate; }

 protected:
  DWORD ThreadProc() override;
  void StopDeliveryThread();
  IMediaSeeking* FilterSeeking();
  CBaseSplitterFilter* Splitter() const;
  void PrimeDownstreamRenderer();
  bool NextDownstream(IPin* pin, IPin** connected);
  // Empty payloads: the AVI pins queue them unmerged and drop them at delivery.
  void KeepEmptyPackets() { m_queue.SetKeepEmptyPackets(true); }
  // SendPacket's delivery of one packet as a sample, leaving the packet to the caller.
  HRESULT DeliverPayload(Packet* packet);
  // Writes a payload of pieces straight into the sample's buffer, each piece copied once.
  class PayloadWriter {
   public:
    virtual void WriteTo(BYTE* buffer) = 0;

   protected:
    ~PayloadWriter() = default;
  };
  // As DeliverPayload, with the `bytes` of the payload from the writer; the packet gives the times and flags.
  HRESULT DeliverWritten(Packet* packet, int bytes, PayloadWriter& writer);
  // Keeps a delivered plain packet for TakeSparePacket (a few, of bounded size); frees it otherwise.
  void RecyclePacket(std::unique_ptr<Packet> packet);

  CCritSec m_typesLock;  // guards the offered types
  std::vector<CMediaType> m_types;
  int m_buffers;
  COutputPacketQueue m_queue;
  std::atomic<HRESULT> m_deliveryResult{S_OK};
  std::atomic<bool> m_flushing{false};
  std::atomic<bool> m_flushed{false};
  CAMEvent m_flushEnd{TRUE};
  uint64_t m_totalBytes = 0;
  REFERENCE_TIME m_totalTime = 0;
  uint64_t m_windowBytes = 0;
  REFERENCE_TIME m_windowStart = kInvalidTime;
  std::atomic<DWORD> m_recentBitRate{0};
  std::atomic<DWORD> m_meanBitRate{0};
  REFERENCE_TIME m_segmentStart = 0;
  // Delivered packets kept for reuse: the delivery thread adds, the demultiplexing thread takes.
  SRWLOCK m_sparesLock = SRWLOCK_INIT;
  std::vector<std::unique_ptr<Packet>> m_spares;
  // The filter as a splitter, found on first use: a cast per packet costs string compares here.
  mutable std::atomic<CBaseSplitterFilter*> m_splitter{nullptr};
};
