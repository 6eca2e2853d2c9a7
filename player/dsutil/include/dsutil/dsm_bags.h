/*
 * Holds media metadata in arrays behind COM interfaces. Properties are key and value texts in two
 * parallel arrays, resources are records with a byte array, and chapters are start times with
 * names. The Impl classes supply the storage and the interface methods but no IUnknown, so a class
 * must inherit one and add reference counting, as CDSMChapterBag does through CUnknown. Finding a
 * chapter by time rests on LookupChapterIndex, a bisection that gives right answers only on an
 * array in ascending start order, and m_sorted records whether that order holds.
 */
#pragma once

// Metadata a filter publishes about the media it reads: text properties,
// attached files and chapters. The implementation classes leave IUnknown to
// the class that inherits them.

#include <afx.h>
#include <atl.h>
#include <dshow_base.h>

#include <ocidl.h>

// The two SetProperty overloads differ only in the pointer type of the value, so a bare nullptr as
// the second argument is ambiguous and needs a cast.
struct IDSMPropertyBag : public IPropertyBag2 {
  virtual HRESULT STDMETHODCALLTYPE SetProperty(LPCWSTR key, const VARIANT* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetProperty(LPCWSTR key, LPCWSTR value) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetProperty(LPCWSTR key, BSTR* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE RemoveAllProperties() = 0;
  virtual HRESULT STDMETHODCALLTYPE RemoveProperty(LPCWSTR key) = 0;
};

struct IDSMResourceBag : public IUnknown {
  // The count comes back directly rather than through an HRESULT, so this call has no way to
  // report a failure.
  virtual DWORD STDMETHODCALLTYPE GetResourceCount() = 0;
  virtual HRESULT STDMETHODCALLTYPE GetResource(DWORD index, BSTR* name, BSTR* description, BSTR* mime, BYTE** data,
                                                DWORD* length, DWORD_PTR* tag) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetResource(DWORD index, LPCWSTR name, LPCWSTR description, LPCWSTR mime,
                                                const BYTE* data, DWORD length, DWORD_PTR tag) = 0;
  virtual HRESULT STDMETHODCALLTYPE AddResource(LPCWSTR name, LPCWSTR description, LPCWSTR mime, const BYTE* data,
                                                DWORD length, DWORD_PTR tag) = 0;
  virtual HRESULT STDMETHODCALLTYPE RemoveResourceAt(DWORD index) = 0;
  virtual HRESULT STDMETHODCALLTYPE RemoveResourcesByTag(DWORD_PTR tag) = 0;
};

struct IDSMChapterBag : public IUnknown {
  virtual DWORD STDMETHODCALLTYPE GetChapterCount() = 0;
  // Start times are REFERENCE_TIME values in units of 100 ns, so a chapter at 90 seconds starts at
  // 900,000,000.
  virtual HRESULT STDMETHODCALLTYPE GetChapter(DWORD index, REFERENCE_TIME* start, BSTR* name) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetChapter(DWORD index, REFERENCE_TIME start, LPCWSTR name) = 0;
  virtual HRESULT STDMETHODCALLTYPE AddChapter(REFERENCE_TIME start, LPCWSTR name) = 0;
  virtual HRESULT STDMETHODCALLTYPE RemoveChapterAt(DWORD index) = 0;
  virtual HRESULT STDMETHODCALLTYPE RemoveAllChapters() = 0;
  // The index of the chapter in effect at *start (rewritten to its start time), or -1.
  virtual long STDMETHODCALLTYPE FindChapter(REFERENCE_TIME* start, BSTR* name) = 0;
  virtual HRESULT STDMETHODCALLTYPE SortChapters() = 0;
};

#ifdef __CRT_UUID_DECL
// Ties each IID to its type so that __uuidof works with the MinGW headers; toolchains without the
// macro skip the block.
__CRT_UUID_DECL(IDSMPropertyBag, 0x232FD5D2, 0x4954, 0x41E7, 0xBF, 0x9B, 0x09, 0xE1, 0x25, 0x7B, 0x1A, 0x95)
__CRT_UUID_DECL(IDSMResourceBag, 0xEBAFBCBE, 0xBDE0, 0x489A, 0x97, 0x89, 0x05, 0xD5, 0x69, 0x2E, 0x3A, 0x93)
__CRT_UUID_DECL(IDSMChapterBag, 0x2D0EBE73, 0xBA82, 0x4E90, 0x85, 0x9B, 0xC7, 0xC4, 0x8E, 0xD3, 0x65, 0x0F)
#endif

class IDSMPropertyBagImpl : public IDSMPropertyBag, public IPropertyBag {
 public:
  IDSMPropertyBagImpl() = default;
  IDSMPropertyBagImpl(const IDSMPropertyBagImpl&) = delete;
  IDSMPropertyBagImpl& operator=(const IDSMPropertyBagImpl&) = delete;

  // IPropertyBag2
  STDMETHODIMP Read(ULONG count, PROPBAG2* names, IErrorLog* log, VARIANT* values, HRESULT* errors) override;
  STDMETHODIMP Write(ULONG count, PROPBAG2* names, VARIANT* values) override;
  STDMETHODIMP CountProperties(ULONG* count) override;
  // Adds to *returned (callers zero it); E_INVALIDARG for entries beyond the count.
  STDMETHODIMP GetPropertyInfo(ULONG first, ULONG count, PROPBAG2* out, ULONG* returned) override;
  STDMETHODIMP LoadObject(LPCOLESTR name, DWORD hint, IUnknown* object, IErrorLog* log) override;

  // IDSMPropertyBag
  STDMETHODIMP SetProperty(LPCWSTR key, const VARIANT* value) override;
  STDMETHODIMP SetProperty(LPCWSTR key, LPCWSTR value) override;
  STDMETHODIMP GetProperty(LPCWSTR key, BSTR* value) override;
  STDMETHODIMP RemoveAllProperties() override;
  STDMETHODIMP RemoveProperty(LPCWSTR key) override;

  // IPropertyBag2 and IPropertyBag each bring their own IUnknown base, so converting this object
  // to IUnknown* is ambiguous; a QueryInterface has to go through one of the two bases.
  virtual ~IDSMPropertyBagImpl() = default;

  // IPropertyBag
  STDMETHODIMP Read(LPCOLESTR name, VARIANT* value, IErrorLog* log) override;
  STDMETHODIMP Write(LPCOLESTR name, VARIANT* value) override;

 protected:
  // Index of the key, or -1; keys are compared exactly.
  int FindKey(LPCWSTR key) const;

  // Insertion order; m_values[i] belongs to m_keys[i].
  CAtlArray<CString> m_keys;
  // Values are kept as text, so the original VARIANT type is not remembered. An insertion or
  // removal has to touch both arrays at the same index, or every later key is paired with the
  // wrong value.
  CAtlArray<CString> m_values;
};

class CDSMResource {
 public:
  CDSMResource() = default;
  // The member initialisers run before the body, so the assignment works on a fully built object.
  CDSMResource(const CDSMResource& other) { *this = other; }
  // Written by hand because CAtlArray can't be copied by plain assignment. A field added to the
  // class must be added here too, or copies silently lose it.
  CDSMResource& operator=(const CDSMResource& other) {
    // Keeps data.Copy from being called with the array itself as its source.
    if (this != &other) {
      tag = other.tag;
      name = other.name;
      description = other.description;
      mime = other.mime;
      data.Copy(other.data);
    }
    return *this;
  }
  virtual ~CDSMResource() = default;

  DWORD_PTR tag = 0;
  CString name;
  CString description;
  CString mime = L"application/octet-stream";
  CAtlArray<BYTE> data;
};

class IDSMResourceBagImpl : public IDSMResourceBag {
 public:
  STDMETHODIMP_(DWORD) GetResourceCount() override;
  STDMETHODIMP GetResource(DWORD index, BSTR* name, BSTR* description, BSTR* mime, BYTE** data, DWORD* length,
                           DWORD_PTR* tag) override;
  STDMETHODIMP SetResource(DWORD index, LPCWSTR name, LPCWSTR description, LPCWSTR mime, const BYTE* data, DWORD length,
                           DWORD_PTR tag) override;
  STDMETHODIMP AddResource(LPCWSTR name, LPCWSTR description, LPCWSTR mime, const BYTE* data, DWORD length,
                           DWORD_PTR tag) override;
  STDMETHODIMP RemoveResourceAt(DWORD index) override;
  STDMETHODIMP RemoveResourcesByTag(DWORD_PTR tag) override;

 protected:
  CAtlArray<CDSMResource> m_resources;
};

// LookupChapterIndex is a template that needs nothing from its element type but a member called
// rtStart.
struct CDSMChapter {
  REFERENCE_TIME rtStart = 0;
  CString name;
};

// The index of the last element whose rtStart is at or before the time in
// an array sorted by rtStart; -1 for an empty array or a time before the
// first element. With equal start times an exact match returns whichever
// the bisection meets first.
template <typename T>
int LookupChapterIndex(const T* items, size_t count, REFERENCE_TIME time) {
  // A count of 0 gives j = -1: the test below is then skipped, the loop never runs and the result
  // stays -1 without items being read.
  int j = static_cast<int>(count) - 1;
  // Settles times at or after the last start, so in the loop items[j] always starts later than
  // time.
  if (count > 0 && time >= items[j].rtStart) return j;
  int i = 0, result = -1;
  // With starts 0, 10, 20, 30 and time 15: k = 1 sets result 1 and i = 1, k = 2 sets j = 2, then k
  // = 1 again sets result 1 and i = 2, which ends the loop with index 1.
  while (i < j) {
    int k = (i + j) / 2;
    REFERENCE_TIME start = items[k].rtStart;
    if (start == time) return k;
    if (time < start) {
      // Dropping an earlier result loses nothing: i still stands on that element, and the last
      // round tests it again.
      result = -1;
      j = (j == k) ? k - 1 : k;
    } else {
      result = k;
      // When i and j are neighbours, k equals i; without the extra step the range would stop
      // shrinking and the loop would not end.
      i = (i == k) ? k + 1 : k;
    }
  }
  return result;
}

template <typename T>
int LookupChapterIndex(const CAtlArray<T>& items, REFERENCE_TIME time) {
  return LookupChapterIndex(items.GetData(), items.GetCount(), time);
}

class IDSMChapterBagImpl : public IDSMChapterBag {
 public:
  STDMETHODIMP_(DWORD) GetChapterCount() override;
  STDMETHODIMP GetChapter(DWORD index, REFERENCE_TIME* start, BSTR* name) override;
  STDMETHODIMP SetChapter(DWORD index, REFERENCE_TIME start, LPCWSTR name) override;
  STDMETHODIMP AddChapter(REFERENCE_TIME start, LPCWSTR name) override;
  STDMETHODIMP RemoveChapterAt(DWORD index) override;
  STDMETHODIMP RemoveAllChapters() override;
  STDMETHODIMP_(long) FindChapter(REFERENCE_TIME* start, BSTR* name) override;
  STDMETHODIMP SortChapters() override;

 protected:
  CAtlArray<CDSMChapter> m_chapters;
  // Whoever appends to m_chapters directly clears it.
  bool m_sorted = false;
};

// The stand-alone chapter bag of the main window; never aggregated.
class CDSMChapterBag : public CUnknown, public IDSMChapterBagImpl {
 public:
  CDSMChapterBag(LPUNKNOWN outer, HRESULT* phr);

  // Defines the QueryInterface, AddRef and Release that IDSMChapterBagImpl leaves abstract,
  // forwarding them to the owner held by CUnknown.
  DECLARE_IUNKNOWN
  STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;
};
