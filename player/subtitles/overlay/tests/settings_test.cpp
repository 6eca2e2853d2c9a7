/*
 * Checks the settings object on its own, without a running filter, through a small subclass that
 * fills in the remaining COM methods. Each test builds its own object on the stack, so no setting
 * carries over from one test to another. Values go in through the Put methods and are read back
 * through the matching Get methods; for most settings a put answers S_OK when the value changed
 * and S_FALSE when it was already there. Beyond the plain values, the tests follow font records
 * into styles and back, the lifetime of the on-screen font, and the references held on a clock.
 */
#include <subtitles/overlay/direct_orva_sub_settings.h>

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

namespace {

// The settings object alone, with the IUnknown part a filter would give it.
class Settings : public CDirectOrvaSub {
 public:
  STDMETHODIMP QueryInterface(REFIID, void** ppv) override {
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  // The counts are constant because the tests keep the object on the stack: its scope ends its
  // life, and a release must not delete it.
  STDMETHODIMP_(ULONG) AddRef() override { return 1; }
  STDMETHODIMP_(ULONG) Release() override { return 1; }
  STDMETHODIMP RefreshSubtitles(bool) override { return S_OK; }
  // Gives the tests a look at the font handle the base class holds. The settings object still owns
  // it, so callers must not delete it.
  HFONT OsdFont() const { return m_osdFont; }
};

// Vertical pixels per inch of the screen, needed to turn a point size into the pixel height a
// LOGFONT carries. At 96, 12 points are 12 * 96 / 72 = 16 pixels.
int Dpi() {
  HDC dc = GetDC(nullptr);
  int dpi = GetDeviceCaps(dc, LOGPIXELSY);
  ReleaseDC(nullptr, dc);
  return dpi;
}

}  // namespace

TEST(DirectOrvaSubSettings, FreshObjectReportsTheDefaults) {
  Settings s;
  int i = 0, a = 0, b = 0, c = 0, d = 0;
  bool x = false, y = false, z = false;
  double f = 0;
  EXPECT_EQ(s.GetSelectedLanguage(&i), S_OK);
  EXPECT_EQ(i, -1);
  s.GetHideSubtitles(&x);
  EXPECT_FALSE(x);
  s.GetPreBuffering(&x);
  EXPECT_TRUE(x);
  s.GetPlacement(&x, &a, &b);
  EXPECT_EQ(std::make_tuple(x, a, b), std::make_tuple(false, 50, 90));
  s.GetVobSubFlags(&x, &y, &z);
  EXPECT_EQ(std::make_tuple(x, y, z), std::make_tuple(true, false, false));
  s.GetFlipFlags(&x, &y);
  EXPECT_EQ(std::make_tuple(x, y), std::make_tuple(false, false));
  s.GetSubtitleTiming(&a, &b, &c);
  EXPECT_EQ(std::make_tuple(a, b, c), std::make_tuple(0, 1000, 1000));
  s.GetMediaFPS(&x, &f);
  EXPECT_TRUE(x);
  EXPECT_EQ(f, 25.0);
  NormalizedRect zoom = {};
  s.GetZoomRect(&zoom);
  // The rectangle was zeroed before the call, so the 1 on the right and bottom edges can only come
  // from the getter.
  EXPECT_EQ(std::make_tuple(zoom.left, zoom.top, zoom.right, zoom.bottom), std::make_tuple(0.f, 0.f, 1.f, 1.f));
  s.GetOsdEnabled(&x);
  EXPECT_FALSE(x);
  s.GetOsdPosition(&a, &b);
  EXPECT_EQ(std::make_tuple(a, b), std::make_tuple(0, 0));
  EXPECT_EQ(s.IsReloaderLocked(&x), S_OK);
  EXPECT_TRUE(x);
  s.GetOutputSizeRules(&a, &b, &c, &d, &i);
  EXPECT_EQ(std::make_tuple(a, b, c, d, i), std::make_tuple(0, 0, 2, 384, 288));
  s.GetFixedOptions(&a, &x, &y, &z);
  EXPECT_EQ(std::make_tuple(a, x, y, z), std::make_tuple(0, true, false, true));
  EXPECT_EQ(s.GetVersionNumber(), 564u);
  // The buffer starts with a character in it, so the empty name below proves that the getter wrote
  // a terminator.
  WCHAR name[MAX_PATH] = L"x";
  EXPECT_EQ(s.GetFileName(name), S_OK);
  EXPECT_STREQ(name, L"");
  // The font already exists before a style has been put.
  EXPECT_NE(s.OsdFont(), nullptr);
  EXPECT_FALSE(s.GetForcedAutoLoading());
}

TEST(DirectOrvaSubSettings, PutsReportWhetherAnythingChanged) {
  Settings s;
  STSStyle changedStyle;
  changedStyle.fontSize = 33;
  NormalizedRect zoom = {0.1f, 0, 1, 1}, unit = {0, 0, 1, 1};
  // A default-constructed style equals both the default and the overlay style of a fresh object,
  // so putting it counts as no change.
  STSStyle plain;
  // Each put: with the current value (S_FALSE), then with a new one (S_OK), then the new one again.
  const struct {
    const char* name;
    // The argument chooses between the current value (false) and a new one (true). Buffering
    // passes the opposite because it is on from the start: false puts true, which changes nothing,
    // and true puts false.
    std::function<HRESULT(bool)> put;
  } cases[] = {
      {"language", [&](bool n) { return s.PutSelectedLanguage(n ? 2 : -1); }},
      {"hide", [&](bool n) { return s.PutHideSubtitles(n); }},
      {"buffering", [&](bool n) { return s.PutPreBuffering(!n); }},
      {"placement", [&](bool n) { return s.PutPlacement(n, 50, 90); }},
      {"vobsub", [&](bool n) { return s.PutVobSubFlags(true, n, false); }},
      {"flip", [&](bool n) { return s.PutFlipFlags(false, n); }},
      {"osd", [&](bool n) { return s.PutOsdEnabled(n); }},
      {"osd position", [&](bool n) { return s.PutOsdPosition(n ? 5 : 0, 0); }},
      {"reserved", [&](bool n) { return s.PutReservedFlag(n); }},
      {"timing", [&](bool n) { return s.PutSubtitleTiming(n ? 500 : 0, 1000, 1000); }},
      {"fps", [&](bool n) { return s.PutMediaFPS(true, n ? 30.0 : 25.0); }},
      {"zoom", [&](bool n) { return s.PutZoomRect(n ? &zoom : &unit); }},
      {"osd text", [&](bool n) { return s.PutOsdText(n ? L"[일시 정지]" : L""); }},
      {"file", [&](bool n) { return s.PutFileName(n ? L"c:\\a\\movie.srt" : L""); }},
      {"osd style", [&](bool n) { return s.PutDefaultStyle(n ? &changedStyle : &plain); }},
      {"overlay style", [&](bool n) { return s.PutOverlayStyle(n ? &changedStyle : &plain); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // For the timing case the three calls put a delay of 0, 500 and 500 again, which gives
    // S_FALSE, S_OK and S_FALSE. A case only works while its setting still has its default, so no
    // two cases may touch the same one.
    EXPECT_EQ(c.put(false), S_FALSE);
    EXPECT_EQ(c.put(true), S_OK);
    EXPECT_EQ(c.put(true), S_FALSE);
  }
  // These always report a change.
  EXPECT_EQ(s.PutOverlayAlphas(0, 0, 0x80), S_OK);
  EXPECT_EQ(s.PutOverlayAlphas(0, 0, 0x80), S_OK);
  EXPECT_EQ(s.PutOverlayColours(0xFFFFFF, 0, 0), S_OK);
  EXPECT_EQ(s.PutOverlaySpacingAndScale(0, 100, 100), S_OK);
  // A null font record is accepted, so the shadow, outline and last flag can be put without a
  // font.
  EXPECT_EQ(s.PutTextSettings(nullptr, 0, 3, 2, true), S_OK);
  // The fixed values are never stored.
  EXPECT_EQ(s.PutOutputSizeRules(0, 0, 2, 384, 288), S_FALSE);
  // S_OK here only says that the value differs from the fixed one. The read at the end still finds
  // 0, not the 1 put here.
  EXPECT_EQ(s.PutOutputSizeRules(1, 0, 2, 384, 288), S_OK);
  EXPECT_EQ(s.PutFixedOptions(0, true, false, true), S_FALSE);
  EXPECT_EQ(s.PutFixedOptions(0, true, true, true), S_OK);
  EXPECT_EQ(s.PutReloaderDisabled(true), S_FALSE);
  EXPECT_EQ(s.PutReloaderDisabled(false), S_OK);
  int a, b, c, d, e;
  s.GetOutputSizeRules(&a, &b, &c, &d, &e);
  EXPECT_EQ(a, 0);
}

TEST(DirectOrvaSubSettings, EdgeValuesAndNullArguments) {
  Settings s;
  int delay, numerator, denominator;
  // A zero denominator is replaced by 1000 while the other two values are kept, so 200, 900, 0
  // reads back as 200, 900, 1000.
  EXPECT_EQ(s.PutSubtitleTiming(200, 900, 0), S_OK);
  s.GetSubtitleTiming(&delay, &numerator, &denominator);
  EXPECT_EQ(std::make_tuple(delay, numerator, denominator), std::make_tuple(200, 900, 1000));

  bool on = true;
  double fps = 0;
  // The result is S_OK because the switch goes from on to off. The rate of 0 is not taken over,
  // and the earlier 25 remains.
  EXPECT_EQ(s.PutMediaFPS(false, 0), S_OK);
  s.GetMediaFPS(&on, &fps);
  EXPECT_FALSE(on);
  EXPECT_EQ(fps, 25.0);

  EXPECT_EQ(s.LockReloader(false), S_OK);
  EXPECT_EQ(s.LockReloader(true), S_OK);
  bool locked = false;
  s.IsReloaderLocked(&locked);
  EXPECT_TRUE(locked);

  // Only the part up to the last dot counts, ignoring case.
  EXPECT_EQ(s.PutFileName(L"C:\\Movies\\Film.sub"), S_OK);
  // Both names reduce to the same path once the extension and case are ignored, as with the .sub
  // and .idx pair of one VobSub title. Since this counts as unchanged, the first spelling stays
  // stored.
  EXPECT_EQ(s.PutFileName(L"c:\\movies\\FILM.idx"), S_FALSE);
  WCHAR name[MAX_PATH];
  s.GetFileName(name);
  EXPECT_STREQ(name, L"C:\\Movies\\Film.sub");

  EXPECT_EQ(s.PutFileName(nullptr), E_POINTER);
  EXPECT_EQ(s.PutOsdText(nullptr), E_POINTER);
  EXPECT_EQ(s.PutDefaultStyle(nullptr), E_POINTER);
  EXPECT_EQ(s.PutOverlayStyle(nullptr), E_POINTER);
  EXPECT_EQ(s.PutZoomRect(nullptr), E_POINTER);
  EXPECT_EQ(s.GetSelectedLanguage(nullptr), E_POINTER);
  EXPECT_EQ(s.IsReloaderLocked(nullptr), E_POINTER);
  // Here every output is optional, so nulls are skipped and the call succeeds, unlike the
  // single-value getters above, which answer E_POINTER.
  EXPECT_EQ(s.GetPlacement(nullptr, nullptr, nullptr), S_OK);
  EXPECT_EQ(s.ReservedGet(nullptr), E_NOTIMPL);
  EXPECT_EQ(s.ReservedCommand(0, nullptr), E_NOTIMPL);
  EXPECT_EQ(s.CommitSettings(), S_OK);
}

TEST(DirectOrvaSubSettings, FileNameLongerThanTheCallersBufferIsNotWrittenPastIt) {
  Settings s;
  // The path has 3 + 400 + 4 = 407 characters, well over MAX_PATH, and storing it still succeeds:
  // the limit concerns only the caller's buffer.
  std::wstring longName = L"C:\\" + std::wstring(400, L'a') + L".srt";
  ASSERT_EQ(s.PutFileName(longName.c_str()), S_OK);
  // The eight extra characters act as a guard area. The getter takes no size, so it has to assume
  // MAX_PATH characters, and the first guard character must keep its fill.
  WCHAR buffer[MAX_PATH + 8];
  std::fill(std::begin(buffer), std::end(buffer), L'#');
  EXPECT_TRUE(FAILED(s.GetFileName(buffer)));
  // On failure the caller gets an empty string and not a cut-off path.
  EXPECT_EQ(buffer[0], 0);
  EXPECT_EQ(buffer[MAX_PATH], L'#');
}

TEST(DirectOrvaSubSettings, TextSettingsTravelThroughLogFonts) {
  Settings s;
  LOGFONTW wide = {};
  // A negative height means character height in pixels, so the settings must convert it back to 12
  // points. The tolerance in the check below absorbs the rounding to whole pixels.
  wide.lfHeight = -MulDiv(12, Dpi(), 72);
  wide.lfWeight = FW_NORMAL;
  wide.lfItalic = 1;
  wide.lfCharSet = HANGUL_CHARSET;
  // A face field without a terminating zero stays inside the field.
  std::fill(std::begin(wide.lfFaceName), std::end(wide.lfFaceName), L'F');
  EXPECT_EQ(s.PutTextSettings(&wide, sizeof(wide), 1.5, 2.5, true), S_OK);
  STSStyle style;
  s.GetOverlayStyle(&style);
  EXPECT_NEAR(style.fontSize, 12.0, 0.5);
  // All LF_FACESIZE characters are in use with no terminator, so the name must be exactly that
  // long. Reading on to the next zero would run past the record.
  EXPECT_EQ(style.fontName, CString(std::wstring(LF_FACESIZE, L'F').c_str()));
  EXPECT_EQ(style.fontWeight, FW_NORMAL);
  EXPECT_TRUE(style.italic);
  EXPECT_EQ(style.charSet, HANGUL_CHARSET);
  EXPECT_EQ(style.shadowDepth, 1.5);
  EXPECT_EQ(style.outlineWidth, 2.5);

  wide.lfHeight = 16;
  wcscpy(wide.lfFaceName, L"굴림");
  s.PutTextSettings(&wide, sizeof(wide), 0, 0, true);
  s.GetOverlayStyle(&style);
  // A positive height is taken as the size itself, without conversion by screen resolution.
  EXPECT_EQ(style.fontSize, 16.0);

  LOGFONTA narrow = {};
  COLORREF colour = 1;
  bool shadow = true, outline = true, flag = false;
  // The size argument tells the narrow record from the wide one, as both pass through the same
  // untyped pointer: LOGFONTA has 60 bytes and LOGFONTW 92.
  EXPECT_EQ(s.GetTextSettings(&narrow, sizeof(narrow), &colour, &shadow, &outline, &flag), S_OK);
  EXPECT_EQ(narrow.lfHeight, 16);
  EXPECT_EQ(colour, style.colors[0]);
  // The depth and width were last put as 0, and the getter reduces each to a flag, so both turn
  // from true to false.
  EXPECT_FALSE(shadow);
  EXPECT_FALSE(outline);
  EXPECT_TRUE(flag);
  LOGFONTW back = {};
  s.GetTextSettings(&back, sizeof(back), nullptr, nullptr, nullptr, nullptr);
  EXPECT_STREQ(back.lfFaceName, L"굴림");

  char record[40] = {};
  // 40 bytes match neither record, so the call is refused in both directions. With a null record
  // the size no longer matters, and the other outputs are still filled.
  EXPECT_EQ(s.GetTextSettings(record, 40, nullptr, nullptr, nullptr, nullptr), E_INVALIDARG);
  EXPECT_EQ(s.GetTextSettings(nullptr, 40, &colour, nullptr, nullptr, nullptr), S_OK);
  EXPECT_EQ(s.PutTextSettings(record, 40, 0, 0, true), E_INVALIDARG);
}

TEST(DirectOrvaSubSettings, DefaultStyleRebuildsTheOsdFont) {
  Settings s;
  STSStyle style;
  style.fontSize = 30;
  HFONT before = s.OsdFont();
  ASSERT_EQ(s.PutDefaultStyle(&style), S_OK);
  HFONT after = s.OsdFont();
  ASSERT_NE(after, nullptr);
  LOGFONTW lf = {};
  ASSERT_TRUE(GetObjectW(after, sizeof(lf), &lf));
  EXPECT_EQ(lf.lfHeight, 30);
  // GetObjectType returns 0 for a handle that is no longer valid, which shows that replacing the
  // font also deleted the previous one.
  EXPECT_EQ(GetObjectType(before), 0u);  // the old font is gone
  STSStyle back;
  s.GetDefaultStyle(&back);
  EXPECT_TRUE(back == style);
}

namespace {

// A clock whose count starts at 0 and which never deletes itself, so refs is exactly the number of
// references the settings hold and can still be read after the last release.
class CountingClock : public ISubClock {
 public:
  STDMETHODIMP QueryInterface(REFIID, void** ppv) override { return E_NOINTERFACE; }
  STDMETHODIMP_(ULONG) AddRef() override { return ++refs; }
  STDMETHODIMP_(ULONG) Release() override { return --refs; }
  STDMETHODIMP SetTime(REFERENCE_TIME) override { return S_OK; }
  STDMETHODIMP_(REFERENCE_TIME) GetTime() override { return 0; }
  ULONG refs = 0;
};

}  // namespace

TEST(DirectOrvaSubSettings, SubtitleClockIsHeldWithOneReference) {
  // The clocks are declared outside the inner block because they must outlive the settings, whose
  // destructor still calls Release on the clock it holds.
  CountingClock first, second;
  {
    Settings s;
    EXPECT_EQ(s.SetSubtitleClock(&first), S_OK);
    // Putting the same clock again must leave the count at 1, whatever order the new reference and
    // the old release come in.
    EXPECT_EQ(s.SetSubtitleClock(&first), S_OK);
    EXPECT_EQ(first.refs, 1u);
    s.SetSubtitleClock(&second);
    EXPECT_EQ(first.refs, 0u);
    EXPECT_EQ(second.refs, 1u);
  }
  // The end of the inner block destroyed the settings, and that alone gave back the last
  // reference.
  EXPECT_EQ(second.refs, 0u);
}
