// Candidate filters and lists: merit order, duplicates, type matching, registration blobs, and
// registered filters read from the Wine prefix.
#include <graph/fg_filter_list.h>
#include <graph/internal_filters.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

const GUID kTestMajor = {0x7E570001, 0x1111, 0x4222, {0x83, 0x33, 0x44, 0x44, 0x55, 0x55, 0x66, 0x66}};
const GUID kTestSub = {0x7E570002, 0x1111, 0x4222, {0x83, 0x33, 0x44, 0x44, 0x55, 0x55, 0x66, 0x66}};
const CLSID kClassA = {0x7E570010, 0x1111, 0x4222, {0x83, 0x33, 0x44, 0x44, 0x55, 0x55, 0x66, 0x66}};
const CLSID kClassB = {0x7E570011, 0x1111, 0x4222, {0x83, 0x33, 0x44, 0x44, 0x55, 0x55, 0x66, 0x66}};

IBaseFilter* NoFilter(HRESULT* hr) {
  *hr = E_FAIL;
  return nullptr;
}

CFGFilter* Internal(const wchar_t* name, FilterMerit64 merit, const CLSID& clsid = kClassA) {
  return new CFGFilterInternal(clsid, &NoFilter, name, merit);
}

std::vector<std::wstring> Names(CFGFilterList& list) {
  std::vector<std::wstring> names;
  for (CFGFilter* f : list.SortedCandidates()) names.push_back(static_cast<LPCWSTR>(f->GetName()));
  return names;
}

TEST(CandidateList, OrdersByGroupFileFirstMeritExactMatchAndInsertion) {
  struct Add {
    const wchar_t* name;
    int group;
    FilterMerit64 merit;
    bool exact;
    bool file;
  };
  const struct {
    const char* what;
    std::vector<Add> adds;
    std::vector<std::wstring> expected;
  } cases[] = {
      {"group before merit", {{L"a", 1, MERIT64_OVER_SYSTEM, false, false}, {L"b", 0, MERIT64_USABLE, false, false}},
       {L"b", L"a"}},
      {"merit descending, unsigned", {{L"low", 0, MERIT64_USABLE, false, false},
                                      {L"high", 0, 0xFFFF000000000000ull, false, false}}, {L"high", L"low"}},
      {"exact match first", {{L"loose", 0, MERIT64_USABLE, false, false}, {L"exact", 0, MERIT64_USABLE, true, false}},
       {L"exact", L"loose"}},
      {"insertion order last", {{L"1", 0, MERIT64_USABLE, false, false}, {L"2", 0, MERIT64_USABLE, false, false}},
       {L"1", L"2"}},
      {"file candidate of the same class first even at lower merit",
       {{L"internal", 0, MERIT64_OVER_SYSTEM, false, false}, {L"file", 0, MERIT64_USABLE, false, true}},
       {L"file", L"internal"}},
      {"blocked and below usable never handed out",
       {{L"blocked", 0, MERIT64_UNUSABLE, false, false}, {L"below", 0, MERIT64_USABLE - 1, false, false},
        {L"ok", 0, MERIT64_USABLE, false, false}},
       {L"ok"}},
  };
  for (const auto& c : cases) {
    CFGFilterList list;
    for (const Add& a : c.adds) {
      CFGFilter* f = a.file ? static_cast<CFGFilter*>(new CFGFilterFile(kClassA, L"x.dll", a.name, a.merit))
                            : Internal(a.name, a.merit);
      list.AddCandidate(f, a.group, a.exact, true);
    }
    EXPECT_EQ(Names(list), c.expected) << c.what;
  }
}

TEST(CandidateList, DropsRegisteredDuplicatesOnlyWithinAGroup) {
  CFGFilterList list;
  auto* first = new CFGFilterRegistry(kClassA, MERIT64_USABLE);
  list.AddCandidate(first, 0);
  list.AddCandidate(first, 0);                                 // the same object: nothing happens
  list.AddCandidate(new CFGFilterRegistry(kClassA, MERIT64_OVER_SYSTEM), 0);  // same class, same group: dropped
  list.AddCandidate(new CFGFilterRegistry(kClassA, MERIT64_USABLE), 1);       // another group: kept
  list.AddCandidate(Internal(L"internal", MERIT64_USABLE), 0);                 // not a registry candidate: kept
  EXPECT_EQ(list.EntryCount(), 3u);
  // A blocked registry candidate keeps a registered one of its class out of the list.
  CFGFilterRegistry blocked(kClassB, MERIT64_UNUSABLE);
  CFGFilterList connect;
  connect.AddCandidate(&blocked, 0, false, false);
  connect.AddCandidate(new CFGFilterRegistry(kClassB, MERIT64_USABLE), 0);
  EXPECT_TRUE(connect.SortedCandidates().empty());
}

TEST(CandidateFilter, MatchesMediaTypesLooseAndExact) {
  CFGFilterRegistry f(GUID_NULL);
  f.AddMediaType(MEDIATYPE_Video, GUID_NULL);
  const GUID yuy2[] = {MEDIATYPE_Video, MEDIASUBTYPE_YUY2};
  const GUID audio[] = {MEDIATYPE_Audio, MEDIASUBTYPE_PCM};
  EXPECT_TRUE(f.MatchesMediaTypes(yuy2, 2, false));
  EXPECT_FALSE(f.MatchesMediaTypes(yuy2, 2, true));
  EXPECT_FALSE(f.MatchesMediaTypes(audio, 2, false));
  f.AddMediaType(MEDIATYPE_Audio, MEDIASUBTYPE_PCM);
  EXPECT_TRUE(f.MatchesMediaTypes(audio, 2, true));
  // A trailing unpaired GUID ends the walk on either side.
  EXPECT_FALSE(f.MatchesMediaTypes(audio, 1, false));
}

// A version-2 registration blob: header, pins of 24 bytes, types of 16 bytes, GUIDs at the end.
struct Blob {
  std::vector<BYTE> bytes;
  void Dword(DWORD v) { bytes.insert(bytes.end(), reinterpret_cast<BYTE*>(&v), reinterpret_cast<BYTE*>(&v) + 4); }
  // A pin or type record's tag as the file holds it.
  void Tag(const char (&name)[5]) { bytes.insert(bytes.end(), name, name + 4); }
};

std::vector<BYTE> MakeBlob(DWORD merit, bool outputPin, DWORD majorAt = 0, DWORD subAt = 0) {
  Blob b;
  b.Dword(2);
  b.Dword(merit);
  b.Dword(1);
  b.Dword(0);
  b.Tag("3ip0");
  b.Dword(outputPin ? REG_PINFLAG_B_OUTPUT : 0);
  b.Dword(1);
  b.Dword(2);  // two types
  b.Dword(0);
  b.Dword(0);
  const DWORD guids = 16 + 24 + 2 * 16;
  for (int t = 0; t < 2; ++t) {
    b.Tag("3yt0");
    b.Dword(0);
    b.Dword(majorAt ? majorAt : guids);
    b.Dword(subAt ? subAt : guids + 16 + 16 * t);
  }
  const GUID g[] = {kTestMajor, kTestSub, MEDIASUBTYPE_PCM};
  b.bytes.insert(b.bytes.end(), reinterpret_cast<const BYTE*>(g), reinterpret_cast<const BYTE*>(g) + sizeof g);
  return b.bytes;
}

TEST(FilterDataBlob, ReadsInputPinTypesWithinItsBounds) {
  FilterMerit64 merit = 0x0001000000000005ull;
  std::vector<GUID> types = {GUID_NULL, GUID_NULL};
  std::vector<BYTE> blob = MakeBlob(0x600000, false);
  ParseFilterDataBlob(blob.data(), blob.size(), merit, types);
  EXPECT_EQ(merit, 0x0001006000000005ull);
  EXPECT_EQ(types, (std::vector<GUID>{kTestMajor, kTestSub, kTestMajor, MEDIASUBTYPE_PCM}));

  // Output pins add nothing.
  blob = MakeBlob(0x600000, true);
  ParseFilterDataBlob(blob.data(), blob.size(), merit, types);
  EXPECT_TRUE(types.empty());

  // A type whose GUID would pass the end, or that points into the entry itself, is skipped.
  blob = MakeBlob(0x600000, false, static_cast<DWORD>(MakeBlob(0, false).size()) - 15);
  ParseFilterDataBlob(blob.data(), blob.size(), merit, types);
  EXPECT_TRUE(types.empty());
  blob = MakeBlob(0x600000, false, 16);
  ParseFilterDataBlob(blob.data(), blob.size(), merit, types);
  EXPECT_TRUE(types.empty());

  // Cut at every length: never a read past the end, and what was read before the cut is kept.
  const std::vector<BYTE> whole = MakeBlob(0x600000, false);
  for (size_t cut = 0; cut < whole.size(); ++cut) {
    std::vector<BYTE> part(whole.begin(), whole.begin() + cut);
    types.clear();
    ParseFilterDataBlob(part.data(), part.size(), merit, types);
    EXPECT_LE(types.size(), 4u);
  }
  // A header that claims huge pin and type counts ends at the data.
  std::vector<BYTE> hostile = whole;
  DWORD many = 0xFFFFFFFF;
  memcpy(hostile.data() + 8, &many, 4);
  memcpy(hostile.data() + 16 + 12, &many, 4);
  ParseFilterDataBlob(hostile.data(), hostile.size(), merit, types);
  EXPECT_EQ(types.size(), 4u);
}

// Test filters registered in the prefix by the test, removed after.
class RegisteredFilters : public ::testing::Test {
 protected:
  void SetUp() override {
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    ASSERT_HRESULT_SUCCEEDED(CoCreateInstance(CLSID_FilterMapper2, nullptr, CLSCTX_ALL, IID_IFilterMapper2,
                                              reinterpret_cast<void**>(&mapper)));
  }
  void TearDown() override {
    for (const CLSID& c : registered) mapper->UnregisterFilter(&CLSID_LegacyAmFilterCategory, nullptr, c);
    mapper.Release();
    CoUninitialize();
  }
  void Register(const CLSID& clsid, const wchar_t* name, DWORD merit) {
    REGPINTYPES type = {&kTestMajor, &kTestSub};
    REGFILTERPINS2 pin = {};
    pin.nMediaTypes = 1;
    pin.lpMediaType = &type;
    REGFILTER2 reg = {};
    reg.dwVersion = 2;
    reg.dwMerit = merit;
    reg.cPins2 = 1;
    reg.rgPins2 = &pin;
    ASSERT_HRESULT_SUCCEEDED(mapper->RegisterFilter(clsid, name, nullptr, &CLSID_LegacyAmFilterCategory, nullptr, &reg));
    registered.push_back(clsid);
  }
  CComPtr<IFilterMapper2> mapper;
  std::vector<CLSID> registered;
};

TEST_F(RegisteredFilters, KeepTheirRegisteredMeritAndInputTypes) {
  Register(kClassA, L"Test Filter A", MERIT_NORMAL);
  Register(kClassB, L"Test Filter B", MERIT_PREFERRED);
  GUID types[] = {kTestMajor, kTestSub};
  CComPtr<IEnumMoniker> monikers;
  ASSERT_HRESULT_SUCCEEDED(mapper->EnumMatchingFilters(&monikers, 0, FALSE, MERIT_DO_NOT_USE + 1, TRUE, 1, types,
                                                       nullptr, nullptr, FALSE, FALSE, 0, nullptr, nullptr, nullptr));
  CFGFilterList list;
  for (CComPtr<IMoniker> m; monikers->Next(1, &m, nullptr) == S_OK; m.Release()) {
    auto* f = new CFGFilterRegistry(m, MERIT64_USABLE);
    if (f->m_clsid == kClassA) {
      EXPECT_EQ(f->m_merit, 0x0000006000000000ull);
      EXPECT_EQ(f->GetName(), L"Test Filter A");
      EXPECT_EQ(f->GetMediaTypes(), (std::vector<GUID>{kTestMajor, kTestSub}));
    }
    list.AddCandidate(f, 0, f->MatchesMediaTypes(types, 2, true), true);
  }
  EXPECT_EQ(Names(list), (std::vector<std::wstring>{L"Test Filter B", L"Test Filter A"}));

  // Given another merit, a registered filter keeps that one whatever its registration says; from its class id
  // it finds its name and types in the registry.
  CFGFilterRegistry byClass(kClassA, MERIT64_OVER_SYSTEM + 7);
  EXPECT_EQ(byClass.m_merit, MERIT64_OVER_SYSTEM + 7);
  EXPECT_EQ(byClass.GetName(), L"Test Filter A");
  EXPECT_EQ(byClass.GetMediaTypes(), (std::vector<GUID>{kTestMajor, kTestSub}));
  CInterfaceList<IUnknown> helpers;
  CComPtr<IBaseFilter> none;
  EXPECT_EQ(byClass.Create(&none, helpers), E_FAIL);  // registered without a server

  // By moniker display name, as the blocked outside filters are named; one not installed gets no class id.
  CFGFilterRegistry byName(L"@device:sw:{083863F1-70DE-11D0-BD40-00A0C911CE86}\\{7E570010-1111-4222-8333-444455556666}",
                           MERIT64_UNUSABLE + 1);
  EXPECT_EQ(byName.m_clsid, kClassA);
  EXPECT_EQ(byName.GetName(), L"Test Filter A");
  EXPECT_EQ(byName.m_merit, MERIT64_UNUSABLE + 1);
  CFGFilterRegistry absent(L"@device:sw:{083863F1-70DE-11D0-BD40-00A0C911CE86}\\{7E57FFFF-1111-4222-8333-444455556666}",
                           MERIT64_UNUSABLE + 2);
  EXPECT_EQ(absent.m_clsid, GUID_NULL);
}

TEST(InternalFilterTable, HoldsOnlyBuiltFiltersWithUniqueClassIds) {
  const auto& table = InternalFilterTable();
  ASSERT_FALSE(table.empty());
  for (size_t i = 0; i < table.size(); ++i) {
    EXPECT_NE(table[i].factory, nullptr);
    EXPECT_EQ(FindInternalFilter(table[i].clsid), &table[i]);
    CFGFilterInternal* candidate = MakeInternalCandidate(table[i], 0);
    CInterfaceList<IUnknown> helpers;
    CComPtr<IBaseFilter> filter;
    EXPECT_HRESULT_SUCCEEDED(candidate->Create(&filter, helpers)) << i;
    ASSERT_NE(filter, nullptr);
    CLSID reported;
    filter->GetClassID(&reported);
    EXPECT_EQ(reported, table[i].clsid) << i;
    delete candidate;
  }
}

}  // namespace
