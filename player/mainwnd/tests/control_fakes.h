// A filter that stands for every interface the main window's control commands drive: the overlay
// filter's settings (the real settings object), a stream-select interface, the audio switcher's level
// settings, an outside decoder's numbered parameters, the time-sync filter's offset and the renderer's
// volume and balance. It records what it was given.
#pragma once

#include <filters/switcher/audio_switcher.h>
#include <graph/filters/time_sync_filter.h>
#include <subtitles/overlay/direct_orva_sub_settings.h>

#include <dsutil/dsm_bags.h>
#include <dsutil/without_late_binding.h>
#include <filters/test_support/fake_com_object.h>

#include <mutex>
#include <utility>
#include <vector>

#include "../decoder_parameters.h"
#include "pinless_filter.h"

struct FakeStream {
  DWORD group;
  const wchar_t* name;
  bool enabled;
  LCID lcid = 0;
};

class FakeControlFilter
    : public filtertest::CountedFake<CDirectOrvaSub, PinlessFilter, IAMStreamSelect, IAudioSwitcherFilter,
                                     IDecoderParameters, IOrvaTimeSync, WithoutLateBinding<IBasicAudio>> {
 public:
  // `clsid` is what GetClassID reports; each stream-select enable leaves one enabled stream per group.
  enum Answers : unsigned {
    kOverlay = 1, kStreams = 2, kLevels = 4, kDecoder = 8, kTimeSync = 16, kRendererAudio = 32, kChapters = 64,
  };
  FakeControlFilter(const CLSID& clsid, unsigned answers, std::vector<FakeStream> streams = {})
      : CountedFake(L"fake controls"), clsid_(clsid), answers_(answers), streams_(std::move(streams)) {}

  STDMETHODIMP QueryInterface(REFIID riid, void** out) override;

  // Overlay settings.
  STDMETHODIMP RefreshSubtitles(bool) override { return S_OK; }
  STDMETHODIMP GetLanguageCount(int* count) override;
  STDMETHODIMP GetLanguageName(int index, WCHAR** name) override;
  std::vector<CString> languages;  // the overlay's, as a SAMI file's classes

  // IBaseFilter.
  STDMETHODIMP GetClassID(CLSID* clsid) override;

  // IAMStreamSelect.
  STDMETHODIMP Count(DWORD* count) override;
  STDMETHODIMP Info(LONG index, AM_MEDIA_TYPE** type, DWORD* flags, LCID* lcid, DWORD* group, WCHAR** name,
                    IUnknown** object, IUnknown** unknown) override;
  STDMETHODIMP Enable(LONG index, DWORD flags) override;

  // IAudioSwitcherFilter: only the level settings.
  STDMETHODIMP GetInputChannelMask(DWORD*) override { return E_NOTIMPL; }
  STDMETHODIMP GetSpeakerMatrix(bool*, DWORD[kMaxSpeakers][kMaxSpeakers]) override { return E_NOTIMPL; }
  STDMETHODIMP SetSpeakerMatrix(bool, const DWORD[kMaxSpeakers][kMaxSpeakers]) override { return E_NOTIMPL; }
  STDMETHODIMP_(int) GetInputChannelCount() override { return 2; }
  STDMETHODIMP_(bool) GetResampleTo44100() override { return false; }
  STDMETHODIMP SetResampleTo44100(bool) override { return E_NOTIMPL; }
  STDMETHODIMP_(REFERENCE_TIME) GetTimeOffset() override { return 0; }
  STDMETHODIMP SetTimeOffset(REFERENCE_TIME) override { return E_NOTIMPL; }
  STDMETHODIMP GetLevelSettings(bool* normalize, bool* recover, float* boost) override;
  STDMETHODIMP SetLevelSettings(bool normalize, bool recover, float boost) override;
  STDMETHODIMP GetSampleBlock(float*, int, REFERENCE_TIME) override { return E_NOTIMPL; }
  STDMETHODIMP EnableSampleCapture(bool) override { return E_NOTIMPL; }

  // IDecoderParameters.
  STDMETHODIMP ReservedSlot3() override { return E_NOTIMPL; }
  STDMETHODIMP ReservedSlot4() override { return E_NOTIMPL; }
  STDMETHODIMP ReservedSlot5() override { return E_NOTIMPL; }
  int STDMETHODCALLTYPE SetParameter(int id, int value) override;

  // IOrvaTimeSync: only the offset.
  STDMETHODIMP GetOffset(int* ms) override;
  STDMETHODIMP GetLastSampleTime(REFERENCE_TIME*) override { return E_NOTIMPL; }
  STDMETHODIMP SetOffset(int ms) override;
  STDMETHODIMP SetMode(int) override { return S_OK; }
  STDMETHODIMP RemovePoint(int) override { return E_NOTIMPL; }
  STDMETHODIMP SetPoint(int, int) override { return E_NOTIMPL; }
  STDMETHODIMP InsertPoint(REFERENCE_TIME, int) override { return E_NOTIMPL; }
  STDMETHODIMP GetPoint(int, REFERENCE_TIME*, int*) override { return E_NOTIMPL; }

  // IBasicAudio.
  STDMETHODIMP put_Volume(long volume) override;
  STDMETHODIMP get_Volume(long* volume) override;
  STDMETHODIMP put_Balance(long balance) override;
  STDMETHODIMP get_Balance(long* balance) override;

  // What it was given.
  std::vector<std::pair<int, int>> TakeParameters();
  int EnabledStream(DWORD group);
  float Boost() const { return boost_; }
  bool Normalize() const { return normalize_; }
  long Volume() const { return volume_; }
  long Balance() const { return balance_; }
  int Offset() const { return offset_; }
  void SetEqualizerAnswer(int answer) { eq_answer_ = answer; }
  // The chapters the filter offers (kChapters).
  IDSMChapterBag* Chapters();

 private:
  CLSID clsid_;
  unsigned answers_;
  std::mutex lock_;
  std::vector<FakeStream> streams_;
  std::vector<std::pair<int, int>> parameters_;
  bool normalize_ = true, recover_ = false;
  float boost_ = 0;
  long volume_ = 1, balance_ = 1;
  int offset_ = 0;
  int eq_answer_ = 0;
  CComPtr<IDSMChapterBag> chapters_;
};
