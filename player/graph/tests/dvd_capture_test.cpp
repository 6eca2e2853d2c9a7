// The DVD manager with a fake navigator registered by the test (Wine has none), the capture manager's
// blocked filter, the playback manager's guard on demultiplexer pins, and the picture settings.
#include <dsutil/ds_util.h>
#include <filters/dvdnav/dvd_navigator.h>

#include <string>
#include <vector>

#include "graph_fixture.h"

namespace {

// The test's own class id, registered in process by the DvdManager fixture so that COM can create
// the fake by it.
const CLSID kFakeNavigator = {0x7E570050, 0x1111, 0x4222, {0x83, 0x33, 0x44, 0x44, 0x55, 0x55, 0x66, 0x66}};
const CLSID kBlockedBesideSwitcher = {0xD3CD7858, 0x971A, 0x4838, {0xAC, 0xEC, 0x40, 0xCA, 0x5D, 0x52, 0x9D, 0xC8}};
const CLSID kBlockedInDvd = {0xF50B3F13, 0x19C4, 0x11CF, {0xAA, 0x9A, 0x02, 0x60, 0x8C, 0x9B, 0xAB, 0xA2}};

// A navigator that accepts only a folder ending in "\VIDEO_TS" (none under a "nothing" folder) and records what it was told. Its two DVD
// interfaces are tables with the three methods the manager calls (slots from the DVD interfaces' order).
class FakeNavigator : public CBaseFilter {
 public:
  // Remembers the newest instance so that a test can reach the records behind the COM pointer. The
  // pointer holds no reference: read it only while the graph or a test still holds the filter.
  FakeNavigator(LPUNKNOWN outer, HRESULT*) : CBaseFilter(L"Fake Navigator", outer, &m_lock, kFakeNavigator) {
    s_last = this;
  }
  int GetPinCount() override { return 0; }
  CBasePin* GetPin(int) override { return nullptr; }
  STDMETHODIMP NonDelegatingQueryInterface(REFIID iid, void** object) override {
    // GetInterface calls AddRef through the table of the part, so slot 1 has to be filled before
    // this returns.
    if (iid == IID_IDvdControl2) return GetInterface(reinterpret_cast<IUnknown*>(&m_control), object);
    if (iid == IID_IDvdInfo2) return GetInterface(reinterpret_cast<IUnknown*>(&m_info), object);
    return CBaseFilter::NonDelegatingQueryInterface(iid, object);
  }

  std::vector<std::wstring> tried;
  std::vector<DWORD> options;
  std::wstring directory;
  static FakeNavigator* s_last;

 private:
  // Laid out like a COM object: the table pointer comes first, so the address of a Part serves as
  // the interface pointer, and `owner` leads from it back to the filter.
  struct Part {
    void** vtable;
    FakeNavigator* owner;
  };
  static FakeNavigator* Of(void* self) { return static_cast<Part*>(self)->owner; }
  static HRESULT STDMETHODCALLTYPE QueryInterfaceSlot(void* self, REFIID iid, void** object) {
    // Goes to the owner's unknown, so both DVD interfaces share the filter's identity and
    // reference count, and either one keeps the filter alive.
    return Of(self)->GetOwner()->QueryInterface(iid, object);
  }
  static ULONG STDMETHODCALLTYPE AddRefSlot(void* self) { return Of(self)->GetOwner()->AddRef(); }
  static ULONG STDMETHODCALLTYPE ReleaseSlot(void* self) { return Of(self)->GetOwner()->Release(); }
  static HRESULT STDMETHODCALLTYPE SetDVDDirectory(void* self, const WCHAR* path) {
    FakeNavigator* n = Of(self);
    // Recorded before the path is judged, so `tried` also lists the refused attempts in their
    // order.
    n->tried.push_back(path);
    std::wstring p(path);
    const bool volume = p.find(L"nothing") == std::wstring::npos;
    // The suffix with its backslash is nine characters, and the length test keeps size() - 9 from
    // wrapping on short paths such as "D:\". "E:\MovieVIDEO_TS" ends in "eVIDEO_TS" and is
    // refused; "E:\Movie\VIDEO_TS" passes.
    if (!volume || p.size() < 9 || p.compare(p.size() - 9, 9, L"\\VIDEO_TS") != 0) return E_FAIL;
    n->directory = p;
    return S_OK;
  }
  // Keeps the flags in call order and drops the value given with them.
  static HRESULT STDMETHODCALLTYPE SetOption(void* self, DVD_OPTION_FLAG flag, BOOL) {
    Of(self)->options.push_back(flag);
    return S_OK;
  }
  static HRESULT STDMETHODCALLTYPE GetDVDDirectory(void* self, WCHAR* path, ULONG size, ULONG* length) {
    const std::wstring& d = Of(self)->directory;
    // `size` counts characters and must leave room for the terminator: "D:\VIDEO_TS" has 11, so it
    // needs a size of 12 and reports a length of 12. Fails until a folder has been accepted.
    if (d.empty() || d.size() >= size) return E_FAIL;
    wcscpy(path, d.c_str());
    *length = static_cast<ULONG>(d.size() + 1);
    return S_OK;
  }
  static void** ControlTable() {
    // Zero-filled and shared by all instances, since the owner comes from the Part and not from
    // the table. Slots not set below stay null, so a manager that calls a further method needs its
    // slot filled here first.
    static void* table[64] = {};
    table[0] = reinterpret_cast<void*>(&QueryInterfaceSlot);
    table[1] = reinterpret_cast<void*>(&AddRefSlot);
    table[2] = reinterpret_cast<void*>(&ReleaseSlot);
    table[31] = reinterpret_cast<void*>(&SetDVDDirectory);
    table[36] = reinterpret_cast<void*>(&SetOption);
    return table;
  }
  static void** InfoTable() {
    static void* table[64] = {};
    table[0] = reinterpret_cast<void*>(&QueryInterfaceSlot);
    table[1] = reinterpret_cast<void*>(&AddRefSlot);
    table[2] = reinterpret_cast<void*>(&ReleaseSlot);
    table[29] = reinterpret_cast<void*>(&GetDVDDirectory);
    return table;
  }

  CCritSec m_lock;
  Part m_control{ControlTable(), this};
  Part m_info{InfoTable(), this};
};
FakeNavigator* FakeNavigator::s_last = nullptr;

class DvdManager : public GraphTest {
 protected:
  void SetUp() override {
    GraphTest::SetUp();
    // Comes after the base SetUp, which initializes COM. The cookie is what TearDown needs to
    // revoke the class.
    ASSERT_HRESULT_SUCCEEDED(CoRegisterClassObject(kFakeNavigator, new CClassFactory<FakeNavigator>(),
                                                   CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE, &m_cookie));
    // A static shared by every DVD manager, so TearDown puts the system's class back for the tests
    // that follow.
    CFGManagerDVD::s_navigatorClsid = kFakeNavigator;
  }
  void TearDown() override {
    CFGManagerDVD::s_navigatorClsid = CLSID_DVDNavigator;
    // The graph goes before its class is revoked and before the base TearDown uninitializes COM; a
    // later release would run filter code after COM is gone.
    dvd.Release();
    CoRevokeClassObject(m_cookie);
    GraphTest::TearDown();
  }
  // Each call replaces the fixture's graph with a new one, so nothing added earlier affects the
  // next step.
  CComPtr<IGraphBuilder2> MakeDvd() {
    auto* manager = new CFGManagerDVD(L"CFGManagerDVD", nullptr, 0xFFFFFFFF, 0xFFFFFFFE, nullptr, settings);
    dvd = static_cast<IGraphBuilder2*>(manager);
    return dvd;
  }
  CComPtr<IGraphBuilder2> dvd;
  DWORD m_cookie = 0;
};

TEST_F(DvdManager, NavigatorFindsTheFolderWithVideoTsAppendedBothWays) {
  MakeDvd();
  CComPtr<IBaseFilter> navigator;
  // The leading blanks are trimmed before the first attempt. The path is tried as given, then with
  // VIDEO_TS appended; that already gives a valid folder because "D:\" ends in a backslash.
  ASSERT_EQ(dvd->AddSourceFilter(L"  D:\\", L"ignored", &navigator), S_OK);
  EXPECT_EQ(FakeNavigator::s_last->tried, (std::vector<std::wstring>{L"D:\\", L"D:\\VIDEO_TS"}));
  EXPECT_EQ(FakeNavigator::s_last->options, (std::vector<DWORD>{DVD_ResetOnStop, DVD_HMSF_TimeCodeEvents}));
  // Emptied before reuse, because writing through & into a filled CComPtr would lose the reference
  // it holds.
  navigator.Release();
  MakeDvd();
  ASSERT_EQ(dvd->AddSourceFilter(L"E:\\Movie", nullptr, &navigator), S_OK);
  // Without a closing backslash the plain append gives a wrong folder name, so a third attempt
  // puts the separator in between.
  EXPECT_EQ(FakeNavigator::s_last->tried,
            (std::vector<std::wstring>{L"E:\\Movie", L"E:\\MovieVIDEO_TS", L"E:\\Movie\\VIDEO_TS"}));
  // RenderFile goes through the navigator; a navigator without pins has nothing to render.
  navigator.Release();
  MakeDvd();
  EXPECT_EQ(dvd->RenderFile(L"E:\\Movie", nullptr), S_FALSE);
}

TEST_F(DvdManager, FailuresGiveTheirCodes) {
  MakeDvd();
  CComPtr<IBaseFilter> navigator;
  EXPECT_EQ(dvd->AddSourceFilter(nullptr, nullptr, &navigator), E_POINTER);
  // No folder found, and with an empty path the navigator found no disc either.
  EXPECT_EQ(dvd->AddSourceFilter(L"C:\\nothing", nullptr, &navigator), E_INVALIDARG);
  EXPECT_EQ(dvd->AddSourceFilter(L"", nullptr, &navigator), E_INVALIDARG);
  // A null class cannot be created, so the expected code changes from a bad argument to a source
  // filter that cannot be loaded.
  CFGManagerDVD::s_navigatorClsid = GUID_NULL;
  EXPECT_EQ(dvd->AddSourceFilter(L"D:\\", nullptr, &navigator), VFW_E_CANNOT_LOAD_SOURCE_FILTER);
}

// Where the system's navigator is missing (GUID_NULL) or reads no folder (Wine's), ours opens the volume
// with the same steps and the manager renders its pins; a folder neither reads fails as before.
TEST_F(DvdManager, OurNavigatorOpensTheVolumeTheSystemsCannotRead) {
  const std::wstring volume = ORVALON_GRAPH_DVD_DIR;
  // Three situations: no system navigator, the system's own class, and a fake that can open the
  // volume, which must then be kept.
  for (const CLSID& system : {GUID_NULL, CLSID_DVDNavigator, kFakeNavigator}) {
    CFGManagerDVD::s_navigatorClsid = system;
    MakeDvd();
    CComPtr<IBaseFilter> navigator;
    // The fake reads only folders ending in VIDEO_TS: the volume's root is left to ours.
    ASSERT_EQ(dvd->AddSourceFilter(volume.c_str(), nullptr, &navigator), S_OK);
    CLSID clsid = GUID_NULL;
    navigator->GetClassID(&clsid);
    // The fake refuses the root but accepts the root with "\VIDEO_TS" appended, so it remains the
    // source; in the other two rounds ours has to take over.
    EXPECT_EQ(clsid, system == kFakeNavigator ? kFakeNavigator : CLSID_OrvalonDvdNavigator);
    CComPtr<IDvdInfo2> info;
    ASSERT_HRESULT_SUCCEEDED(navigator->QueryInterface(IID_IDvdInfo2, reinterpret_cast<void**>(&info)));
    if (system != kFakeNavigator) {
      wchar_t found[MAX_PATH] = {};
      ULONG length = 0;
      ASSERT_EQ(info->GetDVDDirectory(found, MAX_PATH, &length), S_OK);
      EXPECT_EQ(std::wstring(found), volume + L"\\VIDEO_TS");
      // One navigator in the graph: the one that failed left it again.
      CComPtr<IEnumFilters> filters;
      ASSERT_HRESULT_SUCCEEDED(dvd->EnumFilters(&filters));
      int count = 0;
      // Releasing `f` in the loop step empties it before Next writes the following filter into it.
      for (CComPtr<IBaseFilter> f; filters->Next(1, &f, nullptr) == S_OK; f.Release()) ++count;
      EXPECT_EQ(count, 1);
    }
    navigator.Release();
  }
  CFGManagerDVD::s_navigatorClsid = CLSID_DVDNavigator;
  MakeDvd();
  // The sound decodes here (the test program has no codec library for the picture).
  const HRESULT rendered = dvd->RenderFile(volume.c_str(), nullptr);
  EXPECT_TRUE(rendered == S_OK || rendered == VFW_S_PARTIAL_RENDER) << std::hex << rendered;
  MakeDvd();
  CComPtr<IBaseFilter> navigator;
  EXPECT_EQ(dvd->AddSourceFilter((volume + L"\\nothing").c_str(), nullptr, &navigator), E_INVALIDARG);
}

TEST_F(GraphTest, CaptureAndDvdManagersBlockTheirClasses) {
  settings.UseAudioSw = false;
  Make();
  // Blocked means listed with the unusable merit; an entry of the same class with any other merit
  // does not count.
  auto has = [](const std::vector<std::unique_ptr<CFGFilter>>& list, const CLSID& clsid) {
    for (const auto& f : list) {
      if (f->m_clsid == clsid && f->m_merit == MERIT64_UNUSABLE) return true;
    }
    return false;
  };
  // The player's manager does not block this class with the switcher setting off, while the
  // capture manager below does with the same settings.
  EXPECT_FALSE(has(manager->m_transforms, kBlockedBesideSwitcher));
  // Adds nothing but access to the candidate list. The static_cast further down is valid because
  // the object was created as this very type.
  struct OpenCapture : CFGManagerCapture {
    using CFGManagerCapture::CFGManagerCapture;
    using CFGManager::m_transforms;
  };
  CComPtr<IGraphBuilder2> capture = new OpenCapture(L"CFGManagerCapture", nullptr, 0, 0, nullptr, settings);
  EXPECT_TRUE(has(static_cast<OpenCapture*>(capture.p)->m_transforms, kBlockedBesideSwitcher));
  struct OpenDvd : CFGManagerDVD {
    using CFGManagerDVD::CFGManagerDVD;
    using CFGManager::m_transforms;
  };
  // Set before the manager is constructed, because the candidate list is inspected straight after
  // construction.
  settings.fXPOrLater = false;
  settings.SetDShow = 5;
  CComPtr<IGraphBuilder2> dvdGraph = new OpenDvd(L"CFGManagerDVD", nullptr, 0, 0, nullptr, settings);
  auto* dvd = static_cast<OpenDvd*>(dvdGraph.p);
  EXPECT_TRUE(has(dvd->m_transforms, kBlockedInDvd));
  // Before Windows XP the Overlay Mixer sits one merit unit below the configured renderer.
  bool overlay = false;
  for (const auto& f : dvd->m_transforms) {
    if (f->m_clsid == CLSID_OverlayMixer) overlay = f->m_merit == dvd->VideoRendererMerit() - 1;
  }
  EXPECT_TRUE(overlay);
}

TEST_F(GraphTest, DemultiplexerPinsWithoutADurationAreNeverConnected) {
  Make();
  // Takes on the demultiplexer's class id after the base constructor has set its own, since that
  // id is what sets it apart from the plain TypedSource connected at the end.
  struct DemuxLike : TypedSource {
    explicit DemuxLike(const REFERENCE_TIME* duration) : TypedSource({{MEDIATYPE_Audio, MEDIASUBTYPE_PCM}}, duration) {
      m_clsid = CLSID_MPEG2Demultiplexer;
    }
  };
  // Reference time counts units of 100 ns, so 100000000 units are ten seconds.
  const REFERENCE_TIME none = 0, tenSeconds = 100000000;
  const struct {
    const REFERENCE_TIME* duration;  // null: the pin has no seeking
    HRESULT result;
  } cases[] = {{nullptr, E_FAIL}, {&none, E_FAIL}, {&tenSeconds, S_OK}};
  for (const auto& c : cases) {
    CComPtr<IBaseFilter> demux = new DemuxLike(c.duration);
    CComPtr<IBaseFilter> sink = new RecordingSink(L"Sink");
    ASSERT_HRESULT_SUCCEEDED(graph->AddFilter(demux, L"Demux"));
    ASSERT_HRESULT_SUCCEEDED(graph->AddFilter(sink, L"Sink"));
    EXPECT_EQ(graph->ConnectDirect(FindFirstPin(demux, PINDIR_OUTPUT), FindFirstPin(sink, PINDIR_INPUT), nullptr),
              c.result)
        << (c.duration ? *c.duration : -1);
    // The graph holds its own references, so both filters are taken out before the next case adds
    // new ones under the same names.
    graph->RemoveFilter(demux);
    graph->RemoveFilter(sink);
  }
  // Any other source's pin needs no duration.
  CComPtr<IBaseFilter> source = new TypedSource({{MEDIATYPE_Audio, MEDIASUBTYPE_PCM}});
  CComPtr<IBaseFilter> sink = new RecordingSink(L"Sink");
  ASSERT_HRESULT_SUCCEEDED(graph->AddFilter(source, L"Source"));
  ASSERT_HRESULT_SUCCEEDED(graph->AddFilter(sink, L"Sink"));
  EXPECT_EQ(graph->ConnectDirect(FindFirstPin(source, PINDIR_OUTPUT), FindFirstPin(sink, PINDIR_INPUT), nullptr), S_OK);
}

TEST_F(GraphTest, PictureSettingsAreClampedWhenAFilterIsInserted) {
  // Each value lies outside its range, two above and two below: 999 becomes 256, -5 becomes 0, 500
  // becomes 128 and -999 becomes -180.
  settings.Picbrightness = 999;
  settings.Piccontrast = -5;
  settings.PicSaturation = 500;
  settings.PicHue = -999;
  Make();
  AddSink(MEDIATYPE_Audio, L"Audio Sink");
  CComPtr<IBaseFilter> source = new TypedSource({{MEDIATYPE_Audio, MEDIASUBTYPE_PCM}});
  ASSERT_HRESULT_SUCCEEDED(graph->AddFilter(source, L"Source"));
  // Rendering makes the manager insert the sink, which triggers the clamping. The manager works on
  // the fixture's own settings object, so the corrected values can be read back from it.
  ASSERT_HRESULT_SUCCEEDED(graph->Render(FindFirstPin(source, PINDIR_OUTPUT)));
  EXPECT_EQ(settings.Picbrightness, 256);
  EXPECT_EQ(settings.Piccontrast, 0);
  EXPECT_EQ(settings.PicSaturation, 128);
  EXPECT_EQ(settings.PicHue, -180);
}

}  // namespace
