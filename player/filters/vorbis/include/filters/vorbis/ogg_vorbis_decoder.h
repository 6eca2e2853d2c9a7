// Vorbis packets, as the Ogg splitter delivers them (three headers at the
// start of every segment, then one audio packet per sample), to PCM in float
// or 16 bits, through libvorbis.
#pragma once

#include <dshow_base.h>
#include <ocidl.h>

#include <vorbis/codec.h>

#include <atomic>
#include <memory>
#include <vector>

// {7DC9E32E-0279-48B8-8AE4-B04511BC0C05}
inline constexpr CLSID CLSID_OrvaOggVorbisDecoder = {
    0x7DC9E32E, 0x0279, 0x48B8, {0x8A, 0xE4, 0xB0, 0x45, 0x11, 0xBC, 0x0C, 0x05}};

// The filter's defaults under HKEY_CLASSES_ROOT\CLSID\{class id}\Defaults.
class CRegistryStuff {
 public:
  explicit CRegistryStuff(REFCLSID clsid) : m_clsid(clsid) {}
  // Leaves value as it was when the key or the value cannot be read.
  void ReadDefault(LPCWSTR name, DWORD& value) const;
  HRESULT WriteDefault(LPCWSTR name, DWORD value) const;

 private:
  CLSID m_clsid;
};

// IPersistPropertyBag over a table of property names that the object reads and writes itself.
class CPersistPropertyBag : public IPersistPropertyBag {
 public:
  CPersistPropertyBag(const LPCWSTR* names, int count, REFCLSID clsid)
      : m_names(names), m_count(count), m_clsid(clsid) {}
  virtual ~CPersistPropertyBag() = default;

  STDMETHODIMP GetClassID(CLSID* clsid) override;
  STDMETHODIMP InitNew() override { return S_OK; }
  STDMETHODIMP Load(IPropertyBag* bag, IErrorLog* log) override;
  STDMETHODIMP Save(IPropertyBag* bag, BOOL clearDirty, BOOL saveAll) override;

  virtual HRESULT Read(LPCWSTR name, VARIANT* value) = 0;
  // The same slot as IPropertyBag::Write, so that one method serves both.
  virtual HRESULT STDMETHODCALLTYPE Write(LPCWSTR name, VARIANT* value) = 0;

 private:
  const LPCWSTR* m_names;
  int m_count;
  CLSID m_clsid;
};

class COrvaOggVorbisDecInputPin : public CTransformInputPin {
 public:
  COrvaOggVorbisDecInputPin(CTransformFilter* filter, HRESULT* phr);
  STDMETHODIMP GetAllocatorRequirements(ALLOCATOR_PROPERTIES* props) override;
};

class COrvaOggVorbisDec : public CTransformFilter,
                          public CPersistPropertyBag,
                          public IPropertyBag,
                          public ISpecifyPropertyPages,
                          public CRegistryStuff {
 public:
  COrvaOggVorbisDec(LPUNKNOWN outer, HRESULT* phr);
  ~COrvaOggVorbisDec() override;
  static CUnknown* WINAPI CreateInstance(LPUNKNOWN outer, HRESULT* phr);

  DECLARE_IUNKNOWN
  STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

  HRESULT CheckInputType(const CMediaType* mt) override;
  HRESULT CheckTransform(const CMediaType* in, const CMediaType* out) override;
  HRESULT DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* props) override;
  HRESULT GetMediaType(int position, CMediaType* mt) override;
  HRESULT StartStreaming() override;
  HRESULT StopStreaming() override;
  HRESULT SetMediaType(PIN_DIRECTION direction, const CMediaType* mt) override;
  HRESULT Receive(IMediaSample* sample) override;
  HRESULT EndOfStream() override;
  HRESULT BeginFlush() override;

  // IPropertyBag
  STDMETHODIMP Read(LPCOLESTR name, VARIANT* value, IErrorLog* log) override;
  STDMETHODIMP Write(LPCOLESTR name, VARIANT* value) override;
  // CPersistPropertyBag
  HRESULT Read(LPCWSTR name, VARIANT* value) override;

  // ISpecifyPropertyPages
  STDMETHODIMP GetPages(CAUUID* pages) override;

  // Vorbis channel j goes to output position ChannelMap()[j].
  const std::vector<int>& ChannelMap() const { return m_channelMap; }

 private:
  HRESULT DecodePacket(IMediaSample* sample, bool endOfStream, bool discard);
  // One block of decoded frames into the float output at dst, channels in their output places.
  void WriteFloats(float* const* pcm, int channels, int frames, float gain, BYTE* dst) const;
  void StoreHeaderPacket(const BYTE* data, long size);
  HRESULT StartVorbisDecoder();
  void StopVorbisDecoder();
  void ReleasePending();
  const WAVEFORMATEX* OutputFormat() const;

  std::vector<BYTE> m_headers[3];  // identification, comment, setup
  vorbis_info m_info = {};
  vorbis_comment m_comment = {};
  vorbis_dsp_state m_dsp = {};
  vorbis_block m_block = {};
  bool m_started = false;
  int64_t m_packetNumber = 0;
  bool m_hasPostGain = false;
  float m_postGain = 1.0f;
  std::atomic<bool> m_floatFirst{true};  // the property bag writes it from any thread
  bool m_floatOutput = false;
  std::vector<int> m_channelMap;
  IMediaSample* m_pending = nullptr;
  CCritSec m_decodeLock;
};

// a x b / c in 64 bits, rounded up when the remainder is at least c / 2.
int64_t MulDivRound64(int64_t a, int64_t b, int64_t c);
