/*
 * Exercises the property, resource and chapter containers directly, without a filter graph. The
 * bags are stack objects wrapped in Owned, which supplies the IUnknown methods, except in the last
 * test, where a heap object is held by COM pointers. Each test builds its own bag, but inside a
 * test the calls build on one another: the counts and indexes expected later depend on the earlier
 * adds and removals. Strings and byte blocks handed out by the bags belong to the caller, so the
 * tests free them or pass them to TakeBstr.
 */
#include <gtest/gtest.h>

#include "test_printers.h"

#include <dsutil/dsm_bags.h>

namespace {

// The bags leave IUnknown to their owner; these owners are stack objects.
template <typename Bag>
class Owned : public Bag {
 public:
  STDMETHODIMP QueryInterface(REFIID, void** ppv) override {
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  // The counts are fixed, so a Release cannot destroy the object; it lives exactly as long as its
  // scope. A reference kept past that scope would dangle.
  STDMETHODIMP_(ULONG) AddRef() override { return 2; }
  STDMETHODIMP_(ULONG) Release() override { return 1; }
};

using PropertyBag = Owned<IDSMPropertyBagImpl>;

// Takes over the BSTR: the text is copied and then freed, so the caller's pointer must not be used
// again until a getter has refilled it. Null comes back as an empty string, so comparing with L""
// cannot tell the two apart.
CString TakeBstr(BSTR text) {
  CString s(text ? text : L"");
  SysFreeString(text);
  return s;
}

TEST(PropertyBag, SetsReadsAndRemovesProperties) {
  PropertyBag bag;
  EXPECT_EQ(bag.SetProperty(L"TITL", L""), S_OK);
  EXPECT_EQ(bag.SetProperty(L"TITL", L"Title"), S_OK);
  EXPECT_EQ(bag.SetProperty(L"AUTH", L""), S_OK);
  ULONG count = 0;
  EXPECT_EQ(bag.CountProperties(&count), S_OK);
  // Three successful sets but two keys: the second TITL replaced the first. AUTH counts although
  // its value is empty.
  EXPECT_EQ(count, 2u);

  BSTR value = nullptr;
  EXPECT_EQ(bag.GetProperty(L"TITL", &value), S_OK);
  EXPECT_EQ(TakeBstr(value), L"Title");
  EXPECT_EQ(bag.GetProperty(L"titl", &value), E_FAIL);  // keys are case-sensitive
  EXPECT_EQ(bag.GetProperty(L"AUTH", &value), S_OK);
  EXPECT_EQ(TakeBstr(value), L"");
  EXPECT_EQ(bag.GetProperty(nullptr, &value), E_POINTER);
  // The cast picks the string overload; a bare nullptr would fit the VARIANT pointer overload just
  // as well.
  EXPECT_EQ(bag.SetProperty(L"X", static_cast<LPCWSTR>(nullptr)), E_POINTER);

  // IPropertyBag: an empty value reads as missing, and only an empty VARIANT is filled.
  IPropertyBag* plain = &bag;
  VARIANT v;
  VariantInit(&v);
  EXPECT_EQ(plain->Read(L"AUTH", &v, nullptr), E_FAIL);
  EXPECT_EQ(plain->Read(L"TITL", &v, nullptr), S_OK);
  EXPECT_EQ(v.vt, VT_BSTR);
  EXPECT_EQ(CString(v.bstrVal), L"Title");
  // The VARIANT still holds the string from the first read, so this read is refused and the old
  // text stays in place for VariantClear to free.
  EXPECT_EQ(plain->Read(L"TITL", &v, nullptr), E_INVALIDARG);
  EXPECT_EQ(CString(v.bstrVal), L"Title");
  VariantClear(&v);

  VARIANT number;
  number.vt = VT_I4;
  number.lVal = 5;
  EXPECT_EQ(bag.SetProperty(L"N", &number), E_INVALIDARG);
  VARIANT text;
  text.vt = VT_BSTR;
  text.bstrVal = SysAllocString(L"Desc");
  EXPECT_EQ(plain->Write(L"DESC", &text), S_OK);
  // The bag took its value during Write; the BSTR still belongs to the test.
  VariantClear(&text);

  EXPECT_EQ(bag.RemoveProperty(L"AUTH"), S_OK);
  EXPECT_EQ(bag.RemoveProperty(L"AUTH"), S_FALSE);
  bag.CountProperties(&count);
  // TITL and DESC are left: AUTH was removed, and the sets of X and N were refused.
  EXPECT_EQ(count, 2u);
  EXPECT_EQ(bag.RemoveAllProperties(), S_OK);
  bag.CountProperties(&count);
  EXPECT_EQ(count, 0u);
}

TEST(PropertyBag, ListsAndReadsThroughPropertyBag2) {
  PropertyBag bag;
  bag.SetProperty(L"A", L"1");
  bag.SetProperty(L"B", L"2");
  bag.SetProperty(L"C", L"3");

  PROPBAG2 info[2] = {};
  ULONG returned = 0;
  // Starts at index 1 and asks for two entries, so A is skipped.
  ASSERT_EQ(bag.GetPropertyInfo(1, 2, info, &returned), S_OK);
  EXPECT_EQ(returned, 2u);
  EXPECT_STREQ(info[0].pstrName, L"B");
  EXPECT_STREQ(info[1].pstrName, L"C");

  VARIANT values[2];
  // Seeded with failures, so the S_OK values checked below must have been written by Read.
  HRESULT errors[2] = {E_FAIL, E_FAIL};
  VariantInit(&values[0]);
  VariantInit(&values[1]);
  // The returned names are task memory. This one is freed before a literal takes its place, which
  // is why only info[0] is freed at the end.
  CoTaskMemFree(info[1].pstrName);
  info[1].pstrName = const_cast<LPOLESTR>(L"missing");
  // Unlike the IPropertyBag read, a missing name is no error here: it gives an empty BSTR and
  // S_OK.
  ASSERT_EQ(bag.Read(2, info, nullptr, values, errors), S_OK);
  EXPECT_EQ(CString(values[0].bstrVal), L"2");
  EXPECT_EQ(values[1].vt, VT_BSTR);
  EXPECT_EQ(CString(values[1].bstrVal), L"");
  EXPECT_EQ(errors[0], S_OK);
  EXPECT_EQ(errors[1], S_OK);
  VariantClear(&values[0]);
  VariantClear(&values[1]);
  CoTaskMemFree(info[0].pstrName);

  // Entries beyond the count are refused before anything is written.
  PROPBAG2 beyond[3] = {};
  returned = 0;
  // With three properties, 2 + 2 runs one past the end. In the next call the start index 4 is
  // already out of range, even though no entries are asked for.
  EXPECT_EQ(bag.GetPropertyInfo(2, 2, beyond, &returned), E_INVALIDARG);
  EXPECT_EQ(bag.GetPropertyInfo(4, 0, beyond, &returned), E_INVALIDARG);
  EXPECT_EQ(returned, 0u);
  EXPECT_EQ(beyond[0].pstrName, nullptr);
  EXPECT_EQ(bag.Read(1, nullptr, nullptr, values, errors), E_POINTER);
  EXPECT_EQ(bag.LoadObject(L"A", 0, nullptr, nullptr), E_NOTIMPL);
}

TEST(ResourceBag, AddsReadsUpdatesAndRemovesResources) {
  Owned<IDSMResourceBagImpl> bag;
  const BYTE bytes[5] = {1, 2, 3, 4, 5};
  EXPECT_EQ(bag.AddResource(L"font.ttf", L"a font", nullptr, bytes, 5, 7), S_OK);
  EXPECT_EQ(bag.AddResource(L"cover.jpg", nullptr, L"image/jpeg", bytes, 2, 9), S_OK);
  EXPECT_EQ(bag.GetResourceCount(), 2u);

  BSTR name = nullptr, desc = nullptr, mime = nullptr;
  BYTE* data = nullptr;
  DWORD length = 0;
  DWORD_PTR tag = 0;
  // Each output is a copy for the caller: the strings go back through SysFreeString, the bytes
  // through CoTaskMemFree. The null MIME type given for this resource reads back as the generic
  // default.
  ASSERT_EQ(bag.GetResource(0, &name, &desc, &mime, &data, &length, &tag), S_OK);
  EXPECT_EQ(TakeBstr(name), L"font.ttf");
  EXPECT_EQ(TakeBstr(desc), L"a font");
  EXPECT_EQ(TakeBstr(mime), L"application/octet-stream");
  ASSERT_EQ(length, 5u);
  EXPECT_EQ(data[4], 5);
  EXPECT_EQ(tag, 7u);
  CoTaskMemFree(data);
  // The bytes cannot be asked for without their length, as the caller could not tell where they
  // end.
  EXPECT_EQ(bag.GetResource(0, nullptr, nullptr, nullptr, &data, nullptr, nullptr), E_POINTER);
  EXPECT_EQ(bag.GetResource(2, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr), E_INVALIDARG);

  // Null data with a length keeps the bytes; with length 0 it empties them.
  EXPECT_EQ(bag.SetResource(0, nullptr, nullptr, nullptr, nullptr, 5, 7), S_OK);
  bag.GetResource(0, nullptr, nullptr, nullptr, &data, &length, nullptr);
  EXPECT_EQ(length, 5u);
  CoTaskMemFree(data);
  EXPECT_EQ(bag.SetResource(0, nullptr, nullptr, nullptr, nullptr, 0, 7), S_OK);
  bag.GetResource(0, nullptr, nullptr, nullptr, &data, &length, nullptr);
  EXPECT_EQ(length, 0u);
  CoTaskMemFree(data);
  EXPECT_EQ(bag.SetResource(5, nullptr, nullptr, nullptr, nullptr, 0, 0), E_INVALIDARG);

  bag.AddResource(L"other", nullptr, nullptr, nullptr, 0, 7);
  // Tag 7 belongs to both font.ttf and "other", so two resources go and cover.jpg, with tag 9,
  // moves to index 0.
  EXPECT_EQ(bag.RemoveResourcesByTag(7), S_OK);
  ASSERT_EQ(bag.GetResourceCount(), 1u);
  bag.GetResource(0, &name, nullptr, nullptr, nullptr, nullptr, nullptr);
  EXPECT_EQ(TakeBstr(name), L"cover.jpg");
  bag.AddResource(L"x", nullptr, nullptr, nullptr, 0, 3);
  // Tag 0 matches everything: the remaining tags are 9 and 3, and both resources go.
  EXPECT_EQ(bag.RemoveResourcesByTag(0), S_OK);
  EXPECT_EQ(bag.GetResourceCount(), 0u);
  EXPECT_EQ(bag.RemoveResourceAt(0), E_INVALIDARG);
}

TEST(ChapterBag, FindsTheChapterInEffect) {
  Owned<IDSMChapterBagImpl> bag;
  REFERENCE_TIME t = 5;
  EXPECT_EQ(bag.FindChapter(&t, nullptr), -1);  // empty bag
  constexpr REFERENCE_TIME kSecond = 10000000;
  // Added out of order on purpose, so the lookups below succeed only if the bag sorts itself
  // first.
  bag.AddChapter(20 * kSecond, L"three");
  bag.AddChapter(0, L"one");
  bag.AddChapter(10 * kSecond, L"two");

  struct Case {
    REFERENCE_TIME at;
    long index;
    REFERENCE_TIME start;
  };
  // Each row gives the time asked for, the index expected and the time written back. At 15 s the
  // chapter that began at 10 s is in effect, so the time becomes 10 s. Before the first chapter
  // the index is -1 and the time stays as it was. One tick before 20 s still belongs to chapter 1.
  const Case cases[] = {{15 * kSecond, 1, 10 * kSecond},
                        {25 * kSecond, 2, 20 * kSecond},
                        {-kSecond, -1, -kSecond},
                        {10 * kSecond, 1, 10 * kSecond},
                        {0, 0, 0},
                        {5, 0, 0},
                        {20 * kSecond - 1, 1, 10 * kSecond}};
  for (const Case& c : cases) {
    REFERENCE_TIME time = c.at;
    BSTR name = nullptr;
    EXPECT_EQ(bag.FindChapter(&time, &name), c.index) << c.at;
    EXPECT_EQ(time, c.start) << c.at;
    SysFreeString(name);
  }
  EXPECT_EQ(bag.FindChapter(nullptr, nullptr), -1);

  REFERENCE_TIME start = 0;
  BSTR name = nullptr;
  ASSERT_EQ(bag.GetChapter(2, &start, &name), S_OK);  // sorted by the lookup
  EXPECT_EQ(start, 20 * kSecond);
  EXPECT_EQ(TakeBstr(name), L"three");
  EXPECT_EQ(bag.GetChapter(3, &start, nullptr), E_INVALIDARG);
}

TEST(ChapterBag, TracksWhetherItIsSorted) {
  Owned<IDSMChapterBagImpl> bag;
  bag.AddChapter(2, L"b");
  bag.AddChapter(1, L"a");
  EXPECT_EQ(bag.SortChapters(), S_OK);
  // S_OK means that a sort was done, S_FALSE that the bag was already marked as sorted.
  EXPECT_EQ(bag.SortChapters(), S_FALSE);
  EXPECT_EQ(bag.RemoveChapterAt(0), S_OK);  // removal keeps the order
  EXPECT_EQ(bag.SortChapters(), S_FALSE);
  // Changing a chapter clears the sorted mark, even with a single chapter left that cannot be out
  // of order.
  EXPECT_EQ(bag.SetChapter(0, 5, nullptr), S_OK);
  EXPECT_EQ(bag.SortChapters(), S_OK);
  BSTR name = nullptr;
  bag.GetChapter(0, nullptr, &name);
  EXPECT_EQ(TakeBstr(name), L"b");  // a null name keeps the old one
  bag.AddChapter(9, L"c");
  EXPECT_EQ(bag.SortChapters(), S_OK);
  EXPECT_EQ(bag.RemoveAllChapters(), S_OK);
  EXPECT_EQ(bag.GetChapterCount(), 0u);
  // Emptying the bag clears the mark too, so sorting nothing still answers S_OK.
  EXPECT_EQ(bag.SortChapters(), S_OK);
  EXPECT_EQ(bag.SetChapter(0, 1, L"x"), E_INVALIDARG);
}

TEST(ChapterBag, LookupWorksOnAnyTimeIndexedArray) {
  struct Entry {
    REFERENCE_TIME rtStart;
    __int64 filePosition;
  };
  static_assert(sizeof(Entry) == 16, "16-byte index entries");
  const Entry index[] = {{0, 0}, {100, 10}, {200, 20}, {300, 30}, {400, 40}};
  // The lookup returns the last entry that starts at or before the time: 250 gives index 2 (start
  // 200), 1000 gives the last index, and -1 lies before the first entry.
  const struct {
    REFERENCE_TIME at;
    int expected;
  } cases[] = {{-1, -1}, {0, 0}, {50, 0}, {100, 1}, {250, 2}, {399, 3}, {400, 4}, {1000, 4}};
  for (const auto& c : cases) EXPECT_EQ(LookupChapterIndex(index, 5, c.at), c.expected) << c.at;
  // The count decides, not the array: with 0 entries the result is -1 although the array has data.
  EXPECT_EQ(LookupChapterIndex(index, 0, 50), -1);
}

TEST(ChapterBag, StandAloneObjectAnswersItsInterface) {
  HRESULT hr = E_FAIL;
  // With no outer object the bag answers for itself. The non-delegating query hands out its own
  // IUnknown, and from then on the smart pointers own the object, so it is not deleted by hand.
  auto* bag = new CDSMChapterBag(nullptr, &hr);
  CComPtr<IUnknown> unknown;
  bag->NonDelegatingQueryInterface(IID_IUnknown, reinterpret_cast<void**>(&unknown));
  ASSERT_TRUE(unknown);
  CComPtr<IDSMChapterBag> chapters;
  ASSERT_EQ(unknown->QueryInterface(__uuidof(IDSMChapterBag), reinterpret_cast<void**>(&chapters)), S_OK);
  EXPECT_EQ(chapters->AddChapter(7, L"x"), S_OK);
  EXPECT_EQ(chapters->GetChapterCount(), 1u);
  CComPtr<IDSMResourceBag> resources;
  EXPECT_EQ(unknown->QueryInterface(__uuidof(IDSMResourceBag), reinterpret_cast<void**>(&resources)), E_NOINTERFACE);
  EXPECT_EQ(unknown->QueryInterface(__uuidof(IDSMChapterBag), nullptr), E_POINTER);
}

}  // namespace
