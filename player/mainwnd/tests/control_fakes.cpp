/*
 * Implements one COM filter that a test shapes through the answers_ bit mask: QueryInterface
 * admits to an optional interface when its bit is set, so code that searches a graph finds just
 * the controls the test chose. Values given through the setters are kept in plain fields and come
 * back through the matching getters. Streams and numbered parameters are lists that share lock_.
 * Chapters live in a separate bag object, which the filter owns.
 */
#include "control_fakes.h"

STDMETHODIMP FakeControlFilter::QueryInterface(REFIID riid, void** out) {
  if (!out) return E_POINTER;
  if (riid == IID_IUnknown || riid == IID_IBaseFilter || riid == IID_IMediaFilter || riid == IID_IPersist) {
    *out = static_cast<IBaseFilter*>(this);
  } else if (riid == __uuidof(IDirectOrvaSub) && (answers_ & kOverlay)) {
    *out = static_cast<IDirectOrvaSub*>(this);
  } else if (riid == IID_IAMStreamSelect && (answers_ & kStreams)) {
    *out = static_cast<IAMStreamSelect*>(this);
  } else if (riid == IID_IAudioSwitcherFilter && (answers_ & kLevels)) {
    *out = static_cast<IAudioSwitcherFilter*>(this);
  } else if (riid == __uuidof(IDecoderParameters) && (answers_ & kDecoder)) {
    *out = static_cast<IDecoderParameters*>(this);
  } else if (riid == __uuidof(IOrvaTimeSync) && (answers_ & kTimeSync)) {
    *out = static_cast<IOrvaTimeSync*>(this);
  } else if (riid == __uuidof(IDSMChapterBag) && (answers_ & kChapters)) {
    // The bag is a COM object with its own count, so its QueryInterface takes the reference.
    // Falling through to the AddRef below would count the filter instead.
    return Chapters()->QueryInterface(riid, out);
  } else if (riid == IID_IBasicAudio && (answers_ & kRendererAudio)) {
    *out = static_cast<IBasicAudio*>(this);
  } else {
    *out = nullptr;
    return E_NOINTERFACE;
  }
  AddRef();
  return S_OK;
}

STDMETHODIMP FakeControlFilter::GetClassID(CLSID* clsid) {
  *clsid = clsid_;
  return S_OK;
}

STDMETHODIMP FakeControlFilter::GetLanguageCount(int* count) {
  if (!count) return E_POINTER;
  *count = static_cast<int>(languages.size());
  return S_OK;
}

STDMETHODIMP FakeControlFilter::GetLanguageName(int index, WCHAR** name) {
  if (!name) return E_POINTER;
  *name = nullptr;
  // The output is already null here, so a bad index leaves the caller nothing to free.
  if (index < 0 || index >= static_cast<int>(languages.size())) return E_INVALIDARG;
  const CString& text = languages[size_t(index)];
  // The extra character is the terminator: "eng" needs (3 + 1) * 2 = 8 bytes. The caller owns the
  // block and frees it with CoTaskMemFree.
  const size_t bytes = (size_t(text.GetLength()) + 1) * sizeof(WCHAR);
  *name = static_cast<WCHAR*>(::CoTaskMemAlloc(bytes));
  if (!*name) return E_OUTOFMEMORY;
  memcpy(*name, text.GetString(), bytes);
  return S_OK;
}

STDMETHODIMP FakeControlFilter::Count(DWORD* count) {
  std::lock_guard<std::mutex> hold(lock_);
  *count = static_cast<DWORD>(streams_.size());
  return S_OK;
}

STDMETHODIMP FakeControlFilter::Info(LONG index, AM_MEDIA_TYPE** type, DWORD* flags, LCID* lcid, DWORD* group,
                                     WCHAR** name, IUnknown** object, IUnknown** unknown) {
  std::lock_guard<std::mutex> hold(lock_);
  if (index < 0 || index >= static_cast<LONG>(streams_.size())) return E_INVALIDARG;
  const FakeStream& s = streams_[index];
  // Each output may be null when the caller doesn't want it. No media type is offered, so a caller
  // must accept a null type.
  if (type) *type = nullptr;
  if (flags) *flags = s.enabled ? AMSTREAMSELECTINFO_ENABLED : 0;
  if (lcid) *lcid = s.lcid;
  if (group) *group = s.group;
  if (name) {
    const size_t bytes = (wcslen(s.name) + 1) * sizeof(WCHAR);
    *name = static_cast<WCHAR*>(::CoTaskMemAlloc(bytes));
    memcpy(*name, s.name, bytes);
  }
  if (object) *object = nullptr;
  if (unknown) *unknown = nullptr;
  return S_OK;
}

STDMETHODIMP FakeControlFilter::Enable(LONG index, DWORD flags) {
  std::lock_guard<std::mutex> hold(lock_);
  // Just the enable-one flag is accepted; a request to disable everything (0) or to enable all
  // streams gets E_INVALIDARG and changes nothing.
  if (index < 0 || index >= static_cast<LONG>(streams_.size()) || flags != AMSTREAMSELECTENABLE_ENABLE)
    return E_INVALIDARG;
  // Clearing comes before setting, because the chosen stream is in the group too. With groups 1,
  // 1, 2, enabling index 1 clears 0 and 1, sets 1 and leaves index 2 as it was.
  for (FakeStream& s : streams_)
    if (s.group == streams_[index].group) s.enabled = false;
  streams_[index].enabled = true;
  return S_OK;
}

// Gives the index in the whole list, not within the group, or -1 when the group has no enabled
// stream.
int FakeControlFilter::EnabledStream(DWORD group) {
  std::lock_guard<std::mutex> hold(lock_);
  for (size_t i = 0; i < streams_.size(); ++i)
    if (streams_[i].group == group && streams_[i].enabled) return static_cast<int>(i);
  return -1;
}

STDMETHODIMP FakeControlFilter::GetLevelSettings(bool* normalize, bool* recover, float* boost) {
  *normalize = normalize_;
  *recover = recover_;
  *boost = boost_;
  return S_OK;
}

STDMETHODIMP FakeControlFilter::SetLevelSettings(bool normalize, bool recover, float boost) {
  normalize_ = normalize;
  recover_ = recover;
  boost_ = boost;
  return S_OK;
}

int STDMETHODCALLTYPE FakeControlFilter::SetParameter(int id, int value) {
  std::lock_guard<std::mutex> hold(lock_);
  parameters_.emplace_back(id, value);
  // The call is recorded whatever the id; id 2431 returns what SetEqualizerAnswer stored, and
  // other ids return 0.
  return id == 2431 ? eq_answer_ : 0;
}

std::vector<std::pair<int, int>> FakeControlFilter::TakeParameters() {
  std::lock_guard<std::mutex> hold(lock_);
  std::vector<std::pair<int, int>> taken;
  // Swapping empties the record, so the next call returns just what arrived since this one, in
  // call order.
  taken.swap(parameters_);
  return taken;
}

STDMETHODIMP FakeControlFilter::GetOffset(int* ms) {
  *ms = offset_;
  return S_OK;
}

STDMETHODIMP FakeControlFilter::SetOffset(int ms) {
  offset_ = ms;
  return S_OK;
}

STDMETHODIMP FakeControlFilter::put_Volume(long volume) {
  volume_ = volume;
  return S_OK;
}

STDMETHODIMP FakeControlFilter::get_Volume(long* volume) {
  *volume = volume_;
  return S_OK;
}

STDMETHODIMP FakeControlFilter::put_Balance(long balance) {
  balance_ = balance;
  return S_OK;
}

STDMETHODIMP FakeControlFilter::get_Balance(long* balance) {
  *balance = balance_;
  return S_OK;
}

IDSMChapterBag* FakeControlFilter::Chapters() {
  if (!chapters_) {
    HRESULT hr = S_OK;
    auto* bag = new CDSMChapterBag(nullptr, &hr);
    // The query writes into the empty chapters_ directly, so its reference is the one chapters_
    // holds. Callers get a borrowed pointer and must add a reference to keep it.
    bag->NonDelegatingQueryInterface(__uuidof(IDSMChapterBag), reinterpret_cast<void**>(&chapters_));
  }
  return chapters_;
}
