// The overlay's subtitle streams: the file watch, stream selection and the kept language preference.
#include <subtitles/overlay/direct_orva_sub_filter.h>

#include <gtest/gtest.h>

#include <app/core/jregistry.h>

#include <string>
#include <vector>

#include "overlay_test_files.h"

// The test needs a real folder and a live filter, because it counts how often the watching thread
// wakes when a file on disk changes. The filter is released before the folder is removed, since
// locals go in reverse order of declaration.
TEST(OverlayFileWatch, ChangeWhileTheReloaderIsLockedWakesTheWatchOnce) {
  OverlayTestFiles files;
  const std::wstring srt = files.Write(L"watched.srt", "1\r\n00:00:01,000 --> 00:00:02,000\r\nWatched\r\n");
  HRESULT hr = S_OK;
  auto* filter = new CDirectOrvaSubFilter(nullptr, &hr);
  CComPtr<IBaseFilter> keep = filter;
  ASSERT_EQ(filter->PutFileName(srt.c_str()), S_OK);
  std::vector<CString> watched = filter->WatchedFiles();
  // Only watched.srt exists on disk, yet two names are watched: the subtitle file and the same
  // full path with .style appended. The style file is therefore listed even while it is absent.
  ASSERT_EQ(watched.size(), 2u);
  EXPECT_EQ(watched[0], CString(srt.c_str()));
  EXPECT_EQ(watched[1], CString((srt + L".style").c_str()));

  // The refresh after loading wakes the thread; then one change in the folder.
  for (int i = 0; i < 500 && filter->WatchWakeups() < 1; i++) Sleep(10);
  ASSERT_GE(filter->WatchWakeups(), 1);
  // The count is taken only after the first wakeup has arrived. Taken earlier, the wakeup from
  // loading could pass for the one caused by the change below.
  const long before = filter->WatchWakeups();
  files.Write(L"watched.srt", "1\r\n00:00:01,000 --> 00:00:02,000\r\nChanged\r\n");
  // Polling gives the thread about five seconds, 500 rounds of 10 ms, and ends as soon as the
  // count moves.
  for (int i = 0; i < 500 && filter->WatchWakeups() == before; i++) Sleep(10);
  ASSERT_GT(filter->WatchWakeups(), before) << "the change is noticed";
  // A notification left pending would wake the thread again and again; handled once, it stays quiet.
  Sleep(300);
  // One rewrite truncates the file and then writes it, which can raise more than one notification,
  // so a few wakeups are allowed: with a count of 1 before the change, up to 5 passes.
  EXPECT_LE(filter->WatchWakeups() - before, 4);
}

namespace {

// A SAMI file with two language classes.
const char kTwoLanguages[] =
    "<SAMI><HEAD><STYLE TYPE=\"text/css\"><!--\r\n.KRCC {Name:Korean; lang:ko-KR; SAMIType:CC;}\r\n"
    ".ENCC {Name:English; lang:en-US; SAMIType:CC;}\r\n--></STYLE></HEAD><BODY>\r\n"
    "<SYNC Start=1000><P Class=KRCC>one\r\n<SYNC Start=1000><P Class=ENCC>two\r\n</BODY></SAMI>\r\n";

}  // namespace

// The list is checked twice on one filter, first without a file and then with two languages
// loaded, because loading changes both the number of entries and what an index means.
TEST(OverlayStreamSelect, OffersShowHideFlipAndTheLanguagesOfTheFile) {
  HRESULT hr = S_OK;
  auto* filter = new CDirectOrvaSubFilter(nullptr, &hr);
  CComPtr<IBaseFilter> keep = filter;
  CComPtr<IAMStreamSelect> select;
  ASSERT_EQ(keep->QueryInterface(IID_IAMStreamSelect, reinterpret_cast<void**>(&select)), S_OK);
  DWORD count = 0;
  ASSERT_EQ(select->Count(&count), S_OK);
  EXPECT_EQ(count, 4u);
  const wchar_t* names[] = {L"자막 보기", L"자막 감추기", L"원래 화면 보기", L"화면 뒤집기"};
  // The flags match the names by index: showing subtitles and the original picture are the active
  // choices on a fresh filter.
  const DWORD enabled[] = {AMSTREAMSELECTINFO_ENABLED, 0, AMSTREAMSELECTINFO_ENABLED, 0};
  for (long i = 0; i < 4; i++) {
    // The flags start at 9, a value no entry expects, so a call that leaves them unwritten fails
    // the comparison even where 0 is expected.
    DWORD flags = 9, group = 0;
    WCHAR* name = nullptr;
    ASSERT_EQ(select->Info(i, nullptr, &flags, nullptr, &group, &name, nullptr, nullptr), S_OK);
    EXPECT_STREQ(name, names[i]);
    EXPECT_EQ(flags, enabled[i]);
    // Entries 0 and 1 share one group and entries 2 and 3 the next, so each pair is a choice of
    // its own.
    EXPECT_EQ(group, i < 2 ? 6590033u : 6590034u);
    CoTaskMemFree(name);
  }
  // Four entries make 3 the last valid index, so 4 is the first one refused.
  EXPECT_EQ(select->Info(4, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr), E_INVALIDARG);
  EXPECT_EQ(select->Enable(3, 0), E_NOTIMPL);
  // Before the first start of streaming the flip entry changes nothing.
  EXPECT_EQ(select->Enable(3, AMSTREAMSELECTENABLE_ENABLE), S_OK);
  bool flip = true, flipSubtitles = true;
  filter->GetFlipFlags(&flip, &flipSubtitles);
  EXPECT_FALSE(flip);

  OverlayTestFiles files;
  const std::wstring sami = files.Write(L"two.smi", kTwoLanguages);
  ASSERT_EQ(filter->PutFileName(sami.c_str()), S_OK);
  ASSERT_EQ(select->Count(&count), S_OK);
  // The two language classes add two entries to the four fixed ones.
  EXPECT_EQ(count, 6u);
  WCHAR* name = nullptr;
  ASSERT_EQ(select->Info(2, nullptr, nullptr, nullptr, nullptr, &name, nullptr, nullptr), S_OK);
  ASSERT_NE(name, nullptr);
  EXPECT_STRNE(name, L"");
  CoTaskMemFree(name);
  // Entry 2 now stands for language 1, while without a file it was the original picture. Code that
  // keeps an index across a load would pick the wrong entry.
  EXPECT_EQ(select->Enable(2, AMSTREAMSELECTENABLE_ENABLE), S_OK);
  int selected = -1;
  filter->GetSelectedLanguage(&selected);
  EXPECT_EQ(selected, 1);
  DWORD flags = 0;
  select->Info(2, nullptr, &flags, nullptr, nullptr, nullptr, nullptr, nullptr);
  EXPECT_EQ(flags, static_cast<DWORD>(AMSTREAMSELECTINFO_ENABLED));
}

TEST(OverlayStreamSelect, KeptLanguagePreferenceSelectsItsClassOnLoading) {
  CJRegistry registry(L"Software\\Maravin\\OrvalonPlayer", HKEY_CURRENT_USER);
  // Without a kept preference that the file has, the class in the system's language shows (KRCC,
  // ENCC), else the first: never both.
  const int system = PRIMARYLANGID(GetUserDefaultUILanguage()) == LANG_ENGLISH ? 1 : 0;
  // Each row gives the two registry values and the class expected. With keeping on, 1 and 0 pick
  // those classes; with keeping off, the stored 1 is ignored; and 7 is beyond the two classes of
  // the file, so the system's language decides.
  const struct {
    DWORD keep, preferred;
    int selected;
  } cases[] = {{1, 1, 1}, {1, 0, 0}, {0, 1, system}, {1, 7, system}};
  for (const auto& c : cases) {
    // Both values must be in the registry before the filter is created and loads the file, so
    // every round writes them first and then uses a new filter.
    registry.WriteDWORD(L"OrvalonPlayer.Definition", L"OrvalonPlayer.subKeepLang", c.keep);
    registry.WriteDWORD(L"OrvalonPlayer.Definition", L"OrvalonPlayer.subPreferedLang", c.preferred);
    OverlayTestFiles files;
    HRESULT hr = S_OK;
    auto* filter = new CDirectOrvaSubFilter(nullptr, &hr);
    CComPtr<IBaseFilter> keep = filter;
    ASSERT_EQ(filter->PutFileName(files.Write(L"two.smi", kTwoLanguages).c_str()), S_OK);
    // The start value -2 differs from the -1 that a fresh object reports, so a getter that writes
    // nothing can't look like a real answer.
    int selected = -2;
    filter->GetSelectedLanguage(&selected);
    EXPECT_EQ(selected, c.selected) << "keep " << c.keep;
  }
  // Only the two values go again: other tests share the section.
  HKEY section = nullptr;
  // The key is opened, not created, and only with the right to set values, which is enough to
  // delete them.
  if (RegOpenKeyExW(HKEY_CURRENT_USER, L"Software\\Maravin\\OrvalonPlayer\\OrvalonPlayer.Definition", 0, KEY_SET_VALUE,
                    &section) == ERROR_SUCCESS) {
    RegDeleteValueW(section, L"OrvalonPlayer.subKeepLang");
    RegDeleteValueW(section, L"OrvalonPlayer.subPreferedLang");
    RegCloseKey(section);
  }
}
