// The chapters of the open item, gathered into the window's chapter bag from the first filter and the
// first source that has any: chapter bags, an outside splitter's chapter interface, markers, OGM tags.
#include <mainwnd/ogm_chapter_time.h>
#include <mainwnd/player_main_dlg.h>

#include <dsutil/ds_util.h>
#include <splitters/base/splitter_interfaces.h>

#include <vector>

namespace {

// CollectChapters empties the window's chapter bag, lists the graph's filters once and makes four
// passes over them, one for each kind of chapter source. Each pass stops as soon as the bag holds
// something, so one filter supplies all the chapters and the same chapter is not taken from two
// sources. Start times are brought to 100-nanosecond units, and the bag is sorted once at the end.
// ChapterBag creates the bag on first use, and later opens fill the same one.
const CLSID kOgmSplitter = {0xF07E245F, 0x5A1F, 0x4D1E, {0x8B, 0xFF, 0xDC, 0x31, 0xD8, 0x4A, 0x55, 0xAB}};

// An outside splitter's chapter interface: counts and ids under a parent, a packed information record
// and names by language and country.
struct ISplitterChapterInfo : public IUnknown {
  // The order and signatures of these methods are the binary contract with the outside filter;
  // moving one would call the wrong slot.
  virtual UINT STDMETHODCALLTYPE GetChapterCount(UINT parent) = 0;
  virtual UINT STDMETHODCALLTYPE GetChapterId(UINT parent, DWORD index) = 0;
  virtual UINT STDMETHODCALLTYPE GetChapterCurrentId() = 0;
  virtual BOOL STDMETHODCALLTYPE GetChapterInfo(UINT id, void* info) = 0;
  virtual BSTR STDMETHODCALLTYPE GetChapterStringInfo(UINT id, CHAR language[3], CHAR country[2]) = 0;
};
const IID IID_ISplitterChapterInfo = {0x8E128709, 0x3DC8, 0x4E49, {0xB6, 0x32, 0x38, 0x0F, 0xCF, 0x49, 0x6B, 0x6D}};

#pragma pack(push, 1)
struct SplitterChapterRecord {
  // Packing fixes the offsets: 2 + 5 bytes put the start at 7, it ends at 15, and 8 more bytes
  // make 23. With normal alignment the start would move to 8.
  USHORT size;
  BYTE reserved[5];
  REFERENCE_TIME start;  // at byte 7
  BYTE rest[23 - 15];
};
#pragma pack(pop)
static_assert(sizeof(SplitterChapterRecord) == 23, "the record the splitter fills");

// The result has at least three characters, falling back to "eng", so CollectChapters can read the
// first three without a check.
CStringA ChapterLanguage() {
  char iso6391[10] = {};
  ::GetLocaleInfoA(LOCALE_USER_DEFAULT, LOCALE_SISO639LANGNAME, iso6391, 4);
  iso6391[3] = 0;
  CStringA code(Iso6392FromIso6391(iso6391));
  return code.GetLength() < 3 ? CStringA("eng") : code;
}

}  // namespace

// All seven parts must be read: four numbers and one separating character between each pair.
// "00:01:30.500" gives 60000 + 30000 + 500 = 90500 ms, stored as 905000000. On failure start is
// left untouched.
bool ParseOgmChapterTime(const CString& text, REFERENCE_TIME* start) {
  int h = 0, m = 0, s = 0, ms = 0;
  wchar_t a = 0, b = 0, c = 0;
  if (swscanf(text, L"%d%c%d%c%d%c%d", &h, &a, &m, &b, &s, &c, &ms) != 7) return false;
  *start = (ms + h * 3600000LL + m * 60000LL + s * 1000LL) * 10000;
  return true;
}

// The query stores the interface and takes the reference that keeps the bag alive. The result can
// be null, so callers test it.
IDSMChapterBag* CPlayerMainDlg::ChapterBag() {
  if (!chapter_bag_) {
    HRESULT hr = S_OK;
    auto* bag = new CDSMChapterBag(nullptr, &hr);
    bag->NonDelegatingQueryInterface(__uuidof(IDSMChapterBag), reinterpret_cast<void**>(&chapter_bag_));
  }
  return chapter_bag_;
}

void CPlayerMainDlg::CollectChapters() {
  IDSMChapterBag* bag = ChapterBag();
  if (!bag) return;
  // Clearing first also makes the count tests below mean "found in this run".
  bag->RemoveAllChapters();
  std::vector<CComPtr<IBaseFilter>> filters;
  CComPtr<IEnumFilters> e;
  // The vector holds its own reference, and f is released on each turn because Next needs an empty
  // pointer to write to.
  if (m_graph->pGB && SUCCEEDED(m_graph->pGB->EnumFilters(&e)) && e)
    for (CComPtr<IBaseFilter> f; e->Next(1, &f, nullptr) == S_OK; f.Release()) filters.push_back(f);

  for (IBaseFilter* f : filters) {
    if (bag->GetChapterCount()) break;
    CComPtr<IDSMChapterBag> source;
    if (FAILED(f->QueryInterface(__uuidof(IDSMChapterBag), reinterpret_cast<void**>(&source))) || !source) continue;
    for (DWORD i = 0, n = source->GetChapterCount(); i < n; ++i) {
      REFERENCE_TIME start = 0;
      CComBSTR name;
      if (SUCCEEDED(source->GetChapter(i, &start, &name))) bag->AddChapter(start, name);
    }
  }
  for (IBaseFilter* f : filters) {
    if (bag->GetChapterCount()) break;
    CComPtr<IUnknown> object;
    if (FAILED(f->QueryInterface(IID_ISplitterChapterInfo, reinterpret_cast<void**>(&object))) || !object) continue;
    // The pointer came from a query for this very interface, so the cast down is valid; IUnknown
    // only does the reference counting.
    auto* info = static_cast<ISplitterChapterInfo*>(static_cast<IUnknown*>(object));
    CStringA language = ChapterLanguage();
    CHAR country[2] = {' ', ' '};
    // Parent 0 is the top level, and indexes here run from 1 to the count, unlike the chapter bags
    // above, which start at 0.
    for (UINT i = 1, n = info->GetChapterCount(0); i <= n; ++i) {
      const UINT id = info->GetChapterId(0, i);
      SplitterChapterRecord record{};
      record.size = sizeof(record);
      if (!info->GetChapterInfo(id, &record)) continue;
      CHAR code[3] = {language[0], language[1], language[2]};
      CComBSTR name;
      // Attach takes over the returned string; assigning it would make a copy and leak the
      // original.
      name.Attach(info->GetChapterStringInfo(id, code, country));
      bag->AddChapter(record.start, name);
    }
  }
  for (IBaseFilter* f : filters) {
    if (bag->GetChapterCount()) break;
    CComPtr<IAMExtendedSeeking> markers;
    long count = 0;
    if (FAILED(f->QueryInterface(__uuidof(IAMExtendedSeeking), reinterpret_cast<void**>(&markers))) || !markers ||
        FAILED(markers->get_MarkerCount(&count)))
      continue;
    for (long i = 1; i <= count; ++i) {
      double seconds = 0;
      if (FAILED(markers->GetMarkerTime(i, &seconds))) continue;
      CString name;
      name.Format(L"Chapter %d", static_cast<int>(i));
      CComBSTR marker;
      if (markers->GetMarkerName(i, &marker) == S_OK && marker) name = marker;
      // Markers give seconds: 12.5 becomes 125000000.
      bag->AddChapter(static_cast<REFERENCE_TIME>(seconds * 10000000), name);
    }
  }
  for (IBaseFilter* f : filters) {
    if (bag->GetChapterCount()) break;
    if (GetFilterClsid(f) != kOgmSplitter) continue;
    CComPtr<IEnumPins> pins;
    if (FAILED(f->EnumPins(&pins)) || !pins) continue;
    for (CComPtr<IPin> pin; pins->Next(1, &pin, nullptr) == S_OK; pin.Release()) {
      CComPtr<IPropertyBag> values;
      if (FAILED(pin->QueryInterface(IID_IPropertyBag, reinterpret_cast<void**>(&values))) || !values) continue;
      // Keys run CHAPTER01, CHAPTER02 and so on, with the title under CHAPTER01NAME. The first
      // time that is missing or cannot be parsed ends the loop, so entries after a gap are not
      // read.
      for (int t = 1;; ++t) {
        CString key;
        key.Format(L"CHAPTER%02d", t);
        CComVariant time;
        REFERENCE_TIME start = 0;
        if (FAILED(values->Read(key, &time, nullptr)) || time.vt != VT_BSTR ||
            !ParseOgmChapterTime(time.bstrVal, &start))
          break;
        CString name;
        name.Format(L"Chapter %d", t);
        CComVariant named;
        if (SUCCEEDED(values->Read(key + L"NAME", &named, nullptr)) && named.vt == VT_BSTR) name = named.bstrVal;
        bag->AddChapter(start, name);
      }
    }
  }
  bag->SortChapters();
}
