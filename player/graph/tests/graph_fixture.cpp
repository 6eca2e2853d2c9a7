/*
 * Builds a source filter whose pins offer one fixed media type each and end their stream without
 * data, and writes byte arrays to temporary files. The TypedSource constructor creates the pins,
 * which attach themselves to it. Given a duration, each pin holds a seeking object and answers
 * IMediaSeeking from it; without one the request falls through to the base class.
 */
#include "graph_fixture.h"

#include <filesystem>
#include <fstream>
#include <memory>

namespace {

const CLSID kTypedSourceClsid = {0x7E570020, 0x1111, 0x4222, {0x83, 0x33, 0x44, 0x44, 0x55, 0x55, 0x66, 0x66}};

// Seeking with a fixed duration, answered for the pin that holds it.
class FixedDurationSeeking : public CSourceSeeking {
 public:
  FixedDurationSeeking(LPUNKNOWN pin, CCritSec* lock, REFERENCE_TIME duration, HRESULT* hr)
      : CSourceSeeking(L"FixedDurationSeeking", pin, hr, lock) {
    m_rtDuration = m_rtStop = duration;
  }

 protected:
  HRESULT ChangeStart() override { return S_OK; }
  HRESULT ChangeStop() override { return S_OK; }
  HRESULT ChangeRate() override { return S_OK; }
};

class TypedPin : public CSourceStream {
 public:
  TypedPin(CSource* filter, const GUID& major, const GUID& sub, const wchar_t* name, const REFERENCE_TIME* duration,
           HRESULT* hr)
      : CSourceStream(L"TypedPin", hr, filter, name), m_major(major), m_sub(sub) {
    // The pin's unknown becomes the owner of the seeking object, so references taken on
    // IMediaSeeking count on the pin.
    if (duration) m_seeking = std::make_unique<FixedDurationSeeking>(GetOwner(), &m_seekingLock, *duration, hr);
  }
  STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override {
    // Asks the non-delegating version, since QueryInterface would go back to the pin and recurse
    // here.
    if (riid == IID_IMediaSeeking && m_seeking) return m_seeking->NonDelegatingQueryInterface(riid, ppv);
    return CSourceStream::NonDelegatingQueryInterface(riid, ppv);
  }
  HRESULT GetMediaType(CMediaType* type) override {
    type->InitMediaType();
    type->majortype = m_major;
    type->subtype = m_sub;
    type->formattype = FORMAT_None;
    return S_OK;
  }
  HRESULT CheckMediaType(const CMediaType* type) override {
    return type->majortype == m_major && type->subtype == m_sub ? S_OK : E_FAIL;
  }
  HRESULT DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) override {
    request->cBuffers = 1;
    request->cbBuffer = 64;
    ALLOCATOR_PROPERTIES actual;
    return allocator->SetProperties(request, &actual);
  }
  // S_FALSE ends the stream in CSourceStream's loop, so no sample is delivered.
  HRESULT FillBuffer(IMediaSample*) override { return S_FALSE; }

 private:
  GUID m_major, m_sub;
  CCritSec m_seekingLock;
  // Declared after the lock it uses, so it is destroyed first.
  std::unique_ptr<FixedDurationSeeking> m_seeking;
};

}  // namespace

TypedSource::TypedSource(const std::vector<std::pair<GUID, GUID>>& pins, const REFERENCE_TIME* duration)
    : CSource(L"Typed Source", nullptr, kTypedSourceClsid) {
  HRESULT hr = S_OK;
  int n = 0;
  for (const auto& p : pins) {
    std::wstring name = L"Out" + std::to_wstring(n++);
    // Not leaked: the CSourceStream constructor adds the pin to the filter, and CSource deletes
    // its pins. Names run Out0, Out1 and so on.
    new TypedPin(this, p.first, p.second, name.c_str(), duration, &hr);
  }
}

std::wstring TempFile(const wchar_t* name, const std::vector<BYTE>& bytes) {
  wchar_t folder[MAX_PATH];
  GetTempPathW(MAX_PATH, folder);
  std::wstring path = std::wstring(folder) + name;
  // The temporary stream closes at the end of this statement, so the file is complete before its
  // path is returned. An existing file is overwritten, and deleting it is left to the caller.
  std::ofstream(std::filesystem::path(path), std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return path;
}
