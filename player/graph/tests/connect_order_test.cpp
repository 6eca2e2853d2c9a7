// Connect over filters registered in the Wine prefix by the test: merit order, overrides by merit, blocked
// filters; and RenderFile keeping the dead ends of every source attempt.
#include <dsutil/ds_util.h>

#include <string>
#include <vector>

#include "graph_fixture.h"

namespace {

const GUID kOrderMajor = {0x7E570060, 0x1111, 0x4222, {0x83, 0x33, 0x44, 0x44, 0x55, 0x55, 0x66, 0x66}};
const CLSID kSinkNormal = {0x7E570061, 0x1111, 0x4222, {0x83, 0x33, 0x44, 0x44, 0x55, 0x55, 0x66, 0x66}};
const CLSID kSinkPreferred = {0x7E570062, 0x1111, 0x4222, {0x83, 0x33, 0x44, 0x44, 0x55, 0x55, 0x66, 0x66}};
const GUID kNoRenderer = {0x7E570063, 0x1111, 0x4222, {0x83, 0x33, 0x44, 0x44, 0x55, 0x55, 0x66, 0x66}};

std::vector<CLSID> g_created;

// Registered sinks: each records its class when COM makes it.
template <const CLSID& kClass>
class RegisteredSink : public RecordingSink {
 public:
  RegisteredSink(LPUNKNOWN, HRESULT*) : RecordingSink(L"Registered Sink", &kClass) { g_created.push_back(kClass); }
};

// The cases of this fixture register the same classes in the prefix, and CTest runs each case in a process
// of its own: one case's teardown would unregister them under another. They take turns.
class ConnectOrder : public GraphTest {
 protected:
  void SetUp() override {
    turn_ = CreateMutexW(nullptr, FALSE, L"OrvalonTests.ConnectOrderRegistrations");
    ASSERT_NE(turn_, nullptr);
    DWORD waited = WaitForSingleObject(turn_, 120000);
    ASSERT_TRUE(waited == WAIT_OBJECT_0 || waited == WAIT_ABANDONED);
    GraphTest::SetUp();
    g_created.clear();
    ASSERT_HRESULT_SUCCEEDED(CoCreateInstance(CLSID_FilterMapper2, nullptr, CLSCTX_ALL, IID_IFilterMapper2,
                                              reinterpret_cast<void**>(&mapper)));
    Register<kSinkNormal>(L"Normal Sink", MERIT_NORMAL);
    Register<kSinkPreferred>(L"Preferred Sink", MERIT_PREFERRED);
  }
  void TearDown() override {
    graph.Release();
    for (const auto& r : registered) {
      mapper->UnregisterFilter(&CLSID_LegacyAmFilterCategory, nullptr, r.first);
      CoRevokeClassObject(r.second);
    }
    mapper.Release();
    GraphTest::TearDown();
    if (turn_) {
      ReleaseMutex(turn_);
      CloseHandle(turn_);
    }
  }
  HANDLE turn_ = nullptr;
  template <const CLSID& kClass>
  void Register(const wchar_t* name, DWORD merit) {
    REGPINTYPES type = {&kOrderMajor, &GUID_NULL};
    REGFILTERPINS2 pin = {};
    pin.nMediaTypes = 1;
    pin.lpMediaType = &type;
    pin.dwFlags = REG_PINFLAG_B_RENDERER;
    REGFILTER2 reg = {};
    reg.dwVersion = 2;
    reg.dwMerit = merit;
    reg.cPins2 = 1;
    reg.rgPins2 = &pin;
    ASSERT_HRESULT_SUCCEEDED(mapper->RegisterFilter(kClass, name, nullptr, &CLSID_LegacyAmFilterCategory, nullptr, &reg));
    DWORD cookie = 0;
    ASSERT_HRESULT_SUCCEEDED(CoRegisterClassObject(kClass, new CClassFactory<RegisteredSink<kClass>>(),
                                                   CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE, &cookie));
    registered.push_back({kClass, cookie});
  }
  HRESULT RenderTypedPin() {
    source = new TypedSource({{kOrderMajor, GUID_NULL}});
    graph->AddFilter(source, L"Source");
    return graph->Render(FindFirstPin(source, PINDIR_OUTPUT));
  }
  void AddOverride(const CLSID& clsid, int load, DWORD merit) {
    auto* r = new FilterOverride();
    r->type = FilterOverride::Registered;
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
    settings.DeleteFilterOverrides();
    for (const auto& o : c.overrides) AddOverride(o.first, o.second.first, o.second.second);
    g_created.clear();
    Make();
    EXPECT_EQ(SUCCEEDED(RenderTypedPin()), SUCCEEDED(c.result)) << c.what;
    EXPECT_EQ(g_created, c.created) << c.what;
    EXPECT_EQ(DeadEnds()->GetDeadEndCount(), c.created.empty() ? 1 : 0) << c.what;
    source.Release();
    graph.Release();
  }
  settings.DeleteFilterOverrides();
}

// A file source whose one pin offers a type nothing renders.
class UnrenderableFileSource : public TypedSource, public IFileSourceFilter {
 public:
  UnrenderableFileSource() : TypedSource({{kNoRenderer, GUID_NULL}}) {}
  DECLARE_IUNKNOWN
  STDMETHODIMP NonDelegatingQueryInterface(REFIID iid, void** object) override {
    if (iid == IID_IFileSourceFilter) return GetInterface(static_cast<IFileSourceFilter*>(this), object);
    return TypedSource::NonDelegatingQueryInterface(iid, object);
  }
  STDMETHODIMP Load(LPCOLESTR, const AM_MEDIA_TYPE*) override { return S_OK; }
  STDMETHODIMP GetCurFile(LPOLESTR*, AM_MEDIA_TYPE*) override { return E_NOTIMPL; }
};

class UnrenderableCandidate : public CFGFilter {
 public:
  UnrenderableCandidate() : CFGFilter(GUID_NULL, L"unrenderable") { m_checkBytes = {L"0,4,,52494646"}; }
  HRESULT Create(IBaseFilter** filter, CInterfaceList<IUnknown>&) override {
    *filter = new UnrenderableFileSource();
    (*filter)->AddRef();
    return S_OK;
  }
};

TEST_F(ConnectOrder, RenderFileKeepsTheDeadEndsOfEveryAttemptInOrder) {
  // RIFF, then nothing any reader can use: the system's readers that come after ours fail too.
  std::vector<BYTE> bytes = {'R', 'I', 'F', 'F'};
  bytes.resize(64, 0x5A);
  const std::wstring file = TempFile(L"unrenderable.riff", bytes);
  Make(L"", 0);
  for (int i = 0; i < 3; ++i) manager->m_sources.emplace_back(new UnrenderableCandidate());
  // The system's ASF reader also loads it but has no pin: that is no render either.
  EXPECT_EQ(graph->RenderFile(file.c_str(), nullptr), VFW_E_CANNOT_RENDER);
  ASSERT_GE(DeadEnds()->GetDeadEndCount(), 3);
  for (int i = 0; i < 3; ++i) {
    CAtlList<CStringW> path;
    CAtlList<CMediaType> types;
    ASSERT_EQ(DeadEnds()->GetDeadEndPath(i, path, types), S_OK);
    ASSERT_EQ(types.GetCount(), 1u);
    EXPECT_EQ(types.GetHead().majortype, kNoRenderer) << i;
    EXPECT_EQ(path.GetHead(), CStringW(file.c_str()) + L"::Out0") << i;
  }
  // The failed sources were taken out of the graph again.
  CComPtr<IBaseFilter> left;
  EXPECT_TRUE(FAILED(graph->FindFilterByName(file.c_str(), &left)));
  graph.Release();
  DeleteFileW(file.c_str());
}

}  // namespace
