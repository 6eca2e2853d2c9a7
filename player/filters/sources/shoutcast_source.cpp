// Before anything that brings windows.h in.
#include <winsock2.h>

#include <filters/sources/shoutcast_source.h>

#include <app/core/diagnostics.h>

#include <algorithm>

#include "icy_address.h"
#include "shoutcast_socket.h"

// {68F540E9-766F-44D2-AB07-E26CC6D27A79}
const CLSID CLSID_ShoutcastSource = {0x68F540E9, 0x766F, 0x44D2, {0xAB, 0x07, 0xE2, 0x6C, 0xC6, 0xD2, 0x7A, 0x79}};

// Declared by the platform header, defined by no import library.
extern "C" const IID IID_IAMMediaContent = {0xFA2AA8F4, 0x8B62, 0x11D0, {0xA5, 0x20, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}};

namespace {

// Plays an MP3 radio stream as a DirectShow source filter, using two threads joined by a queue.
// The pin's constructor opens a probe connection to learn the bit rate, sampling rate and channels
// for the media type. When streaming starts, OnThreadCreate launches a socket thread that connects
// again and queues timed frames, and FillBuffer, on the base class's streaming thread, takes them
// off. m_queueLock guards the queue and the current title, while m_exit tells both threads to
// stop. Playback pauses to refill whenever the queue runs low.
const GUID kSubtypeMp3 = {0x00000055, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};
const REFERENCE_TIME kPlayThreshold = 1000000;   // 100 ms
const REFERENCE_TIME kRefillTarget = 30000000;   // 3 s
const REFERENCE_TIME kMaxTime = 0x7FFFFFFFFFFFFFFFLL;

}  // namespace

// ---- filter

CShoutcastSource::CShoutcastSource(LPUNKNOWN outer, HRESULT* phr) : CBaseSource(outer, phr, CLSID_ShoutcastSource) {
  // The count kept by Winsock is per process, so each successful WSAStartup needs one WSACleanup;
  // m_sockets remembers whether the destructor owes it.
  WSADATA data;
  m_sockets = WSAStartup(MAKEWORD(2, 2), &data) == 0;
}

// Deleting a pin takes it off the filter, which lowers m_iPins and so ends the loop. The base
// destructor would run only after WSACleanup, too late for a socket thread still in a call.
CShoutcastSource::~CShoutcastSource() {
  // The pin's threads end with the pin, before the sockets go.
  while (m_iPins > 0) delete m_paStreams[m_iPins - 1];
  if (m_sockets) WSACleanup();
}

STDMETHODIMP CShoutcastSource::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
  CheckPointer(ppv, E_POINTER);
  if (riid == IID_IFileSourceFilter || riid == IID_IAMFilterMiscFlags)
    return CBaseSource::NonDelegatingQueryInterface(riid, ppv);
  if (riid == IID_IAMOpenProgress) return GetInterface(static_cast<IAMOpenProgress*>(this), ppv);
  if (riid == IID_IAMMediaContent) return GetInterface(static_cast<IAMMediaContent*>(this), ppv);
  return CBaseSource::NonDelegatingQueryInterface(riid, ppv);
}

// Null until the filter has its one pin, so callers must test the result.
CShoutcastStream* CShoutcastSource::Stream() {
  return GetPinCount() == 1 ? static_cast<CShoutcastStream*>(GetPin(0)) : nullptr;
}

STDMETHODIMP CShoutcastSource::QueryProgress(LONGLONG* total, LONGLONG* current) {
  CheckPointer(total, E_POINTER);
  CheckPointer(current, E_POINTER);
  CShoutcastStream* stream = Stream();
  if (!stream) return E_UNEXPECTED;
  *total = 100;
  *current = stream->BufferFullness();
  return S_OK;
}

STDMETHODIMP CShoutcastSource::get_Title(BSTR* title) {
  CheckPointer(title, E_POINTER);
  CShoutcastStream* stream = Stream();
  if (!stream) return E_UNEXPECTED;
  // Copying the title can throw when memory runs out, and an exception must not cross a COM
  // boundary. The caller owns the returned string.
  try {
    *title = SysAllocString(stream->Title().c_str());
  } catch (...) {
    return E_OUTOFMEMORY;
  }
  return *title ? S_OK : E_OUTOFMEMORY;
}

// ---- pin

CShoutcastStream::CShoutcastStream(const WCHAR* address, CSource* filter, HRESULT* phr)
    : CSourceStream(L"Shoutcast stream", phr, filter, L"Output"), m_address(new IcyAddress) {
  // The probe: the reply and the first frame give the media type.
  CShoutcastSocket probe;
  // A bad address skips the connection attempt. The probe is local to the constructor; playback
  // uses a separate socket made in OnThreadCreate.
  if (!SplitIcyAddress(address, *m_address) || !probe.Open(*m_address)) {
    if (phr) *phr = E_FAIL;
    return;
  }
  m_bitRate = probe.BitRate();
  m_samplingRate = probe.SamplingRate();
  m_channels = probe.Channels();
}

CShoutcastStream::~CShoutcastStream() {
  // The socket thread works on this object, so it must have ended before the members are
  // destroyed.
  if (m_thread) OnThreadDestroy();
}

HRESULT CShoutcastStream::CheckMediaType(const CMediaType* type) {
  CheckPointer(type, E_POINTER);
  return type->majortype == MEDIATYPE_Audio && type->subtype == kSubtypeMp3 && type->formattype == FORMAT_WaveFormatEx
             ? S_OK
             : E_INVALIDARG;
}

HRESULT CShoutcastStream::GetMediaType(int position, CMediaType* type) {
  CheckPointer(type, E_POINTER);
  CAutoLock lock(m_pFilter->pStateLock());
  if (position < 0) return E_INVALIDARG;
  if (position > 0) return VFW_S_NO_MORE_ITEMS;
  type->InitMediaType();
  type->SetType(&MEDIATYPE_Audio);
  type->SetSubtype(&kSubtypeMp3);
  type->SetFormatType(&FORMAT_WaveFormatEx);
  auto* wfe = reinterpret_cast<WAVEFORMATEX*>(type->AllocFormatBuffer(sizeof(WAVEFORMATEX)));
  if (!wfe) return E_OUTOFMEMORY;
  memset(wfe, 0, sizeof(*wfe));
  // The same tag that kSubtypeMp3 carries in its first field.
  wfe->wFormatTag = 0x55;
  wfe->nChannels = WORD(m_channels);
  wfe->nSamplesPerSec = m_samplingRate;
  // The bit rate is in bits per second: 128000 gives 16000 bytes per second.
  wfe->nAvgBytesPerSec = m_bitRate / 8;
  wfe->nBlockAlign = 1;
  return S_OK;
}

HRESULT CShoutcastStream::DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) {
  CheckPointer(allocator, E_POINTER);
  CheckPointer(request, E_POINTER);
  request->cBuffers = 2;
  request->cbBuffer = CShoutcastSocket::kMaxFrame;
  ALLOCATOR_PROPERTIES actual = {};
  HRESULT hr = allocator->SetProperties(request, &actual);
  if (FAILED(hr)) return hr;
  // FillBuffer copies one queued frame into one sample, and a frame can be as long as a full
  // receive, so a smaller buffer is refused.
  return actual.cbBuffer < request->cbBuffer ? E_FAIL : S_OK;
}

HRESULT CShoutcastStream::Inactive() {
  // Must come before the base call, which waits for the streaming thread: that thread may be
  // inside FillBuffer's refill loop, and m_exit is what gets it out.
  m_exit = true;
  return CSourceStream::Inactive();
}

void CShoutcastStream::EmptyQueue() {
  CAutoLock lock(&m_queueLock);
  m_queue.clear();
}

// True when the queue spans more than the given time, from the front frame's start to the back
// frame's stop. The caller must hold m_queueLock.
bool CShoutcastStream::Holds(REFERENCE_TIME time) const {
  return !m_queue.empty() && m_queue.front().start < m_queue.back().stop - time;
}

int CShoutcastStream::BufferFullness() {
  CAutoLock lock(&m_queueLock);
  if (!m_buffering) return 100;
  if (m_queue.empty()) return 0;
  // Percentage of the refill target: 1.5 s queued gives 100 * 15000000 / 30000000 = 50. The cap
  // matters because a single receive can overshoot 3 s.
  return int(std::min<LONGLONG>(100, 100 * (m_queue.back().stop - m_queue.front().start) / kRefillTarget));
}

std::wstring CShoutcastStream::Title() {
  CAutoLock lock(&m_queueLock);
  return m_title;
}

HRESULT CShoutcastStream::OnThreadCreate() {
  EmptyQueue();
  m_connectionStarted = false;
  // Stays true until the socket thread clears it. Returning earlier would let FillBuffer see the
  // flag and end the stream at once.
  m_exit = true;
  m_socket.reset(new (std::nothrow) CShoutcastSocket);
  if (!m_socket) return E_OUTOFMEMORY;
  m_thread = CreateThread(nullptr, 0, &SocketThreadProc, this, 0, nullptr);
  if (!m_thread) return E_FAIL;
  // Until the socket thread runs (or has already given up).
  while (m_exit && WaitForSingleObject(m_thread, 10) == WAIT_TIMEOUT) {
  }
  return S_OK;
}

// The order matters: m_exit is raised first so the loop won't start another receive, Cancel then
// ends a blocking call, and the socket is freed only after the wait because the thread still uses
// it. A frame queued after EmptyQueue is dropped by the next OnThreadCreate.
HRESULT CShoutcastStream::OnThreadDestroy() {
  EmptyQueue();
  m_exit = true;
  if (m_thread) {
    if (m_socket) m_socket->Cancel();
    WaitForSingleObject(m_thread, INFINITE);
    CloseHandle(m_thread);
    m_thread = nullptr;
  }
  m_socket.reset();
  return S_OK;
}

DWORD WINAPI CShoutcastStream::SocketThreadProc(void* self) {
  return static_cast<CShoutcastStream*>(self)->SocketThread();
}

DWORD CShoutcastStream::SocketThread() {
  m_exit = false;
  try {
    // An exception, such as a failed allocation, must not leave the thread procedure, or it would
    // end the process.
    return ReceiveLoop();
  } catch (...) {
    m_socket->Close();
    return 1;
  }
}

DWORD CShoutcastStream::ReceiveLoop() {
  SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_TIME_CRITICAL);
  CShoutcastSocket& socket = *m_socket;
  if (!socket.Open(*m_address)) {
    socket.Close();
    return 1;
  }
  std::vector<BYTE> buffer(CShoutcastSocket::kMaxFrame);
  REFERENCE_TIME time = 0;
  while (!m_exit) {
    // A server faster than playback waits here instead of filling memory.
    bool full;
    {
      CAutoLock lock(&m_queueLock);
      // The lock covers just this test, so FillBuffer can drain the queue while this thread
      // sleeps.
      full = Holds(kMaxQueued);
    }
    if (full) {
      Sleep(50);
      continue;
    }
    const int n = socket.Receive(buffer.data(), int(buffer.size()));
    if (n <= 0) break;
    Frame f;
    f.data.assign(buffer.begin(), buffer.begin() + n);
    f.start = time;
    // Bytes to 100 ns units: 8 bits times 10000000 is 80000000. At 128000 bits per second, 417
    // bytes last 260625 units, about 26 ms. The divisor starts at 0 and is set by a successful
    // Open.
    f.stop = time + LONGLONG(n) * 80000000 / socket.BitRate();
    // The title travels with its audio, so Title() changes when the frame is handed on, not when
    // it is received seconds earlier.
    f.title = socket.Title();
    time = f.stop;
    CAutoLock lock(&m_queueLock);
    m_queue.push_back(std::move(f));
  }
  socket.Close();
  return 0;
}

HRESULT CShoutcastStream::FillBuffer(IMediaSample* sample) {
  BYTE* out = nullptr;
  if (FAILED(sample->GetPointer(&out)) || !out) return S_FALSE;
  bool ready;
  {
    CAutoLock lock(&m_queueLock);
    // Two thresholds keep playback from stuttering: it goes on while more than 100 ms is queued,
    // but once below that it waits for more than 3 s. The first call after a start takes the
    // waiting path too.
    ready = m_connectionStarted && Holds(kPlayThreshold);
  }
  if (!ready) {
    m_buffering = true;
    for (;;) {
      // S_FALSE makes the base class's loop send end of stream and stop calling.
      if (m_exit) return S_FALSE;
      {
        CAutoLock lock(&m_queueLock);
        if (Holds(kRefillTarget)) break;
      }
      Sleep(50);
    }
    sample->SetDiscontinuity(TRUE);
    // The flush discards what downstream still holds from before the gap, and the new segment must
    // follow it, before the sample is delivered.
    DeliverBeginFlush();
    DeliverEndFlush();
    DeliverNewSegment(0, kMaxTime, 1.0);
    m_buffering = false;
    m_connectionStarted = true;
  }
  {
    CAutoLock lock(&m_queueLock);
    if (!m_queue.empty()) {
      Frame& f = m_queue.front();
      const long n = std::min<long>(sample->GetSize(), long(f.data.size()));
      memcpy(out, f.data.data(), n);
      sample->SetActualDataLength(n);
      sample->SetTime(&f.start, &f.stop);
      m_title = f.title;
      // Last, since f refers to the element being removed.
      m_queue.pop_front();
    }
  }
  sample->SetSyncPoint(TRUE);
  return S_OK;
}
