// Connect over filters registered in the Wine prefix by the test: merit order, overrides by merit, blocked
// filters; and RenderFile keeping the dead ends of every source attempt.
#include <dsutil/ds_util.h>

#include <string>
#include <utility>
#include <vector>

#include "graph_fixture.h"

namespace {

// The fixture's sinks are registered for this major type, so a pin that offers it leads the graph
// to them.
const GUID kOrderMajor = {0x7E570060, 0x1111, 0x4222, {0x83, 0x33, 0x44, 0x44, 0x55, 0x55, 0x66, 0x66}};
const CLSID kSinkNormal = {0x7E570061, 0x1111, 0x4222, {0x83, 0x33, 0x44, 0x44, 0x55, 0x55, 0x66, 0x66}};
const CLSID kSinkPreferred = {0x7E570062, 0x1111, 0x4222, {0x83, 0x33, 0x44, 0x44, 0x55, 0x55, 0x66, 0x66}};
// None of the sinks here is registered for this type, so a pin that offers it ends as a dead end.
const GUID kNoRenderer = {0x7E570063, 0x1111, 0x4222, {0x83, 0x33, 0x44, 0x44, 0x55, 0x55, 0x66, 0x66}};
const CLSID kSinkLater = {0x7E570064, 0x1111, 0x4222, {0x83, 0x33, 0x44, 0x44, 0x55, 0x55, 0x66, 0x66}};

// Classes in the order in which COM made them, repeats included. This is how the tests see which
// filter the graph tried, so it is cleared before each new expectation.
std::vector<CLSID> g_created;

// Registered sinks: each records its class when COM makes it.
template <const CLSID& kClass>
class RegisteredSink : public RecordingSink {
 public:
  // The class is a reference template parameter, so its address stays valid for as long as the
  // sink needs it.
  RegisteredSink(LPUNKNOWN, HRESULT*) : RecordingSink(L"Registered Sink", &kClass) { g_created.push_back(kClass); }
};

// The cases of this fixture register the same classes in the prefix, and CTest runs each case in a process
// of its own: one case's teardown would unregister them under another. They take turns.
class ConnectOrder : public GraphTest {
 protected:
  // The turn is taken before anything is registered, and the mapper must exist before the first
  // Register call.
  void SetUp() override {
    turn_ = CreateMutexW(nullptr, FALSE, L"OrvalonTests.ConnectOrderRegistrations");
    ASSERT_NE(turn_, nullptr);
    // Waits up to two minutes for the other cases. An abandoned mutex means that its owner ended
    // without releasing it; the wait still grants ownership, so that counts as a turn too.
    DWORD waited = WaitForSingleObject(turn_, 120000);
    ASSERT_TRUE(waited == WAIT_OBJECT_0 || waited == WAIT_ABANDONED);
    GraphTest::SetUp();
    g_created.clear();
    ASSERT_HRESULT_SUCCEEDED(CoCreateInstance(CLSID_FilterMapper2, nullptr, CLSCTX_ALL, IID_IFilterMapper2,
                                              reinterpret_cast<void**>(&mapper)));
    // MERIT_PREFERRED is 0x800000 and MERIT_NORMAL 0x600000, so without overrides the preferred
    // sink is tried first.
    Register<kSinkNormal>(L"Normal Sink", MERIT_NORMAL);
    Register<kSinkPreferred>(L"Preferred Sink", MERIT_PREFERRED);
  }
  // The graph lets go of its filters first, then the registrations are undone while the mapper
  // still exists. The mutex is released last, so that the next process does not start among this
  // one's registrations.
  void TearDown() override {
    graph.Release();
    for (const auto& r : registered) {
      mapper->UnregisterFilter(&CLSID_LegacyAmFilterCategory, nullptr, r.first);
      CoRevokeClassObject(r.second);
    }
    mapper.Release();
    GraphTest::TearDown();
    // GoogleTest runs TearDown even after a fatal failure in SetUp, so the handle may be null
    // here.
    if (turn_) {
      ReleaseMutex(turn_);
      CloseHandle(turn_);
    }
  }
  HANDLE turn_ = nullptr;
  // Makes a sink known in two ways: the registry entry lets the mapper list it by type and merit,
  // and the class object lets COM create it inside this process without a library on disk. Both
  // are undone in TearDown.
  template <const CLSID& kClass>
  void Register(const wchar_t* name, DWORD merit) {
    REGPINTYPES type = {&kOrderMajor, &GUID_NULL};
    REGFILTERPINS2 pin = {};
    pin.nMediaTypes = 1;
    pin.lpMediaType = &type;
    pin.dwFlags = REG_PINFLAG_B_RENDERER;
    REGFILTER2 reg = {};
    // Version 2 tells the mapper to read the cPins2 and rgPins2 members of the union.
    reg.dwVersion = 2;
    reg.dwMerit = merit;
    reg.cPins2 = 1;
    reg.rgPins2 = &pin;
    ASSERT_HRESULT_SUCCEEDED(mapper->RegisterFilter(kClass, name, nullptr, &CLSID_LegacyAmFilterCategory, nullptr, &reg));
    DWORD cookie = 0;
    // REGCLS_MULTIPLEUSE lets one class object serve repeated creations, which the case with two
    // pins needs. The cookie is kept because only it can revoke the object.
    ASSERT_HRESULT_SUCCEEDED(CoRegisterClassObject(kClass, new CClassFactory<RegisteredSink<kClass>>(),
                                                   CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE, &cookie));
    registered.push_back({kClass, cookie});
  }
  // The source stays in a member, so a test that renders repeatedly has to release it between
  // rounds.
  HRESULT RenderTypedPin() {
    source = new TypedSource({{kOrderMajor, GUID_NULL}});
    graph->AddFilter(source, L"Source");
    return graph->Render(FindFirstPin(source, PINDIR_OUTPUT));
  }
  // Adds a user override for a registered class, limited to the sinks' media type. The record
  // stays in settings.filters until DeleteFilterOverrides, so it must be added before Make for the
  // new manager to see it.
  void AddOverride(const CLSID& clsid, int load, DWORD merit) {
    auto* r = new FilterOverride();
    r->type = FilterOverride::Registered;
    // The display name is the filter category's GUID followed by the class id; for kSinkNormal it
    // ends in {7E570061-1111-4222-8333-444455556666}.
    r->dispname = L"@device:sw:{083863F1-70DE-11D0-BD40-00A0C911CE86}\\" + GuidToString(clsid);
    r->iLoadType = load;
    r->dwMerit = merit;
    r->guids.AddTail(kOrderMajor);
    r->guids.AddTail(GUID_NULL);
    settings.filters.AddTail(r);
  }

  CComPtr<IFilterMapper2> mapper;
  std::vector<std::pair<CLSID, DWORD>> registered;
  CComPtr<IBaseFilter> source;
};

TEST_F(ConnectOrder, RegisteredFiltersByMeritAndTheUsersOverrides) {
  // Each override is a class with its load type and merit. Of the result only success or failure
  // is compared, and created lists the exact sinks expected, so a sink tried and then dropped
  // would show as well.
  const struct {
    const char* what;
    std::vector<std::pair<CLSID, std::pair<int, DWORD>>> overrides;
    HRESULT result;
    std::vector<CLSID> created;
  } cases[] = {
      {"registered merit decides", {}, S_OK, {kSinkPreferred}},
      {"an override by merit lifts the normal one",
       {{kSinkNormal, {FilterOverride::ByMerit, MERIT_PREFERRED + 1}}}, S_OK, {kSinkNormal}},
      {"a preferred override beats every registered merit", {{kSinkNormal, {FilterOverride::Preferred, 0}}}, S_OK,
       {kSinkNormal}},
      {"a blocked filter is never made", {{kSinkPreferred, {FilterOverride::Blocked, 0}}}, S_OK, {kSinkNormal}},
      {"both blocked: a dead end",
       {{kSinkPreferred, {FilterOverride::Blocked, 0}}, {kSinkNormal, {FilterOverride::Blocked, 0}}},
       VFW_E_CANNOT_RENDER, {}},
  };
  for (const auto& c : cases) {
    // Each case starts from an empty override list, an empty creation record and a new graph;
    // otherwise one row's choice would leak into the next.
    settings.DeleteFilterOverrides();
    for (const auto& o : c.overrides) AddOverride(o.first, o.second.first, o.second.second);
    g_created.clear();
    Make();
    EXPECT_EQ(SUCCEEDED(RenderTypedPin()), SUCCEEDED(c.result)) << c.what;
    EXPECT_EQ(g_created, c.created) << c.what;
    // With no sink made the single pin leaves one dead end; with a sink connected there is none.
    EXPECT_EQ(DeadEnds()->GetDeadEndCount(), c.created.empty() ? 1 : 0) << c.what;
    source.Release();
    graph.Release();
  }
  settings.DeleteFilterOverrides();
}

// A file source for RIFF files whose pins offer the given types.
class TypedFileSource : public TypedSource, public IFileSourceFilter {
 public:
  explicit TypedFileSource(const std::vector<std::pair<GUID, GUID>>& pins) : TypedSource(pins) {}
  // The second base brings in its own IUnknown methods, and this macro implements them for both
  // bases.
  DECLARE_IUNKNOWN
  STDMETHODIMP NonDelegatingQueryInterface(REFIID iid, void** object) override {
    // TypedSource is not a file source, so this interface is answered here and all others go to
    // the base.
    if (iid == IID_IFileSourceFilter) return GetInterface(static_cast<IFileSourceFilter*>(this), object);
    return TypedSource::NonDelegatingQueryInterface(iid, object);
  }
  // Accepts any path without reading the file; the pins come from the constructor alone.
  STDMETHODIMP Load(LPCOLESTR, const AM_MEDIA_TYPE*) override { return S_OK; }
  STDMETHODIMP GetCurFile(LPOLESTR*, AM_MEDIA_TYPE*) override { return E_NOTIMPL; }
};

class TypedFileCandidate : public CFGFilter {
 public:
  TypedFileCandidate(const wchar_t* name, std::vector<std::pair<GUID, GUID>> pins)
      : CFGFilter(GUID_NULL, name), m_pins(std::move(pins)) {
    // Offset 0, length 4, no mask, then the bytes 52 49 46 46, which spell RIFF. The test files
    // start with exactly these.
    m_checkBytes = {L"0,4,,52494646"};
  }
  HRESULT Create(IBaseFilter** filter, CInterfaceList<IUnknown>&) override {
    *filter = new TypedFileSource(m_pins);
    (*filter)->AddRef();
    return S_OK;
  }

 private:
  std::vector<std::pair<GUID, GUID>> m_pins;
};

TEST_F(ConnectOrder, RenderFileKeepsTheDeadEndsOfEveryAttemptInOrder) {
  // RIFF, then nothing any reader can use: the system's readers that come after ours fail too.
  std::vector<BYTE> bytes = {'R', 'I', 'F', 'F'};
  bytes.resize(64, 0x5A);
  const std::wstring file = TempFile(L"unrenderable.riff", bytes);
  Make(L"", 0);
  // Three equal candidates, so each attempt fails in the same way and should leave its own dead
  // end, at index 0, 1 and 2.
  for (int i = 0; i < 3; ++i) manager->m_sources.emplace_back(new TypedFileCandidate(L"unrenderable", {{kNoRenderer, GUID_NULL}}));
  // The system's ASF reader also loads it but has no pin: that is no render either.
  EXPECT_EQ(graph->RenderFile(file.c_str(), nullptr), VFW_E_CANNOT_RENDER);
  // At least three, because readers tried after these may add dead ends of their own.
  ASSERT_GE(DeadEnds()->GetDeadEndCount(), 3);
  for (int i = 0; i < 3; ++i) {
    CAtlList<CStringW> path;
    CAtlList<CMediaType> types;
    ASSERT_EQ(DeadEnds()->GetDeadEndPath(i, path, types), S_OK);
    ASSERT_EQ(types.GetCount(), 1u);
    EXPECT_EQ(types.GetHead().majortype, kNoRenderer) << i;
    // The source filter is named by the full file path, so the dead end starts with that path and
    // the pin name Out0. The search by name below relies on the same naming.
    EXPECT_EQ(path.GetHead(), CStringW(file.c_str()) + L"::Out0") << i;
  }
  // The failed sources were taken out of the graph again.
  CComPtr<IBaseFilter> left;
  EXPECT_TRUE(FAILED(graph->FindFilterByName(file.c_str(), &left)));
  graph.Release();
  DeleteFileW(file.c_str());
}

// Passes everything to the system mapper and counts the walks of the registry it is asked for.
class CountingMapper : public IFilterMapper2 {
 public:
  explicit CountingMapper(IFilterMapper2* inner) : inner_(inner) {}
  STDMETHODIMP QueryInterface(REFIID iid, void** object) override {
    if (iid != IID_IUnknown && iid != IID_IFilterMapper2) return E_NOINTERFACE;
    *object = static_cast<IFilterMapper2*>(this);
    AddRef();
    return S_OK;
  }
  STDMETHODIMP_(ULONG) AddRef() override { return ++refs_; }
  STDMETHODIMP_(ULONG) Release() override {
    // The new count is copied first, since refs_ must not be read once the object has deleted
    // itself.
    const ULONG left = --refs_;
    if (left == 0) delete this;
    return left;
  }
  STDMETHODIMP CreateCategory(REFCLSID category, DWORD merit, LPCWSTR description) override {
    return inner_->CreateCategory(category, merit, description);
  }
  STDMETHODIMP UnregisterFilter(const CLSID* category, LPCOLESTR instance, REFCLSID filter) override {
    return inner_->UnregisterFilter(category, instance, filter);
  }
  STDMETHODIMP RegisterFilter(REFCLSID clsid, LPCWSTR name, IMoniker** moniker, const CLSID* category,
                              LPCOLESTR instance, const REGFILTER2* filter) override {
    return inner_->RegisterFilter(clsid, name, moniker, category, instance, filter);
  }
  STDMETHODIMP EnumMatchingFilters(IEnumMoniker** monikers, DWORD flags, BOOL exact, DWORD merit, BOOL inputNeeded,
                                   DWORD inputTypes, const GUID* inputList, const REGPINMEDIUM* inputMedium,
                                   const CLSID* inputCategory, BOOL render, BOOL outputNeeded, DWORD outputTypes,
                                   const GUID* outputList, const REGPINMEDIUM* outputMedium,
                                   const CLSID* outputCategory) override {
    ++asked;
    return inner_->EnumMatchingFilters(monikers, flags, exact, merit, inputNeeded, inputTypes, inputList, inputMedium,
                                       inputCategory, render, outputNeeded, outputTypes, outputList, outputMedium,
                                       outputCategory);
  }
  int asked = 0;

 private:
  // Private, so that the object can end only through Release.
  virtual ~CountingMapper() = default;
  CComPtr<IFilterMapper2> inner_;
  // Starts at one: the creator holds the first reference, which Attach later takes over without
  // adding another.
  ULONG refs_ = 1;
};

// One render reads the registry once, however many outputs it connects, and both pins find the same sink;
// the next render reads it again and finds what was registered since.
TEST_F(ConnectOrder, OneRenderReadsTheRegistryOnce) {
  std::vector<BYTE> bytes = {'R', 'I', 'F', 'F'};
  bytes.resize(64, 0x5A);
  const std::wstring file = TempFile(L"two_pins.riff", bytes);
  Make(L"", 0);
  // Two pins of the registered sinks' type.
  manager->m_sources.emplace_back(
      new TypedFileCandidate(L"two pins", {{kOrderMajor, GUID_NULL}, {kOrderMajor, GUID_NULL}}));
  // The wrapper takes its own reference to the system mapper here, before Attach drops the
  // manager's; in the other order the system mapper could be gone.
  auto* counting = new CountingMapper(manager->m_mapper);
  manager->m_mapper.Attach(counting);
  // Two outputs of the same type need two sinks but a single walk: the second pin is served from
  // what the first lookup read.
  EXPECT_EQ(graph->RenderFile(file.c_str(), nullptr), S_OK);
  EXPECT_EQ(g_created, (std::vector<CLSID>{kSinkPreferred, kSinkPreferred}));
  EXPECT_EQ(counting->asked, 1);
  // One above the preferred sink's merit, so the later sink wins as soon as the registry is read
  // again. An old list would still give kSinkPreferred.
  Register<kSinkLater>(L"Later Sink", MERIT_PREFERRED + 1);
  g_created.clear();
  EXPECT_HRESULT_SUCCEEDED(RenderTypedPin());
  EXPECT_EQ(g_created, std::vector<CLSID>{kSinkLater});
  EXPECT_EQ(counting->asked, 2);
  graph.Release();
  DeleteFileW(file.c_str());
}

}  // namespace
