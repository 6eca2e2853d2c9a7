// The COM plumbing of the tests' stand-in objects: the reference count of one made with new, and the class
// object a test registers for as long as it runs.
#pragma once

#include <windows.h>
#include <unknwn.h>

#include <atomic>

namespace filtertest {

// Deletes itself at its last release; it starts with its maker's reference. A base that takes arguments
// (a filter's name) is given them through this one's constructor.
template <class... Bases>
class CountedFake : public Bases... {
 public:
  using Bases::Bases...;
  STDMETHODIMP_(ULONG) AddRef() override { return ++refs_; }
  STDMETHODIMP_(ULONG) Release() override {
    const ULONG left = --refs_;
    if (!left) delete this;
    return left;
  }

 protected:
  virtual ~CountedFake() = default;

 private:
  std::atomic<ULONG> refs_{1};
};

// Outlives its registration, so its count is a stand-in; it takes no outer object. Create makes the object
// asked for.
class FakeClassFactory : public IClassFactory {
 public:
  STDMETHODIMP QueryInterface(REFIID iid, void** out) override {
    if (!out) return E_POINTER;
    if (iid != IID_IUnknown && iid != IID_IClassFactory) {
      *out = nullptr;
      return E_NOINTERFACE;
    }
    *out = static_cast<IClassFactory*>(this);
    return S_OK;
  }
  STDMETHODIMP_(ULONG) AddRef() override { return 2; }
  STDMETHODIMP_(ULONG) Release() override { return 1; }
  STDMETHODIMP CreateInstance(IUnknown* outer, REFIID iid, void** out) override {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (outer) return CLASS_E_NOAGGREGATION;
    return Create(iid, out);
  }
  STDMETHODIMP LockServer(BOOL) override { return S_OK; }

 protected:
  virtual ~FakeClassFactory() = default;
  virtual HRESULT Create(REFIID iid, void** out) = 0;
  // Hands out `object` as `iid` and lets go of the maker's reference.
  template <class Object>
  static HRESULT HandOut(Object* object, REFIID iid, void** out) {
    const HRESULT hr = object->QueryInterface(iid, out);
    object->Release();
    return hr;
  }
};

}  // namespace filtertest
