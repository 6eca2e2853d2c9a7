/*
 * Decodes Vorbis packets to PCM inside a DirectShow transform filter. SetMediaType fixes the
 * sample width and the channel map that decoding later relies on. Receive holds a media sample
 * back until the next one comes, because DecodePacket must know whether the following packet lies
 * before a seek target or the stream ends. Header packets are stored, and libvorbis starts from
 * them at the first audio packet to be decoded; a flush or a discontinuity stops it, and it
 * restarts from the same headers. m_decodeLock covers the held sample and the decoder state while
 * streaming.
 */
#include <filters/vorbis/ogg_vorbis_decoder.h>

#include <mmreg.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>

#include <filters/create_filter.h>

#include <app/core/diagnostics.h>
#include <dsutil/media_guids.h>

namespace {

const LPCWSTR kPropertyNames[] = {L"FloatModeFirst", L"Channels", L"SamplesPerSec", L"OutputMode", L"PostGain"};
constexpr GUID kSubtypePcm = {WAVE_FORMAT_PCM, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};
constexpr GUID kSubtypeFloat = {WAVE_FORMAT_IEEE_FLOAT, 0x0000, 0x0010,
                                {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};
// A Vorbis block has at most 8192 samples and a packet yields at most half a block, so 4096 frames
// hold the output of one packet.
constexpr int kBufferFrames = 4096;
constexpr size_t kMaxPropertyName = 128;

// GetVersion sets the top bit on the Windows 95 family, so a clear bit means NT.
bool IsWindowsNt() { return (GetVersion() & 0x80000000u) == 0; }

// Gives a pointer into mt's own format block, valid as long as mt keeps it, or null when the block
// is of another kind or too short to read.
const VorbisFormatBlock* VorbisFormat(const CMediaType& mt) {
  if (mt.formattype != dsguid::FormatVorbis || !mt.pbFormat || mt.cbFormat < sizeof(VorbisFormatBlock)) return nullptr;
  return reinterpret_cast<const VorbisFormatBlock*>(mt.pbFormat);
}

}  // namespace

// The product is formed in plain 64 bits, so a * b must fit: at 48000 Hz that allows times up to
// about 222 days. Halves go away from zero: 1 * 1 / 2 gives 1, and -1 * 1 / 2 gives -1. A zero
// divisor gives 0.
int64_t MulDivRound64(int64_t a, int64_t b, int64_t c) {
  if (c == 0) return 0;
  int64_t product = a * b;
  int64_t q = product / c, r = product % c;
  if (r < 0) r = -r;
  // Half a divisor or more away from the truncated quotient: one further out.
  if (r != 0 && 2 * r >= (c < 0 ? -c : c)) q += (product < 0) != (c < 0) ? -1 : 1;
  return q;
}

// ---- registry and property bag

namespace {
// HKEY_CLASSES_ROOT\CLSID\{class id}\Defaults, opened or made; null when neither works.
HKEY OpenDefaultsKey(REFCLSID clsid) {
  // The braced class id takes 38 characters and the whole path 53, so both buffers have room for
  // the terminator. The caller closes the key.
  WCHAR text[40], path[80];
  StringFromGUID2(clsid, text, 40);
  swprintf(path, 80, L"CLSID\\%ls\\Defaults", text);
  HKEY key;
  if (RegCreateKeyExW(HKEY_CLASSES_ROOT, path, 0, nullptr, 0, KEY_READ | KEY_WRITE, nullptr, &key, nullptr) !=
      ERROR_SUCCESS)
    return nullptr;
  return key;
}
}  // namespace

void CRegistryStuff::ReadDefault(LPCWSTR name, DWORD& value) const {
  HKEY key = OpenDefaultsKey(m_clsid);
  if (!key) return;
  // A value longer than four bytes makes the query fail and one of another type is ignored, so the
  // caller's default survives both.
  DWORD type = 0, data = 0, size = sizeof data;
  if (RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(&data), &size) == ERROR_SUCCESS &&
      type == REG_DWORD)
    value = data;
  RegCloseKey(key);
}

HRESULT CRegistryStuff::WriteDefault(LPCWSTR name, DWORD value) const {
  HKEY key = OpenDefaultsKey(m_clsid);
  if (!key) return E_FAIL;
  LONG rc = RegSetValueExW(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value);
  RegCloseKey(key);
  return rc == ERROR_SUCCESS ? S_OK : E_FAIL;
}

STDMETHODIMP CPersistPropertyBag::GetClassID(CLSID* clsid) {
  CheckPointer(clsid, E_POINTER);
  *clsid = m_clsid;
  return S_OK;
}

STDMETHODIMP CPersistPropertyBag::Load(IPropertyBag* bag, IErrorLog* log) {
  CheckPointer(bag, E_POINTER);
  for (int i = 0; i < m_count; ++i) {
    VARIANT v;
    VariantInit(&v);
    // A property missing from the bag, or one that Write refuses, is passed over; loading goes on
    // with the next name and still succeeds.
    if (SUCCEEDED(bag->Read(m_names[i], &v, log))) Write(m_names[i], &v);
    VariantClear(&v);
  }
  return S_OK;
}

STDMETHODIMP CPersistPropertyBag::Save(IPropertyBag* bag, BOOL, BOOL) {
  CheckPointer(bag, E_POINTER);
  for (int i = 0; i < m_count; ++i) {
    VARIANT v;
    VariantInit(&v);
    if (SUCCEEDED(Read(m_names[i], &v))) bag->Write(m_names[i], &v);
    VariantClear(&v);
  }
  return S_OK;
}

// ---- pins

COrvaOggVorbisDecInputPin::COrvaOggVorbisDecInputPin(CTransformFilter* filter, HRESULT* phr)
    : CTransformInputPin(L"COrvaOggVorbisDecInputPin", filter, phr, L"Ogg Vorbis Packets") {}

// Receive keeps one sample while the source fills the next. With a single buffer the source would
// wait for the very sample that is held until its successor arrives.
STDMETHODIMP COrvaOggVorbisDecInputPin::GetAllocatorRequirements(ALLOCATOR_PROPERTIES* props) {
  CheckPointer(props, E_POINTER);
  props->cBuffers = 2;
  props->cbBuffer = 0;
  props->cbAlign = 0;
  props->cbPrefix = 0;
  return S_OK;
}

// ---- filter

CUnknown* WINAPI COrvaOggVorbisDec::CreateInstance(LPUNKNOWN outer, HRESULT* phr) {
  return CreateFilter<COrvaOggVorbisDec>(outer, phr);
}

COrvaOggVorbisDec::COrvaOggVorbisDec(LPUNKNOWN outer, HRESULT* phr)
    : CTransformFilter(L"Orva OggVorbis Decoder", outer, CLSID_OrvaOggVorbisDecoder),
      CPersistPropertyBag(kPropertyNames, int(sizeof kPropertyNames / sizeof kPropertyNames[0]),
                          CLSID_OrvaOggVorbisDecoder),
      CRegistryStuff(CLSID_OrvaOggVorbisDecoder) {
  HRESULT hr = S_OK;
  // The pins are made here because CTransformFilter would otherwise create its standard input pin
  // on demand, without the two-buffer request. The base class deletes them.
  m_pInput = new (std::nothrow) COrvaOggVorbisDecInputPin(this, &hr);
  m_pOutput = new (std::nothrow) CTransformOutputPin(L"CTransformOutputPin", this, &hr, L"PCM Audio");
  if (!m_pInput || !m_pOutput) {
    if (phr) *phr = E_OUTOFMEMORY;
    return;
  }
  // The platform gives the default and a stored registry value overrides it. This is read once per
  // object, so a later change in the registry reaches new filters only.
  DWORD floatFirst = IsWindowsNt() ? 1 : 0;
  ReadDefault(L"FloatModeFirst", floatFirst);
  m_floatFirst = floatFirst != 0;
}

COrvaOggVorbisDec::~COrvaOggVorbisDec() {
  ReleasePending();
  StopVorbisDecoder();
}

STDMETHODIMP COrvaOggVorbisDec::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
  CheckPointer(ppv, E_POINTER);
  if (riid == IID_ISpecifyPropertyPages) return GetInterface(static_cast<ISpecifyPropertyPages*>(this), ppv);
  if (riid == IID_IPersistPropertyBag) return GetInterface(static_cast<IPersistPropertyBag*>(this), ppv);
  if (riid == IID_IPropertyBag) return GetInterface(static_cast<IPropertyBag*>(this), ppv);
  return CTransformFilter::NonDelegatingQueryInterface(riid, ppv);
}

HRESULT COrvaOggVorbisDec::CheckInputType(const CMediaType* mt) {
  if (mt && mt->majortype == MEDIATYPE_Audio && mt->subtype == dsguid::SubtypeVorbisDeprecated &&
      mt->formattype == dsguid::FormatVorbis)
    return S_OK;
  return VFW_E_TYPE_NOT_ACCEPTED;
}

// The least format size is WAVEFORMATEX without its trailing cbSize, 18 - 2 = 16 bytes, which is
// enough for the fields read here. Float output passes too, since GetMediaType offers it under the
// PCM subtype.
HRESULT COrvaOggVorbisDec::CheckTransform(const CMediaType* in, const CMediaType* out) {
  if (!out || out->majortype != MEDIATYPE_Audio || out->subtype != MEDIASUBTYPE_PCM ||
      out->formattype != FORMAT_WaveFormatEx || !out->pbFormat || out->cbFormat < sizeof(WAVEFORMATEX) - 2)
    return VFW_E_TYPE_NOT_ACCEPTED;
  if (reinterpret_cast<const WAVEFORMATEX*>(out->pbFormat)->nSamplesPerSec == 0) return VFW_E_TYPE_NOT_ACCEPTED;
  return CheckInputType(in);
}

// Offers two types built from the connected input's channels and rate, one float and one 16 bits,
// so the input pin has to be connected first.
HRESULT COrvaOggVorbisDec::GetMediaType(int position, CMediaType* mt) {
  CheckPointer(mt, E_POINTER);
  if (!m_pInput->IsConnected()) return E_UNEXPECTED;
  if (position < 0) return E_INVALIDARG;
  if (position > 1) return VFW_S_NO_MORE_ITEMS;
  const VorbisFormatBlock* vf = VorbisFormat(m_pInput->CurrentMediaType());
  if (!vf || vf->nChannels == 0 || vf->nSamplesPerSec == 0) return E_UNEXPECTED;
  // With m_floatFirst set, position 0 is float and position 1 is 16 bits; with it clear the
  // comparison swaps the two.
  bool isFloat = (position == 0) == m_floatFirst;
  const int channels = vf->nChannels, bits = isFloat ? 32 : 16;
  WAVEFORMATEXTENSIBLE wfx = {};
  bool extensible = channels > 2;
  wfx.Format.wFormatTag = extensible ? WORD(WAVE_FORMAT_EXTENSIBLE) : isFloat ? WAVE_FORMAT_IEEE_FLOAT : WAVE_FORMAT_PCM;
  wfx.Format.nChannels = WORD(channels);
  wfx.Format.nSamplesPerSec = vf->nSamplesPerSec;
  wfx.Format.wBitsPerSample = WORD(bits);
  // Six channels of 16 bits make 12 bytes a frame, and at 44100 Hz 529200 bytes a second.
  wfx.Format.nBlockAlign = WORD(channels * bits / 8);
  wfx.Format.nAvgBytesPerSec = wfx.Format.nBlockAlign * vf->nSamplesPerSec;
  // The extensible structure is 40 bytes long, 22 more than WAVEFORMATEX. For one or two channels
  // SetFormat copies the leading WAVEFORMATEX alone, so the fields set below it are not passed on.
  wfx.Format.cbSize = extensible ? 22 : 0;
  wfx.Samples.wValidBitsPerSample = WORD(bits);
  wfx.dwChannelMask = 0;
  wfx.SubFormat = isFloat ? kSubtypeFloat : kSubtypePcm;
  mt->InitMediaType();
  mt->majortype = MEDIATYPE_Audio;
  mt->subtype = MEDIASUBTYPE_PCM;
  mt->formattype = FORMAT_WaveFormatEx;
  mt->SetTemporalCompression(FALSE);
  mt->SetVariableSize();
  if (!mt->SetFormat(reinterpret_cast<BYTE*>(&wfx), extensible ? sizeof wfx : sizeof(WAVEFORMATEX)))
    return E_OUTOFMEMORY;
  return S_OK;
}

// The width and map stored here must match the output connection, because DecodePacket places its
// samples by them without looking at the format again.
HRESULT COrvaOggVorbisDec::SetMediaType(PIN_DIRECTION direction, const CMediaType* mt) {
  if (direction != PINDIR_OUTPUT) return S_OK;
  const WAVEFORMATEX* wfe = reinterpret_cast<const WAVEFORMATEX*>(mt->pbFormat);
  m_floatOutput = wfe && wfe->wBitsPerSample == 32;
  int channels = wfe ? wfe->nChannels : 0;
  m_channelMap.resize(size_t(channels));
  static const int kSixChannels[6] = {0, 2, 1, 4, 5, 3};  // L C R BL BR LFE to L R C LFE BL BR
  // Six channels are reordered and other counts keep the Vorbis order. Vorbis channel 1, the
  // centre, goes to position 2, and channel 5, the LFE, to position 3.
  for (int i = 0; i < channels; ++i) m_channelMap[size_t(i)] = channels == 6 ? kSixChannels[i] : i;
  return S_OK;
}

HRESULT COrvaOggVorbisDec::DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* props) {
  CheckPointer(allocator, E_POINTER);
  CheckPointer(props, E_POINTER);
  const WAVEFORMATEX* wfe = OutputFormat();
  if (!wfe) return E_UNEXPECTED;
  if (props->cBuffers < 1) props->cBuffers = 1;
  // Stereo float takes 8 bytes a frame, so at least 32768 bytes are asked for; a larger request
  // from downstream is kept.
  props->cbBuffer = std::max<long>(props->cbBuffer, long(wfe->nBlockAlign) * kBufferFrames);
  props->cbAlign = 1;
  props->cbPrefix = 0;
  ALLOCATOR_PROPERTIES actual;
  return allocator->SetProperties(props, &actual);
}

const WAVEFORMATEX* COrvaOggVorbisDec::OutputFormat() const {
  const CMediaType& mt = m_pOutput->CurrentMediaType();
  if (mt.formattype != FORMAT_WaveFormatEx || !mt.pbFormat || mt.cbFormat < sizeof(WAVEFORMATEX) - 2) return nullptr;
  return reinterpret_cast<const WAVEFORMATEX*>(mt.pbFormat);
}

void COrvaOggVorbisDec::ReleasePending() {
  if (m_pending) m_pending->Release();
  m_pending = nullptr;
}

// The low three bits of the first byte tell the headers apart: 1, 3 and 5 go to slots 0, 1 and 2,
// and 7 is ignored. A repeated header replaces the stored one. The caller guarantees at least one
// byte.
void COrvaOggVorbisDec::StoreHeaderPacket(const BYTE* data, long size) {
  int type = data[0] & 7;
  int slot = type == 1 ? 0 : type == 3 ? 1 : type == 5 ? 2 : -1;
  if (slot < 0) return;
  m_headers[slot].assign(data, data + size);
}

// Feeds the stored headers to libvorbis in order and checks them against the output format.
// m_started is set only after the last step that can fail, so each earlier exit clears what it has
// set up itself; StopVorbisDecoder would do nothing there.
HRESULT COrvaOggVorbisDec::StartVorbisDecoder() {
  for (const auto& h : m_headers)
    if (h.empty()) {
      diag::Reject(L"vorbis", L"audio before the three header packets");
      return E_FAIL;
    }
  StopVorbisDecoder();
  vorbis_info_init(&m_info);
  vorbis_comment_init(&m_comment);
  for (int i = 0; i < 3; ++i) {
    ogg_packet op = {};
    op.packet = m_headers[i].data();
    op.bytes = long(m_headers[i].size());
    op.b_o_s = i == 0;
    op.packetno = i;
    if (vorbis_synthesis_headerin(&m_info, &m_comment, &op) != 0) {
      diag::Reject(L"vorbis", L"header packet %d refused by libvorbis", i);
      vorbis_comment_clear(&m_comment);
      vorbis_info_clear(&m_info);
      return E_FAIL;
    }
  }
  // The output was built from the media type: a stream that says otherwise would be written out of place.
  const WAVEFORMATEX* wfe = OutputFormat();
  // m_channelMap is later indexed by the stream's channel numbers, so its size must equal the
  // channel count. The rate is used as a divisor and must be positive.
  if (!wfe || m_info.channels != wfe->nChannels || m_info.rate <= 0 || size_t(m_info.channels) != m_channelMap.size()) {
    diag::Reject(L"vorbis", L"headers give %d channels at %ld Hz, the media type %d channels", m_info.channels,
                 m_info.rate, wfe ? wfe->nChannels : 0);
    vorbis_comment_clear(&m_comment);
    vorbis_info_clear(&m_info);
    return E_FAIL;
  }
  if (vorbis_synthesis_init(&m_dsp, &m_info) != 0) {
    vorbis_comment_clear(&m_comment);
    vorbis_info_clear(&m_info);
    return E_FAIL;
  }
  vorbis_block_init(&m_dsp, &m_block);
  m_started = true;
  // The three headers were packets 0 to 2, so audio counts on from 3.
  m_packetNumber = 3;
  m_hasPostGain = false;
  // The first of these tags that is present decides, and the other is then not looked at. The text
  // is a linear factor: "2.0" doubles the samples.
  for (const char* tag : {"LWING_GAIN", "POSTGAIN"}) {
    if (vorbis_comment_query_count(&m_comment, tag) <= 0) continue;
    const char* text = vorbis_comment_query(&m_comment, tag, 0);
    double gain = text ? std::strtod(text, nullptr) : 0;
    if (std::isfinite(gain)) {
      m_hasPostGain = true;
      m_postGain = float(gain);
    }
    break;
  }
  return S_OK;
}

// The block refers to the decoder state and that state to the info, so they are cleared in this
// order. m_hasPostGain and m_postGain stay, so the property can still be read after playback.
void COrvaOggVorbisDec::StopVorbisDecoder() {
  if (!m_started) return;
  vorbis_block_clear(&m_block);
  vorbis_dsp_clear(&m_dsp);
  vorbis_comment_clear(&m_comment);
  vorbis_info_clear(&m_info);
  m_started = false;
}

void COrvaOggVorbisDec::WriteFloats(float* const* pcm, int channels, int frames, float gain, BYTE* dst) const {
  // Frame by frame, each channel to its place; the output is written once and in order.
  float* out = reinterpret_cast<float*>(dst);
  const int* map = m_channelMap.data();
  // Plain stereo without gain gets a loop free of map lookups and multiplications; its result
  // equals that of the general loop.
  if (!m_hasPostGain && channels == 2 && map[0] == 0 && map[1] == 1) {
    const float* left = pcm[0];
    const float* right = pcm[1];
    for (int i = 0; i < frames; ++i, out += 2) {
      out[0] = left[i];
      out[1] = right[i];
    }
  } else if (!m_hasPostGain) {
    for (int i = 0; i < frames; ++i, out += channels)
      for (int j = 0; j < channels; ++j) out[map[j]] = pcm[j][i];
  } else {
    for (int i = 0; i < frames; ++i, out += channels)
      for (int j = 0; j < channels; ++j) out[map[j]] = pcm[j][i] * gain;
  }
}

// Handles one packet in a fixed order: headers are stored even under discard, and a discontinuity
// ends the old decoder state before the discard test. S_OK also covers packets that give no sound,
// such as the first after a start, which libvorbis needs for the overlap with the next.
HRESULT COrvaOggVorbisDec::DecodePacket(IMediaSample* sample, bool endOfStream, bool discard) {
  BYTE* data = nullptr;
  long size = sample->GetActualDataLength();
  if (FAILED(sample->GetPointer(&data)) || !data || size <= 0) return S_OK;  // nothing to decode
  // Vorbis sets the lowest bit of the first byte in header packets and leaves it clear in audio
  // packets.
  if (data[0] & 1) {
    StoreHeaderPacket(data, size);
    return S_OK;
  }
  if (sample->IsDiscontinuity() == S_OK) StopVorbisDecoder();
  if (discard) return S_OK;
  if (!m_started) {
    HRESULT hr = StartVorbisDecoder();
    if (FAILED(hr)) return hr;
  }
  REFERENCE_TIME start = 0, stop = 0;
  HRESULT hr = sample->GetTime(&start, &stop);
  if (FAILED(hr)) return hr;

  ogg_packet op = {};
  op.packet = data;
  op.bytes = size;
  op.b_o_s = 0;
  op.e_o_s = endOfStream ? 1 : 0;
  op.packetno = m_packetNumber++;
  // The packet's time is turned back into a sample position: 10000000 units at 44100 Hz give
  // 44100. Rounding recovers a position whose time was cut off to whole units.
  op.granulepos = MulDivRound64(start, m_info.rate, 10000000);
  if (vorbis_synthesis(&m_block, &op) == 0) vorbis_synthesis_blockin(&m_dsp, &m_block);

  float** pcm = nullptr;
  // Asking does not consume the frames, so an output buffer is requested only when there is
  // something to put in it.
  int offered = vorbis_synthesis_pcmout(&m_dsp, &pcm);
  if (offered <= 0) return S_OK;

  IMediaSample* out = nullptr;
  hr = m_pOutput->GetDeliveryBuffer(&out, nullptr, nullptr, 0);
  // Without a buffer the frames are read off and dropped, so they do not stay in the decoder for
  // the next packet.
  if (FAILED(hr) || !out) {
    while ((offered = vorbis_synthesis_pcmout(&m_dsp, &pcm)) > 0) vorbis_synthesis_read(&m_dsp, offered);
    return FAILED(hr) ? hr : E_FAIL;
  }
  BYTE* dst = nullptr;
  out->GetPointer(&dst);
  const int channels = m_info.channels;
  // Frames that fit, by the bytes a frame takes in the connected format.
  const int frameBytes = channels * (m_floatOutput ? 4 : 2);
  // A missing pointer counts as no room, so nothing is written and the overflow branch ends the
  // packet.
  const int capacity = dst ? out->GetSize() / frameBytes : 0;
  const float gain = m_hasPostGain ? m_postGain : 1.0f;
  int written = 0;
  bool overflow = false;
  while ((offered = vorbis_synthesis_pcmout(&m_dsp, &pcm)) > 0) {
    int n = std::min(offered, capacity - written);
    if (m_floatOutput)
      WriteFloats(pcm, channels, n, gain, dst + size_t(written) * frameBytes);
    else
      for (int i = 0; i < n; ++i) {
        for (int j = 0; j < channels; ++j) {
          float v = pcm[j][i];
          if (m_hasPostGain) v *= gain;
          size_t at = size_t(written + i) * channels + size_t(m_channelMap[size_t(j)]);
          // Scales by 32767, cuts toward zero and then clamps: 0.5 gives 16383, 1.2 gives 32767
          // and -1.2 gives -32768.
          double s = std::trunc(double(v) * 32767.0);
          int16_t w = int16_t(std::min(32767.0, std::max(-32768.0, s)));
          std::memcpy(dst + at * 2, &w, 2);
        }
      }
    written += n;
    if (n < offered) overflow = true;
    // Takes all offered frames, including those that did not fit. This ends the loop and leaves
    // the decoder empty even on overflow.
    vorbis_synthesis_read(&m_dsp, offered);
  }
  if (overflow) {
    out->Release();
    diag::Reject(L"vorbis", L"a packet decodes to more than the output buffer holds");
    return VFW_E_BUFFER_OVERFLOW;
  }
  out->SetSyncPoint(TRUE);
  out->SetDiscontinuity(FALSE);
  out->SetPreroll(FALSE);
  out->SetActualDataLength(written * frameBytes);
  // After the block is taken in, granulepos marks the end of these frames. With 1024 frames ending
  // at 44100 at 44100 Hz, the sample runs from 9767800 to 10000000.
  REFERENCE_TIME outStart = MulDivRound64(m_dsp.granulepos - written, 10000000, m_info.rate);
  REFERENCE_TIME outStop = MulDivRound64(m_dsp.granulepos, 10000000, m_info.rate);
  out->SetTime(&outStart, &outStop);
  hr = m_pOutput->Deliver(out);
  out->Release();
  return hr;
}

// The result belongs to the previous packet, so a decoding error is returned one call late. The
// reference taken here is released after decoding, at the end of the stream, or on a flush or
// stop.
HRESULT COrvaOggVorbisDec::Receive(IMediaSample* sample) {
  CAutoLock lock(&m_decodeLock);
  if (m_pInput->SampleProps()->dwStreamId != AM_STREAM_MEDIA) return m_pOutput->Deliver(sample);
  IMediaSample* previous = m_pending;
  m_pending = sample;
  sample->AddRef();
  if (!previous) return S_OK;
  REFERENCE_TIME start = 0, stop = 0;
  // A packet is dropped when the one after it starts below zero. The last packet before the target
  // is therefore still decoded and supplies the overlap that the target packet needs.
  bool discard = SUCCEEDED(sample->GetTime(&start, &stop)) && start < 0;
  HRESULT hr = DecodePacket(previous, false, discard);
  previous->Release();
  return hr;
}

// The last packet has no successor to push it out, so it is decoded here, marked as the end so
// that libvorbis can trim the final block. The lock is given up before the end is passed
// downstream.
HRESULT COrvaOggVorbisDec::EndOfStream() {
  {
    CAutoLock lock(&m_decodeLock);
    if (m_pending) DecodePacket(m_pending, true, false);
    ReleasePending();
  }
  return CTransformFilter::EndOfStream();
}

HRESULT COrvaOggVorbisDec::BeginFlush() {
  // The flush goes downstream before the lock is taken: a Receive blocked in Deliver holds that
  // lock and may need the flush to return.
  HRESULT hr = CTransformFilter::BeginFlush();
  CAutoLock lock(&m_decodeLock);
  // With discard set no audio is decoded, but a held header packet is still stored. The headers
  // outlast the flush, so decoding can resume without new ones.
  if (m_pending) DecodePacket(m_pending, true, true);
  ReleasePending();
  StopVorbisDecoder();
  return hr;
}

HRESULT COrvaOggVorbisDec::StartStreaming() {
  m_pending = nullptr;
  for (auto& h : m_headers) h.clear();
  return S_OK;
}

// The lock makes this wait for a Receive in progress. The headers go as well, so the next run has
// to bring its own.
HRESULT COrvaOggVorbisDec::StopStreaming() {
  CAutoLock lock(&m_decodeLock);
  ReleasePending();
  StopVorbisDecoder();
  for (auto& h : m_headers) h.clear();
  return S_OK;
}

HRESULT COrvaOggVorbisDec::Read(LPCWSTR name, VARIANT* value) { return Read(name, value, nullptr); }

// The VARIANT must be initialised on entry, because it is cleared before use. An unknown or
// overlong name leaves it empty.
STDMETHODIMP COrvaOggVorbisDec::Read(LPCOLESTR name, VARIANT* value, IErrorLog*) {
  CheckPointer(name, E_POINTER);
  CheckPointer(value, E_POINTER);
  VariantClear(value);
  if (wcslen(name) > kMaxPropertyName) return E_FAIL;
  const WAVEFORMATEX* wfe = OutputFormat();
  if (wcscmp(name, L"FloatModeFirst") == 0) {
    value->vt = VT_I4;
    value->lVal = m_floatFirst ? 1 : 0;
  } else if (wcscmp(name, L"PostGain") == 0) {
    value->vt = VT_R4;
    value->fltVal = m_hasPostGain ? m_postGain : 1.0f;
  } else if (wcscmp(name, L"Channels") == 0) {
    value->vt = VT_I4;
    value->lVal = wfe ? wfe->nChannels : 0;
  } else if (wcscmp(name, L"SamplesPerSec") == 0) {
    value->vt = VT_I4;
    value->lVal = wfe ? LONG(wfe->nSamplesPerSec) : 0;
  } else if (wcscmp(name, L"OutputMode") == 0) {
    value->vt = VT_I4;
    if (!wfe) {
      value->lVal = -1;
    } else if (wfe->wFormatTag == WAVE_FORMAT_EXTENSIBLE &&
               m_pOutput->CurrentMediaType().cbFormat >= sizeof(WAVEFORMATEXTENSIBLE)) {
      // Gives 3 for float and 1 for integer PCM, the same numbers as the plain format tags
      // returned below; -1 stands for no output format.
      value->lVal = reinterpret_cast<const WAVEFORMATEXTENSIBLE*>(wfe)->SubFormat == kSubtypeFloat ? 3 : 1;
    } else {
      value->lVal = wfe->wFormatTag;
    }
  } else {
    return E_FAIL;
  }
  return S_OK;
}

// FloatModeFirst is the one property that can be set. The value is converted in place, so the
// string "0" comes back to the caller as the integer 0. The new order shows at the next
// GetMediaType call and does not alter an existing connection.
STDMETHODIMP COrvaOggVorbisDec::Write(LPCOLESTR name, VARIANT* value) {
  CheckPointer(name, E_POINTER);
  CheckPointer(value, E_POINTER);
  if (wcscmp(name, L"FloatModeFirst") != 0) return E_FAIL;
  if (FAILED(VariantChangeType(value, value, 0, VT_I4))) return E_FAIL;
  m_floatFirst = value->lVal != 0;
  WriteDefault(L"FloatModeFirst", m_floatFirst ? 1 : 0);
  return S_OK;
}

STDMETHODIMP COrvaOggVorbisDec::GetPages(CAUUID* pages) {
  CheckPointer(pages, E_POINTER);
  pages->cElems = 0;
  pages->pElems = nullptr;
  return S_OK;
}
