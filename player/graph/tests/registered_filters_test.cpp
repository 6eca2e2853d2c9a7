// One reading of the registered filters answers a connection's questions as the system mapper does: the
// same filters by merit, over the prefix's own registrations and over filters the test registers with
// any subtype, several input pins, no output and a merit the question leaves out. Among filters of
// equal merit the mapper's order changes with the question itself, so only the merit order is compared.
#include <graph/filter_registry_lock.h>
#include <graph/registered_filters.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace {

const GUID kMajorA = {0x7E5700A0, 0x2111, 0x4222, {0x83, 0x33, 0x44, 0x44, 0x55, 0x55, 0x66, 0x66}};
const GUID kMajorB = {0x7E5700A1, 0x2111, 0x4222, {0x83, 0x33, 0x44, 0x44, 0x55, 0x55, 0x66, 0x66}};
const GUID kSubA = {0x7E5700A2, 0x2111, 0x4222, {0x83, 0x33, 0x44, 0x44, 0x55, 0x55, 0x66, 0x66}};
const GUID kSubB = {0x7E5700A3, 0x2111, 0x4222, {0x83, 0x33, 0x44, 0x44, 0x55, 0x55, 0x66, 0x66}};
constexpr GUID kClassBase = {0x7E5700B0, 0x2111, 0x4222, {0x83, 0x33, 0x44, 0x44, 0x55, 0x55, 0x66, 0x66}};

struct PinSpec {
  bool output;
  std::vector<REGPINTYPES> types;
};
struct FilterSpec {
  const wchar_t* name;
  DWORD merit;
  std::vector<PinSpec> pins;
};

std::vector<std::wstring> Names(const std::vector<CComPtr<IMoniker>>& monikers) {
  std::vector<std::wstring> names;
  for (const auto& m : monikers) {
    LPOLESTR text = nullptr;
    if (SUCCEEDED(m->GetDisplayName(nullptr, nullptr, &text)) && text) {
      names.push_back(text);
      CoTaskMemFree(text);
    }
  }
  return names;
}

class RegisteredFilterReading : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_HRESULT_SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED));
    // The connection-order cases register and unregister filters in the same prefix: they take turns. Their
    // majors and these are of the tests' own, so that no other question finds them.
    turn_ = CreateMutexW(nullptr, FALSE, L"OrvalonTests.ConnectOrderRegistrations");
    ASSERT_NE(turn_, nullptr);
    const DWORD waited = WaitForSingleObject(turn_, 120000);
    ASSERT_TRUE(waited == WAIT_OBJECT_0 || waited == WAIT_ABANDONED);
    ASSERT_HRESULT_SUCCEEDED(CoCreateInstance(CLSID_FilterMapper2, nullptr, CLSCTX_ALL, IID_IFilterMapper2,
                                              reinterpret_cast<void**>(&mapper_)));
  }
  void TearDown() override {
    for (const CLSID& clsid : registered_) mapper_->UnregisterFilter(&CLSID_LegacyAmFilterCategory, nullptr, clsid);
    mapper_.Release();
    if (turn_) {
      ReleaseMutex(turn_);
      CloseHandle(turn_);
    }
    CoUninitialize();
  }
  void Register(const FilterSpec& spec) {
    CLSID clsid = kClassBase;
    clsid.Data1 += static_cast<DWORD>(registered_.size());
    std::vector<REGFILTERPINS2> pins;
    for (const PinSpec& p : spec.pins) {
      REGFILTERPINS2 pin = {};
      pin.dwFlags = p.output ? REG_PINFLAG_B_OUTPUT : 0;
      pin.nMediaTypes = static_cast<UINT>(p.types.size());
      pin.lpMediaType = p.types.data();
      pins.push_back(pin);
    }
    REGFILTER2 reg = {};
    reg.dwVersion = 2;
    reg.dwMerit = spec.merit;
    reg.cPins2 = static_cast<ULONG>(pins.size());
    reg.rgPins2 = pins.data();
    ASSERT_HRESULT_SUCCEEDED(
        mapper_->RegisterFilter(clsid, spec.name, nullptr, &CLSID_LegacyAmFilterCategory, nullptr, &reg));
    registered_.push_back(clsid);
  }
  std::vector<CComPtr<IMoniker>> AskMapper(const std::vector<GUID>& pairs, bool outputNeeded) {
    std::vector<CComPtr<IMoniker>> found;
    CComPtr<IEnumMoniker> monikers;
    EXPECT_HRESULT_SUCCEEDED(mapper_->EnumMatchingFilters(&monikers, 0, FALSE, MERIT_DO_NOT_USE + 1, TRUE,
                                                          static_cast<DWORD>(pairs.size() / 2), pairs.data(), nullptr,
                                                          nullptr, FALSE, outputNeeded, 0, nullptr, nullptr, nullptr));
    if (monikers)
      for (CComPtr<IMoniker> m; monikers->Next(1, &m, nullptr) == S_OK; m.Release()) found.push_back(m);
    return found;
  }

  CComPtr<IFilterMapper2> mapper_;
  std::vector<CLSID> registered_;
  HANDLE turn_ = nullptr;
};

TEST_F(RegisteredFilterReading, AnswersEveryQuestionAsTheMapperDoes) {
  const PinSpec out = {true, {{&kMajorB, &kSubB}}};
  const FilterSpec specs[] = {
      {L"Any subtype of A, no output", MERIT_NORMAL, {{false, {{&kMajorA, &GUID_NULL}}}}},
      {L"A/A to B/B", MERIT_PREFERRED, {{false, {{&kMajorA, &kSubA}}}, out}},
      {L"Not to be used", MERIT_DO_NOT_USE, {{false, {{&kMajorA, &kSubA}}}, out}},
      {L"Two inputs", MERIT_NORMAL + 1, {{false, {{&kMajorB, &kSubA}}}, {false, {{&kMajorA, &kSubB}, {&kMajorB, &kSubB}}}, out}},
      {L"Any subtype of B", MERIT_UNLIKELY, {{false, {{&kMajorB, &GUID_NULL}}}, out}},
      {L"Same merit as A/A", MERIT_PREFERRED, {{false, {{&kMajorA, &kSubA}}}, out}},
      {L"Output only", MERIT_NORMAL, {out}},
  };
  for (const FilterSpec& spec : specs) Register(spec);
  const std::vector<GUID> questions[] = {
      {kMajorA, kSubA},           {kMajorA, GUID_NULL}, {kMajorA, kSubB},
      {kMajorB, kSubA},           {kMajorB, kSubB},     {GUID_NULL, kSubB},
      {kMajorB, kSubA, kMajorA, kSubA},
      {MEDIATYPE_Video, MEDIASUBTYPE_RGB24},           {MEDIATYPE_Audio, MEDIASUBTYPE_PCM},
      {MEDIATYPE_Stream, GUID_NULL},                   {MEDIATYPE_Video, MEDIASUBTYPE_YUY2, MEDIATYPE_Video, GUID_NULL},
  };
  // Other test programs register filters in the same prefix meanwhile, and a listing of a category beside
  // the mapper's (Wine writes a category's entries again as it lists them) can hide entries from it: the
  // table is asked under the listings' lock, again until the registrations and the mapper's answers stayed
  // the same over two rounds.
  auto listed = [](const std::vector<RegisteredFilter>& filters) {
    std::vector<std::wstring> names;
    for (const RegisteredFilter& f : filters) names.push_back(Names({f.moniker})[0]);
    return names;
  };
  std::vector<RegisteredFilter> filters;
  std::vector<std::vector<std::wstring>> asked;
  auto ask = [&] {
    std::vector<std::vector<std::wstring>> answers;
    for (const auto& pairs : questions)
      for (bool outputNeeded : {false, true}) answers.push_back(Names(AskMapper(pairs, outputNeeded)));
    return answers;
  };
  for (int attempt = 0; attempt < 20; ++attempt) {
    CFilterRegistryReadLock lock;
    filters = ReadRegisteredFilters(mapper_);
    asked = ask();
    if (ask() == asked && listed(ReadRegisteredFilters(mapper_)) == listed(filters)) break;
  }
  EXPECT_FALSE(filters.empty());
  std::map<std::wstring, DWORD> merits;
  for (const RegisteredFilter& f : filters) merits[Names({f.moniker})[0]] = f.merit;
  // Each answer by merit, and within a merit by name.
  auto ordered = [&merits](std::vector<std::wstring> names) {
    std::vector<std::pair<DWORD, std::wstring>> keyed;
    for (auto& n : names) keyed.push_back({merits.count(n) ? merits[n] : 0, n});
    std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) {
      return a.first != b.first ? a.first > b.first : a.second < b.second;
    });
    return keyed;
  };
  auto merit_order = [&merits](const std::vector<std::wstring>& names) {
    std::vector<DWORD> order;
    for (const auto& n : names) order.push_back(merits.count(n) ? merits[n] : 0);
    return order;
  };
  size_t at = 0;
  for (const auto& pairs : questions) {
    for (bool outputNeeded : {false, true}) {
      const std::vector<std::wstring>& expected = asked[at++];
      const std::vector<std::wstring> answer = Names(MatchRegisteredFilters(filters, pairs, outputNeeded));
      EXPECT_EQ(ordered(answer), ordered(expected)) << "question " << (&pairs - questions) << ", output " << outputNeeded;
      EXPECT_EQ(merit_order(answer), merit_order(expected)) << "question " << (&pairs - questions);
    }
  }
  // The test's own registrations are among the answers, so the question table reached them.
  EXPECT_EQ(Names(MatchRegisteredFilters(filters, {kMajorA, kSubA}, true)).size(), 2u);
}

// Wine's device enumerator writes a category's entries again each time it lists them: readings beside each
// other (the renderer walk of start-up beside the first render, or two players starting) took turns or missed
// filters. A round is readings on several threads at once; a listing of some other program of the prefix can
// still fall into one, so a round may be made again.
TEST_F(RegisteredFilterReading, ReadingsBesideEachOtherListTheSameFilters) {
  auto read = [](IFilterMapper2* mapper) {
    std::vector<CComPtr<IMoniker>> monikers;
    for (const RegisteredFilter& f : ReadRegisteredFilters(mapper)) monikers.push_back(f.moniker);
    return Names(monikers);
  };
  const std::vector<std::wstring> alone = read(mapper_);
  ASSERT_FALSE(alone.empty());
  constexpr int kThreads = 8, kReadings = 6;
  bool same = false;
  for (int round = 0; round < 2 && !same; ++round) {
    std::vector<std::vector<std::wstring>> seen(kThreads * kReadings);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
      threads.emplace_back([&seen, &read, t] {
        CoInitializeEx(nullptr, COINIT_MULTITHREADED);
        {
          CComPtr<IFilterMapper2> mapper;
          CoCreateInstance(CLSID_FilterMapper2, nullptr, CLSCTX_ALL, IID_IFilterMapper2,
                           reinterpret_cast<void**>(&mapper));
          for (int r = 0; r < kReadings; ++r)
            seen[t * kReadings + r] = read(mapper);
        }
        CoUninitialize();
      });
    for (std::thread& t : threads) t.join();
    same = std::all_of(seen.begin(), seen.end(), [&](const std::vector<std::wstring>& names) { return names == alone; });
  }
  EXPECT_TRUE(same) << "every round had a reading that differs from a reading made alone";
}

TEST_F(RegisteredFilterReading, NoMapperListsNothing) {
  EXPECT_TRUE(ReadRegisteredFilters(nullptr).empty());
  EXPECT_TRUE(MatchRegisteredFilters({}, {kMajorA, kSubA}, false).empty());
}

}  // namespace
