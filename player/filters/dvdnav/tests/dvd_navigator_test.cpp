// Our navigator in Wine's filter graph on a volume authored by dvdauthor (dvd_volume.sh: title 1 of 3 s
// with chapters at 0, 1 and 2 s, title 2 of 2 s with chapters at 0 and 1 s; English AC-3 at 440 Hz and
// German at 880 Hz; an English subpicture on title 1 from 0.5 to 2.5 s), its audio decoded by the codec
// library's decoder.
#include <filters/dvdnav/dvd_navigator.h>

#include <app/core/diagnostics.h>
#include <codecs/audio/audio_filters.h>
#include <dshow_base/dvd_subpicture_properties.h>
#include <dvdevcod.h>
#include <gtest/gtest.h>
#include <splitters/testing/splitter_graph.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <functional>
#include <initializer_list>
#include <map>

namespace {

using splitters::testing::MiddleFilter;
using splitters::testing::RecordedSample;
using splitters::testing::SplitterGraph;

const std::wstring kVolume = ORVALON_DVD_NAV_VOLUME;
// dvd_volume.sh DIR menu: the same titles behind a title menu with two buttons.
const std::wstring kMenuVolume = ORVALON_DVD_NAV_MENU_VOLUME;

CComPtr<CDvdNavigatorFilter> OpenNavigator(const std::wstring& place, HRESULT* result = nullptr) {
  HRESULT hr = S_OK;
  CComPtr<CDvdNavigatorFilter> navigator = new CDvdNavigatorFilter(nullptr, &hr);
  hr = navigator->SetDVDDirectory(place.c_str());
  if (result) *result = hr;
  return SUCCEEDED(hr) ? navigator : nullptr;
}

MiddleFilter AudioDecoder() {
  return {[](const CMediaType& type) -> CComPtr<IBaseFilter> {
            if (type.majortype != MEDIATYPE_Audio) return nullptr;
            CComPtr<IBaseFilter> decoder;
            if (FAILED(CreateAudioDecoderFilter(nullptr, IID_IBaseFilter, reinterpret_cast<void**>(&decoder))))
              return nullptr;
            return decoder;
          },
          [](const AM_MEDIA_TYPE& type) {
            if (type.formattype != FORMAT_WaveFormatEx || !type.pbFormat) return false;
            const auto* wave = reinterpret_cast<const WAVEFORMATEX*>(type.pbFormat);
            return wave->wFormatTag == WAVE_FORMAT_PCM && wave->wBitsPerSample == 16;
          }};
}

// A graph with the navigator's video pin on a sink and its audio pin through the decoder to a sink.
struct NavigatorGraph {
  SplitterGraph graph;
  CComPtr<CDvdNavigatorFilter> navigator;
  size_t video = SIZE_MAX, audio = SIZE_MAX, subpicture = SIZE_MAX;

  bool Open(const std::wstring& volume = kVolume) {
    navigator = OpenNavigator(volume);
    if (!navigator || FAILED(graph.Add(navigator, L"DVD Navigator"))) return false;
    graph.SetMiddleFilter(AudioDecoder());
    if (FAILED(graph.ConnectSinks())) return false;
    for (size_t i = 0; i < graph.Sinks().size(); ++i) {
      AM_MEDIA_TYPE type{};
      if (FAILED(graph.Sink(i)->InputPin()->ConnectionMediaType(&type))) continue;
      if (type.majortype == MEDIATYPE_Video) (type.subtype == MEDIASUBTYPE_DVD_SUBPICTURE ? subpicture : video) = i;
      if (type.majortype == MEDIATYPE_Audio && type.subtype == MEDIASUBTYPE_PCM) audio = i;
      FreeMediaType(type);
    }
    return video != SIZE_MAX && audio != SIZE_MAX && subpicture != SIZE_MAX;
  }
  void ClearSinks() {
    for (auto& sink : graph.Sinks()) sink->Clear();
  }
};

// The tone of 16-bit stereo PCM from its first channel's sign changes.
double ToneHz(const std::vector<RecordedSample>& samples) {
  std::vector<int16_t> left;
  for (const RecordedSample& s : samples)
    for (size_t i = 0; i + 4 <= s.bytes.size(); i += 4) {
      int16_t v;
      memcpy(&v, s.bytes.data() + i, 2);
      left.push_back(v);
    }
  // The decoder's first frames fade in: the middle of the decoded sound is measured.
  if (left.size() < 48000 / 2) return 0;
  const size_t from = left.size() / 4, to = left.size() * 3 / 4;
  size_t changes = 0;
  for (size_t i = from + 1; i < to; ++i)
    if ((left[i - 1] < 0) != (left[i] < 0)) ++changes;
  return double(changes) / 2.0 / (double(to - from) / 48000.0);
}

REFERENCE_TIME FirstTime(const std::vector<RecordedSample>& samples) {
  for (const RecordedSample& s : samples)
    if (s.timed) return s.start;
  return -1;
}

// Whether each timed sample starts at or after the one before.
bool Monotonic(const std::vector<RecordedSample>& samples) {
  REFERENCE_TIME last = INT64_MIN;
  for (const RecordedSample& s : samples) {
    if (!s.timed) continue;
    if (s.start < last) return false;
    last = s.start;
  }
  return true;
}

REFERENCE_TIME LastTime(const std::vector<RecordedSample>& samples) {
  REFERENCE_TIME last = -1;
  for (const RecordedSample& s : samples)
    if (s.timed) last = std::max(last, s.start);
  return last;
}

// What came after the last discontinuity: samples of before the jump may reach a sink before its flush.
std::vector<RecordedSample> SinceLastJump(const std::vector<RecordedSample>& samples) {
  size_t from = 0;
  for (size_t i = 0; i < samples.size(); ++i)
    if (samples[i].discontinuity) from = i;
  return std::vector<RecordedSample>(samples.begin() + long(from), samples.end());
}

// The start of the last segment the sink was told of.
REFERENCE_TIME SegmentStart(splitters::testing::RecordingSink& sink) {
  REFERENCE_TIME start = -1;
  for (const std::string& e : sink.Events())
    if (e.rfind("segment ", 0) == 0) start = std::stoll(e.substr(8)) * 10000;
  return start;
}

TEST(DvdNavigator, ReportsTheVolumeItOpensAndRefusesWhatIsNoVolume) {
  for (const std::wstring& place : {kVolume, kVolume + L"\\VIDEO_TS", kVolume + L"\\VIDEO_TS\\VIDEO_TS.IFO"}) {
    CComPtr<CDvdNavigatorFilter> navigator = OpenNavigator(place);
    ASSERT_TRUE(navigator) << CStringA(place.c_str()).GetString();
    wchar_t found[MAX_PATH];
    ULONG length = 0;
    ASSERT_EQ(navigator->GetDVDDirectory(found, MAX_PATH, &length), S_OK);
    EXPECT_EQ(std::wstring(found), kVolume + L"\\VIDEO_TS");
    EXPECT_EQ(length, wcslen(found) + 1);
    EXPECT_EQ(navigator->GetPinCount(), 3);  // video, audio and subpicture
  }
  CComPtr<CDvdNavigatorFilter> navigator = OpenNavigator(kVolume);
  ASSERT_TRUE(navigator);
  IDvdInfo2* info = navigator;
  ULONG volumes = 0, volume = 0, titles = 0, chapters = 0;
  DVD_DISC_SIDE side;
  ASSERT_EQ(info->GetDVDVolumeInfo(&volumes, &volume, &side, &titles), S_OK);
  EXPECT_EQ(titles, 3u);
  ASSERT_EQ(info->GetNumberOfChapters(1, &chapters), S_OK);
  EXPECT_EQ(chapters, 3u);
  ASSERT_EQ(info->GetNumberOfChapters(2, &chapters), S_OK);
  EXPECT_EQ(chapters, 2u);
  EXPECT_EQ(info->GetNumberOfChapters(4, &chapters), E_INVALIDARG);
  LCID language = 0;
  ASSERT_EQ(info->GetAudioLanguage(0, &language), S_OK);
  EXPECT_EQ(language, LocaleNameToLCID(L"en", 0));
  ASSERT_EQ(info->GetAudioLanguage(1, &language), S_OK);
  EXPECT_EQ(language, LocaleNameToLCID(L"de", 0));
  ULONG streams = 0, current = 0;
  ASSERT_EQ(info->GetCurrentAudio(&streams, &current), S_OK);
  EXPECT_EQ(streams, 2u);
  EXPECT_EQ(current, 0u);
  DVD_AudioAttributes audio{};
  ASSERT_EQ(info->GetAudioAttributes(1, &audio), S_OK);
  EXPECT_EQ(audio.AudioFormat, DVD_AudioFormat_AC3);
  EXPECT_EQ(audio.bNumberOfChannels, 2);
  DVD_DOMAIN domain;
  ASSERT_EQ(info->GetCurrentDomain(&domain), S_OK);
  EXPECT_EQ(domain, DVD_DOMAIN_Title);
  DVD_HMSF_TIMECODE total{};
  ULONG flags = 0;
  ASSERT_EQ(info->GetTotalTitleTime(&total, &flags), S_OK);
  EXPECT_EQ(total.bSeconds, 3);
  EXPECT_EQ(flags, ULONG(DVD_TC_FLAG_25fps));
  ULONG uops = 0;
  ASSERT_EQ(info->GetCurrentUOPS(&uops), S_OK);
  EXPECT_TRUE(uops & UOP_FLAG_ShowMenu_Root);
  IDvdControl2* control = navigator;
  EXPECT_EQ(control->ShowMenu(DVD_MENU_Root, 0, nullptr), VFW_E_DVD_INVALIDDOMAIN);
  EXPECT_EQ(control->SelectAudioStream(2, 0, nullptr), VFW_E_DVD_STREAM_DISABLED);
  EXPECT_EQ(control->PlayChapterInTitle(1, 4, 0, nullptr), E_INVALIDARG);
  EXPECT_EQ(control->PlayTitle(4, 0, nullptr), E_INVALIDARG);

  HRESULT hr = S_OK;
  diag::ScopedCapture reasons;
  EXPECT_FALSE(OpenNavigator(L"Z:\\nothing\\here", &hr));
  EXPECT_TRUE(FAILED(hr));
  EXPECT_TRUE(reasons.Has(L"dvdnav", L"no VIDEO_TS.IFO"));
  CComPtr<CDvdNavigatorFilter> empty = new CDvdNavigatorFilter(nullptr, &hr);
  EXPECT_EQ(empty->GetCurrentLocation(nullptr), E_POINTER);
  DVD_PLAYBACK_LOCATION2 location;
  EXPECT_EQ(empty->GetCurrentLocation(&location), VFW_E_DVD_INVALIDDOMAIN);
  EXPECT_EQ(empty->PlayNextChapter(0, nullptr), VFW_E_DVD_INVALIDDOMAIN);
}

TEST(DvdNavigator, PlaysTitlesAndChaptersWithTheirTimesAndSwitchesTheAudioStream) {
  NavigatorGraph g;
  ASSERT_TRUE(g.Open());
  ASSERT_TRUE(g.graph.RunToEnd(10000));
  std::vector<RecordedSample> sound = g.graph.Sink(g.audio)->Samples();
  std::vector<RecordedSample> picture = g.graph.Sink(g.video)->Samples();
  EXPECT_NEAR(ToneHz(sound), 440.0, 20.0);
  EXPECT_TRUE(Monotonic(sound));
  EXPECT_NEAR(FirstTime(sound) / 1e7, 0.0, 0.1);
  EXPECT_NEAR(LastTime(picture) / 1e7, 3.0, 0.3);
  EXPECT_GE(picture.size(), 70u);  // 3 s of 25 frames a second, in PES packets

  // The German stream, from the start again.
  IDvdControl2* control = g.navigator;
  ASSERT_EQ(control->SelectAudioStream(1, DVD_CMD_FLAG_Flush, nullptr), S_OK);
  g.ClearSinks();
  ASSERT_EQ(control->PlayChapterInTitle(1, 1, DVD_CMD_FLAG_Flush, nullptr), S_OK);
  ASSERT_TRUE(g.graph.WaitForEnd(10000));
  EXPECT_NEAR(ToneHz(g.graph.Sink(g.audio)->Samples()), 880.0, 30.0);
  ULONG streams = 0, current = 0;
  g.navigator->GetCurrentAudio(&streams, &current);
  EXPECT_EQ(current, 1u);

  // The subpicture goes out only while it is shown: its one unit at half a second.
  EXPECT_TRUE(g.graph.Sink(g.subpicture)->Samples().empty());
  WINBOOL disabled = FALSE;
  ASSERT_EQ(g.navigator->GetCurrentSubpicture(&streams, &current, &disabled), S_OK);
  EXPECT_EQ(streams, 1u);
  EXPECT_TRUE(disabled);
  ASSERT_EQ(control->SelectSubpictureStream(0, 0, nullptr), S_OK);
  ASSERT_EQ(control->SetSubpictureState(TRUE, 0, nullptr), S_OK);
  g.ClearSinks();
  ASSERT_EQ(control->PlayChapterInTitle(1, 1, DVD_CMD_FLAG_Flush, nullptr), S_OK);
  ASSERT_TRUE(g.graph.WaitForEnd(10000));
  const std::vector<RecordedSample> units = SinceLastJump(g.graph.Sink(g.subpicture)->Samples());
  ASSERT_FALSE(units.empty());
  EXPECT_NEAR(FirstTime(units) / 1e7, 0.5, 0.1);
  LCID language = 0;
  ASSERT_EQ(g.navigator->GetSubpictureLanguage(0, &language), S_OK);
  EXPECT_EQ(language, LocaleNameToLCID(L"en", 0));

  // Titles, chapters and times: where the first sound lands after each jump (times from the jump's
  // segment start, which is the target), and the title's last picture.
  DVD_HMSF_TIMECODE at{0, 0, 1, 12};
  const struct {
    const char* what;
    std::function<HRESULT()> jump;
    double target, end;
    bool byTime;  // a time lands in its VOBU; a chapter (a cell of dvdauthor's) at its VOBU boundary
  } jumps[] = {
      {"chapter 3", [&] { return control->PlayChapterInTitle(1, 3, DVD_CMD_FLAG_Flush, nullptr); }, 2.0, 3.0, false},
      {"title 2", [&] { return control->PlayTitle(2, DVD_CMD_FLAG_Flush, nullptr); }, 0.0, 2.0, false},
      {"next chapter", [&] { return control->PlayNextChapter(DVD_CMD_FLAG_Flush, nullptr); }, 1.0, 2.0, false},
      {"time 1.48 s", [&] { return control->PlayAtTime(&at, DVD_CMD_FLAG_Flush, nullptr); }, 1.48, 2.0, true},
      {"title 3, in the other title set", [&] { return control->PlayTitle(3, DVD_CMD_FLAG_Flush, nullptr); }, 0.0, 2.0,
       false},
      {"title 1 chapter 2", [&] { return control->PlayChapterInTitle(1, 2, DVD_CMD_FLAG_Flush, nullptr); }, 1.0, 3.0,
       false},
  };
  for (const auto& j : jumps) {
    SCOPED_TRACE(j.what);
    g.ClearSinks();
    ASSERT_EQ(j.jump(), S_OK);
    ASSERT_TRUE(g.graph.WaitForEnd(10000));
    REFERENCE_TIME current = 0, stop = 0;
    g.navigator->GetPositions(&current, &stop);
    const REFERENCE_TIME segment = SegmentStart(*g.graph.Sink(g.video));
    const std::vector<RecordedSample> audio = SinceLastJump(g.graph.Sink(g.audio)->Samples());
    const std::vector<RecordedSample> video = SinceLastJump(g.graph.Sink(g.video)->Samples());
    ASSERT_FALSE(audio.empty());
    EXPECT_TRUE(Monotonic(audio));
    // Reading starts at the VOBU (0.6 s) that holds the target, with its picture; the sound packed
    // beside it begins a little earlier.
    EXPECT_NEAR((segment + FirstTime(video)) / 1e7, j.target, 0.65);
    if (j.byTime) {
      EXPECT_LE((segment + FirstTime(video)) / 1e7, j.target + 0.05);
    }
    EXPECT_LT(FirstTime(audio), FirstTime(video) + 1000000);
    EXPECT_NEAR((segment + LastTime(video)) / 1e7, j.end, 0.3);
    EXPECT_NEAR(stop / 1e7, j.end, 0.2);
  }
  DVD_PLAYBACK_LOCATION2 location{};
  ASSERT_EQ(g.navigator->GetCurrentLocation(&location), S_OK);
  EXPECT_EQ(location.TitleNum, 1u);
  // Back in title set 1 its languages hold again; title 3's set names French first.
  ASSERT_EQ(g.navigator->GetAudioLanguage(0, &language), S_OK);
  EXPECT_EQ(language, LocaleNameToLCID(L"en", 0));
  ASSERT_EQ(control->PlayTitle(3, DVD_CMD_FLAG_Flush, nullptr), S_OK);
  ASSERT_EQ(g.navigator->GetAudioLanguage(0, &language), S_OK);
  EXPECT_EQ(language, LocaleNameToLCID(L"fr", 0));

  // The navigator's stop goes back to the title's start only with the reset option (not the filter's
  // stop, which shares the name).
  g.graph.Control()->Pause();
  for (const bool reset : {false, true}) {
    ASSERT_EQ(control->PlayChapterInTitle(1, 3, DVD_CMD_FLAG_Flush, nullptr), S_OK);
    ASSERT_EQ(control->SetOption(DVD_ResetOnStop, reset), S_OK);
    ASSERT_EQ(control->Stop(), S_OK);
    ASSERT_EQ(g.navigator->GetCurrentLocation(&location), S_OK);
    EXPECT_EQ(location.ChapterNum, reset ? 1u : 3u) << reset;
    EXPECT_EQ(location.TimeCode.bSeconds, reset ? 0 : 1) << reset;  // chapter 3 begins at 1.8 s
  }
}

TEST(DvdNavigator, SendsTheDvdEventsWhilePlaying) {
  NavigatorGraph g;
  ASSERT_TRUE(g.Open());
  IDvdControl2* control = g.navigator;
  ASSERT_EQ(control->SetOption(DVD_HMSF_TimeCodeEvents, TRUE), S_OK);
  CComQIPtr<IMediaEvent> events(g.graph.Graph());
  ASSERT_TRUE(events);
  ASSERT_HRESULT_SUCCEEDED(g.graph.Run());
  std::map<long, std::vector<LONG_PTR>> seen;
  const DWORD until = GetTickCount() + 8000;
  while (GetTickCount() < until && !seen.count(EC_DVD_PLAYBACK_STOPPED)) {
    long code = 0;
    LONG_PTR p1 = 0, p2 = 0;
    if (events->GetEvent(&code, &p1, &p2, 100) != S_OK) continue;
    seen[code].push_back(p1);
    events->FreeEventParams(code, p1, p2);
  }
  g.graph.Control()->Stop();
  EXPECT_EQ(seen[EC_DVD_DOMAIN_CHANGE], std::vector<LONG_PTR>{DVD_DOMAIN_Title});
  EXPECT_EQ(seen[EC_DVD_TITLE_CHANGE], std::vector<LONG_PTR>{1});
  EXPECT_EQ(seen[EC_DVD_CHAPTER_START], (std::vector<LONG_PTR>{1, 2, 3}));
  // One time code a second: 0, 1, 2 and 3 s, hours, minutes and seconds in the low bytes.
  ASSERT_GE(seen[EC_DVD_CURRENT_HMSF_TIME].size(), 3u);
  for (size_t i = 0; i < seen[EC_DVD_CURRENT_HMSF_TIME].size(); ++i) {
    DVD_HMSF_TIMECODE code;
    const DWORD packed = DWORD(seen[EC_DVD_CURRENT_HMSF_TIME][i]);
    memcpy(&code, &packed, sizeof(code));
    EXPECT_EQ(code.bSeconds, i);
  }
  EXPECT_EQ(seen[EC_DVD_PLAYBACK_STOPPED].size(), 1u);
}

// A folder `name` in the temporary files holding copies of these files of a volume's VIDEO_TS folder
// `from`; empty when a copy fails.
std::wstring CopyOfVolumeFiles(const wchar_t* name, const std::wstring& from,
                               std::initializer_list<const wchar_t*> files) {
  wchar_t temp[MAX_PATH];
  GetTempPathW(MAX_PATH, temp);
  const std::wstring copy = std::wstring(temp) + name;
  CreateDirectoryW(copy.c_str(), nullptr);
  for (const wchar_t* file : files)
    if (!CopyFileW((from + file).c_str(), (copy + L"\\" + file).c_str(), FALSE)) return {};
  return copy;
}

// Damaged copies of the volume's title set file: the navigator refuses them or plays to the end.
TEST(DvdNavigator, DamagedInformationFilesFailOrPlayToTheEnd) {
  const std::wstring from = kVolume + L"\\VIDEO_TS\\";
  std::vector<uint8_t> vts;
  ASSERT_TRUE(dvdnav::ReadWholeFile(from + L"VTS_01_0.IFO", 1 << 20, vts));
  const std::wstring copy = CopyOfVolumeFiles(L"dvdnav_damaged", from, {L"VIDEO_TS.IFO", L"VTS_01_1.VOB"});
  ASSERT_FALSE(copy.empty());
  auto write = [&](const std::vector<uint8_t>& bytes) {
    std::ofstream out(CStringA((copy + L"\\VTS_01_0.IFO").c_str()).GetString(), std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  };
  std::vector<std::vector<uint8_t>> cases;
  for (size_t cut : {size_t(0), size_t(0x100), size_t(0x800), size_t(0x900), size_t(0x1000), size_t(0x1800)})
    cases.emplace_back(vts.begin(), vts.begin() + std::min(cut, vts.size()));
  // Cell sectors, cell counts and chapter entries pointed far away.
  uint32_t x = 7;
  for (int i = 0; i < 24; ++i) {
    std::vector<uint8_t> bytes = vts;
    x = x * 1103515245 + 12345;
    const size_t at = 0x800 + (x >> 8) % std::min<size_t>(vts.size() - 0x800, 0x1000);
    bytes[at] = uint8_t(x >> 24) | 0x80;
    cases.push_back(bytes);
  }
  size_t played = 0;
  for (size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(i);
    write(cases[i]);
    HRESULT hr = S_OK;
    diag::ScopedCapture reasons;
    CComPtr<CDvdNavigatorFilter> navigator = OpenNavigator(copy, &hr);
    if (!navigator) {
      // A refusal says why.
      EXPECT_TRUE(reasons.Has(L"dvdnav"));
      continue;
    }
    SplitterGraph graph;
    ASSERT_HRESULT_SUCCEEDED(graph.Add(navigator));
    if (FAILED(graph.ConnectSinks())) continue;
    EXPECT_TRUE(graph.RunToEnd(10000));
    graph.Control()->Stop();
    ++played;
  }
  EXPECT_GT(played, 0u);
}

// Hostile commands in copies of the menu volume: the first play or the title menu loops, jumps to a
// title or menu that does not exist, or names no register. The navigator opens without hanging and
// plays what the commands leave, title 1 when they lead nowhere.
TEST(DvdNavigator, HostileMenuCommandsEndWithoutAHang) {
  const std::wstring from = kMenuVolume + L"\\VIDEO_TS\\";
  const std::wstring copy = CopyOfVolumeFiles(
      L"dvdnav_hostile", from,
      {L"VTS_01_0.IFO", L"VTS_01_0.VOB", L"VTS_01_1.VOB", L"VTS_02_0.IFO", L"VTS_02_1.VOB", L"VIDEO_TS.VOB"});
  ASSERT_FALSE(copy.empty());
  std::vector<uint8_t> vmg;
  ASSERT_TRUE(dvdnav::ReadWholeFile(from + L"VIDEO_TS.IFO", 1 << 20, vmg));
  const auto at32 = [&](size_t i) {
    return size_t(vmg[i]) << 24 | size_t(vmg[i + 1]) << 16 | size_t(vmg[i + 2]) << 8 | vmg[i + 3];
  };
  const auto at16 = [&](size_t i) { return size_t(vmg[i]) << 8 | vmg[i + 1]; };
  // The first pre command of the first-play chain and of the title menu's chain.
  const size_t firstPlay = at32(0x84), menus = at32(0xC8) * dvdnav::kSectorBytes;
  const size_t unit = menus + at32(menus + 8 + 4), menu = unit + at32(unit + 8 + 4);
  const size_t firstPlayCommand = firstPlay + at16(firstPlay + 0xE4) + 8, menuCommand = menu + at16(menu + 0xE4) + 8;
  const struct {
    const char* what;
    bool inMenu;
    std::vector<uint8_t> command;
    DVD_DOMAIN domain;
  } cases[] = {
      {"first play loops", false, {0x00, 0x01, 0, 0, 0, 0, 0, 0x01}, DVD_DOMAIN_Title},
      {"first play jumps to no title", false, {0x30, 0x02, 0, 0, 0, 0x63, 0, 0}, DVD_DOMAIN_Title},
      {"first play jumps to no menu", false, {0x30, 0x06, 0, 0x7F, 0, 0xC0, 0, 0}, DVD_DOMAIN_Title},
      {"the menu jumps to itself", true, {0x30, 0x06, 0, 0x01, 0, 0xC0, 0, 0}, DVD_DOMAIN_Title},
      {"the menu names no register", true, {0x61, 0x30, 0xFF, 0xEE, 0, 0xDD, 0, 0xCC}, DVD_DOMAIN_VideoManagerMenu},
  };
  for (const auto& c : cases) {
    std::vector<uint8_t> bytes = vmg;
    std::copy(c.command.begin(), c.command.end(), bytes.begin() + ptrdiff_t(c.inMenu ? menuCommand : firstPlayCommand));
    {
      std::ofstream out(CStringA((copy + L"\\VIDEO_TS.IFO").c_str()).GetString(), std::ios::binary | std::ios::trunc);
      out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    }
    const DWORD started = GetTickCount();
    CComPtr<CDvdNavigatorFilter> navigator = OpenNavigator(copy);
    EXPECT_LT(GetTickCount() - started, 5000u) << c.what;
    ASSERT_TRUE(navigator) << c.what;
    DVD_DOMAIN domain{};
    ASSERT_EQ(static_cast<IDvdInfo2*>(navigator)->GetCurrentDomain(&domain), S_OK);
    EXPECT_EQ(domain, c.domain) << c.what;
  }
}

// Waits for an event with its first parameter; the events before it are passed over.
bool WaitForEvent(IMediaEvent* events, long wanted, LONG_PTR parameter, DWORD ms) {
  const DWORD until = GetTickCount() + ms;
  while (int(until - GetTickCount()) > 0) {
    long code = 0;
    LONG_PTR p1 = 0, p2 = 0;
    if (events->GetEvent(&code, &p1, &p2, 50) != S_OK) continue;
    events->FreeEventParams(code, p1, p2);
    if (code == wanted && p1 == parameter) return true;
  }
  return false;
}

// The menu volume starts in its title menu, held on its still; the keys' and clicks' calls choose and
// activate its buttons, the menu calls leave the title and resume it, title 1 ends back in the menu and
// title 3's cell command calls it.
TEST(DvdNavigator, AMenuVolumeStartsInItsMenuAndItsButtonsPlayTheTitles) {
  NavigatorGraph g;
  ASSERT_TRUE(g.Open(kMenuVolume));
  IDvdControl2* control = g.navigator;
  IDvdInfo2* info = g.navigator;
  CComQIPtr<IMediaEvent> events(g.graph.Graph());
  ASSERT_TRUE(events);
  DVD_DOMAIN domain{};
  ASSERT_EQ(info->GetCurrentDomain(&domain), S_OK);
  EXPECT_EQ(domain, DVD_DOMAIN_VideoManagerMenu);
  ASSERT_HRESULT_SUCCEEDED(g.graph.Run());
  ASSERT_TRUE(WaitForEvent(events, EC_DVD_DOMAIN_CHANGE, DVD_DOMAIN_VideoManagerMenu, 3000));
  EXPECT_TRUE(g.graph.Sink(g.video)->WaitForSamples(1, 3000));
  EXPECT_TRUE(g.graph.Sink(g.subpicture)->WaitForSamples(1, 3000)) << "the buttons' subpicture";
  ULONG buttons = 0, current = 0;
  ASSERT_EQ(info->GetCurrentButton(&buttons, &current), S_OK);
  EXPECT_EQ(buttons, 2u);
  EXPECT_EQ(current, 1u);
  ULONG ops = 0;
  ASSERT_EQ(info->GetCurrentUOPS(&ops), S_OK);
  EXPECT_EQ(ops & (UOP_FLAG_ShowMenu_Root | UOP_FLAG_Select_Or_Activate_Button), 0u);
  // The still holds past the menu's one second.
  Sleep(1500);
  ASSERT_EQ(info->GetCurrentDomain(&domain), S_OK);
  EXPECT_EQ(domain, DVD_DOMAIN_VideoManagerMenu);

  EXPECT_EQ(control->SelectRelativeButton(DVD_Relative_Lower), S_OK);
  ASSERT_EQ(info->GetCurrentButton(&buttons, &current), S_OK);
  EXPECT_EQ(current, 2u);
  EXPECT_EQ(control->SelectRelativeButton(DVD_Relative_Lower), S_OK);
  ASSERT_EQ(info->GetCurrentButton(&buttons, &current), S_OK);
  EXPECT_EQ(current, 2u) << "no button below the last";
  ULONG at = 0;
  EXPECT_EQ(info->GetButtonAtPosition(POINT{150, 130}, &at), S_OK);
  EXPECT_EQ(at, 1u);
  EXPECT_HRESULT_FAILED(info->GetButtonAtPosition(POINT{10, 10}, &at));
  EXPECT_HRESULT_FAILED(control->ActivateAtPosition(POINT{10, 10}));
  ASSERT_EQ(control->ActivateButton(), S_OK);
  ASSERT_TRUE(WaitForEvent(events, EC_DVD_TITLE_CHANGE, 2, 3000));
  DVD_PLAYBACK_LOCATION2 where{};
  ASSERT_EQ(info->GetCurrentLocation(&where), S_OK);
  EXPECT_EQ(where.TitleNum, 2u);
  EXPECT_HRESULT_FAILED(control->ActivateButton()) << "no buttons in a title";

  // Root menu and back, near where the title was.
  Sleep(1200);
  ASSERT_EQ(control->ShowMenu(DVD_MENU_Root, 0, nullptr), S_OK);
  ASSERT_TRUE(WaitForEvent(events, EC_DVD_DOMAIN_CHANGE, DVD_DOMAIN_VideoTitleSetMenu, 3000));
  ASSERT_EQ(control->Resume(0, nullptr), S_OK);
  ASSERT_TRUE(WaitForEvent(events, EC_DVD_DOMAIN_CHANGE, DVD_DOMAIN_Title, 3000));
  Sleep(300);
  ASSERT_EQ(info->GetCurrentLocation(&where), S_OK);
  EXPECT_EQ(where.TitleNum, 2u);
  EXPECT_GE(where.TimeCode.bSeconds, 1);
  EXPECT_HRESULT_FAILED(control->Resume(0, nullptr)) << "nothing to resume in a title";

  // The title menu, a click on the first button: title 1, which ends by calling the title menu.
  ASSERT_EQ(control->ShowMenu(DVD_MENU_Title, 0, nullptr), S_OK);
  ASSERT_TRUE(WaitForEvent(events, EC_DVD_DOMAIN_CHANGE, DVD_DOMAIN_VideoManagerMenu, 3000));
  ASSERT_EQ(control->ActivateAtPosition(POINT{150, 130}), S_OK);
  ASSERT_TRUE(WaitForEvent(events, EC_DVD_TITLE_CHANGE, 1, 3000));
  ASSERT_TRUE(WaitForEvent(events, EC_DVD_DOMAIN_CHANGE, DVD_DOMAIN_VideoManagerMenu, 8000));

  // Title 3's first cell ends in a cell command calling the menu, after its second.
  ASSERT_EQ(control->PlayTitle(3, 0, nullptr), S_OK);
  ASSERT_TRUE(WaitForEvent(events, EC_DVD_TITLE_CHANGE, 3, 3000));
  const DWORD titleStarted = GetTickCount();
  ASSERT_TRUE(WaitForEvent(events, EC_DVD_DOMAIN_CHANGE, DVD_DOMAIN_VideoManagerMenu, 4000));
  EXPECT_GE(GetTickCount() - titleStarted, 700u) << "the cell played before its command";
  // The disc's call resumes at the cell it names (its first), not where an earlier menu call left.
  ASSERT_EQ(control->Resume(0, nullptr), S_OK);
  ASSERT_TRUE(WaitForEvent(events, EC_DVD_DOMAIN_CHANGE, DVD_DOMAIN_Title, 3000));
  Sleep(300);
  ASSERT_EQ(info->GetCurrentLocation(&where), S_OK);
  EXPECT_EQ(where.TitleNum, 3u);
  EXPECT_EQ(where.TimeCode.bSeconds, 0);
  g.graph.Control()->Stop();
}

// The last value of a DVD subpicture property the sink was given, waited for until `holds`.
template <typename T>
bool WaitForProperty(splitters::testing::RecordingSink& sink, DWORD id, T& out,
                     const std::function<bool(const T&)>& holds = [](const T&) { return true; }, DWORD ms = 3000) {
  for (const DWORD start = GetTickCount(); GetTickCount() - start < ms; Sleep(20)) {
    const std::vector<splitters::testing::RecordedProperty> all = sink.Properties();
    for (auto it = all.rbegin(); it != all.rend(); ++it) {
      if (it->set != AM_KSPROPSETID_DvdSubPic || it->id != id || it->data.size() != sizeof(T)) continue;
      memcpy(&out, it->data.data(), sizeof(T));
      if (holds(out)) return true;
      break;
    }
  }
  return false;
}

// The subpicture decoder's pin hears the menu chain's palette and the selected button's highlight as
// the selection moves, the activated colours when the button is activated, and no highlight once a
// title plays.
TEST(DvdNavigator, TellsTheSubpicturePinThePaletteAndTheSelectedButtonsHighlight) {
  NavigatorGraph g;
  ASSERT_TRUE(g.Open(kMenuVolume));
  splitters::testing::RecordingSink& pin = *g.graph.Sink(g.subpicture);
  CComQIPtr<IMediaEvent> events(g.graph.Graph());
  ASSERT_HRESULT_SUCCEEDED(g.graph.Run());
  ASSERT_TRUE(pin.WaitForSamples(1, 3000));

  AM_PROPERTY_SPPAL palette{};
  ASSERT_TRUE(WaitForProperty(pin, AM_PROPERTY_DVDSUBPIC_PALETTE, palette));
  // The buttons' yellow and red from the chain's palette (0x00YYCrCb): entries brighter than black.
  EXPECT_TRUE(std::any_of(std::begin(palette.sppal), std::end(palette.sppal),
                          [](const AM_DVD_YUV& e) { return e.Y > 0x40; }));
  AM_PROPERTY_COMPOSIT_ON composite = FALSE;
  ASSERT_TRUE(WaitForProperty(pin, AM_PROPERTY_DVDSUBPIC_COMPOSIT_ON, composite));
  EXPECT_TRUE(composite) << "the buttons are drawn in a menu";

  const auto at = [](int x, int y) {
    return std::function<bool(const AM_PROPERTY_SPHLI&)>(
        [x, y](const AM_PROPERTY_SPHLI& h) { return h.HLISS && h.StartX == x && h.StartY == y; });
  };
  AM_PROPERTY_SPHLI selected{};
  ASSERT_TRUE(WaitForProperty(pin, AM_PROPERTY_DVDSUBPIC_HLI, selected, at(100, 100))) << "the first button";
  EXPECT_GE(selected.StopX, 299);
  EXPECT_GE(selected.StopY, 159);
  const AM_COLCON& c = selected.ColCon;
  EXPECT_GT(c.backcon + c.patcon + c.emph1con + c.emph2con, 0) << "a highlight that shows";

  IDvdControl2* control = g.navigator;
  ASSERT_EQ(control->SelectRelativeButton(DVD_Relative_Lower), S_OK);
  AM_PROPERTY_SPHLI lower{};
  EXPECT_TRUE(WaitForProperty(pin, AM_PROPERTY_DVDSUBPIC_HLI, lower, at(100, 300))) << "the selection moved";
  ASSERT_EQ(control->ActivateButton(), S_OK);
  // On activation the button shows in its activated colours (the menu's select image) first.
  bool activated = false;
  for (const splitters::testing::RecordedProperty& p : pin.Properties()) {
    AM_PROPERTY_SPHLI h{};
    if (p.id != AM_PROPERTY_DVDSUBPIC_HLI || p.data.size() != sizeof(h)) continue;
    memcpy(&h, p.data.data(), sizeof(h));
    activated |= h.HLISS && h.StartY == 300 && memcmp(&h.ColCon, &lower.ColCon, sizeof(h.ColCon)) != 0;
  }
  EXPECT_TRUE(activated) << "no highlight in the activated colours";
  ASSERT_TRUE(WaitForEvent(events, EC_DVD_TITLE_CHANGE, 2, 3000));
  AM_PROPERTY_SPHLI none{};
  EXPECT_TRUE(WaitForProperty<AM_PROPERTY_SPHLI>(pin, AM_PROPERTY_DVDSUBPIC_HLI, none,
                                                 [](const AM_PROPERTY_SPHLI& h) { return h.HLISS == 0; }))
      << "no highlight in a title";
  EXPECT_TRUE(WaitForProperty<AM_PROPERTY_COMPOSIT_ON>(pin, AM_PROPERTY_DVDSUBPIC_COMPOSIT_ON, composite,
                                                       [](const AM_PROPERTY_COMPOSIT_ON& on) { return !on; }))
      << "the title's subpicture is not shown";
  g.graph.Control()->Stop();
}

}  // namespace
