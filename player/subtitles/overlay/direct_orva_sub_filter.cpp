/*
 * Blends subtitles and on-screen text into video frames on their way through a DirectShow graph,
 * and reloads the subtitle file when it changes on disk. ProcessInputSample copies a sample into
 * the working frame; DeliverWorkFrame adds the current subtitle, copies the result to an output
 * sample and sends it on. The redraw thread sends a held frame again through that same path, and a
 * watch thread calls OpenSubtitleFile. Where locks nest, the size lock comes before the queue
 * lock, and the subtitle or settings lock comes last.
 */
#include <subtitles/overlay/direct_orva_sub_filter.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include <app/core/jregistry.h>
#include <dsutil/ds_util.h>
#include <dsutil/media_guids.h>
#include <subtitles/render/rendered_text_subtitle.h>
#include <subtitles/subpic/mem_sub_pic.h>
#include <subtitles/subpic/sub_pic_queue.h>
#include <subtitles/vobsub/vob_sub_stream.h>
#include <subtitles/vobsub/vob_sub_file.h>

#include "frame_copy.h"
#include "text_input_pin.h"

const CLSID CLSID_DirectOrvaSubFilter = {0xF1D0AFB7, 0xDE5F, 0x4171, {0xBA, 0x29, 0xAF, 0x4E, 0x16, 0x02, 0x59, 0xD2}};

namespace {

// Info reports this group for the subtitle entries and the next number for the two picture
// entries, so choosing a language and flipping the picture are separate choices.
constexpr DWORD kLanguageGroup = 6590033;
// The largest working frame (and drawing surface) made, in bytes: 8192 x 4096 at 32 bits. A larger picture
// size, whatever a stream claims, gets no working frame and its frames are refused.
constexpr uint64_t kMaxWorkBytes = 8192ull * 4096 * 4;
constexpr const wchar_t* kAutoLoadingName = L"DirectOrvaSub (auto-loading version)";

// I420 and IYUV name the same layout, so both give one type. A subtype not listed gives -1.
int FrameType(const GUID& subtype) {
  if (subtype == MEDIASUBTYPE_RGB32 || subtype == MEDIASUBTYPE_ARGB32) return kSubPicRgb32;
  if (subtype == MEDIASUBTYPE_RGB24) return kSubPicRgb24;
  if (subtype == MEDIASUBTYPE_RGB565) return kSubPicRgb16;
  if (subtype == MEDIASUBTYPE_RGB555) return kSubPicRgb15;
  if (subtype == MEDIASUBTYPE_YUY2) return kSubPicYuy2;
  if (subtype == MEDIASUBTYPE_YV12) return kSubPicYv12;
  if (subtype == MEDIASUBTYPE_I420 || subtype == MEDIASUBTYPE_IYUV) return kSubPicI420;
  return -1;
}

// These formats keep luma and two chroma planes apart, so callers count 8 bits a pixel for the
// pitch and copy three planes instead of one.
bool IsPlanar(const GUID& subtype) {
  return subtype == MEDIASUBTYPE_YV12 || subtype == MEDIASUBTYPE_I420 || subtype == MEDIASUBTYPE_IYUV;
}

// A frame stored bottom-up: an RGB format with a positive height.
bool IsBottomUp(const BITMAPINFOHEADER& bih) {
  // Values 0 to 3 are the RGB compression codes. A YUV format stores its four-character code
  // there, a far larger number, so YUY2 with a positive height still counts as top-down.
  return bih.biHeight >= 0 && bih.biCompression <= 3;
}

// The class ID serves as a type tag: callers compare it before a static_cast to the concrete
// stream, since that cast checks nothing itself. A null stream gives GUID_NULL.
CLSID StreamClass(ISubStream* stream) {
  CLSID clsid = GUID_NULL;
  if (stream) stream->GetClassID(&clsid);
  return clsid;
}

// The receiver must release the copy with CoTaskMemFree; null means memory ran out. The size
// includes the terminator: "abc" takes 4 characters, 8 bytes.
WCHAR* CoTaskText(const CString& text) {
  const size_t bytes = (text.GetLength() + 1) * sizeof(WCHAR);
  auto* out = static_cast<WCHAR*>(CoTaskMemAlloc(bytes));
  if (out) memcpy(out, text.GetString(), bytes);
  return out;
}

// COM operations end here: an exception (out of memory) becomes a result code.
template <typename F>
HRESULT NoThrow(F&& f) {
  try {
    return f();
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  } catch (...) {
    return E_FAIL;
  }
}

bool SameFileTime(const FILETIME& a, const FILETIME& b) {
  return a.dwLowDateTime == b.dwLowDateTime && a.dwHighDateTime == b.dwHighDateTime;
}

// On failure the caller's time keeps its old value; SetupFileWatch relies on that to leave a
// missing file at zero.
bool ModificationTime(const CString& path, FILETIME& time) {
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!GetFileAttributesExW(path, GetFileExInfoStandard, &data)) return false;
  time = data.ftLastWriteTime;
  return true;
}

}  // namespace

CDirectOrvaSubFilter::CDirectOrvaSubFilter(LPUNKNOWN outer, HRESULT* phr)
    : CBaseVideoFilter(L"CDirectOrvaSubFilter", outer, phr, CLSID_DirectOrvaSubFilter, 1) {
  m_frame.type = -1;
  // The pin's result is kept apart from phr, so a pin that succeeds cannot wipe out an earlier
  // failure of the base class.
  HRESULT pinResult = S_OK;
  m_textPins.push_back(new CTextInputPin(this, &m_csFilter, &m_csSubLock, &pinResult));
  if (phr && FAILED(pinResult)) *phr = pinResult;
  // The three events must exist before Create starts the watch thread, because ThreadProc puts
  // them at the front of the array it waits on.
  m_watchEnd = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  m_watchRefresh = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  m_watchRetry = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  if (!m_watchEnd || !m_watchRefresh || !m_watchRetry || !Create()) {
    if (phr) *phr = E_FAIL;
  }
}

CDirectOrvaSubFilter::~CDirectOrvaSubFilter() {
  {
    std::lock_guard<std::mutex> wake(m_redrawMutex);
    // Set under the mutex, so AskRedraw has either started its thread already, and the join below
    // covers it, or it sees the flag and starts none.
    m_redrawExit = true;
  }
  m_redrawWake.notify_one();
  // Joined before the queue lock is taken: RedrawIfStill needs that lock to finish, so joining
  // while holding it could wait for ever.
  if (m_redrawThread.joinable()) m_redrawThread.join();
  {
    CAutoLock lock(&m_csQueueLock);
    if (m_subPicQueue) m_subPicQueue->Invalidate();
    m_subPicQueue.Release();
    if (m_osdDC) {
      // GDI does not delete a bitmap that is still selected into a DC, so the old one goes back
      // first.
      SelectObject(m_osdDC, m_osdOldBitmap);
      DeleteDC(m_osdDC);
    }
    if (m_osdBitmap) DeleteObject(m_osdBitmap);
    for (CTextInputPin* pin : m_textPins) delete pin;
    m_textPins.clear();
  }
  if (m_watchEnd) SetEvent(m_watchEnd);
  // The watch thread may be in OpenSubtitleFile and want the queue lock, so that lock is released
  // above, and the streams and events are let go only after this wait.
  if (ThreadExists()) Close();
  m_subStreams.RemoveAll();
  m_fileStream.Release();
  for (HANDLE h : {m_watchEnd, m_watchRefresh, m_watchRetry})
    if (h) CloseHandle(h);
}

STDMETHODIMP CDirectOrvaSubFilter::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
  CheckPointer(ppv, E_POINTER);
  if (riid == __uuidof(IDirectOrvaSub) || riid == __uuidof(IDirectOrvaSub2))
    return GetInterface(static_cast<IDirectOrvaSub2*>(this), ppv);
  if (riid == __uuidof(IFilterVersion)) return GetInterface(static_cast<IFilterVersion*>(this), ppv);
  if (riid == IID_IAMStreamSelect) return GetInterface(static_cast<IAMStreamSelect*>(this), ppv);
  return CBaseVideoFilter::NonDelegatingQueryInterface(riid, ppv);
}

int CDirectOrvaSubFilter::GetPinCount() {
  CAutoLock lock(&m_csQueueLock);
  return 2 + static_cast<int>(m_textPins.size());
}

// Pins 0 and 1 are the base class's video input and output; the text pins follow, so pin 2 is
// m_textPins[0]. An index past the last one gives null.
CBasePin* CDirectOrvaSubFilter::GetPin(int n) {
  if (n < 2) return CBaseVideoFilter::GetPin(n);
  CAutoLock lock(&m_csQueueLock);
  return n - 2 < static_cast<int>(m_textPins.size()) ? m_textPins[n - 2] : nullptr;
}

STDMETHODIMP CDirectOrvaSubFilter::QueryFilterInfo(FILTER_INFO* info) {
  HRESULT hr = CBaseVideoFilter::QueryFilterInfo(info);
  if (SUCCEEDED(hr) && GetForcedAutoLoading()) {
    // Only the name in the reply is replaced. wcsncpy writes no terminator when the text fills the
    // count, hence the explicit zero in the last place.
    wcsncpy(info->achName, kAutoLoadingName, MAX_FILTER_NAME - 1);
    info->achName[MAX_FILTER_NAME - 1] = 0;
  }
  return hr;
}

// Connections -----------------------------------------------------------------

void CDirectOrvaSubFilter::CheckMpeg4FlipFix() {
  // Looks for certain decoders in the graph by name, some of them only in older versions, and sets
  // a flag that FrameOrientation counts as one more flip. A filter that is in no graph has nothing
  // to search.
  IFilterGraph* graph = GetFilterGraph();
  if (!graph) return;
  auto inGraph = [graph](const wchar_t* name) {
    CComPtr<IBaseFilter> filter;
    return SUCCEEDED(graph->FindFilterByName(name, &filter)) && filter;
  };
  // Shifting by 48 keeps the top 16 bits of the 64-bit version number, which are compared as the
  // major version.
  auto major = [](const wchar_t* module) { return static_cast<unsigned>(GetFileVersionNumber(module) >> 48); };
  if (inGraph(L"DivX MPEG-4 DVD Video Decompressor "))
    m_mpeg4FlipFix |= major(L"divx_c32.ax") < 5;
  else if (inGraph(L"Microcrap MPEG-4 Video Decompressor"))
    m_mpeg4FlipFix = true;
  else if (inGraph(L"Microsoft MPEG-4 Video Decompressor"))
    m_mpeg4FlipFix |= major(L"mpg4ds32.ax") <= 3;
}

HRESULT CDirectOrvaSubFilter::CompleteConnect(PIN_DIRECTION dir, IPin* receivePin) {
  if (dir == PINDIR_INPUT) {
    CheckMpeg4FlipFix();
  } else {
    // Setting the unchanged input type again runs SetMediaType for the input side, which rebuilds
    // the queue; BreakConnect drops it when the output is disconnected. A copy is passed so that
    // the type is not assigned from itself.
    CMediaType inputType = m_pInput->CurrentMediaType();
    m_pInput->SetMediaType(&inputType);
  }
  return CBaseVideoFilter::CompleteConnect(dir, receivePin);
}

HRESULT CDirectOrvaSubFilter::BreakConnect(PIN_DIRECTION dir) {
  if (dir == PINDIR_INPUT) {
    // Disconnect ends only one side of a connection, so it is called on the downstream pin and on
    // our own. The downstream pin goes first, while ours still knows its partner.
    if (m_pOutput->IsConnected()) {
      m_pOutput->GetConnected()->Disconnect();
      m_pOutput->Disconnect();
    }
  } else {
    CAutoLock lock(&m_csQueueLock);
    m_subPicQueue.Release();
  }
  return CBaseVideoFilter::BreakConnect(dir);
}

HRESULT CDirectOrvaSubFilter::SetMediaType(PIN_DIRECTION dir, const CMediaType* type) {
  HRESULT hr = CBaseVideoFilter::SetMediaType(dir, type);
  if (FAILED(hr) || dir != PINDIR_INPUT) return hr;
  CAutoLock lock(SizeLock());
  REFERENCE_TIME perFrame = 0;
  if (type->formattype == FORMAT_VideoInfo && type->cbFormat >= sizeof(VIDEOINFOHEADER))
    perFrame = reinterpret_cast<const VIDEOINFOHEADER*>(type->pbFormat)->AvgTimePerFrame;
  else if (type->formattype == FORMAT_VideoInfo2 && type->cbFormat >= sizeof(VIDEOINFOHEADER2))
    perFrame = reinterpret_cast<const VIDEOINFOHEADER2*>(type->pbFormat)->AvgTimePerFrame;
  // AvgTimePerFrame counts units of 100 ns: 400000 gives 10000000 / 400000 = 25 frames a second. A
  // format without a positive value gets 25 too, so there is no division by zero.
  m_frameRate = perFrame > 0 ? 10000000.0 / perFrame : 25.0;
  InitSubPicQueue();
  return hr;
}

HRESULT CDirectOrvaSubFilter::StartStreaming() {
  // From here on Enable also acts on the show, hide and flip entries.
  m_notYetStreamed = false;
  InitSubPicQueue();
  bool enabled = true;
  double fps = 25.0;
  // The base class is asked directly for the stored setting; this class's own GetMediaFPS would
  // give the graph's present rate instead. Putting the value back applies it to the graph.
  CDirectOrvaSub::GetMediaFPS(&enabled, &fps);
  PutMediaFPS(enabled, fps);
  return S_OK;
}

HRESULT CDirectOrvaSubFilter::StopStreaming() {
  InvalidateSubtitle(-1, kAnyCookie);
  return S_OK;
}

HRESULT CDirectOrvaSubFilter::EndOfStream() {
  {
    CAutoLock lock(&m_csQueueLock);
    // Keeps RedrawIfStill from sending the held frame after the end of the stream. A new segment
    // or the next sample clears it.
    m_ended = true;
  }
  return CBaseVideoFilter::EndOfStream();
}

HRESULT CDirectOrvaSubFilter::NewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate) {
  {
    CAutoLock lock(&m_csQueueLock);
    m_ended = false;
  }
  // Until a sample of the new segment arrives, subtitle time is taken from here and not from the
  // last frame before the seek.
  m_lastFrameTime = start;
  return CBaseVideoFilter::NewSegment(start, stop, rate);
}

// Applies the user's size rules and scales the aspect ratio by the same amount, so the pixels keep
// their shape. If the rules raise 640x360 at 16:9 to 640x480, the ratio is first widened to
// 1600:900, then aspectY becomes 480 * 900 / 360 = 1200, and 1600:1200 reduces to 4:3.
void CDirectOrvaSubFilter::AdjustOutputSize(int& width, int& height, int& aspectX, int& aspectY) {
  SIZE size = {width, height};
  int rules[5];
  GetOutputSizeRules(&rules[0], &rules[1], &rules[2], &rules[3], &rules[4]);
  overlay::AdjustFrameSize(size, rules);
  if (size.cx != width && width > 0) {
    // Integer division would lose much of a small ratio, so both terms grow by tens until this one
    // reaches 100. The test for a positive value keeps a zero from looping for ever.
    while (aspectX > 0 && aspectX < 100) {
      aspectX *= 10;
      aspectY *= 10;
    }
    aspectX = static_cast<int>(static_cast<long long>(size.cx) * aspectX / width);
  }
  if (size.cy != height && height > 0) {
    while (aspectY > 0 && aspectY < 100) {
      aspectX *= 10;
      aspectY *= 10;
    }
    aspectY = static_cast<int>(static_cast<long long>(size.cy) * aspectY / height);
  }
  // Kept in lowest terms, as the output type reports it, so that the negotiated size compares equal.
  int a = aspectX, b = aspectY;
  // Euclid's algorithm leaves the greatest common divisor in a: 400 for 1600 and 1200. A ratio of
  // 0:0 ends with 0 and is left alone.
  while (b) {
    const int r = a % b;
    a = b;
    b = r;
  }
  if (a > 1) {
    aspectX /= a;
    aspectY /= a;
  }
  width = size.cx;
  height = size.cy;
}

// Subpicture queue and frames ---------------------------------------------------

void CDirectOrvaSubFilter::InitSubPicQueue() {
  // The size lock is taken before the queue lock; code that needs both must keep this order, or
  // two threads could block each other.
  CAutoLock sizeLock(SizeLock());
  CAutoLock lock(&m_csQueueLock);
  try {
    BuildSubPicQueue();
  } catch (...) {
    // Out of memory: no queue and no working frame, so frames are refused rather than written anywhere.
    m_subPicQueue.Release();
    m_workBuffer = std::vector<BYTE>();
    m_frame.bits = nullptr;
  }
}

// Rebuilds what depends on the picture's size or format: the working frame, the queue and the
// surface for on-screen text. InitSubPicQueue holds both locks around it and deals with a failed
// allocation.
void CDirectOrvaSubFilter::BuildSubPicQueue() {
  m_subPicQueue.Release();
  m_frame.bits = nullptr;
  // The held picture goes with the old buffer, so a redraw has to wait for the next sample.
  m_frameHeld = false;

  const CMediaType& input = m_pInput->CurrentMediaType();
  BITMAPINFOHEADER bih = {};
  ExtractBitmapInfoHeader(&input, &bih);
  int width = std::max(m_width, 0), height = std::max(m_height, 0);
  // Computed in 64 bits, so that a huge size cannot wrap round to a small one. 8192 x 4096 gives
  // exactly 134217728 bytes and is still accepted.
  if (static_cast<uint64_t>(width) * height * 4 > kMaxWorkBytes) width = height = 0;
  // Frees the old buffer before the new one is allocated, so the two do not take up memory
  // together.
  m_workBuffer = std::vector<BYTE>();
  m_workBuffer.assign(static_cast<size_t>(width) * height * 4, 0);

  m_frame = SubPicDesc();
  m_frame.type = FrameType(input.subtype);
  m_frame.w = width;
  m_frame.h = height;
  m_frame.bpp = IsPlanar(input.subtype) ? 8 : bih.biBitCount;
  // The pitch is in bytes: 720 pixels of YUY2 at 16 bits give 1440. For planar formats it
  // describes the luma plane, 720 bytes for the same width.
  m_frame.pitch = width * m_frame.bpp / 8;
  m_frame.bits = m_workBuffer.empty() ? nullptr : m_workBuffer.data();

  if (width > 0 && height > 0) {
    CComPtr<ISubPicAllocator> allocator = new CMemSubPicAllocator(m_frame.type, SIZE{width, height});
    SIZE size = {m_inputWidth, m_inputHeight};
    int rules[5];
    GetOutputSizeRules(&rules[0], &rules[1], &rules[2], &rules[3], &rules[4]);
    const bool doubled = overlay::AdjustFrameSize(size, rules);
    const SIZE video = doubled ? SIZE{m_inputWidth * 2, m_inputHeight * 2} : SIZE{m_inputWidth, m_inputHeight};
    allocator->SetCurSize(size);
    // Centres the video in the output frame: 720x400 video in a 720x576 frame gets the rectangle
    // from (0, 88) to (720, 488). Doubled video enters the same sum with twice its width and
    // height.
    allocator->SetCurVidRect(RECT{(size.cx - video.cx) / 2, (size.cy - video.cy) / 2,
                                  (size.cx - video.cx) / 2 + video.cx, (size.cy - video.cy) / 2 + video.cy});
    // The kind of queue is fixed here, which is why PutPreBuffering has to build it anew.
    bool preBuffering = true;
    GetPreBuffering(&preBuffering);
    HRESULT hr = S_OK;
    CComPtr<ISubPicQueue> queue;
    if (preBuffering)
      queue = new CSubPicQueue(10, allocator, &hr);
    else
      queue = new CSubPicQueueNoThread(allocator, &hr);
    // If the queue fails to start the pointer stays null. Frames still go out then, without
    // subtitles, because its users test the pointer first.
    if (SUCCEEDED(hr)) m_subPicQueue = queue;
  }
  // The new queue has no provider yet; this attaches the current stream to it.
  UpdateSubtitle(false);

  if (m_osdDC) {
    SelectObject(m_osdDC, m_osdOldBitmap);
    DeleteDC(m_osdDC);
    m_osdDC = nullptr;
  }
  if (m_osdBitmap) DeleteObject(m_osdBitmap);
  m_osdBitmap = nullptr;
  m_osdBits = nullptr;
  if (width <= 0 || height <= 0) return;
  // BITMAPINFO has room for a single colour entry, while BI_BITFIELDS needs three masks straight
  // after the header.
  struct {
    BITMAPINFOHEADER header;
    DWORD masks[3];
  } info = {};
  info.header.biSize = sizeof(BITMAPINFOHEADER);
  info.header.biWidth = width;
  // A negative height makes the surface top-down, so DrawOsdText finds row y at y * width.
  info.header.biHeight = -height;
  info.header.biPlanes = 1;
  info.header.biBitCount = 32;
  info.header.biCompression = BI_BITFIELDS;
  info.masks[0] = 0x00FF0000;
  info.masks[1] = 0x0000FF00;
  info.masks[2] = 0x000000FF;
  m_osdDC = CreateCompatibleDC(nullptr);
  void* bits = nullptr;
  m_osdBitmap = CreateDIBSection(m_osdDC, reinterpret_cast<BITMAPINFO*>(&info), DIB_RGB_COLORS, &bits, nullptr, 0);
  if (!m_osdDC || !m_osdBitmap || !bits) {
    if (m_osdBitmap) DeleteObject(m_osdBitmap);
    if (m_osdDC) DeleteDC(m_osdDC);
    m_osdBitmap = nullptr;
    m_osdDC = nullptr;
    return;
  }
  m_osdOldBitmap = static_cast<HBITMAP>(SelectObject(m_osdDC, m_osdBitmap));
  m_osdBits = static_cast<uint32_t*>(bits);
  // This value is the blank state; DrawOsdText puts it back in the rows it has used.
  std::fill(m_osdBits, m_osdBits + static_cast<size_t>(width) * height, 0xFF000000u);
}

REFERENCE_TIME CDirectOrvaSubFilter::CurrentSubtitleTime() {
  int delay = 0, numerator = 1000, denominator = 1000;
  GetSubtitleTiming(&delay, &numerator, &denominator);
  REFERENCE_TIME t = m_lastFrameTime;
  // A clock that has been set takes the place of the last frame's time. The reference obtained
  // here is ours to release.
  if (ISubClock* clock = AcquireSubtitleClock()) {
    t = clock->GetTime();
    clock->Release();
  }
  if (denominator <= 0) denominator = 1000;
  // The delay is in milliseconds and the time in units of 100 ns, hence 10000. At 10 s with a
  // delay of 500 and equal numerator and denominator, 100000000 - 5000000 = 95000000, which is 9.5
  // s.
  return (t - delay * 10000LL) * numerator / denominator;
}

CDirectOrvaSubFilter::Orientation CDirectOrvaSubFilter::FrameOrientation() {
  BITMAPINFOHEADER in = {};
  ExtractBitmapInfoHeader(&m_pInput->CurrentMediaType(), &in);
  bool flipPicture = false, flipSubtitles = false;
  GetFlipFlags(&flipPicture, &flipSubtitles);
  // Our frame copy reads a bottom-up working frame from its last row and writes any output upright, so
  // only the working frame's own order and the user's flips decide.
  const bool picture = IsBottomUp(in) ^ flipPicture ^ m_mpeg4FlipFix;
  // Each true term above turns the picture over once, so two of them cancel out. Subtitles follow
  // the picture's final order unless the user flips them separately: a bottom-up frame without
  // flips gives true and true, and with flipSubtitles set, true and false.
  return {picture, picture != flipSubtitles};
}

HRESULT CDirectOrvaSubFilter::ProcessInputSample(IMediaSample* sample) {
  return NoThrow([&]() -> HRESULT {
    REFERENCE_TIME start = 0, stop = 0;
    if (SUCCEEDED(sample->GetTime(&start, &stop))) {
      const double rate = m_pInput->CurrentRate() > 0 ? m_pInput->CurrentRate() : 1.0;
      // Sample times count from the start of the segment and run at the playback rate. At rate 2,
      // a start of 5000000 in a segment from 600000000 gives 610000000, or 61 s into the media.
      m_lastFrameTime = static_cast<REFERENCE_TIME>(rate * start + m_pInput->CurrentStartTime());
      // Samples are shorter when played faster, so the rate is divided out: 200000 units at rate 2
      // give 50 / 2 = 25 frames a second.
      if (stop > start) m_frameRate = 10000000.0 / (stop - start) / rate;
    }
    const REFERENCE_TIME now = CurrentSubtitleTime();
    const Orientation orientation = FrameOrientation();
    CMediaType inputType;
    int inWidth, inHeight, width, height;
    {
      CAutoLock lock(SizeLock());
      inputType = m_pInput->CurrentMediaType();
      inWidth = m_inputWidth;
      inHeight = m_inputHeight;
      width = m_width;
      height = m_height;
    }
    {
      CAutoLock lock(&m_csQueueLock);
      if (m_subPicQueue) {
        m_subPicQueue->SetTime(now);
        m_subPicQueue->SetFPS(m_frameRate);
      }
    }

    BYTE* input = nullptr;
    if (FAILED(sample->GetPointer(&input)) || !input) return S_FALSE;
    const size_t inputBytes = static_cast<size_t>(std::max(0L, sample->GetActualDataLength()));
    BITMAPINFOHEADER bih = {};
    ExtractBitmapInfoHeader(&inputType, &bih);
    const GUID subtype = inputType.subtype;
    // Rows in the buffer may be longer than the picture is wide: 720 pixels stored in rows of 768
    // need a step of 768.
    const int inPitchPixels = std::max(static_cast<int>(bih.biWidth), inWidth);

    {
      CAutoLock lock(&m_csQueueLock);
      // The size lock was let go after the sizes were copied, so the format may have changed
      // since. A missing working frame, or one of another size, refuses the sample instead of
      // being overrun.
      if (!m_frame.bits || m_frame.w != width || std::abs(m_frame.h) != height) return E_FAIL;
      BYTE* work = static_cast<BYTE*>(m_frame.bits);
      bool copied;
      if (IsPlanar(subtype)) {
        const size_t lumaIn = static_cast<size_t>(inPitchPixels) * inHeight;
        const size_t chromaIn = static_cast<size_t>(inPitchPixels / 2) * (inHeight / 2);
        const size_t lumaWork = static_cast<size_t>(width) * height;
        const size_t chromaWork = static_cast<size_t>(width / 2) * (height / 2);
        // The planes follow one another, chroma at half the width and height. For 720x480 that is
        // 345600 + 2 * 86400 = 518400 bytes, which the sample must hold before the chroma is read.
        // The planes are copied in the order they come, so YV12 and I420 each keep their own.
        copied =
            inputBytes >= lumaIn + 2 * chromaIn &&
            overlay::CopyFrame(work, width, height, input, lumaIn, inWidth, inHeight, inPitchPixels,
                               overlay::PixelLayout::Bytes8, overlay::kFillLuma) &&
            overlay::CopyFrame(work + lumaWork, width / 2, height / 2, input + lumaIn, chromaIn, inWidth / 2,
                               inHeight / 2, inPitchPixels / 2, overlay::PixelLayout::Bytes8, overlay::kFillChroma) &&
            overlay::CopyFrame(work + lumaWork + chromaWork, width / 2, height / 2, input + lumaIn + chromaIn, chromaIn,
                               inWidth / 2, inHeight / 2, inPitchPixels / 2, overlay::PixelLayout::Bytes8,
                               overlay::kFillChroma);
      } else {
        const overlay::PixelLayout layout = overlay::LayoutFor(subtype, bih.biBitCount);
        const uint32_t fill = subtype == MEDIASUBTYPE_YUY2 ? overlay::kFillYuy2 : overlay::kFillRgb;
        copied = overlay::CopyFrame(work, width, height, input, inputBytes, inWidth, inHeight,
                                    inPitchPixels * bih.biBitCount / 8, layout, fill);
      }
      if (!copied) return E_FAIL;
    }

    FrameTimes times;
    // GetTime has three outcomes: both times, a start alone (a success code other than S_OK), or
    // no time. The two flags keep them apart, so the output sample carries just what the input
    // did.
    times.timed = sample->GetTime(&times.start, &times.stop) != VFW_E_SAMPLE_TIME_NOT_SET;
    times.stopped = sample->GetTime(&times.start, &times.stop) == S_OK;
    times.discontinuity = sample->IsDiscontinuity() == S_OK;
    times.syncPoint = sample->IsSyncPoint() == S_OK;
    times.preroll = sample->IsPreroll() == S_OK;
    {
      CAutoLock lock(&m_csQueueLock);
      // Under a subpicture stream the frame is kept for later redraws. This delivery blends the
      // present subtitle itself, which settles an earlier ask.
      m_frameHeld = m_redrawsStills;
      m_redrawAsked = false;
      m_ended = false;
    }
    return DeliverWorkFrame(now, orientation, subtype, width, height, times);
  });
}

// The common last step for a new sample and for a redraw; both take their picture from m_frame.
// The sizes passed in are those the caller saw, and are compared with the frame before it is used.
HRESULT CDirectOrvaSubFilter::DeliverWorkFrame(REFERENCE_TIME now, const Orientation& orientation, const GUID& subtype,
                                               int width, int height, const FrameTimes& times) {
  CComPtr<IMediaSample> out;
  HRESULT hr = AcquireResizedOutputSample(width, height, &out);
  if (FAILED(hr)) return hr;
  BYTE* output = nullptr;
  if (FAILED(hr = out->GetPointer(&output))) return hr;
  CMediaType outputType;
  {
    CAutoLock lock(m_pOutput->MediaTypeLock());
    outputType = m_pOutput->CurrentMediaType();
  }
  // The copy and the on-screen text write whole rows of the output format: a smaller buffer is refused.
  BITMAPINFOHEADER outBih = {};
  // Heights are negative in top-down formats, hence the absolute values. At 1280x720 and 32 bits
  // the sample must hold 3686400 bytes.
  if (!ExtractBitmapInfoHeader(&outputType, &outBih) ||
      static_cast<uint64_t>(std::abs(outBih.biWidth)) * std::abs(outBih.biHeight) * outBih.biBitCount / 8 >
          static_cast<uint64_t>(std::max(0L, out->GetSize())) ||
      std::abs(outBih.biWidth) < width || std::abs(outBih.biHeight) < height)
    return E_FAIL;
  // SetTime takes pointers, and a null one marks a missing time.
  REFERENCE_TIME s = times.start, e = times.stop;
  out->SetTime(times.timed ? &s : nullptr, times.stopped ? &e : nullptr);
  out->SetMediaTime(nullptr, nullptr);
  out->SetDiscontinuity(times.discontinuity);
  out->SetSyncPoint(times.syncPoint);
  out->SetPreroll(times.preroll);

  {
    CAutoLock lock(&m_csQueueLock);
    // Tested again because the queue lock was free while the output sample was obtained, and the
    // frame may have been rebuilt in between.
    if (!m_frame.bits || m_frame.w != width || std::abs(m_frame.h) != height) return E_FAIL;
    // Under a subpicture stream from a pin (a DVD's, a VobSub track) the subtitle is blended into a copy:
    // the working frame stays as it came, to be blended again when the subtitle changes while no frame
    // follows (a DVD's still menu). Text subtitles are blended in place, at no cost of a copy.
    SubPicDesc target = m_frame;
    CComPtr<ISubPic> subPic;
    if (m_subPicQueue && m_subPicQueue->LookupSubPic(now, &subPic) && subPic) {
      if (m_frameHeld) {
        m_blendBuffer.resize(m_workBuffer.size());
        memcpy(m_blendBuffer.data(), m_workBuffer.data(), m_workBuffer.size());
        target.bits = m_blendBuffer.data();
      }
      RECT r;
      subPic->GetDirtyRect(&r);
      SubPicDesc flipped = target;
      // The sign is changed in a copy of the descriptor; the pixels stay put, and target keeps its
      // own height for the copy below.
      if (orientation.flipSubtitles) flipped.h = -flipped.h;
      subPic->AlphaBlt(&r, &r, &flipped);
    }
    hr = CopyFrameFromBuffer(output, static_cast<const BYTE*>(target.bits), target.w,
                             orientation.flipPicture ? -std::abs(target.h) : std::abs(target.h), target.pitch,
                             subtype, false);
  }
  if (FAILED(hr)) return hr;
  // The text goes straight into the output sample and never into the working frame, so a redraw
  // does not put it on top of itself.
  DrawOsdText(output, outputType);
  // Called after the queue lock is released, since a renderer may hold the call until the frame is
  // due.
  return m_pOutput->Deliver(out);
}

// Asks for the held frame to be sent again because the stream that cookie stands for has changed;
// a stream that is not the one shown is ignored. The two locks are taken one after the other, not
// nested, and the drawing is left to the redraw thread.
void CDirectOrvaSubFilter::AskRedraw(DWORD_PTR cookie) {
  {
    CAutoLock lock(&m_csQueueLock);
    if (!m_frameHeld || (cookie != kAnyCookie && cookie != m_subtitleCookie)) return;
    m_redrawAsked = true;
  }
  {
    std::lock_guard<std::mutex> wake(m_redrawMutex);
    // Made on the first ask: only a subpicture stream's changes ask, so most filters never need it.
    if (!m_redrawThread.joinable() && !m_redrawExit) m_redrawThread = std::thread([this] { RedrawLoop(); });
    m_redrawSignalled = true;
  }
  m_redrawWake.notify_one();
}

void CDirectOrvaSubFilter::RedrawLoop() {
  std::unique_lock<std::mutex> wait(m_redrawMutex);
  for (;;) {
    m_redrawWake.wait(wait, [this] { return m_redrawExit || m_redrawSignalled; });
    if (m_redrawExit) break;
    // Cleared before the pause, so an ask made during the pause or the drawing brings another
    // round.
    m_redrawSignalled = false;
    // A frame that follows soon blends the change itself.
    if (m_redrawWake.wait_for(wait, std::chrono::milliseconds(kRedrawWaitMs), [this] { return m_redrawExit; })) break;
    // Drawing takes the filter's locks and can block in the renderer. AskRedraw needs this mutex
    // and must not be held up by that.
    wait.unlock();
    RedrawIfStill();
    wait.lock();
  }
}

void CDirectOrvaSubFilter::RedrawIfStill() {
  {
    CAutoLock lock(&m_csQueueLock);
    // Looked at before the receive lock is taken: when a new frame has already settled the ask,
    // the streaming thread need not be disturbed.
    if (!m_redrawAsked) return;
  }
  // Serialised with the streaming thread; a paused renderer would hold the frame, a stopped filter
  // takes none.
  CAutoLock receive(&m_csReceive);
  if (m_State != State_Running || !m_pOutput || !m_pOutput->IsConnected()) return;
  Orientation orientation;
  GUID subtype;
  int width, height;
  {
    CAutoLock lock(SizeLock());
    subtype = m_pInput->CurrentMediaType().subtype;
    width = m_width;
    height = m_height;
  }
  orientation = FrameOrientation();
  const REFERENCE_TIME now = CurrentSubtitleTime();
  {
    CAutoLock lock(&m_csQueueLock);
    // Tested again because a sample may have passed while this thread waited for the receive lock,
    // the held frame may have been dropped, or the stream may have ended.
    if (!m_redrawAsked || !m_frameHeld || m_ended) return;
    m_redrawAsked = false;
    if (m_subPicQueue) m_subPicQueue->SetTime(now);
  }
  // The queue's thread draws the changed subtitle anew: a moment for it (none when nothing shows then).
  for (int i = 0; i < kRedrawRenderWaits; ++i) {
    // The lock is taken afresh for each try and is free during the sleep, so other threads can
    // reach the queue. When the tries run out, the frame is sent all the same.
    CComPtr<ISubPic> subPic;
    {
      CAutoLock lock(&m_csQueueLock);
      if (!m_subPicQueue || (m_subPicQueue->LookupSubPic(now, &subPic) && subPic)) break;
    }
    Sleep(10);
  }
  // Untimed: the renderer shows it at once.
  FrameTimes times;
  times.syncPoint = true;
  NoThrow([&] { return DeliverWorkFrame(now, orientation, subtype, width, height, times); });
}

// GDI cannot draw into YUV samples, so the text is drawn on a private 32-bit surface and the rows
// it covers are then converted to the output format.
void CDirectOrvaSubFilter::DrawOsdText(BYTE* output, const CMediaType& outputType) {
  CAutoLock queueLock(&m_csQueueLock);
  if (!m_osdDC || !m_osdBits) return;
  CAutoLock lock(&m_settingsLock);
  if (!m_osdEnabled || m_osdText.IsEmpty()) return;
  const int width = m_frame.w, height = std::abs(m_frame.h);
  HGDIOBJ oldFont = SelectObject(m_osdDC, m_osdFont);
  SetTextColor(m_osdDC, 0xFFFFFF);
  SetBkMode(m_osdDC, TRANSPARENT);
  SetMapMode(m_osdDC, MM_TEXT);
  RECT rect = {m_osdX, m_osdY, width, height};
  // DT_CALCRECT only measures the wrapped text. The rectangle is then moved 10 pixels right and
  // down and cut to the surface, which keeps the rows read below inside m_osdBits.
  DrawTextW(m_osdDC, m_osdText, -1, &rect, DT_CALCRECT | DT_WORDBREAK | DT_NOPREFIX | DT_EXTERNALLEADING);
  OffsetRect(&rect, 10, 10);
  RECT surface = {0, 0, width, height};
  IntersectRect(&rect, &rect, &surface);
  DrawTextW(m_osdDC, m_osdText, -1, &rect, DT_WORDBREAK | DT_NOPREFIX);
  // GDI may hold back its drawing calls; the flush makes sure the pixels are in m_osdBits before
  // they are read directly.
  GdiFlush();
  SelectObject(m_osdDC, oldFont);

  BITMAPINFOHEADER bih = {};
  ExtractBitmapInfoHeader(&outputType, &bih);
  const overlay::OsdTarget target = overlay::OsdTargetFor(outputType.subtype);
  const bool planar = IsPlanar(outputType.subtype);
  const int outWidth = bih.biWidth;
  const int outRows = std::abs(bih.biHeight);
  // Rows are padded to a multiple of four bytes: 722 pixels at 24 bits take 2166 bytes and get a
  // stride of 2168. For planar output only the luma row counts, at one byte a pixel.
  int stride = ((planar ? outWidth : outWidth * bih.biBitCount / 8) + 3) & ~3;
  const bool bottomUp = bih.biCompression <= BI_BITFIELDS && bih.biHeight > 0;
  const int count = std::min<int>(std::min<LONG>(rect.right, width), outWidth);
  for (int y = std::max<LONG>(rect.top, 0); y < rect.bottom && y < height && y < outRows; y++) {
    // In a bottom-up output of 480 rows, text row 0 goes to stored row 479.
    BYTE* row = output + static_cast<ptrdiff_t>(stride) * (bottomUp ? outRows - 1 - y : y);
    uint32_t* src = m_osdBits + static_cast<size_t>(y) * width;
    if (count > 0) overlay::ConvertOsdRow(row, src, count, target);
    // Blanks the row once it has been used, or the next frame's text would be drawn over this one.
    std::fill(src, src + std::max<LONG>(0, std::min<LONG>(rect.right, width)), 0xFF000000u);
  }
}

// Subtitle streams ------------------------------------------------------------------

int CDirectOrvaSubFilter::PreferredLanguage() {
  CJRegistry registry(L"Software\\Maravin\\OrvalonPlayer", HKEY_CURRENT_USER);
  // A result of -1 stands for no preference. It also comes out when no language is stored, because
  // the DWORD default turns into -1 as an int.
  if (!registry.ReadDWORD(L"OrvalonPlayer.Definition", L"OrvalonPlayer.subKeepLang", 0)) return -1;
  return static_cast<int>(
      registry.ReadDWORD(L"OrvalonPlayer.Definition", L"OrvalonPlayer.subPreferedLang", static_cast<DWORD>(-1)));
}

// A file of several languages shows one: the kept preference when the file has it, else the class in
// the system's language, else the first.
int CDirectOrvaSubFilter::LanguageOnLoading() {
  const int preferred = PreferredLanguage();
  CAutoLock lock(&m_csQueueLock);
  for (POSITION pos = m_subStreams.GetHeadPosition(); pos;) {
    ISubStream* stream = m_subStreams.GetNext(pos);
    // The first text stream in the list decides; if there is none, the preference is returned
    // unchecked.
    if (StreamClass(stream) != kRenderedTextSubtitleClass) continue;
    CAutoLock subLock(&m_csSubLock);
    const auto* rts = static_cast<CRenderedTextSubtitle*>(stream);
    const int count = rts->SamiClassCount();
    // With three classes a preference of 2 is taken, while 5 falls through to the system's
    // language. A stream without classes offers nothing to check against, so the preference passes
    // as it is.
    if (count == 0 || (preferred >= 0 && preferred < count)) return preferred;
    const int system = rts->SamiClassOfLanguage(GetUserDefaultUILanguage());
    return system >= 0 ? system : 0;
  }
  return preferred;
}

bool CDirectOrvaSubFilter::OpenSubtitleFile() {
  // Only the file's stream is replaced. The pins' streams stay: their pins add and remove them while
  // holding the filter lock, which must never be taken under the queue lock.
  CAutoLock lock(&m_csQueueLock);
  if (m_fileStream) {
    if (POSITION pos = m_subStreams.Find(m_fileStream)) m_subStreams.RemoveAt(pos);
    m_fileStream.Release();
  }
  {
    CAutoLock subLock(&m_csSubLock);
    // The list is filled again only after a successful load, so a file that fails to open is not
    // watched.
    m_watchedFiles.clear();
  }
  CString file;
  {
    CAutoLock settings(&m_settingsLock);
    // Copied, so that the settings lock is not held while the file is read.
    file = m_fileName;
  }
  if (!file.IsEmpty()) {
    // VobSub is tried before every text format.
    CComPtr<ISubStream> loaded;
    CString companion;
    try {
      // The smart pointer takes over the new object at once, so it is released if Open fails or
      // throws.
      auto* vobsub = new CVobSubFile(&m_csSubLock);
      CComPtr<ISubStream> vobsubStream = static_cast<ISubStream*>(vobsub);
      if (vobsub->Open(file) && vobsubStream->GetStreamCount() > 0) {
        loaded = vobsubStream;
        // The last four characters are taken as the extension: "film.idx" is watched together with
        // "film.sub".
        companion = file.GetLength() >= 4 ? file.Left(file.GetLength() - 4) + L".sub" : CString(L".sub");
      }
      if (!loaded) {
        auto* rts = new CRenderedTextSubtitle(&m_csSubLock);
        CComPtr<ISubStream> stream = static_cast<ISubStream*>(rts);
        if (rts->Open(file, DEFAULT_CHARSET, CString()) && stream->GetStreamCount() > 0) {
          loaded = stream;
          // The whole name is kept here: "film.srt" is watched together with "film.srt.style".
          companion = file + L".style";
        }
      }
    } catch (...) {
      loaded.Release();
    }
    if (loaded) {
      m_subStreams.AddHead(loaded);
      m_fileStream = loaded;
      CAutoLock subLock(&m_csSubLock);
      m_watchedFiles.push_back(file);
      m_watchedFiles.push_back(companion);
    }
  }
  // On S_FALSE PutSelectedLanguage has returned before it reached the streams, so the new one is
  // attached here.
  if (PutSelectedLanguage(LanguageOnLoading()) == S_FALSE) UpdateSubtitle(false);
  // The watch thread owns the folder handles; this event has it rebuild them for the new list.
  SetEvent(m_watchRefresh);
  return !m_subStreams.IsEmpty();
}

size_t CDirectOrvaSubFilter::SubtitleStreamCount() {
  CAutoLock lock(&m_csQueueLock);
  return m_subStreams.GetCount();
}

void CDirectOrvaSubFilter::UpdateSubtitle(bool applyDefaultStyle) {
  CAutoLock lock(&m_csQueueLock);
  if (!m_subPicQueue) return;
  InvalidateSubtitle(-1, kAnyCookie);
  bool hide = false;
  GetHideSubtitles(&hide);
  if (hide) {
    SetSubtitle(nullptr, applyDefaultStyle);
    return;
  }
  // Each call replaces the stream set by the one before, so the last in the list is the one shown.
  // The file's stream goes in at the head and the pins' streams at the tail, which puts a pin's
  // stream ahead of the file.
  for (POSITION pos = m_subStreams.GetHeadPosition(); pos;) SetSubtitle(m_subStreams.GetNext(pos), applyDefaultStyle);
}

void CDirectOrvaSubFilter::SetSubtitle(ISubStream* stream, bool applyDefaultStyle) {
  CAutoLock lock(&m_csQueueLock);
  if (stream) {
    bool placement = false;
    int x = 50, y = 90;
    GetPlacement(&placement, &x, &y);
    CAutoLock subLock(&m_csSubLock);
    const CLSID clsid = StreamClass(stream);
    CVobSubSettings* vobsub = nullptr;
    // The class ID tells which cast is right; both kinds are then handled through their common
    // settings base.
    if (clsid == kVobSubStreamClass) vobsub = static_cast<CVobSubStream*>(stream);
    if (clsid == kVobSubFileClass) vobsub = static_cast<CVobSubFile*>(stream);
    if (vobsub && applyDefaultStyle) {
      vobsub->ApplyPlacement(placement, x, y, 1, 1);
      bool buffer = true, forced = false, polygonize = false;
      GetVobSubFlags(&buffer, &forced, &polygonize);
      vobsub->m_fOnlyShowForcedSubs = forced;
    } else if (clsid == kRenderedTextSubtitleClass) {
      auto* rts = static_cast<CRenderedTextSubtitle*>(stream);
      // A default style that was generated is replaced every time; otherwise the stream keeps its
      // own unless the caller asks for the user's style.
      if (applyDefaultStyle || rts->m_defaultStyleGenerated) {
        STSStyle s;
        GetOverlayStyle(&s);
        if (placement) {
          // mw is the width between the side margins and is kept while the text moves. On a
          // 384x288 screen with side margins of 20, mw is 344; x = 50 and y = 90 give a left
          // margin of 192 - 172 = 20, a right one of 384 - 20 - 344 = 20 and a bottom one of 288 -
          // 259 = 29.
          const int w = rts->m_screenSize.cx, h = rts->m_screenSize.cy;
          const int mw = w - s.marginRect.left - s.marginRect.right;
          s.alignment = 2;
          s.marginRect.bottom = h - MulDiv(h, y, 100);
          s.marginRect.left = MulDiv(w, x, 100) - mw / 2;
          s.marginRect.right = w - s.marginRect.left - mw;
        }
        rts->ReplaceDefaultStyle(s);
      }
      rts->NotifyChanged();
    }
  }
  // The stream's address serves as its identity: InvalidateSubtitle and AskRedraw compare their
  // cookie with it to leave out changes in other streams.
  m_subtitleCookie = reinterpret_cast<DWORD_PTR>(stream);
  // Only a DVD navigator holds a still picture while its subpicture changes (its menus).
  const bool stills = stream && StreamClass(stream) == kVobSubStreamClass;
  if (!stills) m_frameHeld = false;
  m_redrawsStills = stills;
  if (m_subPicQueue) {
    // A null stream, as passed when subtitles are hidden, gives a null provider.
    CComQIPtr<ISubPicProvider> provider(stream);
    m_subPicQueue->SetSubPicProvider(provider);
  }
}

void CDirectOrvaSubFilter::AddSubStream(ISubStream* stream) {
  CAutoLock lock(&m_csQueueLock);
  if (!m_subStreams.Find(stream)) m_subStreams.AddTail(stream);
  // Keeps a text pin free for the next connection: once all are connected, another is made. If
  // that fails, the new pin is deleted and the existing ones go on as before.
  bool allConnected = true;
  for (CTextInputPin* pin : m_textPins) allConnected &= pin->IsConnected() != FALSE;
  if (allConnected) {
    HRESULT hr = S_OK;
    auto* pin = new CTextInputPin(this, &m_csFilter, &m_csSubLock, &hr);
    if (SUCCEEDED(hr))
      m_textPins.push_back(pin);
    else
      delete pin;
  }
}

void CDirectOrvaSubFilter::RemoveSubStream(ISubStream* stream) {
  CAutoLock lock(&m_csQueueLock);
  if (POSITION pos = m_subStreams.Find(stream)) m_subStreams.RemoveAt(pos);
}

void CDirectOrvaSubFilter::InvalidateSubtitle(REFERENCE_TIME from, DWORD_PTR cookie) {
  CAutoLock lock(&m_csQueueLock);
  if (m_subPicQueue && (cookie == kAnyCookie || cookie == m_subtitleCookie)) m_subPicQueue->Invalidate(from);
}

// Settings the filter acts on --------------------------------------------------------------

HRESULT CDirectOrvaSubFilter::InvalidateOnChange(HRESULT put) {
  // S_OK alone counts as a change; with another result the prepared subpictures are still right
  // and are kept.
  if (put == S_OK) InvalidateSubtitle(-1, kAnyCookie);
  return put;
}

STDMETHODIMP CDirectOrvaSubFilter::PutFileName(const WCHAR* fileName) {
  return NoThrow([&]() -> HRESULT {
    HRESULT hr = CDirectOrvaSub::PutFileName(fileName);
    // A file that leaves no stream to show must not stay behind as the current name, so the name
    // is emptied and the call fails.
    if (hr == S_OK && !OpenSubtitleFile()) {
      {
        CAutoLock lock(&m_settingsLock);
        m_fileName.Empty();
      }
      hr = E_FAIL;
    }
    return hr;
  });
}

STDMETHODIMP CDirectOrvaSubFilter::GetLanguageCount(int* count) {
  return NoThrow([&]() -> HRESULT {
    HRESULT hr = CDirectOrvaSub::GetLanguageCount(count);
    if (FAILED(hr)) return hr;
    CAutoLock lock(&m_csQueueLock);
    // The base class sets *count first; the language classes of the text streams are added to it,
    // and bitmap streams add nothing.
    for (POSITION pos = m_subStreams.GetHeadPosition(); pos;) {
      ISubStream* stream = m_subStreams.GetNext(pos);
      if (StreamClass(stream) == kRenderedTextSubtitleClass)
        *count += static_cast<CRenderedTextSubtitle*>(stream)->SamiClassCount();
    }
    return S_OK;
  });
}

STDMETHODIMP CDirectOrvaSubFilter::GetLanguageName(int index, WCHAR** name) {
  return NoThrow([&]() -> HRESULT {
    if (!name) return E_POINTER;
    *name = nullptr;
    CAutoLock lock(&m_csQueueLock);
    // The first text stream answers for every index. Without one, the name stays null and the
    // result is still S_OK, so callers have to test the pointer.
    for (POSITION pos = m_subStreams.GetHeadPosition(); pos;) {
      ISubStream* stream = m_subStreams.GetNext(pos);
      if (StreamClass(stream) != kRenderedTextSubtitleClass) continue;
      *name = CoTaskText(static_cast<CRenderedTextSubtitle*>(stream)->SamiClassName(index));
      return *name ? S_OK : E_OUTOFMEMORY;
    }
    return S_OK;
  });
}

STDMETHODIMP CDirectOrvaSubFilter::PutSelectedLanguage(int index) {
  return NoThrow([&]() -> HRESULT {
    HRESULT hr = CDirectOrvaSub::PutSelectedLanguage(index);
    if (hr != S_OK) return hr;
    CAutoLock lock(&m_csQueueLock);
    for (POSITION pos = m_subStreams.GetHeadPosition(); pos;) {
      ISubStream* stream = m_subStreams.GetNext(pos);
      if (StreamClass(stream) != kRenderedTextSubtitleClass) continue;
      bool accepted;
      {
        // The subtitle lock guards just the switch. UpdateSubtitle then takes its locks in the
        // usual order, queue before subtitle.
        CAutoLock subLock(&m_csSubLock);
        accepted = static_cast<CRenderedTextSubtitle*>(stream)->SelectSamiClass(index);
      }
      if (accepted) UpdateSubtitle(false);
    }
    return hr;
  });
}

STDMETHODIMP CDirectOrvaSubFilter::PutHideSubtitles(bool hide) {
  return NoThrow([&]() -> HRESULT {
    HRESULT hr = CDirectOrvaSub::PutHideSubtitles(hide);
    if (hr == S_OK) UpdateSubtitle(false);
    return hr;
  });
}

STDMETHODIMP CDirectOrvaSubFilter::PutPreBuffering(bool preBuffer) {
  HRESULT hr = CDirectOrvaSub::PutPreBuffering(preBuffer);
  if (hr == S_OK) InitSubPicQueue();
  return hr;
}

STDMETHODIMP CDirectOrvaSubFilter::PutPlacement(bool overridePlacement, int xPercent, int yPercent) {
  return NoThrow([&]() -> HRESULT {
    HRESULT hr = CDirectOrvaSub::PutPlacement(overridePlacement, xPercent, yPercent);
    // Placement is carried in the margins of the text style, so the style must be applied again
    // even to a stream that brought its own.
    if (hr == S_OK) UpdateSubtitle(true);
    return hr;
  });
}

STDMETHODIMP CDirectOrvaSubFilter::PutVobSubFlags(bool buffer, bool onlyShowForced, bool polygonize) {
  return InvalidateOnChange(CDirectOrvaSub::PutVobSubFlags(buffer, onlyShowForced, polygonize));
}

STDMETHODIMP CDirectOrvaSubFilter::PutTextSettings(void* logFont, int logFontSize, double shadowDepth,
                                                   double outlineWidth, bool textSettings) {
  return InvalidateOnChange(
      CDirectOrvaSub::PutTextSettings(logFont, logFontSize, shadowDepth, outlineWidth, textSettings));
}

STDMETHODIMP CDirectOrvaSubFilter::RefreshSubtitles(bool reapplySettings) {
  return NoThrow([&]() -> HRESULT {
    UpdateSubtitle(reapplySettings);
    return S_OK;
  });
}

STDMETHODIMP CDirectOrvaSubFilter::PutOverlayAlphas(DWORD alpha0, DWORD alpha2, DWORD alpha3) {
  return InvalidateOnChange(CDirectOrvaSub::PutOverlayAlphas(alpha0, alpha2, alpha3));
}

STDMETHODIMP CDirectOrvaSubFilter::PutOverlayColours(COLORREF colour0, COLORREF colour2, COLORREF colour3) {
  return InvalidateOnChange(CDirectOrvaSub::PutOverlayColours(colour0, colour2, colour3));
}

STDMETHODIMP CDirectOrvaSubFilter::PutOverlaySpacingAndScale(double spacing, double scaleX, double scaleY) {
  return InvalidateOnChange(CDirectOrvaSub::PutOverlaySpacingAndScale(spacing, scaleX, scaleY));
}

STDMETHODIMP CDirectOrvaSubFilter::PutSubtitleTiming(int delayMs, int speedNumerator, int speedDenominator) {
  return InvalidateOnChange(CDirectOrvaSub::PutSubtitleTiming(delayMs, speedNumerator, speedDenominator));
}

STDMETHODIMP CDirectOrvaSubFilter::GetMediaFPS(bool* enabled, double* fps) {
  HRESULT hr = CDirectOrvaSub::GetMediaFPS(enabled, fps);
  CComQIPtr<IMediaSeeking> seeking(GetFilterGraph());
  double rate = 1.0;
  if (seeking && SUCCEEDED(seeking->GetRate(&rate))) {
    CAutoLock lock(&m_settingsLock);
    // Gives the speed the graph really plays at: 25 frames a second at a rate of 0.96 is 24.
    // Without seeking in the graph, the stored setting is returned unchanged.
    m_mediaFps = m_frameRate * rate;
    if (fps) *fps = m_mediaFps;
  }
  return hr;
}

STDMETHODIMP CDirectOrvaSubFilter::PutMediaFPS(bool enabled, double fps) {
  HRESULT hr = CDirectOrvaSub::PutMediaFPS(enabled, fps);
  CComQIPtr<IMediaSeeking> seeking(GetFilterGraph());
  if (!seeking) return hr;
  if (hr == S_OK) {
    double mediaFps = 25.0;
    CDirectOrvaSub::GetMediaFPS(nullptr, &mediaFps);
    // Another frame rate is reached by changing the graph's speed: 24 wanted from a video of 25
    // sets 24 / 25 = 0.96. When switched off, normal speed returns.
    hr = seeking->SetRate(enabled && m_frameRate > 0 ? mediaFps / m_frameRate : 1.0);
  }
  double rate = 1.0;
  // Read back because the graph may have refused the rate; the stored value should match what is
  // played.
  if (SUCCEEDED(seeking->GetRate(&rate))) {
    CAutoLock lock(&m_settingsLock);
    m_mediaFps = m_frameRate * rate;
  }
  return hr;
}

STDMETHODIMP CDirectOrvaSubFilter::LockReloader(bool lock) {
  HRESULT hr = CDirectOrvaSub::LockReloader(lock);
  // A change seen while locked is looked at again now.
  if (!lock && m_changePending) SetEvent(m_watchRetry);
  return hr;
}

STDMETHODIMP CDirectOrvaSubFilter::PutOverlayStyle(const STSStyle* style) {
  return NoThrow([&]() -> HRESULT {
    HRESULT hr = CDirectOrvaSub::PutOverlayStyle(style);
    if (hr == S_OK) UpdateSubtitle(true);
    return hr;
  });
}

// Stream selection -------------------------------------------------------------------------

STDMETHODIMP CDirectOrvaSubFilter::Count(DWORD* count) {
  CheckPointer(count, E_POINTER);
  int languages = 0;
  // Four fixed entries stand round the languages. With two languages, 0 shows subtitles, 1 and 2
  // are the languages, 3 hides subtitles, 4 is the picture as it comes and 5 the flipped one. Info
  // and Enable use the same numbering, so the three must change together.
  GetLanguageCount(&languages);
  *count = static_cast<DWORD>(languages + 4);
  return S_OK;
}

STDMETHODIMP CDirectOrvaSubFilter::Info(long index, AM_MEDIA_TYPE** type, DWORD* flags, LCID* lcid, DWORD* group,
                                        WCHAR** name, IUnknown** object, IUnknown** unknown) {
  return NoThrow([&]() -> HRESULT {
    int n = 0;
    GetLanguageCount(&n);
    if (index < 0 || index >= n + 4) return E_INVALIDARG;
    bool hide = false, flipPicture = false, flipSubtitles = false;
    int selected = -1;
    GetHideSubtitles(&hide);
    GetFlipFlags(&flipPicture, &flipSubtitles);
    GetSelectedLanguage(&selected);
    bool enabled;
    CString text;
    DWORD entryGroup = kLanguageGroup;
    if (index == 0) {
      text = L"자막 보기";
      enabled = !hide;
    } else if (index <= n) {
      WCHAR* language = nullptr;
      GetLanguageName(index - 1, &language);
      if (language) {
        text = language;
        // The text was copied into the CString above, so the buffer from GetLanguageName is no
        // longer needed.
        CoTaskMemFree(language);
      }
      enabled = index - 1 == selected;
    } else if (index == n + 1) {
      text = L"자막 감추기";
      enabled = hide;
    } else {
      entryGroup = kLanguageGroup + 1;
      text = index == n + 2 ? L"원래 화면 보기" : L"화면 뒤집기";
      enabled = index == n + 2 ? !flipPicture : flipPicture;
    }
    // Each out parameter may be null and is then left out. The media type is a new allocation,
    // which the caller frees with DeleteMediaType.
    if (type) *type = CreateMediaType(&m_pInput->CurrentMediaType());
    if (flags) *flags = enabled ? AMSTREAMSELECTINFO_ENABLED : 0;
    if (lcid) *lcid = 0;
    if (group) *group = entryGroup;
    if (object) *object = nullptr;
    if (unknown) *unknown = nullptr;
    if (name) {
      *name = nullptr;
      // An entry without text leaves the name null and still succeeds; S_FALSE means that the copy
      // could not be allocated.
      if (!text.IsEmpty() && !(*name = CoTaskText(text))) return S_FALSE;
    }
    return S_OK;
  });
}

STDMETHODIMP CDirectOrvaSubFilter::Enable(long index, DWORD flags) {
  return NoThrow([&]() -> HRESULT {
    // Only switching an entry on is supported; a call without this flag, such as one to turn all
    // streams off, is declined.
    if (!(flags & AMSTREAMSELECTENABLE_ENABLE)) return E_NOTIMPL;
    int n = 0;
    GetLanguageCount(&n);
    if (index < 0 || index >= n + 4) return E_INVALIDARG;
    if (index >= 1 && index <= n) {
      // Picking a language also brings hidden subtitles back.
      PutHideSubtitles(false);
      PutSelectedLanguage(index - 1);
      return S_OK;
    }
    // Until streaming has started once, the show, hide and flip entries are accepted without
    // effect; the languages above are taken at any time.
    if (m_notYetStreamed) return S_OK;
    if (index == 0 || index == n + 1) {
      PutHideSubtitles(index == n + 1);
    } else {
      bool flipPicture = false, flipSubtitles = false;
      GetFlipFlags(&flipPicture, &flipSubtitles);
      // Entry n + 3 turns the flip on and n + 2 turns it off. The flag for subtitles is passed
      // back as it was.
      PutFlipFlags(index == n + 3, flipSubtitles);
    }
    return S_OK;
  });
}

// File watch ------------------------------------------------------------------------------

std::vector<CString> CDirectOrvaSubFilter::WatchedFiles() {
  CAutoLock lock(&m_csSubLock);
  return m_watchedFiles;
}

void CDirectOrvaSubFilter::SetupFileWatch(std::vector<HANDLE>& handles) {
  CAutoLock lock(&m_csSubLock);
  // The first three handles are the filter's own events and must stay open. ThreadProc tells them
  // apart by their places, so the order below is fixed.
  for (size_t i = 3; i < handles.size(); i++) FindCloseChangeNotification(handles[i]);
  handles = {m_watchEnd, m_watchRefresh, m_watchRetry};
  // Zero is the starting time of a file that cannot be read. When such a file appears later, its
  // real time differs and counts as a change.
  m_watchedTimes.assign(m_watchedFiles.size(), FILETIME{});
  std::vector<CString> folders;
  for (size_t i = 0; i < m_watchedFiles.size(); i++) {
    ModificationTime(m_watchedFiles[i], m_watchedTimes[i]);
    CString folder = m_watchedFiles[i];
    folder.Replace(L'\\', L'/');
    // "C:\subs\film.srt" gives "C:/subs/", so a subtitle file and its companion in one folder
    // share one watch.
    folder = folder.Left(folder.ReverseFind(L'/') + 1);
    if (std::find(folders.begin(), folders.end(), folder) != folders.end()) continue;
    folders.push_back(folder);
    // WaitForMultipleObjects takes at most 64 handles, so folders beyond that are not watched. The
    // loop goes on nevertheless, because the times of the remaining files must still be noted.
    if (handles.size() >= MAXIMUM_WAIT_OBJECTS) continue;
    HANDLE h = FindFirstChangeNotificationW(folder, FALSE, FILE_NOTIFY_CHANGE_LAST_WRITE);
    if (h != INVALID_HANDLE_VALUE) handles.push_back(h);
  }
}

bool CDirectOrvaSubFilter::WaitOrEnd(DWORD milliseconds) {
  return WaitForSingleObject(m_watchEnd, milliseconds) == WAIT_OBJECT_0;
}

bool CDirectOrvaSubFilter::HandleFolderChange() {
  std::vector<CString> files;
  std::vector<FILETIME> times;
  {
    // Copied, so the lock is not held through the file checks and pauses, nor when
    // OpenSubtitleFile takes the queue lock, which has to come before this one.
    CAutoLock lock(&m_csSubLock);
    files = m_watchedFiles;
    times = m_watchedTimes;
  }
  auto changed = [&](size_t i) {
    FILETIME t;
    return i < times.size() && ModificationTime(files[i], t) && !SameFileTime(t, times[i]);
  };
  for (size_t i = 0; i < files.size(); i++) {
    if (!changed(i)) continue;
    bool opened = false;
    for (int attempt = 0; attempt < 5 && !opened; attempt++) {
      // Opening for update fails while a writer keeps the file to itself, and leaves the contents
      // alone. Up to five tries are made, 100 ms apart.
      if (FILE* f = _wfopen(files[i], L"rb+")) {
        fclose(f);
        opened = true;
      } else if (WaitOrEnd(100)) {
        return true;
      }
    }
    // Another program is still writing it.
    if (!opened) return false;
  }
  if (WaitOrEnd(500)) return true;
  // The times are compared again after the pause. One reload covers the whole list, so the first
  // changed file is enough.
  for (size_t i = 0; i < files.size(); i++) {
    if (!changed(i)) continue;
    OpenSubtitleFile();
    return false;
  }
  return true;
}

DWORD CDirectOrvaSubFilter::ThreadProc() {
  SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_LOWEST);
  std::vector<HANDLE> handles;
  SetupFileWatch(handles);
  for (;; ++m_watchWakeups) {
    DWORD i =
        WaitForMultipleObjects(static_cast<DWORD>(handles.size()), handles.data(), FALSE, INFINITE) - WAIT_OBJECT_0;
    // Place 0 is the end event. A failed wait gives a number far beyond the array and ends the
    // thread as well.
    if (i == 0 || i >= handles.size()) break;
    if (i == 1) {
      SetupFileWatch(handles);
      continue;
    }
    if (i >= 3) {
      // Re-armed at once, so that a change left for later never keeps the wait returning.
      if (!FindNextChangeNotification(handles[i])) break;
      m_changePending = true;
    }
    // Starts as true, so the reload is put off if the query leaves the value untouched.
    bool locked = true;
    IsReloaderLocked(&locked);
    // A change seen while locked stays pending; LockReloader signals m_watchRetry on unlocking,
    // which brings the loop back here.
    if (locked || !m_changePending) continue;
    m_changePending = false;
    if (!HandleFolderChange()) SetupFileWatch(handles);
    if (WaitForSingleObject(m_watchEnd, 0) == WAIT_OBJECT_0) break;
  }
  for (size_t i = 3; i < handles.size(); i++) FindCloseChangeNotification(handles[i]);
  return 0;
}
