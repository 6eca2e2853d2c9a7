/*
 * Helpers for a DirectShow player: they inspect filter graphs, read and build media types, convert
 * text and times, look at files and discs, and create COM objects from DLLs. Most graph queries
 * run through ForEachPin, and the filters and pins they return carry no reference, so they stay
 * valid only while the graph holds them. The media type readers check the format block's length
 * before casting it. DLLs loaded for objects are kept in one shared list, which later creations
 * reuse and FreeObjectDlls empties at the end.
 */
#include <dsutil/ds_util.h>

#include <ntddcdrm.h>
#include <shlwapi.h>

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <dsutil/media_guids.h>

// Filters and pins ---------------------------------------------------------

IBaseFilter* GetPinFilter(IPin* pin) {
  if (!pin) return nullptr;
  PIN_INFO info = {};
  if (FAILED(pin->QueryPinInfo(&info))) return nullptr;
  // QueryPinInfo added a reference to the filter. It is dropped here, so the caller gets a
  // borrowed pointer and must not release it.
  if (info.pFilter) info.pFilter->Release();
  return info.pFilter;
}

// A null filter and a failing GetClassID both give GUID_NULL, so callers can compare the result
// without a separate error check.
CLSID GetFilterClsid(IBaseFilter* filter) {
  CLSID clsid = GUID_NULL;
  if (filter && FAILED(filter->GetClassID(&clsid))) clsid = GUID_NULL;
  return clsid;
}

CLSID GetPinFilterClsid(IPin* pin) {
  return GetFilterClsid(GetPinFilter(pin));
}

CString GetFilterName(IBaseFilter* filter) {
  CString name;
  FILTER_INFO info = {};
  if (filter && SUCCEEDED(filter->QueryFilterInfo(&info))) {
    name = info.achName;
    // QueryFilterInfo hands out a counted graph pointer, null for a filter outside a graph.
    // Without this release each name lookup would keep the graph alive.
    if (info.pGraph) info.pGraph->Release();
  }
  return name;
}

CString GetPinName(IPin* pin) {
  CString name;
  PIN_INFO info = {};
  if (pin && SUCCEEDED(pin->QueryPinInfo(&info))) {
    name = info.achName;
    if (info.pFilter) info.pFilter->Release();
  }
  return name;
}

namespace {

// Calls visit(pin) for each pin of the filter until it returns true; that pin
// (without a reference) is returned.
template <typename Visit>
IPin* ForEachPin(IBaseFilter* filter, Visit visit) {
  if (!filter) return nullptr;
  CComPtr<IEnumPins> pins;
  if (FAILED(filter->EnumPins(&pins)) || !pins) return nullptr;
  // The release in the loop header empties the smart pointer before Next writes to it again;
  // otherwise the previous pin's reference would be lost.
  for (CComPtr<IPin> pin; pins->Next(1, &pin, nullptr) == S_OK; pin.Release()) {
    // The smart pointer gives up its reference on return, so the result is valid only as long as
    // the filter keeps its pin.
    if (visit(pin.p)) return pin.p;
  }
  return nullptr;
}

// A pin that fails to answer counts as an input.
PIN_DIRECTION DirectionOf(IPin* pin) {
  PIN_DIRECTION dir = PINDIR_INPUT;
  pin->QueryDirection(&dir);
  return dir;
}

bool IsPinConnected(IPin* pin) {
  CComPtr<IPin> other;
  return SUCCEEDED(pin->ConnectedTo(&other)) && other;
}

}  // namespace

// The visitor returns false for each pin, so the walk covers the whole filter instead of stopping
// at a match. A null filter leaves all counts at zero.
int CountPins(IBaseFilter* filter, int& inputs, int& outputs, int& connectedInputs, int& connectedOutputs) {
  inputs = outputs = connectedInputs = connectedOutputs = 0;
  ForEachPin(filter, [&](IPin* pin) {
    bool connected = IsPinConnected(pin);
    if (DirectionOf(pin) == PINDIR_INPUT) {
      ++inputs;
      if (connected) ++connectedInputs;
    } else {
      ++outputs;
      if (connected) ++connectedOutputs;
    }
    return false;
  });
  return inputs + outputs;
}

// A splitter is judged by shape alone: more than one output, or more than one connected output
// when connectedOnly is set. A null filter has none and gives false.
bool IsSplitterFilter(IBaseFilter* filter, bool connectedOnly) {
  int in, out, inC, outC;
  CountPins(filter, in, out, inC, outC);
  return connectedOnly ? outC > 1 : out > 1;
}

// Decides first by the media type on a connected pin, and falls back to a list of known class IDs
// when that gives no answer, for instance while the filter is still unconnected.
bool IsAudioRendererFilter(IBaseFilter* filter) {
  static const CLSID kPlayerAudioRenderer = {
      0x9DC15360, 0x914C, 0x46B8, {0xB9, 0xDF, 0xBF, 0xE6, 0x7F, 0xD3, 0x6C, 0x6A}};
  static const CLSID kNullAudioRenderer = {
      0x0C38BDFD, 0x8C17, 0x4E00, {0xA3, 0x44, 0xF8, 0x93, 0x97, 0xD3, 0xE2, 0x2A}};
  static const CLSID kNullUAudioRenderer = {
      0x64A45125, 0x7343, 0x4772, {0x9D, 0xA4, 0x17, 0x9F, 0xAC, 0x9D, 0x46, 0x2C}};
  if (!filter) return false;

  int in, out, inC, outC;
  CountPins(filter, in, out, inC, outC);
  CComPtr<IBasicAudio> basicAudio;
  filter->QueryInterface(IID_IBasicAudio, reinterpret_cast<void**>(&basicAudio));
  if (inC > 0 && out == 0 && basicAudio) {
    // Stays -1 until a pin reports a connection type. After that the type is final: a connected
    // non-audio type gives false even if the class ID is in the list below.
    int decided = -1;
    ForEachPin(filter, [&](IPin* pin) {
      AM_MEDIA_TYPE mt = {};
      // An unconnected pin has no type and fails here, so the walk goes on to the next pin.
      if (pin->ConnectionMediaType(&mt) != S_OK) return false;
      decided = mt.majortype == MEDIATYPE_Audio ? 1 : 0;
      FreeMediaType(mt);
      return true;
    });
    if (decided >= 0) return decided == 1;
  }

  CLSID clsid = GetFilterClsid(filter);
  return clsid == CLSID_DSoundRender || clsid == CLSID_AudioRender || clsid == kPlayerAudioRenderer ||
         clsid == kNullAudioRenderer || clsid == kNullUAudioRenderer;
}

// With an input pin given, only that pin is followed and the filter is not looked at. Otherwise
// the filter's first connected input decides. The result is null if nothing is connected.
IPin* GetUpstreamPin(IBaseFilter* filter, IPin* inputPin) {
  IPin* upstream = nullptr;
  auto connectedTo = [&](IPin* pin) {
    CComPtr<IPin> other;
    if (FAILED(pin->ConnectedTo(&other)) || !other) return false;
    upstream = other.p;  // the graph keeps it alive
    return true;
  };
  if (inputPin) {
    connectedTo(inputPin);
  } else {
    ForEachPin(filter, [&](IPin* pin) { return DirectionOf(pin) == PINDIR_INPUT && connectedTo(pin); });
  }
  return upstream;
}

IBaseFilter* GetUpstreamFilter(IBaseFilter* filter, IPin* inputPin) {
  return GetPinFilter(GetUpstreamPin(filter, inputPin));
}

IPin* FindFirstPin(IBaseFilter* filter, PIN_DIRECTION direction) {
  return ForEachPin(filter, [&](IPin* pin) { return DirectionOf(pin) == direction; });
}

// ConnectedTo fails on a free pin, so failure is the wanted answer here. Any other error of that
// call also counts as unconnected.
IPin* FindFirstUnconnectedPin(IBaseFilter* filter, PIN_DIRECTION direction) {
  return ForEachPin(filter, [&](IPin* pin) {
    if (DirectionOf(pin) != direction) return false;
    CComPtr<IPin> other;
    return FAILED(pin->ConnectedTo(&other));
  });
}

IBaseFilter* FindFilterByClsid(REFCLSID clsid, IFilterGraph* graph) {
  if (!graph) return nullptr;
  CComPtr<IEnumFilters> filters;
  if (FAILED(graph->EnumFilters(&filters)) || !filters) return nullptr;
  for (CComPtr<IBaseFilter> filter; filters->Next(1, &filter, nullptr) == S_OK; filter.Release()) {
    // The filter is returned without a reference; the graph that was enumerated keeps it alive.
    if (GetFilterClsid(filter) == clsid) return filter.p;
  }
  return nullptr;
}

IBaseFilter* FindFilterByClsidString(LPCWSTR clsid, IFilterGraph* graph) {
  return FindFilterByClsid(GuidFromString(clsid), graph);
}

// GUID text ----------------------------------------------------------------

GUID GuidFromString(LPCWSTR text) {
  GUID guid;
  // Text that cannot be parsed and the text of the null GUID look the same here. Use TryParseGuid
  // where the difference matters.
  return SUCCEEDED(TryParseGuid(text, guid)) ? guid : GUID_NULL;
}

HRESULT TryParseGuid(LPCWSTR text, GUID& guid) {
  guid = GUID_NULL;
  if (!text) return E_POINTER;
  HRESULT hr = CLSIDFromString(const_cast<LPWSTR>(text), &guid);
  // Resets whatever a failed conversion may have written, so the output is either the parsed GUID
  // or GUID_NULL.
  if (FAILED(hr)) guid = GUID_NULL;
  return hr;
}

CString GuidToString(REFGUID guid) {
  // The braced form takes 38 characters and a terminator, which fits in 40.
  WCHAR text[40] = {};
  StringFromGUID2(guid, text, 40);
  return CString(text);
}

// Time ---------------------------------------------------------------------

DWORD RefTimeToHmsf(REFERENCE_TIME time, double framesPerSecond) {
  // REFERENCE_TIME counts 100 ns units. Example at 25 fps: 37235000000 is 3723.5 s, so 1 h, 2 min,
  // 3 s and 500 ms, which is 12 whole frames; packed from the low byte up this gives 0x0C030201.
  // Hours wrap at 256, as each part has one byte.
  LONGLONG seconds = time / 10000000;
  DWORD hours = static_cast<DWORD>(seconds / 3600) & 0xFF;
  DWORD minutes = static_cast<DWORD>((seconds / 60) % 60) & 0xFF;
  DWORD secs = static_cast<DWORD>(seconds % 60) & 0xFF;
  double ms = static_cast<double>((time / 10000) % 1000);
  DWORD frames = static_cast<DWORD>(static_cast<LONGLONG>(ms * framesPerSecond / 1000)) & 0xFF;
  return hours | (minutes << 8) | (secs << 16) | (frames << 24);
}

// Reverses RefTimeToHmsf to the start of the frame: 0x0C030201 at 25 fps is 3723000 ms plus 12 *
// 40 ms, so 37234800000, not the 37235000000 it may have come from. A rate of zero ignores the
// frame byte instead of dividing by it.
REFERENCE_TIME HmsfToRefTime(DWORD timeCode, double framesPerSecond) {
  DWORD hours = timeCode & 0xFF, minutes = (timeCode >> 8) & 0xFF, seconds = (timeCode >> 16) & 0xFF;
  DWORD frames = timeCode >> 24;
  double ms = ((hours * 60.0 + minutes) * 60.0 + seconds) * 1000.0;
  if (framesPerSecond != 0) ms += frames * 1000.0 / framesPerSecond;
  return static_cast<REFERENCE_TIME>(static_cast<LONGLONG>(ms)) * 10000;
}

// Media types --------------------------------------------------------------

namespace {

// MPEG1VIDEOINFO begins with a VIDEOINFOHEADER, so both formats can be read through that
// structure.
bool IsVideoInfoFormat(const GUID& format) {
  return format == FORMAT_VideoInfo || format == FORMAT_MPEGVideo;
}
// These blocks are read as starting with a VIDEOINFOHEADER2; a format added here must have that
// layout.
bool IsVideoInfo2Format(const GUID& format) {
  return format == FORMAT_VideoInfo2 || format == FORMAT_MPEG2Video || format == dsguid::FormatDiracVideo;
}

// Euclid's algorithm. With one argument zero it returns the other, and with both zero it returns
// zero, which ReduceRatio has to catch before dividing.
unsigned GreatestCommonDivisor(unsigned long long a, unsigned long long b) {
  while (b) {
    unsigned long long t = a % b;
    a = b;
    b = t;
  }
  return static_cast<unsigned>(a);
}

// Divides both sides by their common divisor in place: 1920 and 1080 share 120 and become 16 and
// 9. A ratio of 0 to 0 is left as it is.
void ReduceRatio(long long& x, long long& y) {
  unsigned long long d = GreatestCommonDivisor(static_cast<unsigned long long>(x), static_cast<unsigned long long>(y));
  if (d) {
    x /= static_cast<long long>(d);
    y /= static_cast<long long>(d);
  }
}

// Height / width of the pixel, by the aspect code of an MPEG-1 sequence header.
const float kMpeg1PixelAspect[16] = {1.0f,    1.0f,    0.6735f, 0.7031f, 0.7615f, 0.8055f, 0.8437f, 0.8935f,
                                     0.9157f, 0.9815f, 1.0255f, 1.0695f, 1.095f,  1.1575f, 1.2015f, 1.0f};

// Wants the start code 00 00 01 B3 and eight bytes, because callers go on to read picture size and
// aspect code from bytes 4 to 7.
bool HasSequenceHeader(const BYTE* header, DWORD size) {
  return size >= 8 && header[0] == 0 && header[1] == 0 && header[2] == 1 && header[3] == 0xB3;
}

}  // namespace

// An allocator may accept a request and still grant less. This turns fewer or smaller buffers than
// requested into a failure, so success means that both minimums hold.
HRESULT SetAllocatorPropertiesAtLeast(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) {
  ALLOCATOR_PROPERTIES actual = {};
  HRESULT hr = allocator->SetProperties(request, &actual);
  if (FAILED(hr)) return hr;
  return actual.cBuffers < request->cBuffers || actual.cbBuffer < request->cbBuffer ? E_FAIL : S_OK;
}

bool ExtractBitmapInfoHeader(const AM_MEDIA_TYPE* type, BITMAPINFOHEADER* header) {
  if (!type || !header) return false;
  // Cleared before the format is examined, so a caller that ignores a false result sees zeros and
  // not stale data.
  std::memset(header, 0, sizeof(*header));
  size_t offset;
  if (IsVideoInfoFormat(type->formattype)) {
    offset = offsetof(VIDEOINFOHEADER, bmiHeader);
  } else if (IsVideoInfo2Format(type->formattype)) {
    offset = offsetof(VIDEOINFOHEADER2, bmiHeader);
  } else {
    return false;
  }
  // A block too short for its format type carries no header.
  if (!type->pbFormat || type->cbFormat < offset + sizeof(BITMAPINFOHEADER)) return false;
  std::memcpy(header, type->pbFormat + offset, sizeof(BITMAPINFOHEADER));
  return true;
}

// Takes size and aspect from the format header first, then lets an embedded MPEG sequence header
// override both. On success the aspect is that of the whole picture, reduced to lowest terms; on
// failure all four outputs are zero.
bool ExtractVideoSizeAndAspect(const AM_MEDIA_TYPE* type, int& width, int& height, int& aspectX, int& aspectY) {
  width = height = aspectX = aspectY = 0;
  if (!type || !type->pbFormat) return false;
  long long w, h, ax, ay;
  if (IsVideoInfoFormat(type->formattype)) {
    if (type->cbFormat < sizeof(VIDEOINFOHEADER)) return false;
    const auto* vih = reinterpret_cast<const VIDEOINFOHEADER*>(type->pbFormat);
    w = vih->bmiHeader.biWidth;
    h = std::abs(vih->bmiHeader.biHeight);
    // Pixel densities turn into a picture aspect by cross multiplication, since a higher density
    // means smaller pixels. Example: 720x576 at 1500 by 1600 pixels per metre gives 720 * 1600 to
    // 576 * 1500, which reduces to 4:3.
    ax = static_cast<long long>(vih->bmiHeader.biYPelsPerMeter) * w;
    ay = static_cast<long long>(vih->bmiHeader.biXPelsPerMeter) * h;
  } else if (IsVideoInfo2Format(type->formattype)) {
    if (type->cbFormat < sizeof(VIDEOINFOHEADER2)) return false;
    const auto* vih = reinterpret_cast<const VIDEOINFOHEADER2*>(type->pbFormat);
    w = vih->bmiHeader.biWidth;
    h = std::abs(vih->bmiHeader.biHeight);
    ax = vih->dwPictAspectRatioX;
    ay = vih->dwPictAspectRatioY;
  } else {
    return false;
  }
  // A missing density or aspect leaves a zero on one side; the pixels are then taken as square.
  if (ax == 0 || ay == 0) {
    ax = w;
    ay = h;
  }

  // The block must reach up to the sequence header field before cbSequenceHeader, which lies in
  // front of it, may be read. The test below then checks that the first eight header bytes are
  // inside the block too.
  if (type->formattype == FORMAT_MPEGVideo && type->cbFormat >= offsetof(MPEG1VIDEOINFO, bSequenceHeader)) {
    const auto* mvi = reinterpret_cast<const MPEG1VIDEOINFO*>(type->pbFormat);
    const BYTE* seq = mvi->bSequenceHeader;
    if (HasSequenceHeader(seq, mvi->cbSequenceHeader) &&
        type->cbFormat >= offsetof(MPEG1VIDEOINFO, bSequenceHeader) + 8) {
      // Width and height are packed as two 12-bit numbers in three bytes: 16 01 20 gives 0x160 =
      // 352 and 0x120 = 288.
      w = (seq[4] << 4) | (seq[5] >> 4);
      h = ((seq[5] & 0x0F) << 8) | seq[6];
      // The table holds height over width of one pixel, so dividing stretches the width to square
      // pixels. Code 8 turns 352 into 352 / 0.9157, rounded to 384, and 384:288 reduces to 4:3.
      ax = static_cast<long long>(w / kMpeg1PixelAspect[seq[7] >> 4] + 0.5);
      ay = h;
    }
  } else if (type->formattype == FORMAT_MPEG2Video && type->cbFormat >= offsetof(MPEG2VIDEOINFO, dwSequenceHeader)) {
    const auto* mvi = reinterpret_cast<const MPEG2VIDEOINFO*>(type->pbFormat);
    // The field is declared as DWORDs but holds the header in stream order, so it is read byte by
    // byte.
    const BYTE* seq = reinterpret_cast<const BYTE*>(mvi->dwSequenceHeader);
    if (HasSequenceHeader(seq, mvi->cbSequenceHeader) &&
        type->cbFormat >= offsetof(MPEG2VIDEOINFO, dwSequenceHeader) + 8) {
      w = (seq[4] << 4) | (seq[5] >> 4);
      h = ((seq[5] & 0x0F) << 8) | seq[6];
      // In MPEG-2 this code describes the whole picture and not a single pixel as in MPEG-1, so
      // the ratio is used directly. Other codes, including 1 for square samples, take the
      // picture's own proportions.
      switch (seq[7] >> 4) {
        case 2:
          ax = 4, ay = 3;
          break;
        case 3:
          ax = 16, ay = 9;
          break;
        case 4:
          ax = 221, ay = 100;
          break;
        default:
          ax = w, ay = h;
          break;
      }
    }
  }

  ReduceRatio(ax, ay);
  width = static_cast<int>(w);
  height = static_cast<int>(h);
  aspectX = static_cast<int>(ax);
  aspectY = static_cast<int>(ay);
  return true;
}

// Searches the graph for a video renderer and reports the aspect of the type feeding it. The first
// renderer with a usable video type wins, in the graph's enumeration order.
bool GetRenderedVideoAspect(IFilterGraph* graph, int& aspectX, int& aspectY) {
  aspectX = aspectY = 0;
  CComPtr<IEnumFilters> filters;
  if (!graph || FAILED(graph->EnumFilters(&filters)) || !filters) return false;
  for (CComPtr<IBaseFilter> filter; filters->Next(1, &filter, nullptr) == S_OK; filter.Release()) {
    int inputs, outputs, connectedInputs, connectedOutputs;
    CountPins(filter, inputs, outputs, connectedInputs, connectedOutputs);
    // A renderer is recognised by shape: it has no outputs and at least one connected input.
    if (outputs > 0 || connectedInputs == 0) continue;
    const bool found = ForEachPin(filter, [&](IPin* pin) {
      // The upstream pin's side: a type changed on a sample is the sender's (Wine's renderers keep
      // the type they connected with).
      CComPtr<IPin> upstream;
      AM_MEDIA_TYPE type = {};
      // The type is fetched last, so the early return has no format block to free.
      if (DirectionOf(pin) != PINDIR_INPUT || FAILED(pin->ConnectedTo(&upstream)) || !upstream ||
          upstream->ConnectionMediaType(&type) != S_OK)
        return false;
      int width, height;
      const bool video = type.majortype == MEDIATYPE_Video &&
                         ExtractVideoSizeAndAspect(&type, width, height, aspectX, aspectY) && aspectX > 0 &&
                         aspectY > 0;
      FreeMediaType(type);
      return video;
    }) != nullptr;
    if (found) return true;
  }
  // An attempt rejected above may have left a partial aspect behind, so both outputs are cleared
  // again.
  aspectX = aspectY = 0;
  return false;
}

// Builds an MPEG-2 video type around a raw sequence header. The input must start with the start
// code 00 00 01 B3; the header's real length is worked out from its matrix flags, and a sequence
// extension directly behind it is included. Width and height come from the caller, not from the
// header.
bool BuildMpeg2VideoMediaType(CMediaType* type, const BYTE* bytes, DWORD length, DWORD width, DWORD height) {
  // Indexed by the stream's profile code, which counts the other way round from the DirectShow
  // values: code 4 gives 2 and code 1 gives 5. The level codes below are reversed in the same way.
  static const DWORD kProfiles[8] = {0, 5, 4, 3, 2, 1, 0, 0};
  auto levelOf = [](int code) -> DWORD {
    switch (code) {
      case 4:
        return 4;
      case 6:
        return 3;
      case 8:
        return 2;
      case 10:
        return 1;
      default:
        return 0;
    }
  };

  if (!type || !bytes || length < 4 || bytes[0] != 0 || bytes[1] != 0 || bytes[2] != 1 || bytes[3] != 0xB3)
    return false;
  // Byte 11 ends the fixed part and carries the matrix flags in its low bits.
  DWORD pos = 11;
  if (pos >= length) return false;
  // A loaded matrix shifts the second flag by exactly 64 bytes, so it is again bit 0, now of byte
  // 75. With no matrix the header ends after 12 bytes, with both after 140.
  if (bytes[pos] & 2) pos += 64;  // intra quantiser matrix
  if (pos >= length) return false;
  if (bytes[pos] & 1) pos += 64;  // non-intra quantiser matrix
  pos += 1;
  if (pos > length) return false;

  const BYTE* extension = nullptr;
  // The check above ensures pos does not exceed length, so this unsigned subtraction cannot wrap.
  if (length - pos > 4 && bytes[pos] == 0 && bytes[pos + 1] == 0 && bytes[pos + 2] == 1 && bytes[pos + 3] == 0xB5) {
    extension = bytes + pos;
    // Four bytes of start code and six of content. An extension cut off by the end of the input
    // makes the whole call fail, which also keeps the later reads of extension[4] and extension[5]
    // inside the buffer.
    pos += 10;
  }
  if (pos > length) return false;
  DWORD headerSize = pos;

  *type = CMediaType();
  type->majortype = MEDIATYPE_Video;
  type->subtype = MEDIASUBTYPE_MPEG2_VIDEO;
  type->formattype = FORMAT_MPEG2Video;
  // Measured up to the header field and not with sizeof, since that field is declared with one
  // element and the real header is longer.
  DWORD blockSize = offsetof(MPEG2VIDEOINFO, dwSequenceHeader) + headerSize;
  BYTE* block = type->AllocFormatBuffer(blockSize);
  if (!block) return false;
  std::memset(block, 0, blockSize);
  auto* mvi = reinterpret_cast<MPEG2VIDEOINFO*>(block);
  mvi->hdr.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  mvi->hdr.bmiHeader.biWidth = static_cast<LONG>(width);
  mvi->hdr.bmiHeader.biHeight = static_cast<LONG>(height);
  std::memcpy(mvi->dwSequenceHeader, bytes, headerSize);
  mvi->cbSequenceHeader = headerSize;
  // The upper four bits identify the kind of extension, and 1 is the sequence extension. Profile
  // and level stay zero for other kinds or when there is none.
  if (extension && (extension[4] >> 4) == 1) {
    mvi->dwProfile = kProfiles[extension[4] & 7];
    mvi->dwLevel = levelOf(extension[5] >> 4);
  }
  return true;
}

namespace {

// Maps a rate to the nearest standard AAC rate index by thresholds lying between neighbouring
// rates. 44100 is below 46009 but not below 37566, so it gets index 4. Rates under 9391 all end at
// 11.
int AacRateIndex(int rate) {
  static const int kThresholds[] = {92017, 75132, 55426, 46009, 37566, 27713, 23004, 18783, 13856, 11502, 9391};
  for (int i = 0; i < 11; ++i) {
    if (rate >= kThresholds[i]) return i;
  }
  return 11;
}

}  // namespace

// Packs object type (5 bits), rate index (4 bits) and channel count (4 bits) and returns the bytes
// written. Profile 1, 44100 Hz and 2 channels give 12 10. A negative profile asks for the SBR
// signal as well, so out must then have room for five bytes.
int MakeAacSpecificConfig(BYTE* out, int profile, int sampleRate, int channels) {
  int index = AacRateIndex(sampleRate);
  int objectType = (profile < 0 ? -profile : profile) + 1;
  out[0] = static_cast<BYTE>((objectType << 3) | ((index >> 1) & 7));
  // The low bit of the rate index becomes the top bit of this byte; the cast discards the index
  // bits already stored in the first one.
  out[1] = static_cast<BYTE>(((index << 4) | channels) << 3);
  if (profile >= 0) return 2;
  // These two bytes hold the 11-bit sync value 0x2B7 and object type 5, which mark SBR. The last
  // byte sets the present flag and the output rate, twice the core rate: 22050 Hz yields index 4
  // for 44100 and so 0xA0.
  out[2] = 0x56;
  out[3] = 0xE5;
  out[4] = static_cast<BYTE>(0x80 | (AacRateIndex(sampleRate * 2) << 3));
  return 5;
}

namespace {

// One known pairing of subtype and compression. The masks matter only for BI_BITFIELDS rows and
// are in the order red, green, blue.
struct RgbTemplate {
  const GUID* subtype;
  WORD bitCount;
  DWORD compression;
  DWORD masks[3];
};

const RgbTemplate kRgbTemplates[] = {
    {&MEDIASUBTYPE_YUY2, 16, MAKEFOURCC('Y', 'U', 'Y', '2'), {}},
    {&MEDIASUBTYPE_YV12, 12, MAKEFOURCC('Y', 'V', '1', '2'), {}},
    {&MEDIASUBTYPE_I420, 12, MAKEFOURCC('I', '4', '2', '0'), {}},
    {&MEDIASUBTYPE_IYUV, 12, MAKEFOURCC('I', 'Y', 'U', 'V'), {}},
    {&MEDIASUBTYPE_RGB32, 32, BI_RGB, {}},
    {&MEDIASUBTYPE_RGB32, 32, BI_BITFIELDS, {0x00FF0000, 0x0000FF00, 0x000000FF}},
    {&MEDIASUBTYPE_ARGB32, 32, BI_RGB, {}},
    {&MEDIASUBTYPE_ARGB32, 32, BI_BITFIELDS, {0x00FF0000, 0x0000FF00, 0x000000FF}},
    {&MEDIASUBTYPE_RGB24, 24, BI_RGB, {}},
    {&MEDIASUBTYPE_RGB24, 24, BI_BITFIELDS, {0x00FF0000, 0x0000FF00, 0x000000FF}},
    {&MEDIASUBTYPE_RGB565, 16, BI_RGB, {}},
    {&MEDIASUBTYPE_RGB565, 16, BI_BITFIELDS, {0xF800, 0x07E0, 0x001F}},
    {&MEDIASUBTYPE_RGB555, 16, BI_RGB, {}},
    {&MEDIASUBTYPE_RGB555, 16, BI_BITFIELDS, {0x7C00, 0x03E0, 0x001F}},
};

}  // namespace

// Rebuilds the format block as the plain header, followed by the three colour masks if the
// compression is BI_BITFIELDS. Types with another format, a short block or no matching table row
// are left unchanged.
void AppendRgbBitfieldMasks(CMediaType* type) {
  if (!type || !type->pbFormat) return;
  ULONG headerSize;
  if (type->formattype == FORMAT_VideoInfo) {
    headerSize = sizeof(VIDEOINFOHEADER);
  } else if (type->formattype == FORMAT_VideoInfo2) {
    headerSize = sizeof(VIDEOINFOHEADER2);
  } else {
    return;
  }
  BITMAPINFOHEADER bih;
  if (type->cbFormat < headerSize || !ExtractBitmapInfoHeader(type, &bih)) return;
  for (const RgbTemplate& row : kRgbTemplates) {
    if (*row.subtype != type->subtype || row.compression != bih.biCompression) continue;
    // Anything that followed the header in the old block is dropped, so masks already present are
    // replaced and not doubled.
    ULONG blockSize = headerSize + (row.compression == BI_BITFIELDS ? sizeof(row.masks) : 0);
    // The new block is assembled in separate memory, because its header is copied from the buffer
    // that SetFormat is about to replace.
    std::vector<BYTE> block(blockSize, 0);
    std::memcpy(block.data(), type->pbFormat, headerSize);
    if (row.compression == BI_BITFIELDS) std::memcpy(block.data() + headerSize, row.masks, sizeof(row.masks));
    type->SetFormat(block.data(), blockSize);
    return;
  }
}

// Text and memory ----------------------------------------------------------

DWORD FillDwords(void* buffer, DWORD value, size_t lengthInBytes) {
  auto* words = static_cast<DWORD*>(buffer);
  // Only whole DWORDs are written: for a length of 10 the first 8 bytes are filled and the last 2
  // stay as they were.
  for (size_t i = 0, n = lengthInBytes / 4; i < n; ++i) words[i] = value;
  return value;
}

CStringW Utf8ToWide(const char* text) {
  if (!text || !*text) return CStringW();
  // A length of -1 makes the count include the terminator, so the buffer needs no extra element
  // and can be used as a C string.
  int n = MultiByteToWideChar(CP_UTF8, 0, text, -1, nullptr, 0);
  if (n <= 0) return CStringW();
  std::vector<WCHAR> buffer(static_cast<size_t>(n));
  if (MultiByteToWideChar(CP_UTF8, 0, text, -1, buffer.data(), n) <= 0) return CStringW();
  return CStringW(buffer.data());
}

// Mirrors Utf8ToWide: it measures, allocates and converts, and gives an empty string for null,
// empty or failing input.
CStringA WideToUtf8(LPCWSTR text) {
  if (!text || !*text) return CStringA();
  int n = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
  if (n <= 0) return CStringA();
  std::vector<char> buffer(static_cast<size_t>(n));
  if (WideCharToMultiByte(CP_UTF8, 0, text, -1, buffer.data(), n, nullptr, nullptr) <= 0) return CStringA();
  return CStringA(buffer.data());
}

void ParseHexBytes(CString text, CAtlArray<BYTE>& out) {
  text.Trim();
  text.MakeUpper();
  out.RemoveAll();
  // Two digits make one byte, so an unpaired last digit is dropped: "1A2B3" gives 1A and 2B.
  out.SetCount(static_cast<size_t>(text.GetLength() / 2));
  BYTE value = 0;
  bool high = true;
  size_t index = 0;
  for (int i = 0; i < text.GetLength() && index < out.GetCount(); ++i) {
    WCHAR c = text[i];
    int nibble;
    if (c >= L'0' && c <= L'9') {
      nibble = c - L'0';
    } else if (c >= L'A' && c <= L'F') {
      nibble = c - L'A' + 10;
    } else {
      break;
    }
    if (high) {
      // The first digit of a pair waits in value until the second completes the byte.
      value = static_cast<BYTE>(nibble << 4);
    } else {
      out[index++] = static_cast<BYTE>(value | nibble);
    }
    high = !high;
  }
}

// Files and system ---------------------------------------------------------

ULONGLONG GetFileVersionNumber(LPCWSTR path) {
  DWORD handle = 0;
  DWORD size = GetFileVersionInfoSizeW(path, &handle);
  if (!size) return 0;
  std::vector<BYTE> data(size);
  if (!GetFileVersionInfoW(path, 0, size, data.data())) return 0;
  VS_FIXEDFILEINFO* info = nullptr;
  UINT length = 0;
  if (!VerQueryValueW(data.data(), L"\\", reinterpret_cast<void**>(&info), &length) || !info ||
      length < sizeof(VS_FIXEDFILEINFO))
    return 0;
  return (static_cast<ULONGLONG>(info->dwFileVersionMS) << 32) | info->dwFileVersionLS;
}

// Fills status from one attribute query, without opening the file. The catch block is there
// because assigning strings can throw when memory runs out; some fields may already be set when
// false is returned.
bool GetFileStatusNoThrow(LPCWSTR path, FileStatus& status) {
  try {
    WIN32_FILE_ATTRIBUTE_DATA data = {};
    if (!path || !GetFileAttributesExW(path, GetFileExInfoStandard, &data)) return false;
    status.created = data.ftCreationTime;
    status.lastModified = data.ftLastWriteTime;
    status.lastAccessed = data.ftLastAccessTime;
    status.size = (static_cast<ULONGLONG>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
    status.attributes = data.dwFileAttributes;
    WCHAR full[MAX_PATH] = {};
    DWORD n = GetFullPathNameW(path, MAX_PATH, full, nullptr);
    // GetFullPathNameW returns the needed size if the buffer is too small, so a result of MAX_PATH
    // or more means full is unusable and the given path is kept.
    status.fullPath = (n > 0 && n < MAX_PATH) ? CString(full) : CString(path);
    return true;
  } catch (...) {
    return false;
  }
}

CString GetDriveVolumeLabel(WCHAR driveLetter) {
  CString root;
  root.Format(L"%c:\\", driveLetter);
  WCHAR label[MAX_PATH + 1] = {};
  // An unlabelled volume and an unreadable drive both give an empty string.
  if (!GetVolumeInformationW(root, label, MAX_PATH + 1, nullptr, nullptr, nullptr, nullptr, 0)) return CString();
  return CString(label);
}

namespace {

// Appends every file matching the pattern, as the pattern's folder plus the found name.
void ListFilesByPattern(CString pattern, CAtlList<CString>& files) {
  pattern.Replace(L'/', L'\\');
  // FindFirstFileW reports bare names, so the folder part, including its backslash, is kept to be
  // put in front. The slashes are converted first because only backslashes are searched for.
  CString folder = pattern.Left(pattern.ReverseFind(L'\\') + 1);
  WIN32_FIND_DATAW found;
  HANDLE search = FindFirstFileW(pattern, &found);
  if (search == INVALID_HANDLE_VALUE) return;
  do {
    files.AddTail(folder + found.cFileName);
  } while (FindNextFileW(search, &found));
  FindClose(search);
}

}  // namespace

// Tests the disc in a fixed order, Video CD, DVD, then audio, and returns at the first kind that
// yields files. The list is still empty when each later test starts, so it holds files of the
// reported kind only.
CdromContentType GetCdromContentType(WCHAR driveLetter, CAtlList<CString>& files) {
  files.RemoveAll();
  CString drive;
  drive.Format(L"%c:", driveLetter);
  if (GetDriveTypeW(drive + L"\\") != DRIVE_CDROM) return CdromNotCdrom;

  static const wchar_t* const kVideoCdPatterns[] = {
      L"\\mpegav\\avseq??.dat", L"\\mpegav\\avseq??.mpg", L"\\mpeg2\\avseq??.dat", L"\\mpeg2\\avseq??.mpg",
      L"\\mpegav\\music??.dat", L"\\mpegav\\music??.mpg", L"\\mpeg2\\music??.dat", L"\\mpeg2\\music??.mpg"};
  for (const wchar_t* pattern : kVideoCdPatterns) ListFilesByPattern(drive + pattern, files);
  if (!files.IsEmpty()) return CdromVideoCd;

  ListFilesByPattern(drive + L"\\VIDEO_TS\\video_ts.ifo", files);
  if (!files.IsEmpty()) return CdromDvdVideo;

  // The top bit of GetVersion is set on Windows 9x, where drives cannot be opened through the
  // device path used here.
  if (!(GetVersion() & 0x80000000u)) {
    HANDLE device = CreateFileW(L"\\\\.\\" + drive, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (device != INVALID_HANDLE_VALUE) {
      CDROM_TOC toc = {};
      static_assert(sizeof(CDROM_TOC) == 804, "table of contents buffer");
      DWORD read = 0;
      if (DeviceIoControl(device, IOCTL_CDROM_READ_TOC, nullptr, 0, &toc, sizeof(toc), &read, nullptr)) {
        // Entries start at the first track, which need not be track 1.
        for (int track = toc.FirstTrack; track <= toc.LastTrack; ++track) {
          // TrackData is filled from index 0 whatever the first track's number is: on a disc
          // starting at track 3, track 3 is entry 0.
          int index = track - toc.FirstTrack;
          if (index < 0 || index >= MAXIMUM_NUMBER_TRACKS) break;
          // Bit 4 of the control field marks a data track, so a mixed disc lists only its audio
          // tracks.
          if (!(toc.TrackData[index].Control & 4)) {
            CString path;
            path.Format(L"%s\\track%02d.cda", drive.GetString(), track);
            files.AddTail(path);
          }
        }
      }
      CloseHandle(device);
    }
  }
  return files.IsEmpty() ? CdromOther : CdromAudio;
}

// Resolves against the running program's location and not the current directory. With the program
// in C:\App, "\media\a.avi" becomes C:\media\a.avi and "skins\..\a.dll" becomes C:\App\a.dll.
// Drive and UNC paths keep their root.
CString MakeAbsolutePath(CString path) {
  path.Replace(L'/', L'\\');
  WCHAR module[MAX_PATH] = {};
  GetModuleFileNameW(nullptr, module, MAX_PATH);
  CString program(module);

  // A single leading backslash means the root of the program's drive; two mean a UNC path, which
  // must not be taken apart.
  if (path.GetLength() >= 1 && path[0] == L'\\' && (path.GetLength() < 2 || path[1] != L'\\')) {
    WCHAR root[MAX_PATH];
    lstrcpynW(root, program, MAX_PATH);
    PathStripToRootW(root);
    CString rooted(root);
    // The root of a drive keeps its backslash, while that of a network share ends without one.
    if (rooted.IsEmpty() || rooted[rooted.GetLength() - 1] != L'\\') rooted += L'\\';
    path = rooted + path.Mid(1);
  } else if (path.Find(L":\\") < 0 && path.Left(2) != L"\\\\") {
    path = program.Left(program.ReverseFind(L'\\') + 1) + path;
  }

  WCHAR canonical[MAX_PATH] = {};
  // PathCanonicalizeW works on MAX_PATH buffers, so a longer path is returned with its dot
  // segments unresolved.
  if (path.GetLength() < MAX_PATH && PathCanonicalizeW(canonical, path)) return CString(canonical);
  return path;
}

bool IsClsidStringRegistered(LPCWSTR clsid) {
  if (!clsid) return false;
  // Looks for the class itself and then for an entry in the DirectShow filter category. The text
  // must include the braces, as it becomes part of the key name.
  const CString names[] = {CString(L"CLSID\\") + clsid,
                           CString(L"CLSID\\{083863F1-70DE-11d0-BD40-00A0C911CE86}\\Instance\\") + clsid};
  for (const CString& name : names) {
    HKEY key;
    if (RegOpenKeyExW(HKEY_CLASSES_ROOT, name, 0, KEY_READ, &key) == ERROR_SUCCESS) {
      RegCloseKey(key);
      return true;
    }
  }
  return false;
}

bool IsClsidRegistered(REFCLSID clsid) {
  LPOLESTR text = nullptr;
  if (FAILED(StringFromCLSID(clsid, &text)) || !text) return false;
  bool registered = IsClsidStringRegistered(text);
  // StringFromCLSID allocates the text with the COM allocator, so it must be freed here once the
  // lookup is done.
  CoTaskMemFree(text);
  return registered;
}

// Objects ------------------------------------------------------------------

bool CreateFilterFromDisplayName(LPCWSTR displayName, IBaseFilter** filter, CString& friendlyName) {
  if (!filter) return false;
  *filter = nullptr;
  // Both outputs are cleared before anything can fail, so a false result leaves no old values.
  friendlyName.Empty();
  if (!displayName) return false;

  CComPtr<IBindCtx> bind;
  if (FAILED(CreateBindCtx(0, &bind))) return false;
  CComPtr<IMoniker> moniker;
  ULONG eaten = 0;
  if (MkParseDisplayName(bind, displayName, &eaten, &moniker) != S_OK || !moniker) return false;
  IBaseFilter* bound = nullptr;
  if (FAILED(moniker->BindToObject(bind, nullptr, IID_IBaseFilter, reinterpret_cast<void**>(&bound))) || !bound)
    return false;
  *filter = bound;

  // The friendly name is optional: if the property bag or its entry is missing, the filter is
  // still returned and the name stays empty. The caller owns the filter's reference.
  CComPtr<IPropertyBag> bag;
  if (SUCCEEDED(moniker->BindToStorage(bind, nullptr, IID_IPropertyBag, reinterpret_cast<void**>(&bag))) && bag) {
    VARIANT name;
    VariantInit(&name);
    if (SUCCEEDED(bag->Read(L"FriendlyName", &name, nullptr)) && name.vt == VT_BSTR) friendlyName = name.bstrVal;
    // Frees the BSTR, which is possible only after its text was copied into friendlyName.
    VariantClear(&name);
  }
  return true;
}

namespace {

// One DLL kept loaded for the objects made from it. The path is absolute, clsid is the class whose
// creation loaded the DLL, and module stands for one load that FreeObjectDlls gives back.
struct ObjectDll {
  CString path;
  CLSID clsid;
  HINSTANCE module;
};

// Used from the window thread and the graph thread, never at the same time.
CAtlList<ObjectDll>& ObjectDllList() {
  static CAtlList<ObjectDll> list;
  return list;
}

}  // namespace

// Creates an object straight from a DLL, without needing it registered. A DLL already in the list
// is reused, so each path is loaded once; a new one is listed only after an object was created
// successfully.
HRESULT CreateObjectFromDll(LPCWSTR dllPath, REFCLSID clsid, REFIID iid, void** object) {
  if (!object) return E_POINTER;
  *object = nullptr;
  CString path = MakeAbsolutePath(dllPath ? CString(dllPath) : CString());

  HINSTANCE module = nullptr;
  for (POSITION pos = ObjectDllList().GetHeadPosition(); pos;) {
    const ObjectDll& entry = ObjectDllList().GetNext(pos);
    // Paths are compared in absolute form and without regard to case, so different spellings of
    // one file find the same entry.
    if (entry.path.CompareNoCase(path) == 0) {
      module = entry.module;
      break;
    }
  }
  bool loadedHere = false;
  if (!module) {
    module = CoLoadLibrary(const_cast<LPOLESTR>(path.GetString()), TRUE);
    loadedHere = module != nullptr;
  }

  HRESULT hr = E_FAIL;
  if (module) {
    using GetClassObjectFn = HRESULT(STDAPICALLTYPE*)(REFCLSID, REFIID, void**);
    auto getClassObject =
        reinterpret_cast<GetClassObjectFn>(reinterpret_cast<void*>(GetProcAddress(module, "DllGetClassObject")));
    if (getClassObject) {
      // Asks for the wanted interface directly first, which serves DLLs that hand out the object
      // itself, and goes through the usual class factory only if that fails.
      hr = getClassObject(clsid, iid, object);
      if (FAILED(hr)) {
        CComPtr<IClassFactory> factory;
        hr = getClassObject(clsid, IID_IClassFactory, reinterpret_cast<void**>(&factory));
        if (SUCCEEDED(hr)) hr = factory->CreateInstance(nullptr, iid, object);
      }
    }
  }

  if (loadedHere) {
    if (SUCCEEDED(hr)) {
      ObjectDllList().AddTail(ObjectDll{path, clsid, module});
    } else {
      // No object came out of this load, so the module can go again. A module that was already
      // listed is left alone, as earlier objects may still run its code.
      CoFreeLibrary(module);
    }
  }
  return hr;
}

HRESULT CreateFilterFromDll(LPCWSTR dllPath, REFCLSID clsid, IBaseFilter** filter) {
  return CreateObjectFromDll(dllPath, clsid, IID_IBaseFilter, reinterpret_cast<void**>(filter));
}

// Finds the DLL an object came from by its class ID and creates the page from the same DLL.
// Objects whose class is not in the list give E_FAIL.
HRESULT CreatePropertyPageFromDll(IPersist* object, REFCLSID pageClsid, IPropertyPage** page) {
  CLSID clsid;
  if (!object || FAILED(object->GetClassID(&clsid))) return E_FAIL;
  for (POSITION pos = ObjectDllList().GetHeadPosition(); pos;) {
    const ObjectDll& entry = ObjectDllList().GetNext(pos);
    if (entry.clsid == clsid)
      return CreateObjectFromDll(entry.path, pageClsid, IID_IPropertyPage, reinterpret_cast<void**>(page));
  }
  return E_FAIL;
}

// Objects created from these DLLs must be released before this call, since their code is unloaded
// with the modules.
void FreeObjectDlls() {
  for (POSITION pos = ObjectDllList().GetHeadPosition(); pos;) CoFreeLibrary(ObjectDllList().GetNext(pos).module);
  ObjectDllList().RemoveAll();
}

size_t ObjectDllCount() {
  return ObjectDllList().GetCount();
}
