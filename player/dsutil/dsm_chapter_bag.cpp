/*
 * Keeps an array of chapters, each with a start time and a name, behind a COM interface. Sorting
 * is lazy: adding or editing a chapter clears m_sorted, and the next lookup sorts the array by
 * start time before searching it. Since sorting moves entries, an index obtained earlier may refer
 * to a different chapter after FindChapter or SortChapters.
 */
#include <algorithm>

#include <dsutil/dsm_bags.h>

STDMETHODIMP_(DWORD) IDSMChapterBagImpl::GetChapterCount() {
  return static_cast<DWORD>(m_chapters.GetCount());
}

STDMETHODIMP IDSMChapterBagImpl::GetChapter(DWORD index, REFERENCE_TIME* start, BSTR* name) {
  if (index >= m_chapters.GetCount()) return E_INVALIDARG;
  if (start) *start = m_chapters[index].rtStart;
  if (name) *name = m_chapters[index].name.AllocSysString();
  return S_OK;
}

STDMETHODIMP IDSMChapterBagImpl::SetChapter(DWORD index, REFERENCE_TIME start, LPCWSTR name) {
  if (index >= m_chapters.GetCount()) return E_INVALIDARG;
  m_chapters[index].rtStart = start;
  // A null name keeps the current one, so the start time can be changed alone.
  if (name) m_chapters[index].name = name;
  m_sorted = false;
  return S_OK;
}

STDMETHODIMP IDSMChapterBagImpl::AddChapter(REFERENCE_TIME start, LPCWSTR name) {
  size_t index = m_chapters.Add();
  return SetChapter(static_cast<DWORD>(index), start, name);
}

STDMETHODIMP IDSMChapterBagImpl::RemoveChapterAt(DWORD index) {
  if (index >= m_chapters.GetCount()) return E_INVALIDARG;
  m_chapters.RemoveAt(index);  // keeps the order, so the sorted flag stays
  return S_OK;
}

STDMETHODIMP IDSMChapterBagImpl::RemoveAllChapters() {
  m_chapters.RemoveAll();
  m_sorted = false;
  return S_OK;
}

// Uses start for both input and output: on a match it is overwritten with the found chapter's own
// start time, and on -1 it keeps the caller's value.
STDMETHODIMP_(long) IDSMChapterBagImpl::FindChapter(REFERENCE_TIME* start, BSTR* name) {
  if (!start) return -1;
  SortChapters();
  int index = LookupChapterIndex(m_chapters, *start);
  if (index < 0) return -1;
  *start = m_chapters[index].rtStart;
  if (name) *name = m_chapters[index].name.AllocSysString();
  return index;
}

STDMETHODIMP IDSMChapterBagImpl::SortChapters() {
  if (m_sorted) return S_FALSE;
  CDSMChapter* first = m_chapters.GetData();
  // std::sort is not stable, so chapters with equal start times may end up in either order.
  std::sort(first, first + m_chapters.GetCount(),
            [](const CDSMChapter& a, const CDSMChapter& b) { return a.rtStart < b.rtStart; });
  m_sorted = true;
  return S_OK;
}

CDSMChapterBag::CDSMChapterBag(LPUNKNOWN outer, HRESULT* phr) : CUnknown(L"CDSMChapterBag", nullptr, phr) {}

STDMETHODIMP CDSMChapterBag::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
  CheckPointer(ppv, E_POINTER);
  if (riid == __uuidof(IDSMChapterBag)) return GetInterface(static_cast<IDSMChapterBag*>(this), ppv);
  return CUnknown::NonDelegatingQueryInterface(riid, ppv);
}
