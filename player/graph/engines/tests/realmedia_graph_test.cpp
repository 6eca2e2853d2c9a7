/*
 * Runs CRealMediaGraph against a fake RealPlayer engine, in both directions. Calls on the graph
 * should produce the engine calls that Take returns, and the tests then play the engine's part by
 * calling the sinks, audio hook and context that the graph registered in fake_ during Open. What
 * those callbacks cause is read back through Events and the graph's getters. Registry values
 * written in SetUp lead the graph to the fake, so they must exist before Open. The last test
 * repeats site creation with a presenter in place of an engine window.
 */
#include <graph/engines/realmedia_graph.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine_graph_fixture.h"
#include "fake_realmedia.h"

using DSObjects::CRealMediaGraph;
using Calls = std::vector<std::string>;

namespace {

constexpr wchar_t kPreferences[] = L"Software\\RealNetworks\\Preferences";

// Writes the unnamed default value of a key below kPreferences, creating the key if needed. The
// size is in bytes and includes the terminating null.
void SetDefault(const std::wstring& subkey, const std::wstring& value) {
  HKEY key = nullptr;
  ::RegCreateKeyExW(HKEY_CLASSES_ROOT, (std::wstring(kPreferences) + L"\\" + subkey).c_str(), 0, nullptr, 0,
                    KEY_SET_VALUE, nullptr, &key, nullptr);
  ::RegSetValueExW(key, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                   static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
  ::RegCloseKey(key);
}

class RealMediaGraphTest : public FakeEngineGraphFixture<CRealMediaGraph, FakeRealMediaState> {
 protected:
  static void SetUpTestSuite() { LoadFake(ORVALON_FAKE_REALMEDIA_DIR L"\\pnen3260.dll", "FakeRealMedia"); }
  void SetUp() override {
    FakeEngineGraphFixture::SetUp();
    // The folder keeps its trailing backslash, which shows up unchanged in the access path the
    // engine receives.
    SetDefault(L"DT_Common", ORVALON_FAKE_REALMEDIA_DIR L"\\");
    SetDefault(L"DT_Codecs", L"C:\\codecs\\");
  }
  void TearDown() override {
    FakeEngineGraphFixture::TearDown();
    ::RegDeleteTreeW(HKEY_CLASSES_ROOT, L"Software\\RealNetworks");
  }
  // Flattens the queue into codes and parameters. Completion and length changes add only their
  // code, and an error's text goes to errors_ because its parameter is a pointer whose value
  // cannot be compared.
  std::vector<LONG_PTR> Events() {
    std::vector<LONG_PTR> events;
    long code = 0;
    LONG_PTR p1 = 0, p2 = 0;
    while (graph_->GetEvent(&code, &p1, &p2, 0) == S_OK) {
      events.push_back(code);
      if (code == EC_ALT_ENGINE_ERROR) {
        // The text is copied here because FreeEventParams below may release the memory behind p1.
        errors_.push_back(reinterpret_cast<const char*>(p1));
      } else if (code != EC_COMPLETE && code != EC_LENGTH_CHANGED) {
        events.push_back(p1);
      }
      graph_->FreeEventParams(code, p1, p2);
    }
    return events;
  }
  // Builds a property list with the player's own class factory, so Open must have succeeded first.
  // A null name gives an empty list.
  CComPtr<IRMAValues> Properties(const char* name, const char* value) {
    CComPtr<IRMAValues> values;
    fake_->factory->CreateInstance(CLSID_IRMAValues, reinterpret_cast<void**>(&values));
    if (name) {
      struct Text : IRMABuffer {
        virtual ~Text() = default;
        std::string text;
        // Starts at one for the creator, which gives that reference up after the list has been
        // handed the buffer.
        ULONG refs = 1;
        STDMETHODIMP QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
        STDMETHODIMP_(ULONG) AddRef() override { return ++refs; }
        STDMETHODIMP_(ULONG) Release() override {
          // The count is copied first, since refs cannot be read once the object has deleted
          // itself.
          ULONG r = --refs;
          if (!r) delete this;
          return r;
        }
        STDMETHODIMP Get(UCHAR*& data, ULONG& length) override {
          data = reinterpret_cast<UCHAR*>(&text[0]);
          // The length includes the terminating null, so "main" is reported as 5 bytes.
          length = static_cast<ULONG>(text.size() + 1);
          return S_OK;
        }
        STDMETHODIMP Set(const UCHAR*, ULONG) override { return E_NOTIMPL; }
        STDMETHODIMP SetSize(ULONG) override { return E_NOTIMPL; }
        STDMETHODIMP_(ULONG) GetSize() override { return static_cast<ULONG>(text.size() + 1); }
        STDMETHODIMP_(UCHAR*) GetBuffer() override { return reinterpret_cast<UCHAR*>(&text[0]); }
      };
      auto* text = new Text;
      text->text = value;
      values->SetPropertyCString(name, text);
      text->Release();
    }
    return values;
  }
  // Asks the registered context for the interface, the same route the engine has. The caller owns
  // the returned reference, which has to be gone before a test expects the graph to be destroyed.
  CComPtr<IRMASiteSupplier> Supplier() {
    CComPtr<IRMASiteSupplier> supplier;
    fake_->context->QueryInterface(__uuidof(IRMASiteSupplier), reinterpret_cast<void**>(&supplier));
    return supplier;
  }

  // Collects texts over all calls of Events in a test and is not cleared between them.
  std::vector<std::string> errors_;
};

TEST_F(RealMediaGraphTest, WithoutRealPlayerTheGraphFails) {
  ::RegDeleteTreeW(HKEY_CLASSES_ROOT, L"Software\\RealNetworks");
  EXPECT_EQ(Open(), E_FAIL);
  EXPECT_EQ(Take(), Calls{});
  graph_->Release();
  graph_ = nullptr;
  EXPECT_EQ(::GetWindow(video_, GW_CHILD), nullptr);

  // With the folder registered again the library loads, so this second attempt gets as far as
  // creating the engine and fails there. No engine object may be left behind.
  SetDefault(L"DT_Common", ORVALON_FAKE_REALMEDIA_DIR L"\\");
  fake_->fail_create_engine = true;
  EXPECT_EQ(Open(), E_FAIL);
  EXPECT_EQ(fake_->live, 0);
}

TEST_F(RealMediaGraphTest, LoadsTheEngineWithItsAccessPathAndRegistersTheClient) {
  ASSERT_EQ(Open(), S_OK);
  EXPECT_EQ(graph_->QueryEngineType(), GraphEngineRealMedia);
  EXPECT_EQ(Take(), (Calls{"SetDLLAccessPath", "CreateEngine", "CreatePlayer", "AddPostMixHook 0 0",
                           "SetAudioPushdown 300", "AddErrorSink 0 6", "AddAdviseSink", "SetClientContext"}));
  // The path is a list of null-terminated entries closed by one more null, so it must be copied by
  // length. The extra character is that closing null.
  std::string path(fake_->access_path, fake_->access_path_length + 1);
  std::string expected = "DT_Codecs=C:\\codecs\\";
  // Nulls are appended as single characters, because appending a string literal would stop at the
  // first one.
  expected += '\0';
  expected += "DT_Common=";
  expected += CStringA(ORVALON_FAKE_REALMEDIA_DIR L"\\").GetString();
  expected += '\0';
  expected += '\0';
  EXPECT_EQ(path, expected);
  // The context answers the client's six interfaces.
  for (const IID* iid : {&__uuidof(IRMAErrorSink), &__uuidof(IRMAClientAdviseSink),
                         &__uuidof(IRMAAuthenticationManager), &__uuidof(IRMASiteSupplier),
                         &__uuidof(IRMAPassiveSiteWatcher), &__uuidof(IRMAAudioHook)}) {
    CComPtr<IUnknown> part;
    EXPECT_EQ(fake_->context->QueryInterface(*iid, reinterpret_cast<void**>(&part)), S_OK);
  }
  void* none = nullptr;
  // The video surface belongs to the presenter, and this graph was opened without one.
  EXPECT_EQ(graph_->QueryInterface(__uuidof(IRMAVideoSurface), &none), E_NOINTERFACE);
}

TEST_F(RealMediaGraphTest, OpensFilesAsAddressesAndFollowsTheEnginesState) {
  ASSERT_EQ(Open(), S_OK);
  Take();
  EXPECT_EQ(graph_->RenderFile(L"C:\\media\\a.rm", nullptr), S_OK);
  EXPECT_EQ(graph_->RenderFile(L"rtsp://host/a.rm", nullptr), S_OK);
  EXPECT_EQ(Take(), (Calls{"OpenURL file://C:\\media\\a.rm", "Pause", "OpenURL rtsp://host/a.rm", "Pause"}));
  fake_->fail_open = true;
  EXPECT_EQ(graph_->RenderFile(L"rtsp://host/b.rm", nullptr), E_FAIL);
  EXPECT_EQ(graph_->RenderFile(std::wstring(300, L'a').c_str(), nullptr), E_FAIL);

  EXPECT_EQ(graph_->Run(), S_OK);
  OAFilterState state = -1;
  EXPECT_EQ(graph_->GetState(0, &state), S_OK);
  EXPECT_EQ(state, State_Stopped);  // until the engine begins
  fake_->advise_sink->OnBegin(0);
  EXPECT_EQ(graph_->GetState(0, &state), S_OK);
  EXPECT_EQ(state, State_Running);
  // The engine reports milliseconds and the graph answers in 100 ns units: 1500 * 10000 =
  // 15000000.
  fake_->advise_sink->OnPosLength(1500, 60000);
  LONGLONG position = 0, duration = 0;
  EXPECT_EQ(graph_->GetCurrentPosition(&position), S_OK);
  EXPECT_EQ(graph_->GetDuration(&duration), S_OK);
  EXPECT_EQ(position, 15000000);
  EXPECT_EQ(duration, 600000000);

  // The end of the clip while running completes; a stop the graph asked for does not.
  fake_->advise_sink->OnStop();
  EXPECT_EQ(Events(), std::vector<LONG_PTR>{EC_COMPLETE});
  EXPECT_EQ(graph_->Stop(), S_OK);
  fake_->advise_sink->OnStop();
  EXPECT_EQ(Events(), std::vector<LONG_PTR>{});
  fake_->advise_sink->OnStatisticsChanged();
  EXPECT_EQ(Events(), std::vector<LONG_PTR>{EC_LENGTH_CHANGED});
}

TEST_F(RealMediaGraphTest, SeeksInMillisecondsAndReportsBuffering) {
  ASSERT_EQ(Open(), S_OK);
  Take();
  LONGLONG at = 123456789;
  EXPECT_EQ(graph_->SetPositions(&at, AM_SEEKING_RelativePositioning, nullptr, 0), E_FAIL);
  EXPECT_EQ(graph_->SetPositions(&at, AM_SEEKING_AbsolutePositioning, nullptr, 0), S_OK);
  // 123456789 / 10000 is cut down to 12345 ms. The position below therefore reads 123450000, and
  // the remaining 6789 units are lost.
  EXPECT_EQ(Take(), Calls{"Seek 12345"});
  fake_->advise_sink->OnPostSeek(0, 12345);
  LONGLONG position = 0;
  graph_->GetCurrentPosition(&position);
  EXPECT_EQ(position, 123450000);

  LONGLONG total = 0, current = 0;
  fake_->advise_sink->OnBuffering(0, 40);
  EXPECT_EQ(graph_->QueryProgress(&total, &current), S_OK);
  EXPECT_EQ(total, 100);
  EXPECT_EQ(current, 40);
  // Zero percent is reported as 100, meaning nothing is left to wait for, and not as an empty
  // buffer.
  fake_->advise_sink->OnBuffering(0, 0);
  EXPECT_EQ(graph_->QueryProgress(&total, &current), S_OK);
  EXPECT_EQ(current, 100);
}

TEST_F(RealMediaGraphTest, VolumeInHundredthsOfADecibel) {
  ASSERT_EQ(Open(), S_OK);
  Take();
  for (long level : {-10000L, 0L, -5000L, -2500L}) EXPECT_EQ(graph_->put_Volume(level), S_OK);
  // Volume falls to a tenth at -5000, and at -2500 it is 100 / sqrt(10) = 31.6, cut to 31. The
  // same curve would give 1 at -10000, but the lowest level must be silent.
  EXPECT_EQ(Take(), (Calls{"SetVolume 0", "SetVolume 100", "SetVolume 10", "SetVolume 31"}));
  long level = 1;
  EXPECT_EQ(graph_->get_Volume(&level), S_OK);
  // Compared after converting back, because the cut from 31.6 to 31 means the level need not read
  // exactly -2500.
  EXPECT_EQ(DSObjects::RealMediaVolumeOfLevel(level), 31);
  EXPECT_EQ(graph_->get_Volume(nullptr), E_POINTER);
}

TEST_F(RealMediaGraphTest, EngineErrorsBecomeEventsWithTheirText) {
  ASSERT_EQ(Open(), S_OK);
  fake_->error_sink->ErrorOccurred(2, 0x80040100, 0, nullptr, nullptr);
  fake_->error_sink->ErrorOccurred(5, 0x80040101, 0, nullptr, nullptr);
  fake_->no_error_text = true;
  fake_->error_sink->ErrorOccurred(0, 0x80040102, 0, nullptr, nullptr);
  // Three errors went in and two events come out: the one reported with 5 as its first argument is
  // dropped. The last has no text from the engine and gets the fallback wording.
  EXPECT_EQ(Events(), (std::vector<LONG_PTR>{EC_ALT_ENGINE_ERROR, EC_ALT_ENGINE_ERROR}));
  EXPECT_EQ(errors_, (std::vector<std::string>{"engine error 80040100", "RealMedia error"}));

  RMAAudioFormat format{6, 16, 48000, 0};
  fake_->audio_hook->OnInit(&format);
  EXPECT_EQ(Events(), (std::vector<LONG_PTR>{EC_ALT_AUDIO_CHANNELS, 6}));
}

TEST_F(RealMediaGraphTest, GivesTheEngineOneWindowSiteAndKeepsTheFirstSize) {
  ASSERT_EQ(Open(), S_OK);
  CComPtr<IRMASiteSupplier> supplier = Supplier();
  ASSERT_TRUE(supplier);
  // Both lists are made before Take so that building them cannot add to the calls compared below.
  CComPtr<IRMAValues> play_to = Properties("playto", "main"), named = Properties("name", "other");
  Take();
  EXPECT_EQ(supplier->SitesNeeded(1, nullptr), E_INVALIDARG);
  EXPECT_EQ(supplier->SitesNeeded(1, play_to), S_OK);
  // One site is already open, so a second request is refused even though its properties are valid.
  EXPECT_EQ(supplier->SitesNeeded(2, named), PNR_UNEXPECTED);
  char style[32];
  // The style is formatted from the constants so the comparison covers every bit. WS_DISABLED
  // makes mouse input go to the parent window instead of the engine's.
  snprintf(style, sizeof(style), "Create window %08x",
           static_cast<unsigned>(WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN | WS_DISABLED));
  // The "playto" property reaches the site as "channel" with its value kept. The window exists
  // before the site is added.
  EXPECT_EQ(Take(), (Calls{style, "SetPropertyCString channel main", "AddPassiveSiteWatcher", "AddSite"}));

  // The first layout always reports, then only a first size.
  EXPECT_EQ(supplier->DoneChangeLayout(), S_OK);
  EXPECT_EQ(graph_->SetDestinationPosition(0, 0, 320, 240), S_OK);
  EXPECT_EQ(graph_->SetDestinationPosition(0, 0, 640, 480), S_OK);
  EXPECT_EQ(supplier->DoneChangeLayout(), S_OK);
  EXPECT_EQ(supplier->DoneChangeLayout(), S_OK);
  // The first report carries 0 because no size was set yet. The second carries 320 by 240,
  // although 640 by 480 had been set by then, and the third layout change adds nothing.
  EXPECT_EQ(Events(), (std::vector<LONG_PTR>{EC_VIDEO_SIZE_CHANGED, 0, EC_VIDEO_SIZE_CHANGED, MAKELPARAM(320, 240)}));
  long width = 0, height = 0;
  EXPECT_EQ(graph_->GetVideoSize(&width, &height), S_OK);
  EXPECT_EQ(width, 320);
  EXPECT_EQ(height, 240);

  Take();
  // Only the request number that opened the site can close it; 7 was never used.
  EXPECT_EQ(supplier->SitesNotNeeded(7), E_INVALIDARG);
  EXPECT_EQ(supplier->SitesNotNeeded(1), S_OK);
  EXPECT_EQ(Take(), (Calls{"RemoveSite", "RemovePassiveSiteWatcher", "Destroy"}));
  CComPtr<IRMAValues> group = Properties("name", "group");
  Take();
  EXPECT_EQ(supplier->SitesNeeded(3, group), S_OK);
  // Closing the first site makes room for a new one. Index 0 is the window creation, and this time
  // "name" becomes the LayoutGroup property.
  EXPECT_EQ(Take()[1], "SetPropertyCString LayoutGroup group");
}

TEST_F(RealMediaGraphTest, RefusesLogInRequests) {
  ASSERT_EQ(Open(), S_OK);
  struct Response : IRMAAuthenticationManagerResponse {
    // Both fields start with values the test would reject, so a manager that never calls back
    // fails the checks.
    PN_RESULT result = S_OK;
    bool named = true;
    STDMETHODIMP QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
    // The object lives on the stack, so the counts are constants and Release never deletes it.
    STDMETHODIMP_(ULONG) AddRef() override { return 2; }
    STDMETHODIMP_(ULONG) Release() override { return 1; }
    STDMETHODIMP AuthenticationRequestDone(PN_RESULT r, const char* user, const char* password) override {
      result = r;
      named = user || password;
      return S_OK;
    }
  } response;
  CComPtr<IRMAAuthenticationManager> manager;
  fake_->context->QueryInterface(__uuidof(IRMAAuthenticationManager), reinterpret_cast<void**>(&manager));
  EXPECT_EQ(manager->HandleAuthenticationRequest(&response), S_OK);
  EXPECT_EQ(response.result, PNR_NOT_AUTHORIZED);
  EXPECT_FALSE(response.named);
}

TEST_F(RealMediaGraphTest, ReleaseClosesThePlayerAndTheEngine) {
  ASSERT_EQ(Open(), S_OK);
  CComPtr<IRMASiteSupplier> supplier = Supplier();
  ASSERT_EQ(supplier->SitesNeeded(1, Properties(nullptr, nullptr)), S_OK);
  // This reference would otherwise keep the client alive past the graph's Release.
  supplier.Release();
  Take();
  graph_->Release();
  graph_ = nullptr;
  // Playback stops and the callbacks are unregistered before the site and its window go, so the
  // engine has no sink to call during the rest. The player is closed before the engine that
  // created it.
  EXPECT_EQ(Take(), (Calls{"Stop", "RemoveErrorSink", "RemoveAdviseSink", "RemovePostMixHook", "RemoveSite",
                           "RemovePassiveSiteWatcher", "Destroy", "ClosePlayer", "CloseEngine"}));
  EXPECT_EQ(fake_->live, 0);
  EXPECT_EQ(::GetWindow(video_, GW_CHILD), nullptr);
}

}  // namespace

#include <app/settings/player_settings.h>

namespace {

TEST_F(RealMediaGraphTest, WindowlessTheEngineDrawsThroughThePlayersSiteIntoThePresenter) {
  COrvalonPlayerAppSettings settings;
  settings.SetRealMedia = 1;
  ASSERT_EQ(OpenWith(settings), S_OK);
  CComPtr<IRMAVideoSurface> presenter_surface;
  if (FAILED(graph_->QueryInterface(__uuidof(IRMAVideoSurface), reinterpret_cast<void**>(&presenter_surface))))
    GTEST_SKIP() << "no DirectDraw presenter here";
  CComPtr<IRMAValues> properties = Properties(nullptr, nullptr);
  Take();
  CComPtr<IRMASiteSupplier> supplier = Supplier();
  ASSERT_EQ(supplier->SitesNeeded(1, properties), S_OK);
  // The site is added directly, with no window creation, property or passive watcher call, since
  // the picture goes to the presenter's surface.
  EXPECT_EQ(Take(), Calls{"AddSite"});  // no engine window
  ULONG format = 0;
  EXPECT_EQ(presenter_surface->GetPreferredFormat(format), S_OK);
  EXPECT_EQ(format, 0x30323449u);  // 'I420'
  EXPECT_EQ(supplier->SitesNotNeeded(1), S_OK);
}

}  // namespace
