// The audio, subtitle, picture and stream commands of the main window on a loaded graph of fake filters:
// each command's effect on the interfaces it drives, its stored setting and its feedback text.
#include <app/core/jregistry.h>
#include <app/settings/player_settings.h>
#include <gtest/gtest.h>
#include <mainwnd/ogm_chapter_time.h>
#include <commctrl.h>

#include <functional>
#include <string>
#include <vector>

#include "control_fakes.h"
#include "gated_graph.h"
#include "main_window_fixture.h"

namespace {

// Class ids handed to the fakes: the stream command tests pass the first, the language test the
// second, and fakes that only need their interfaces take the third.
const CLSID kOtherSplitter = {0x55DA30FC, 0xF16B, 0x49FC, {0xBA, 0xA5, 0xAE, 0x59, 0xFC, 0x65, 0xF8, 0x2D}};
const CLSID kOgmSplitter = {0xF07E245F, 0x5A1F, 0x4D1E, {0x8B, 0xFF, 0xDC, 0x31, 0xD8, 0x4A, 0x55, 0xAB}};
const CLSID kPlainFilter = {0x1E1E0001, 0x0000, 0x4000, {0x80, 0, 0, 0, 0, 0, 0, 1}};

// A system graph that renders nothing, with the fakes added to it.
class FakeFilterGraphFactory : public IPlayerGraphFactory {
 public:
  // The factory is a member of the test object, so the graphs are freed only after TearDown has
  // shut the window down and released the filters.
  ~FakeFilterGraphFactory() override {
    for (GatedGraph* g : graphs_) GatedGraph::Free(g);
  }
  // Only filters registered before the open get into the graph, so the tests call Add before
  // OpenAndPlay. Each open makes a graph of its own.
  HRESULT CreateGraph(const OpenMediaData&, HWND, IGraphBuilder** graph) override {
    GatedGraph* made = GatedGraph::Create({});
    if (!made) return E_FAIL;
    graphs_.push_back(made);
    for (FakeControlFilter* f : filters) made->AddFilter(f, nullptr);
    *graph = made;
    return S_OK;
  }
  std::vector<FakeControlFilter*> filters;  // added in this order
  // The graph of the latest open, or null before the first one.
  GatedGraph* Last() const { return graphs_.empty() ? nullptr : graphs_.back(); }

 private:
  std::vector<GatedGraph*> graphs_;
};

class ControlCommandsTest : public MainWindowFixture {
 protected:
  // The base SetUp comes first because window_ is used here. The factory has to be in place before
  // a file is opened, or the fakes would not be in the graph.
  void SetUp() override {
    MainWindowFixture::SetUp();
    settings_ = CurrentAppSettings();
    ASSERT_NE(settings_, nullptr);
    window_->SetGraphFactory(&factory_);
  }
  // The base goes first, so the test's references still hold the fakes while the fixture shuts
  // down; only then are they given up.
  void TearDown() override {
    MainWindowFixture::TearDown();
    for (FakeControlFilter* f : factory_.filters) f->Release();
  }
  // Takes over the caller's reference, which TearDown releases, and hands the pointer back for the
  // test to inspect.
  FakeControlFilter* Add(FakeControlFilter* f) {
    factory_.filters.push_back(f);
    return f;
  }
  // Opens a file into the fakes' graph and waits until it plays with a picture.
  void OpenAndPlay() {
    auto* request = new OpenFileData;
    request->fns.AddTail(L"C:\\fake controls.avi");
    window_->RequestOpen(request);
    ASSERT_TRUE(PumpUntil(
        [this] { return window_->GetLoadState() == kMediaLoaded && window_->QueryGraphState() == State_Running; },
        15000));
    // The renderer would report the picture's size; the fakes have none.
    CComPtr<IMediaEventSink> sink;
    // The event goes in through the graph's own sink, width in the low word and height in the high
    // one. The window handles it from its message loop, hence the second wait.
    ASSERT_TRUE(SUCCEEDED(factory_.Last()->QueryInterface(IID_IMediaEventSink, reinterpret_cast<void**>(&sink))));
    sink->Notify(EC_VIDEO_SIZE_CHANGED, MAKELONG(320, 240), 0);
    ASSERT_TRUE(PumpUntil([this] { return !window_->IsAudioOnly(); }, 5000));
  }
  // Sends the command and waits for its feedback to reach the status line (an empty text: none).
  std::wstring Command(UINT id) {
    // The bare id leaves the high word of wParam zero, as for a menu choice. The text is returned
    // as a copy, so a later command cannot change it.
    window_->SendMessage(WM_COMMAND, id);
    PumpFor(30);
    return std::wstring(window_->GetStatusLine().GetString());
  }

  COrvalonPlayerAppSettings* settings_ = nullptr;
  FakeFilterGraphFactory factory_;
};

// Each fake offers one interface group, so a wrong value points to one path: balance and volume go
// to the renderer, boost to the switcher, the equaliser to the decoder.
TEST_F(ControlCommandsTest, BalanceBoostMuteAndTheEqualiserReachTheirInterfaces) {
  FakeControlFilter* renderer = Add(new FakeControlFilter(kPlainFilter, FakeControlFilter::kRendererAudio));
  FakeControlFilter* switcher = Add(new FakeControlFilter(CLSID_AudioSwitcher, FakeControlFilter::kLevels));
  FakeControlFilter* decoder = Add(new FakeControlFilter(kPlainFilter, FakeControlFilter::kDecoder));
  settings_->BalVal = 0;
  settings_->Boost = 0;
  OpenAndPlay();

  struct Case {
    UINT id;
    int balance;
    long renderer;
    const wchar_t* text;
  };
  // The rows build on each other: the balance goes 0, -5, 0, 5, 0. 36008 steps left and 36009
  // right by 5, and a step that lands on 0 shows the reset text, just as 36010 does.
  const Case balance[] = {
      {36008, -5, -111, L"[소리 발란스 5% 왼쪽 설정]"}, {36009, 0, 0, L"[소리 발란스 초기화 설정]"},
      {36009, 5, 111, L"[소리 발란스 5% 오른쪽 설정]"}, {36010, 0, 0, L"[소리 발란스 초기화 설정]"},
  };
  for (const Case& c : balance) {
    EXPECT_EQ(Command(c.id), c.text) << c.id;
    EXPECT_EQ(settings_->BalVal, c.balance) << c.id;
    EXPECT_EQ(renderer->Balance(), c.renderer) << c.id;
  }
  // A step of 5 from -98 would pass -100, so the renderer has to get exactly -10000, the end of
  // DirectShow's balance range.
  settings_->BalVal = -98;
  Command(36008);
  EXPECT_EQ(renderer->Balance(), -10000) << "full left";

  struct BoostCase {
    UINT id;
    float boost;
  };
  // Also a running sequence from 0: 36000 adds 10, 36001 takes 10 off, 36003 jumps to 100 and
  // 36002 to 0. The fifth and the last row step against the limits and must stay at 100 and 0.
  for (const BoostCase& c : std::vector<BoostCase>{{36000, 10}, {36000, 20}, {36001, 10}, {36003, 100}, {36000, 100},
                                                   {36002, 0}, {36001, 0}}) {
    Command(c.id);
    EXPECT_EQ(settings_->Boost, c.boost) << c.id;
    EXPECT_EQ(switcher->Boost(), c.boost) << c.id;
    EXPECT_TRUE(switcher->Normalize()) << "the switcher's other level settings are kept";
  }

  EXPECT_EQ(Command(32999), L"[소리 없음]");
  // -10000 is silence on DirectShow's volume scale, which counts in hundredths of a decibel.
  EXPECT_EQ(renderer->Volume(), -10000);
  // Raising the volume while muted unmutes first.
  Command(32997);
  EXPECT_GT(renderer->Volume(), -10000);
  // rfind from position 0 tests for a prefix; the number that follows depends on the current
  // volume and is left open.
  EXPECT_EQ(Command(32998).rfind(L"[볼륨 : ", 0), 0u);

  settings_->EQ_use = false;
  settings_->EQ_PresetID = 0;
  EQ_PRESET preset{};
  // The gains run 100, 107 and so on up to 163. As no two are equal, swapped bands would show.
  for (int band = 0; band < 10; ++band) preset.gains[band] = 100 + band * 7;
  settings_->eqPresets.RemoveAll();
  settings_->eqPresets.Add(preset);
  // Taking the parameters also empties the record, so whatever the open sent does not count below.
  decoder->TakeParameters();
  EXPECT_EQ(Command(36209), L"EQ 켬");
  // The order is part of the check: the on/off switch 2431 first, then the ten gains, then 2457.
  std::vector<std::pair<int, int>> expected = {{2431, 1}};
  // The ids are not consecutive: 2439 is left out, so band 5 goes to 2438 and band 6 to 2440.
  // Computing the id as 2433 plus the band would be wrong from band 6 on.
  const int ids[] = {2433, 2434, 2435, 2436, 2437, 2438, 2440, 2441, 2442, 2443};
  for (int band = 0; band < 10; ++band) expected.emplace_back(ids[band], settings_->eqPresets[0].gains[band]);
  expected.emplace_back(2457, 1);
  EXPECT_EQ(decoder->TakeParameters(), expected);
  // A decoder that refuses the switch gets no gains.
  decoder->SetEqualizerAnswer(1);
  // The command still toggles the setting and shows its text; only the parameters after the
  // refused switch are held back.
  EXPECT_EQ(Command(36209), L"EQ 끔");
  EXPECT_EQ(decoder->TakeParameters(), (std::vector<std::pair<int, int>>{{2431, 0}}));
  // A preset the array does not hold sends no gains.
  decoder->SetEqualizerAnswer(0);
  // The array holds a single preset, so 1 is the first index outside it. The switch is still sent,
  // but neither the gains nor 2457.
  settings_->EQ_PresetID = 1;
  Command(36209);
  EXPECT_EQ(decoder->TakeParameters(), (std::vector<std::pair<int, int>>{{2431, 1}}));
}

// The offset is given in seconds, while the filter and the getter use milliseconds: 2 becomes
// 2000.
TEST_F(ControlCommandsTest, TheAudioDelayGoesToEveryTimeSyncFilterWithinItsRange) {
  FakeControlFilter* sync = Add(new FakeControlFilter(kPlainFilter, FakeControlFilter::kTimeSync));
  OpenAndPlay();
  EXPECT_TRUE(window_->SetAudioSyncOffset(2));
  EXPECT_EQ(sync->Offset(), 2000);
  EXPECT_EQ(window_->GetAudioSyncOffset(), 2000);
  EXPECT_FALSE(window_->SetAudioSyncOffset(10001));
  EXPECT_EQ(sync->Offset(), 2000) << "an offset out of range changes nothing";
}

// The open sync dialog of this thread: its slider's position when first seen, then moved to the far right
// and the dialog closed.
int g_syncSliderSeen = -1;
// Runs from the message loop of the modal dialog while the test is blocked in OpenAudioSyncDialog.
// A timer callback takes no context pointer, so the result goes into a global.
void CALLBACK MoveSyncSliderAndClose(HWND, UINT, UINT_PTR timer, DWORD) {
  HWND dialog = ::FindWindowW(nullptr, L"오디오/비디오 동기화 설정");
  // Until the dialog exists, the callback returns and the timer tries again. The thread check
  // passes over a dialog with the same title that belongs to another process or thread.
  if (!dialog || ::GetWindowThreadProcessId(dialog, nullptr) != ::GetCurrentThreadId()) return;
  ::KillTimer(nullptr, timer);
  HWND slider = ::GetDlgItem(dialog, 3024);
  // The position has to be read before it is moved. TBM_SETPOS does not notify the parent, so
  // WM_HSCROLL is sent by hand to make the dialog take the value over. IDOK is posted rather than
  // sent, so the callback returns before the dialog closes.
  g_syncSliderSeen = int(::SendMessageW(slider, TBM_GETPOS, 0, 0));
  ::SendMessageW(slider, TBM_SETPOS, TRUE, 20);
  ::SendMessageW(dialog, WM_HSCROLL, MAKEWPARAM(TB_ENDTRACK, 0), reinterpret_cast<LPARAM>(slider));
  ::PostMessageW(dialog, WM_COMMAND, IDOK, 0);
}

TEST_F(ControlCommandsTest, TheSyncDialogOpensAtTheAudioDelayAndMovesIt) {
  FakeControlFilter* sync = Add(new FakeControlFilter(kPlainFilter, FakeControlFilter::kTimeSync));
  OpenAndPlay();
  ASSERT_TRUE(window_->SetAudioSyncOffset(-3));
  // -1 stands for a dialog that was never seen; the reset keeps an earlier value from passing the
  // check.
  g_syncSliderSeen = -1;
  // The timer must start before the call that blocks. Without a window the system picks the
  // timer's id, so the returned value is the one to kill.
  const UINT_PTR timer = ::SetTimer(nullptr, 0, 30, &MoveSyncSliderAndClose);
  window_->OpenAudioSyncDialog();
  ::KillTimer(nullptr, timer);
  // The slider counts from 0 to 20 with the middle at 0 s, so -3 s is position 7, and the far
  // right, 20, is +10 s or 10000 ms.
  EXPECT_EQ(g_syncSliderSeen, 7) << "-3 s on the scale of -10 to 10";
  EXPECT_EQ(sync->Offset(), 10000);
}

TEST_F(ControlCommandsTest, SubtitleCommandsSetTheOverlaysTimingPlacementAndSize) {
  FakeControlFilter* overlay = Add(new FakeControlFilter(kPlainFilter, FakeControlFilter::kOverlay));
  settings_->subPlace = true;
  settings_->subHPos = 50;
  settings_->subVPos = 90;
  OpenAndPlay();
  struct Case {
    UINT id;
    // Kept apart from the number in the text, because the filter's delay and the window's counter
    // drift apart after a position command.
    int delay;  // the filter's after the command
    int vpos;
    const wchar_t* text;
  };
  // The rows run in order. After two steps of 500, filter and counter are at 1000. 33302 puts the
  // filter back to 0, so the next step gives 500 in the filter but 1500 in the text. 33310 takes
  // 1000 off both: -500 and 500. 33311 clears both, which is why 33308 then shows -500 in each.
  const Case cases[] = {
      {33307, 500, 90, L"자막 싱크 조절 500 밀리초"},
      {33307, 1000, 90, L"자막 싱크 조절 1000 밀리초"},
      // A position command resets the filter's timing; the counter keeps its value.
      {33302, 0, 85, L"[자막 위로 이동 85%]"},
      {33307, 500, 85, L"자막 싱크 조절 1500 밀리초"},
      {33310, -500, 85, L"자막 싱크 조절 500 밀리초"},
      {33311, 0, 85, L"[자막 싱크 기본으로 설정]"},
      {33308, -500, 85, L"자막 싱크 조절 -500 밀리초"},
      {33303, 0, 90, L"[자막 아래로 이동 90%]"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Command(c.id), c.text) << c.id;
    // No row expects a delay of 7 or a ratio of 0, so a getter that leaves its outputs untouched
    // fails.
    int delay = 7, numerator = 0, denominator = 0, x = 0, y = 0;
    bool place = false;
    overlay->GetSubtitleTiming(&delay, &numerator, &denominator);
    overlay->GetPlacement(&place, &x, &y);
    EXPECT_EQ(delay, c.delay) << c.id;
    // Numerator and denominator are equal, so the commands shift the subtitles without changing
    // their speed.
    EXPECT_EQ(numerator, 1000) << c.id;
    EXPECT_EQ(denominator, 1000) << c.id;
    EXPECT_TRUE(place);
    EXPECT_EQ(y, c.vpos) << c.id;
  }

  bool hidden = false;
  EXPECT_EQ(Command(33301), L"[자막 감추기]");
  overlay->GetHideSubtitles(&hidden);
  EXPECT_TRUE(hidden);
  EXPECT_EQ(Command(33301), L"[자막 보기]");
  overlay->GetHideSubtitles(&hidden);
  EXPECT_FALSE(hidden);

  struct Size {
    UINT id;
    double before, after;
  };
  // Both scales are held between 30 and 150: 145 and 150 both end at 150, 35 and 30 at 30.
  for (const Size& s : std::vector<Size>{{33312, 145, 150}, {33312, 150, 150}, {33313, 35, 30}, {33314, 140, 150},
                                         {33315, 30, 30}}) {
    // Ids up to 33313 change the width, the two above it the height. The reference lets the start
    // value be written straight into the settings, and the command works from there.
    double& scale = s.id <= 33313 ? settings_->subDefStyle.scaleX : settings_->subDefStyle.scaleY;
    scale = s.before;
    Command(s.id);
    EXPECT_EQ(scale, s.after) << s.id;
    STSStyle style;
    overlay->GetOverlayStyle(&style);
    EXPECT_EQ(s.id <= 33313 ? style.scaleX : style.scaleY, s.after) << s.id;
  }

  settings_->subPreferedLang = 3;
  EXPECT_EQ(Command(33319), L"[자막 언어 : 모두선택]");
  EXPECT_EQ(settings_->subPreferedLang, -1);
  CJRegistry registry(L"Software\\Maravin\\OrvalonPlayer", HKEY_CURRENT_USER);
  // The fallback of 5 differs from the expected value, so a value that was never stored fails. -1
  // reads back as 0xFFFFFFFF because the registry holds it as an unsigned DWORD.
  EXPECT_EQ(registry.ReadDWORD(L"OrvalonPlayer.Definition", L"OrvalonPlayer.subPreferedLang", 5), 0xFFFFFFFFu);

  // Both start as the opposite of what is expected, so the getter has to write them. The command
  // flips the picture but not the subtitles.
  bool flipped = false, flippedSubtitles = true;
  Command(36114);
  overlay->GetFlipFlags(&flipped, &flippedSubtitles);
  EXPECT_TRUE(flipped);
  EXPECT_FALSE(flippedSubtitles);
  Command(36114);
  overlay->GetFlipFlags(&flipped, &flippedSubtitles);
  EXPECT_FALSE(flipped);
}

// The context menu's language item carries the overlays' languages as its popup, grayed without any.
TEST_F(ControlCommandsTest, TheContextMenusLanguageItemListsTheOverlaysLanguages) {
  FakeControlFilter* overlay = Add(new FakeControlFilter(kPlainFilter, FakeControlFilter::kOverlay));
  overlay->languages = {L"Korean", L"English"};
  OpenAndPlay();
  HMENU menu = window_->ContextMenu();
  ASSERT_NE(menu, nullptr);
  // The popup holding the item: prepared as the menu opens it.
  HMENU holder = nullptr;
  int position = -1;
  // A std::function, because the lambda has to call itself by name for the nested popups.
  std::function<void(HMENU)> find = [&](HMENU m) {
    // Preparation comes before the count, since it may change the menu's items.
    window_->PrepareMenu(m, true);
    // A position of 0 or more ends the loop on every level of the recursion, so holder and
    // position stay those of the first match.
    for (int i = 0; i < ::GetMenuItemCount(m) && position < 0; ++i) {
      wchar_t text[256] = {};
      ::GetMenuStringW(m, i, text, 256, MF_BYPOSITION);
      // Only the beginning has to match, so text after the label does no harm. A matching item is
      // not descended into.
      if (CString(text).Find(L"언어 선택") == 0) {
        holder = m;
        position = i;
      } else if (HMENU sub = ::GetSubMenu(m, i)) {
        find(sub);
      }
    }
  };
  find(menu);
  ASSERT_GE(position, 0);
  // For an item with a popup, GetMenuState also returns the popup's item count in the high byte,
  // so the flag is masked out rather than compared.
  EXPECT_FALSE(::GetMenuState(holder, position, MF_BYPOSITION) & MF_GRAYED);
  HMENU popup = ::GetSubMenu(holder, position);
  ASSERT_NE(popup, nullptr);
  std::vector<std::pair<UINT, CString>> items;
  for (int i = 0; i < ::GetMenuItemCount(popup); ++i) {
    wchar_t text[256] = {};
    ::GetMenuStringW(popup, i, text, 256, MF_BYPOSITION);
    items.emplace_back(::GetMenuItemID(popup, i), text);
  }
  // Entries with id 0 and no text are separators. The languages take ids from 33320 upwards in the
  // overlay's order.
  const std::vector<std::pair<UINT, CString>> expected = {
      {33319, L"모두 선택"}, {0, L""}, {33320, L"Korean"}, {33321, L"English"}, {0, L""}, {33399, L"설정 유지"}};
  EXPECT_EQ(items, expected);

  // The same popup is prepared a second time, so the item has to follow the overlay's current list
  // and not the one found at the open.
  overlay->languages.clear();
  window_->PrepareMenu(holder, true);
  EXPECT_TRUE(::GetMenuState(holder, position, MF_BYPOSITION) & MF_GRAYED);
}

TEST_F(ControlCommandsTest, PictureCommandsSendTheirParameterOnlyWhileRunning) {
  FakeControlFilter* decoder = Add(new FakeControlFilter(kPlainFilter, FakeControlFilter::kDecoder));
  OpenAndPlay();
  struct Case {
    UINT id;
    int* setting;
    int before, after, parameter;
    const wchar_t* text;
  };
  // Each row sets its own start value, so the order does not matter. The percentage is the place
  // within the range, cut to a whole number: brightness 5 between -256 and 256 is 261 of 512, or
  // 50.98, shown as 50. Other rows push against a limit and must stay there.
  const Case cases[] = {
      {32781, &settings_->Picbrightness, 0, 5, 202, L"[밝기 증가 50%]"},
      {32781, &settings_->Picbrightness, 255, 256, 202, L"[밝기 증가 100%]"},
      {32782, &settings_->Picbrightness, -256, -256, 202, L"[밝기 감소 0%]"},
      {32786, &settings_->Piccontrast, 0, 0, 201, L"[채도 감소 0%]"},
      {32783, &settings_->PicSaturation, 128, 128, 204, L"[대비 증가 100%]"},
      {32788, &settings_->PicHue, 0, -5, 203, L"[색상 감소 49%]"},
  };
  for (const Case& c : cases) {
    *c.setting = c.before;
    decoder->TakeParameters();
    EXPECT_EQ(Command(c.id), c.text) << c.id;
    EXPECT_EQ(*c.setting, c.after) << c.id;
    // 205 goes out ahead of the value, and both are sent even when the setting was already at its
    // limit.
    EXPECT_EQ(decoder->TakeParameters(), (std::vector<std::pair<int, int>>{{205, 1}, {c.parameter, c.after}})) << c.id;
  }

  Command(32789);
  // The reset sends four such pairs, each with its own 205 in front, and returns the settings to
  // 0, 128, 64 and 0.
  EXPECT_EQ(decoder->TakeParameters(),
            (std::vector<std::pair<int, int>>{{205, 1}, {202, 0}, {205, 1}, {201, 128}, {205, 1}, {204, 64}, {205, 1}, {203, 0}}));
  EXPECT_EQ(settings_->Piccontrast, 128);
  EXPECT_EQ(settings_->PicSaturation, 64);

  // Paused: the value is kept and sent with the next adjustment while running.
  window_->SendMessage(WM_COMMAND, kCmdPause);
  ASSERT_TRUE(PumpUntil([this] { return window_->QueryGraphState() == State_Paused; }, 5000));
  // Brightness starts from the 0 of the reset, so setting and text match the running case; only
  // the decoder hears nothing.
  EXPECT_EQ(Command(32781), L"[밝기 증가 50%]");
  EXPECT_EQ(settings_->Picbrightness, 5);
  EXPECT_TRUE(decoder->TakeParameters().empty());
}

TEST_F(ControlCommandsTest, StreamCommandsStepTheSplitterAndTheSwitcher) {
  FakeControlFilter* splitter = Add(new FakeControlFilter(
      kOtherSplitter, FakeControlFilter::kStreams,
      {{0, L"Video", true}, {1, L"Audio A", true}, {1, L"Audio B", false}, {2, L"Sub 1", true}, {2, L"Sub 2", false}}));
  FakeControlFilter* switcher = Add(new FakeControlFilter(CLSID_AudioSwitcher, FakeControlFilter::kStreams,
                                                          {{1, L"Tone A", true}, {1, L"Tone B", false}, {1, L"Tone C", false}}));
  OpenAndPlay();
  struct Case {
    UINT id;
    FakeControlFilter* filter;
    DWORD group;
    // An index into the filter's whole stream list, across its groups: the splitter's audio
    // streams are 1 and 2, its subtitles 3 and 4.
    int enabled;
  };
  // The rows build on each other. 35302 steps the switcher 0, 1, 2 and round to 0, and 35303 goes
  // back from 0 to 2. 35306 and 35307 do the same for the splitter's audio, 35310 and 35311 for
  // its subtitles. The last three choose directly: 33601 is the second subtitle, stream 4.
  const Case cases[] = {
      {35302, switcher, 1, 1}, {35302, switcher, 1, 2}, {35302, switcher, 1, 0}, {35303, switcher, 1, 2},
      {35306, splitter, 1, 2}, {35306, splitter, 1, 1}, {35307, splitter, 1, 2}, {35310, splitter, 2, 4},
      {35311, splitter, 2, 3}, {33500, splitter, 1, 1}, {33601, splitter, 2, 4}, {33700, splitter, 0, 0},
  };
  for (const Case& c : cases) {
    Command(c.id);
    EXPECT_EQ(c.filter->EnabledStream(c.group), c.enabled) << c.id;
  }
  // Entries of the stream-select list count within their own filter.
  CComPtr<IAMStreamSelect> s, w;
  splitter->QueryInterface(IID_IAMStreamSelect, reinterpret_cast<void**>(&s));
  switcher->QueryInterface(IID_IAMStreamSelect, reinterpret_cast<void**>(&w));
  // One entry for each stream, five of the splitter and then three of the switcher. 33106 is entry
  // 6; the switcher's entries begin at 5, so it means its stream 1. 33102 is entry 2, the
  // splitter's stream 2.
  window_->StreamSelectList() = {s, s, s, s, s, w, w, w};
  Command(33106);
  EXPECT_EQ(switcher->EnabledStream(1), 1);
  Command(33102);
  EXPECT_EQ(splitter->EnabledStream(1), 2);
  window_->StreamSelectList().clear();
  Command(33100);  // beyond the list: nothing
}

// A switcher with a single input has nothing to step to, so the commands that moved it in the test
// above act on the splitter's audio instead.
TEST_F(ControlCommandsTest, NextAudioWithOneSwitcherInputStepsTheSplitter) {
  FakeControlFilter* splitter = Add(new FakeControlFilter(
      kOtherSplitter, FakeControlFilter::kStreams, {{1, L"Audio A", true}, {1, L"Audio B", false}}));
  Add(new FakeControlFilter(CLSID_AudioSwitcher, FakeControlFilter::kStreams, {{1, L"Tone A", true}}));
  OpenAndPlay();
  Command(35302);
  EXPECT_EQ(splitter->EnabledStream(1), 1);
  Command(35303);
  EXPECT_EQ(splitter->EnabledStream(1), 0);
}

TEST_F(ControlCommandsTest, TheFourthSlowerRateStepPausesAndTheNextDoesNothing) {
  OpenAndPlay();
  // The system graph keeps no rate without seekable renderers: the steps are seen by their texts and the
  // pause at the fourth slower step.
  struct Case {
    UINT id;
    OAFilterState state;
    const wchar_t* text;
  };
  // Two faster steps and then 896 show that the return to normal speed also clears the step count:
  // it takes four slower steps from there to reach the pause.
  const Case cases[] = {
      {895, State_Running, L"[재생속도 빠르게]"}, {895, State_Running, L"[재생속도 빠르게]"},
      {896, State_Running, L"[기본 재생 속도]"},  {894, State_Running, L"[재생속도 느리게]"},
      {894, State_Running, L"[재생속도 느리게]"}, {894, State_Running, L"[재생속도 느리게]"},
      // The pause shows its own text.
      {894, State_Paused, L"[일시 정지]"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Command(c.id), c.text) << c.id;
    EXPECT_EQ(window_->QueryGraphState(), c.state) << c.id;
  }
  // Below the fourth step nothing happens, not even a text.
  PumpFor(2100);
  // The wait lets the pause text leave the status line; otherwise it would be read here as this
  // command's feedback.
  EXPECT_EQ(Command(894), L"");
}

TEST_F(ControlCommandsTest, ChaptersComeFromTheFirstFilterWithAChapterBagSorted) {
  FakeControlFilter* two = Add(new FakeControlFilter(kPlainFilter, FakeControlFilter::kChapters));
  FakeControlFilter* one = Add(new FakeControlFilter(kPlainFilter, FakeControlFilter::kChapters));
  // Times are in units of 100 ns, so these are 90 s and 10 s. Both bags are filled out of order,
  // so the sorting shows whichever filter comes first.
  two->Chapters()->AddChapter(900000000, L"Two");
  two->Chapters()->AddChapter(100000000, L"One");
  one->Chapters()->AddChapter(50000000, L"Other");
  one->Chapters()->AddChapter(20000000, L"Early");
  OpenAndPlay();
  // The graph decides the enumeration order.
  CComPtr<IEnumFilters> filters;
  ASSERT_TRUE(SUCCEEDED(factory_.Last()->EnumFilters(&filters)));
  CComPtr<IBaseFilter> firstFilter;
  ASSERT_EQ(filters->Next(1, &firstFilter, nullptr), S_OK);
  // The expected values follow the graph's actual order instead of assuming one.
  const bool twoFirst = firstFilter == static_cast<IBaseFilter*>(two);
  window_->CollectChapters();
  IDSMChapterBag* bag = window_->ChapterBag();
  // Two and not four: the chapters of the second filter are not merged in.
  ASSERT_EQ(bag->GetChapterCount(), 2u);
  REFERENCE_TIME start = 0;
  CComBSTR name;
  bag->GetChapter(0, &start, &name);
  EXPECT_EQ(start, twoFirst ? 100000000 : 20000000);
  EXPECT_STREQ(name, twoFirst ? L"One" : L"Early");
  window_->RequestClose(false);
  EXPECT_EQ(bag->GetChapterCount(), 0u) << "the close empties the chapters";
}

TEST(OgmChapterTime, SevenFieldsGiveTheStartAndFewerNone) {
  struct Case {
    const wchar_t* text;
    bool parsed;
    REFERENCE_TIME start;
  };
  // The full form has four numbers and three separators; "00:01:30" ends after five fields. 1 min
  // 30.5 s is 90.5 times 10,000,000 units of 100 ns, or 905000000. One hour no longer fits into 32
  // bits.
  const Case cases[] = {
      {L"00:01:30.500", true, 905000000}, {L"01:00:00.000", true, 36000000000LL}, {L"00:01:30", false, 0}, {L"", false, 0},
  };
  for (const Case& c : cases) {
    REFERENCE_TIME start = 0;
    EXPECT_EQ(ParseOgmChapterTime(c.text, &start), c.parsed) << CStringA(c.text).GetString();
    if (c.parsed) {
      EXPECT_EQ(start, c.start) << CStringA(c.text).GetString();
    }
  }
}

// The streams with a bare "Sound" and with "off" carry the Korean locale too, so matching by
// locale alone would stop at 1 and 4. The names of the right ones differ in case, which must not
// matter.
TEST_F(ControlCommandsTest, TheOgmSplitterPlaysTheStreamsOfTheUsersLanguages) {
  const LCID korean = MAKELCID(MAKELANGID(LANG_KOREAN, SUBLANG_DEFAULT), SORT_DEFAULT);
  const LCID english = MAKELCID(MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US), SORT_DEFAULT);
  FakeControlFilter* splitter = Add(new FakeControlFilter(
      kOgmSplitter, FakeControlFilter::kStreams,
      {{1, L"Sound eng", true, english}, {1, L"Sound", false, korean}, {1, L"sound kor", false, korean},
       {2, L"Subtitle eng", true, english}, {2, L"Subtitle  off ", false, korean}, {2, L"SUBTITLE kor", false, korean}}));
  // No command is sent in this test: the choice is made during the open, so the languages have to
  // be set before it.
  settings_->DVDAudio = korean;
  settings_->DVDSubtitle = MAKELCID(MAKELANGID(LANG_KOREAN, SUBLANG_KOREAN), SORT_DEFAULT);
  OpenAndPlay();
  EXPECT_EQ(splitter->EnabledStream(1), 2) << "a name of \"Sound\" alone is no language's";
  EXPECT_EQ(splitter->EnabledStream(2), 5) << "\"off\" is no subtitle";
  // settings_ comes from CurrentAppSettings and is not the test's own, so the languages are
  // cleared again.
  settings_->DVDAudio = settings_->DVDSubtitle = 0;
}

}  // namespace
