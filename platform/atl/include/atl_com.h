// Counted COM references, the automation string and the variant.
#pragma once

#include <objbase.h>
#include <oleauto.h>
#include <unknwn.h>

#include <memory>
#include <utility>

// Ties COM references, BSTRs and VARIANTs to the lifetime of C++ objects: each wrapper holds one
// raw value and gives it up in its destructor. Copying takes a further reference or allocation,
// while Attach and Detach transfer the value without one. CComQIPtr fills its pointer through
// QueryInterface and leaves the counting to CComPtr. Taking the address of a CComPtr or CComBSTR
// with & empties it and exposes the raw slot for an out parameter, which is why the
// self-assignment tests use std::addressof.
template <typename T>
class CComPtr {
 public:
  CComPtr() = default;
  // Adds a reference of its own; the caller keeps the one it has. Use Attach to take over a
  // reference already counted.
  CComPtr(T* p) : p(p) {  // NOLINT: implicit like the raw pointer it holds
    if (p) p->AddRef();
  }
  CComPtr(const CComPtr& other) : CComPtr(other.p) {}
  CComPtr(CComPtr&& other) noexcept : p(other.p) { other.p = nullptr; }
  ~CComPtr() { Release(); }

  CComPtr& operator=(T* other) {
    if (p != other) {
      // The new object is counted before the old one is released, since that release may drop the
      // last reference keeping the new one alive. p is also updated first, so code run by the
      // release sees the new pointer.
      if (other) other->AddRef();
      T* old = p;
      p = other;
      if (old) old->Release();
    }
    return *this;
  }
  CComPtr& operator=(const CComPtr& other) { return *this = other.p; }
  CComPtr& operator=(CComPtr&& other) noexcept {
    if (this != std::addressof(other)) {
      Release();
      p = other.p;
      other.p = nullptr;
    }
    return *this;
  }

  operator T*() const { return p; }
  T& operator*() const { return *p; }
  T* operator->() const { return p; }
  // Only for out parameters: an object already held would leak, so it is released first.
  T** operator&() {
    Release();
    return &p;
  }
  bool operator!() const { return p == nullptr; }
  bool operator==(T* other) const { return p == other; }
  bool operator!=(T* other) const { return p != other; }
  bool operator<(T* other) const { return p < other; }

  void Release() {
    T* old = p;
    if (old) {
      // p is cleared before the call, so if the object's destruction leads back here, the
      // reference is not released twice.
      p = nullptr;
      old->Release();
    }
  }
  // Takes over the caller's reference without AddRef; Detach is the reverse and leaves the caller
  // to release it.
  void Attach(T* other) {
    Release();
    p = other;
  }
  T* Detach() {
    T* old = p;
    p = nullptr;
    return old;
  }
  // The caller receives a counted reference and has to release it. An empty pointer yields null
  // with S_OK.
  HRESULT CopyTo(T** out) const {
    if (!out) return E_POINTER;
    *out = p;
    if (p) p->AddRef();
    return S_OK;
  }
  HRESULT CoCreateInstance(REFCLSID clsid, IUnknown* outer = nullptr, DWORD context = CLSCTX_ALL) {
    // The call below writes straight into p, so the object held is released first. It is gone even
    // if creation fails.
    Release();
    return ::CoCreateInstance(clsid, outer, context, __uuidof(T), reinterpret_cast<void**>(&p));
  }
  template <typename Q>
  HRESULT QueryInterface(Q** out) const {
    if (!p) return E_POINTER;
    return p->QueryInterface(__uuidof(Q), reinterpret_cast<void**>(out));
  }
  // Identity of two objects is the identity of their IUnknown.
  bool IsEqualObject(IUnknown* other) const {
    // Two null pointers count as the same object, one null pointer does not.
    if (!p && !other) return true;
    if (!p || !other) return false;
    IUnknown* mine = nullptr;
    IUnknown* theirs = nullptr;
    p->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&mine));
    other->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&theirs));
    // Compared while both references are still held. Testing mine keeps two failed queries, both
    // null, from passing as equal.
    bool same = mine && mine == theirs;
    if (mine) mine->Release();
    if (theirs) theirs->Release();
    return same;
  }

  T* p = nullptr;
};

// A reference obtained by QueryInterface from any object. The IID is that of T unless one is given.
template <typename T, const IID* piid = nullptr>
class CComQIPtr : public CComPtr<T> {
 public:
  CComQIPtr() = default;
  // A T* already has the right interface, so it is only counted, not queried.
  CComQIPtr(T* other) : CComPtr<T>(other) {}  // NOLINT
  CComQIPtr(const CComQIPtr& other) : CComPtr<T>(other.p) {}
  CComQIPtr(IUnknown* other) { Query(other); }  // NOLINT
  // Takes part only when U* does not convert to T*; a convertible pointer goes through the T*
  // constructor and needs no query.
  template <typename U, typename = std::enable_if_t<!std::is_convertible_v<U*, T*>>>
  CComQIPtr(const CComPtr<U>& other) {  // NOLINT
    Query(other.p);
  }

  CComQIPtr& operator=(T* other) {
    CComPtr<T>::operator=(other);
    return *this;
  }
  CComQIPtr& operator=(const CComQIPtr& other) {
    CComPtr<T>::operator=(other.p);
    return *this;
  }
  // The query runs before Attach releases the old object, so other may be kept alive by this very
  // pointer. A null other, or an object without the interface, leaves this empty; found already
  // carries the reference from the query, hence Attach.
  CComQIPtr& operator=(IUnknown* other) {
    T* found = nullptr;
    if (other) other->QueryInterface(Iid(), reinterpret_cast<void**>(&found));
    this->Attach(found);
    return *this;
  }

 private:
  static REFIID Iid() {
    if constexpr (piid == nullptr) {
      return __uuidof(T);
    } else {
      return *piid;
    }
  }
  // Called only from constructors, while p is still null, so no earlier reference is overwritten.
  // The HRESULT is dropped: callers test the pointer for null.
  void Query(IUnknown* other) {
    if (other) other->QueryInterface(Iid(), reinterpret_cast<void**>(&this->p));
  }
};

// Over IUnknown the query is for the object's identity.
template <>
class CComQIPtr<IUnknown, nullptr> : public CComPtr<IUnknown> {
 public:
  CComQIPtr() = default;
  CComQIPtr(const CComQIPtr& other) : CComPtr<IUnknown>(other.p) {}
  CComQIPtr(IUnknown* other) { Query(other); }  // NOLINT
  CComQIPtr& operator=(const CComQIPtr& other) {
    CComPtr<IUnknown>::operator=(other.p);
    return *this;
  }
  CComQIPtr& operator=(IUnknown* other) {
    IUnknown* found = nullptr;
    if (other) other->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&found));
    Attach(found);
    return *this;
  }

 private:
  void Query(IUnknown* other) {
    if (other) other->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&p));
  }
};

// Owner of one BSTR. A null m_str counts as an empty string: its length is 0, and it equals both
// null and L"" in operator==.
class CComBSTR {
 public:
  CComBSTR() = default;
  CComBSTR(LPCOLESTR text) : m_str(text ? ::SysAllocString(text) : nullptr) {}  // NOLINT
  // Takes exactly length characters, embedded nulls included; a null text gives a buffer of that
  // size with unset contents.
  CComBSTR(int length, LPCOLESTR text) : m_str(::SysAllocStringLen(text, length)) {}
  CComBSTR(const CComBSTR& other) : m_str(other.Copy()) {}
  CComBSTR(CComBSTR&& other) noexcept : m_str(other.m_str) { other.m_str = nullptr; }
  ~CComBSTR() { Empty(); }

  CComBSTR& operator=(const CComBSTR& other) {
    if (this != std::addressof(other)) {
      Empty();
      m_str = other.Copy();
    }
    return *this;
  }
  CComBSTR& operator=(CComBSTR&& other) noexcept {
    if (this != std::addressof(other)) {
      Empty();
      m_str = other.m_str;
      other.m_str = nullptr;
    }
    return *this;
  }
  CComBSTR& operator=(LPCOLESTR text) {
    // Copied before Empty, because text may point into the string being replaced.
    BSTR copy = text ? ::SysAllocString(text) : nullptr;
    Empty();
    m_str = copy;
    return *this;
  }

  operator BSTR() const { return m_str; }
  BSTR* operator&() {
    Empty();
    return &m_str;
  }
  bool operator!() const { return m_str == nullptr; }
  bool operator==(LPCOLESTR text) const {
    // Reached when either side is null: they match only if both are empty, so null equals L"" but
    // not L"a".
    if (!m_str || !text) return Length() == 0 && (!text || !*text);
    return wcscmp(m_str, text) == 0;
  }

  unsigned int Length() const { return ::SysStringLen(m_str); }
  unsigned int ByteLength() const { return ::SysStringByteLen(m_str); }
  void Empty() {
    ::SysFreeString(m_str);
    m_str = nullptr;
  }
  // Copies by stored length, not up to the first null, so embedded nulls survive.
  BSTR Copy() const { return m_str ? ::SysAllocStringLen(m_str, ::SysStringLen(m_str)) : nullptr; }
  HRESULT CopyTo(BSTR* out) const {
    if (!out) return E_POINTER;
    *out = Copy();
    // Null is a proper result for a null string; it means failure only when there was something to
    // copy.
    return (m_str && !*out) ? E_OUTOFMEMORY : S_OK;
  }
  void Attach(BSTR text) {
    if (text != m_str) {
      Empty();
      m_str = text;
    }
  }
  BSTR Detach() { return std::exchange(m_str, nullptr); }
  // Builds the joined string in a new buffer: "abc" plus two characters "de" allocates 5, copies 6
  // bytes, then 4 bytes at index 3, and ends it at index 5. The old string is freed only by Attach
  // at the end, so text may point into it, and a failed allocation leaves it unchanged.
  HRESULT Append(LPCOLESTR text, int length) {
    if (!text || length <= 0) return S_OK;
    unsigned int old = Length();
    BSTR joined = ::SysAllocStringLen(nullptr, old + length);
    if (!joined) return E_OUTOFMEMORY;
    if (old) memcpy(joined, m_str, old * sizeof(OLECHAR));
    memcpy(joined + old, text, length * sizeof(OLECHAR));
    joined[old + length] = 0;
    Attach(joined);
    return S_OK;
  }
  HRESULT Append(LPCOLESTR text) { return text ? Append(text, static_cast<int>(wcslen(text))) : S_OK; }
  // The result of Append is dropped; call Append directly where running out of memory matters.
  CComBSTR& operator+=(LPCOLESTR text) {
    Append(text);
    return *this;
  }

  BSTR m_str = nullptr;
};

// A VARIANT with a destructor. It adds no data members, so it can be passed wherever a VARIANT is
// expected. vt decides which union member is valid and what Clear has to free, so the two must be
// set together.
class CComVariant : public tagVARIANT {
 public:
  CComVariant() { ::VariantInit(this); }
  // VariantCopy first clears its destination, so the new object has to be initialised before it.
  CComVariant(const VARIANT& other) {  // NOLINT
    ::VariantInit(this);
    ::VariantCopy(this, const_cast<VARIANT*>(&other));
  }
  CComVariant(const CComVariant& other) : CComVariant(static_cast<const VARIANT&>(other)) {}
  CComVariant(LPCOLESTR text) {  // NOLINT
    ::VariantInit(this);
    vt = VT_BSTR;
    // Null text becomes an empty string, so the type is VT_BSTR either way.
    bstrVal = ::SysAllocString(text ? text : L"");
  }
  CComVariant(bool value) {  // NOLINT
    ::VariantInit(this);
    vt = VT_BOOL;
    // Automation's true is -1, with all bits set, not 1.
    boolVal = value ? VARIANT_TRUE : VARIANT_FALSE;
  }
  // type only labels the value; nothing is converted. It has to be a type whose value is read from
  // these same integer bytes, such as VT_I4 or VT_ERROR.
  CComVariant(int value, VARTYPE type = VT_I4) {  // NOLINT
    ::VariantInit(this);
    vt = type;
    intVal = value;
  }
  CComVariant(long value, VARTYPE type = VT_I4) {  // NOLINT
    ::VariantInit(this);
    vt = type;
    lVal = value;
  }
  CComVariant(unsigned int value, VARTYPE type = VT_UI4) {  // NOLINT
    ::VariantInit(this);
    vt = type;
    uintVal = value;
  }
  CComVariant(unsigned long value) {  // NOLINT
    ::VariantInit(this);
    vt = VT_UI4;
    ulVal = value;
  }
  CComVariant(LONGLONG value) {  // NOLINT
    ::VariantInit(this);
    vt = VT_I8;
    llVal = value;
  }
  CComVariant(float value) {  // NOLINT
    ::VariantInit(this);
    vt = VT_R4;
    fltVal = value;
  }
  CComVariant(double value) {  // NOLINT
    ::VariantInit(this);
    vt = VT_R8;
    dblVal = value;
  }
  CComVariant(IDispatch* value) {  // NOLINT
    ::VariantInit(this);
    vt = VT_DISPATCH;
    pdispVal = value;
    // Clear releases the interface in the destructor, so the variant needs a reference of its own.
    if (value) value->AddRef();
  }
  CComVariant(IUnknown* value) {  // NOLINT
    ::VariantInit(this);
    vt = VT_UNKNOWN;
    punkVal = value;
    if (value) value->AddRef();
  }
  ~CComVariant() { Clear(); }

  CComVariant& operator=(const CComVariant& other) {
    if (this != std::addressof(other)) Copy(&other);
    return *this;
  }
  CComVariant& operator=(const VARIANT& other) {
    Copy(&other);
    return *this;
  }
  // Builds a temporary through the matching constructor and copies it in, so the type of V alone
  // decides vt.
  template <typename V>
  CComVariant& operator=(V value) {
    return *this = CComVariant(value);
  }

  // Types must match before values are compared: a VT_I4 1 and a VT_R8 1.0 are unequal. Two
  // VT_NULL values are unequal too, as VarCmp answers VARCMP_NULL for them.
  bool operator==(const VARIANT& other) const {
    if (vt != other.vt) return false;
    return ::VarCmp(const_cast<VARIANT*>(static_cast<const VARIANT*>(this)), const_cast<VARIANT*>(&other),
                    LOCALE_USER_DEFAULT, 0) == static_cast<HRESULT>(VARCMP_EQ);
  }
  bool operator!=(const VARIANT& other) const { return !(*this == other); }

  HRESULT Clear() { return ::VariantClear(this); }
  HRESULT Copy(const VARIANT* source) { return ::VariantCopy(this, const_cast<VARIANT*>(source)); }
  // Without a source the variant converts itself in place.
  HRESULT ChangeType(VARTYPE type, const VARIANT* source = nullptr) {
    VARIANT* from = const_cast<VARIANT*>(source ? source : this);
    return ::VariantChangeType(this, from, 0, type);
  }
  // Takes over the source's bytes after clearing its own value. Marking the source VT_EMPTY leaves
  // one owner for the string or interface inside.
  HRESULT Attach(VARIANT* source) {
    if (!source) return E_INVALIDARG;
    HRESULT hr = Clear();
    if (FAILED(hr)) return hr;
    memcpy(static_cast<VARIANT*>(this), source, sizeof(VARIANT));
    source->vt = VT_EMPTY;
    return S_OK;
  }
  HRESULT Detach(VARIANT* target) {
    if (!target) return E_POINTER;
    // target is cleared first, so it must be an initialised VARIANT; if clearing fails, this
    // variant keeps its value.
    HRESULT hr = ::VariantClear(target);
    if (FAILED(hr)) return hr;
    memcpy(target, static_cast<VARIANT*>(this), sizeof(VARIANT));
    vt = VT_EMPTY;
    return S_OK;
  }
};
