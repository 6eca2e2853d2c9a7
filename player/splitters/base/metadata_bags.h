// The least of the metadata bags that the splitters publish (text
// properties, attached files, chapters), until the shared bags of the
// DirectShow utilities replace them. IUnknown comes from the inheriting class.
#pragma once

#ifdef ORVALON_SPLITTERS_SHARED_BAGS
// dshow.h brings the windowsx.h macros, which collide with the framework's member names.
#undef SubclassWindow
#include <DSMBags.h>
#else

#include <dshow_base.h>

#include <string>
#include <vector>

// Text values under unique keys; setting a key again replaces its value.
struct IDSMPropertyBag : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE SetProperty(LPCWSTR key, LPCWSTR value) = 0;
  // On success the caller receives a BSTR to free; a missing key is a failure, not an empty
  // string.
  virtual HRESULT STDMETHODCALLTYPE GetProperty(LPCWSTR key, BSTR* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE RemoveAllProperties() = 0;
};

struct IDSMResourceBag : public IUnknown {
  virtual DWORD STDMETHODCALLTYPE GetResourceCount() = 0;
  virtual HRESULT STDMETHODCALLTYPE AddResource(LPCWSTR name, LPCWSTR description, LPCWSTR mime, const BYTE* data,
                                                DWORD length, DWORD_PTR tag) = 0;
  // Removes the resources that carry this tag, or all of them when the tag is 0.
  virtual HRESULT STDMETHODCALLTYPE RemoveResourcesByTag(DWORD_PTR tag) = 0;
};

// Chapters are addressed by position, and both AddChapter and SortChapters can change what an
// index refers to. Sort before keeping an index.
struct IDSMChapterBag : public IUnknown {
  virtual DWORD STDMETHODCALLTYPE GetChapterCount() = 0;
  // Either output pointer may be null when the caller wants just the other value.
  virtual HRESULT STDMETHODCALLTYPE GetChapter(DWORD index, REFERENCE_TIME* start, BSTR* name) = 0;
  virtual HRESULT STDMETHODCALLTYPE AddChapter(REFERENCE_TIME start, LPCWSTR name) = 0;
  virtual HRESULT STDMETHODCALLTYPE RemoveAllChapters() = 0;
  // S_OK after sorting, S_FALSE when the list was already in order.
  virtual HRESULT STDMETHODCALLTYPE SortChapters() = 0;
  // Returns an index or -1. It may reorder the list, because it sorts first.
  virtual long STDMETHODCALLTYPE FindChapter(REFERENCE_TIME* time, BSTR* name) = 0;
};

// These ids are what __uuidof yields and what the filter compares in its interface query, so a
// changed digit makes clients fail to find the bag.
__CRT_UUID_DECL(IDSMPropertyBag, 0x232FD5D2, 0x4954, 0x41E7, 0xBF, 0x9B, 0x09, 0xE1, 0x25, 0x7B, 0x1A, 0x95)
__CRT_UUID_DECL(IDSMResourceBag, 0xEBAFBCBE, 0xBDE0, 0x489A, 0x97, 0x89, 0x05, 0xD5, 0x69, 0x2E, 0x3A, 0x93)
__CRT_UUID_DECL(IDSMChapterBag, 0x2D0EBE73, 0xBA82, 0x4E90, 0x85, 0x9B, 0xC7, 0xC4, 0x8E, 0xD3, 0x65, 0x0F)

class IDSMPropertyBagImpl : public IDSMPropertyBag, public IPropertyBag {
 public:
  virtual ~IDSMPropertyBagImpl() = default;
  STDMETHODIMP SetProperty(LPCWSTR key, LPCWSTR value) override;
  STDMETHODIMP GetProperty(LPCWSTR key, BSTR* value) override;
  STDMETHODIMP RemoveAllProperties() override;
  // IPropertyBag: text values only.
  STDMETHODIMP Read(LPCOLESTR name, VARIANT* value, IErrorLog* log) override;
  STDMETHODIMP Write(LPCOLESTR name, VARIANT* value) override;

 private:
  // Kept in insertion order and searched from the front, which suits a small number of keys.
  std::vector<std::pair<std::wstring, std::wstring> > m_properties;
};

class IDSMResourceBagImpl : public IDSMResourceBag {
 public:
  virtual ~IDSMResourceBagImpl() = default;
  STDMETHODIMP_(DWORD) GetResourceCount() override { return DWORD(m_resources.size()); }
  STDMETHODIMP AddResource(LPCWSTR name, LPCWSTR description, LPCWSTR mime, const BYTE* data, DWORD length,
                           DWORD_PTR tag) override;
  STDMETHODIMP RemoveResourcesByTag(DWORD_PTR tag) override;

 private:
  struct Resource {
    DWORD_PTR tag;
    std::wstring name, description, mime;
    // The bag's own copy of the bytes, so the caller's buffer may go away after AddResource.
    std::vector<BYTE> data;
  };
  std::vector<Resource> m_resources;
};

class IDSMChapterBagImpl : public IDSMChapterBag {
 public:
  virtual ~IDSMChapterBagImpl() = default;
  STDMETHODIMP_(DWORD) GetChapterCount() override { return DWORD(m_chapters.size()); }
  STDMETHODIMP GetChapter(DWORD index, REFERENCE_TIME* start, BSTR* name) override;
  STDMETHODIMP AddChapter(REFERENCE_TIME start, LPCWSTR name) override;
  STDMETHODIMP RemoveAllChapters() override;
  STDMETHODIMP SortChapters() override;
  STDMETHODIMP_(long) FindChapter(REFERENCE_TIME* time, BSTR* name) override;

 private:
  // Start time and name. The order is that of insertion until SortChapters runs.
  std::vector<std::pair<REFERENCE_TIME, std::wstring> > m_chapters;
  // True only between a sort and the next change; any new method that alters m_chapters must reset
  // it.
  bool m_sorted = false;
};

#endif  // ORVALON_SPLITTERS_SHARED_BAGS
