// What the custom manager registers: internal filters by the flag words, blocked filters, the user's
// overrides and the outside decoders, with the codec-library notice told once per run.
#include <graph/outside_decoders.h>

#include <app/core/program_paths.h>
#include <codecs/audio/audio_codec_table.h>
#include <filters/switcher/audio_switcher.h>
#include <splitters/avi/avi_splitter.h>
#include <splitters/mkv/matroska_splitter.h>

#include "graph_fixture.h"

namespace {

// Looks by class id alone; the position and merit of the filter do not matter.
bool HasClass(const std::vector<std::unique_ptr<CFGFilter>>& list, const CLSID& clsid) {
  for (const auto& f : list) {
    if (f->m_clsid == clsid) return true;
  }
  return false;
}

class CustomManager : public GraphTest {};

TEST_F(CustomManager, FlagWordsAndTheItemChooseTheInternalFilters) {
  Make(L"", 0);
  // Ends the test if the count is off. The loop below repeats the look at the lists with UseWma
  // off and the default flag words.
  ASSERT_EQ(manager->m_sources.size(), 1u);  // only the WM ASF reader (UseWma)
  EXPECT_FALSE(HasClass(manager->m_transforms, CLSID_MatroskaSplitter));
  EXPECT_FALSE(HasClass(manager->m_transforms, CLSID_AviSplitterFilter));
  graph.Release();

  settings.UseWma = false;
  // The capital letters in .AVI show that the extension is compared without regard to case. The
  // Matroska splitter and the AVI source are expected for all three items, the AVI splitter for
  // the first alone.
  const struct {
    const wchar_t* item;
    bool aviSplitter;
  } items[] = {{L"C:\\clip.AVI", true}, {L"C:\\clip.mkv", false}, {L"", false}};
  for (const auto& c : items) {
    Make(c.item);
    EXPECT_EQ(HasClass(manager->m_transforms, CLSID_AviSplitterFilter), c.aviSplitter) << c.item;
    EXPECT_TRUE(HasClass(manager->m_transforms, CLSID_MatroskaSplitter));
    EXPECT_TRUE(HasClass(manager->m_sources, CLSID_AviSourceFilter));
    EXPECT_EQ(manager->IsAviFile(), c.aviSplitter);
    EXPECT_FALSE(manager->IsUnseekableAsf());
    graph.Release();
  }
  // A Windows Media item whose header cannot be read counts as not seekable.
  Make(L" C:\\no\\such.WMV ");
  // The blanks around the path and the capital letters of the extension must not hide that this is
  // a Windows Media item.
  EXPECT_TRUE(manager->IsUnseekableAsf());
}

TEST_F(CustomManager, UserOverridesRankInListOrderAndDisabledOnesCountNothing) {
  // Every record names the same class and the same media type, so the results can differ only by
  // load type, merit and the disabled flag.
  auto add = [this](int load, bool disabled, DWORD merit) {
    auto* r = new FilterOverride();
    r->type = FilterOverride::Registered;
    r->dispname = L"@device:sw:{083863F1-70DE-11D0-BD40-00A0C911CE86}\\{7E57FFFF-1111-4222-8333-444455556666}";
    r->iLoadType = load;
    r->fDisabled = disabled;
    r->dwMerit = merit;
    r->guids.AddTail(MEDIATYPE_Video);
    r->guids.AddTail(GUID_NULL);
    settings.filters.AddTail(r);
  };
  add(FilterOverride::ByMerit, false, 0x600000);
  add(FilterOverride::ByMerit, true, 0x600000);
  add(FilterOverride::ByMerit, false, 0x600000);
  add(FilterOverride::Preferred, false, 0);
  add(FilterOverride::Blocked, false, 0);
  // With these two settings off, the list compared below holds the four enabled user records and
  // nothing else.
  settings.IsolationVsDivXG = false;
  settings.UseInternalAC3 = false;
  Make();
  std::vector<FilterMerit64> merits;
  for (const auto& f : manager->m_overrides) merits.push_back(f->m_merit);
  // A merit is the registered value shifted left by 16 bits plus the record's rank: 0x600000
  // becomes 0x6000000000, then 1 or 2 is added. The disabled record uses up no rank, so the
  // preferred one gets 3 and the blocked one 4.
  EXPECT_EQ(merits, (std::vector<FilterMerit64>{0x0000006000000001ull, 0x0000006000000002ull,
                                                MERIT64_OVER_SYSTEM + 3, MERIT64_UNUSABLE + 4}));
  EXPECT_EQ(manager->m_overrides[0]->GetMediaTypes(), (std::vector<GUID>{MEDIATYPE_Video, GUID_NULL}));
  graph.Release();
  settings.DeleteFilterOverrides();
}

std::vector<std::wstring> notices;
void RecordNotice(const wchar_t* text) { notices.push_back(text); }

TEST_F(CustomManager, OutsideDecodersAreBlockedOrPreferredInTheirGroupOrder) {
  SetUserNoticeHandler(&RecordNotice);
  // That the notice was told is remembered beyond a single manager, so it is reset here; otherwise
  // an earlier test in the same process could have used it up.
  ResetCodecLibraryNotice();
  notices.clear();
  settings.UseInternalCodec = true;
  // Without the codec library: told once per run, not at every open; everything but its four filters.
  for (int open = 0; open < 2; ++open) {
    Make();
    EXPECT_EQ(manager->m_overrides.size(), 13u);
    graph.Release();
  }
  EXPECT_EQ(notices, (std::vector<std::wstring>{kCodecLibraryMissingText}));

  CString folder;
  ASSERT_TRUE(GetModuleFolder(folder));
  const CStringW library = folder + L"OrvalonPlayer.dll";
  // The codec library is looked for beside the program under this name, and a copy of the test
  // library is enough for its four filters to be listed. FALSE lets the copy replace a leftover
  // file.
  ASSERT_TRUE(CopyFileW(folder + L"registering_library.dll", library, FALSE));
  Make();
  std::vector<CStringW> names;
  std::vector<FilterMerit64> libraryMerits;
  for (const auto& f : manager->m_overrides) {
    names.push_back(f->GetName());
    // Only filters loaded from a file are picked. Their ranks run from 1 to 4 although other
    // overrides stand before them in the list, because each group counts for itself.
    if (dynamic_cast<CFGFilterFile*>(f.get())) libraryMerits.push_back(f->m_merit);
  }
  // 13 without the library plus its four. This has to hold before the fixed positions below are
  // read.
  ASSERT_EQ(names.size(), 17u);
  EXPECT_EQ(libraryMerits, (std::vector<FilterMerit64>{MERIT64_OVER_SYSTEM + 1, MERIT64_OVER_SYSTEM + 2,
                                                       MERIT64_OVER_SYSTEM + 3, MERIT64_OVER_SYSTEM + 4}));
  EXPECT_EQ(names[11], L"OrvalonPlayer Video Decoder");
  EXPECT_EQ(names[14], L"OrvalonPlayer Audio Processor");
  // Blocked filters that are not installed get no class id and block nothing.
  EXPECT_EQ(manager->m_overrides[0]->m_clsid, GUID_NULL);
  EXPECT_EQ(manager->m_overrides[0]->m_merit, MERIT64_UNUSABLE + 1);
  graph.Release();
  // Removed again, as a copy left behind would turn the case without the library into the one with
  // it.
  DeleteFileW(library);
  SetUserNoticeHandler(nullptr);
}

TEST_F(CustomManager, TheAudioSwitcherTakesTheUsersSoundSettingsAsItJoins) {
  // The settings must be in place before AddFilter, since the switcher takes them over when it
  // joins the graph.
  settings.f441 = true;
  settings.CustChConf = true;
  settings.spkMap[5][0] = 0x15;
  settings.Shift = true;
  settings.TimeShift = -250;
  settings.Normalize = true;
  settings.NormalizeRe = false;
  settings.Boost = 40.0f;
  Make();
  HRESULT hr = S_OK;
  // CreateInstance returns the object without a reference of its own, so the smart pointer takes
  // the first one.
  CComPtr<IBaseFilter> filter = static_cast<CAudioSwitcherFilter*>(CAudioSwitcherFilter::CreateInstance(nullptr, &hr));
  ASSERT_HRESULT_SUCCEEDED(graph->AddFilter(filter, L"Audio Switcher"));
  CComQIPtr<IAudioSwitcherFilter> switcher = filter.p;
  ASSERT_TRUE(switcher);
  EXPECT_TRUE(switcher->GetResampleTo44100());
  bool custom = false;
  DWORD matrix[kMaxSpeakers][kMaxSpeakers] = {};
  ASSERT_HRESULT_SUCCEEDED(switcher->GetSpeakerMatrix(&custom, matrix));
  EXPECT_TRUE(custom);
  EXPECT_EQ(matrix[5][0], 0x15u);
  // The setting is in milliseconds and the filter counts in units of 100 ns: -250 * 10000 =
  // -2500000.
  EXPECT_EQ(switcher->GetTimeOffset(), -2500000);
  // The starting values are the opposite of what is expected, so a call that filled in nothing
  // would fail the checks.
  bool normalize = false, recover = true;
  float boost = 0;
  ASSERT_HRESULT_SUCCEEDED(switcher->GetLevelSettings(&normalize, &recover, &boost));
  EXPECT_TRUE(normalize);
  EXPECT_FALSE(recover);
  EXPECT_EQ(boost, 40.0f);

  // Without the shift setting the delay is none, whatever the time shift says.
  graph->RemoveFilter(filter);
  // TimeShift stays at -250. The filter is the same object, kept alive by the smart pointer, so
  // the 0 below can only come from joining the graph again.
  settings.Shift = false;
  ASSERT_HRESULT_SUCCEEDED(graph->AddFilter(filter, L"Audio Switcher"));
  EXPECT_EQ(switcher->GetTimeOffset(), 0);
}

TEST(OutsideDecoderLists, HoldTheirRecordsWithIdenticalBackups) {
  // firstTypes counts single GUIDs in the first record, not pairs: 20 means ten media types.
  const struct {
    OverrideRecords records;
    size_t count;
    size_t firstTypes;
  } lists[] = {
      {BlockVobSubAndDivXG400(), 4, 20}, {BlockMagicSpeed(), 1, 2}, {BlockMySpeed(), 1, 2},
      {BlockXvidDecoder(), 1, 16},       {BlockFfdshowFilters(), 4, 94}, {CodecLibraryFilters(L"x.dll"), 4, 94},
      {BlockAc3Filter(), 1, 36},         {BlockMatrixMixer(), 1, 2},
  };
  for (const auto& l : lists) {
    // Stops the test before records[0] is read from a list of the wrong length.
    ASSERT_EQ(l.records.size(), l.count);
    EXPECT_EQ(l.records[0]->guids.GetCount(), l.firstTypes) << static_cast<const char*>(CStringA(l.records[0]->name));
    for (const auto& r : l.records) EXPECT_EQ(r->backup.GetCount(), r->guids.GetCount());
  }
  EXPECT_EQ(BlockFfdshowFilters()[1]->guids.GetCount(), 144u);
}

// Whether the record's (major, subtype) pairs hold the audio subtype.
bool ListsAudio(const FilterOverride& record, const GUID& subtype) {
  for (POSITION pos = record.guids.GetHeadPosition(); pos;) {
    const GUID major = record.guids.GetNext(pos);
    // A last major type without a subtype ends the walk, since GetNext must not be called with a
    // null position.
    if (!pos) break;
    const GUID sub = record.guids.GetNext(pos);
    if (major == MEDIATYPE_Audio && sub == subtype) return true;
  }
  return false;
}

// Opus from our Matroska splitter has no decoder but the codec library's.
TEST(OutsideDecoderLists, TheCodecLibraryAudioDecoderTakesOpus) {
  // The name is only stored in the records; no x.dll has to exist.
  const OverrideRecords library = CodecLibraryFilters(L"x.dll");
  const FilterOverride& audio = *library[2];
  // The position is fixed by hand, so the name is checked first: after a reordering the test stops
  // here instead of examining the wrong decoder.
  ASSERT_EQ(CStringW(L"OrvalonPlayer Audio Decoder"), audio.name);
  // The usual form of an audio subtype: the format tag, here 0x704F, in the first field and the
  // fixed tail 0000-0010-8000-00AA00389B71.
  const GUID opus = {0x704F, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};
  EXPECT_TRUE(ListsAudio(audio, opus));
}

// Streams of our splitters that no decoder but the codec library's takes: the graph must offer them to it.
TEST(OutsideDecoderLists, TheCodecLibraryAudioDecoderIsOfferedWhatOnlyItDecodes) {
  const OverrideRecords library = CodecLibraryFilters(L"x.dll");
  const FilterOverride& audio = *library[2];
  ASSERT_EQ(CStringW(L"OrvalonPlayer Audio Decoder"), audio.name);
  // Packs four characters with the first in the lowest byte, so "alac" becomes 0x63616C61. The
  // array type of five, four characters and the terminator, rejects codes of another length at
  // compile time.
  auto code = [](const char (&c)[5]) {
    return DWORD(BYTE(c[0])) | DWORD(BYTE(c[1])) << 8 | DWORD(BYTE(c[2])) << 16 | DWORD(BYTE(c[3])) << 24;
  };
  const struct {
    const char* what;
    DWORD subtype;
  } cases[] = {{"AC-3 in MP4", code("ac-3")}, {"E-AC-3 in MP4", code("ec-3")},
               {"AAC in LATM", 0x01FF},    {"AAC in MOV", code("mp4a")},  {"FLAC in MP4", code("fLaC")},
               {"ALAC", code("alac")},     {"WMA Pro", 0x0162},           {"TrueHD in MP4", code("mlpa")}};
  for (const auto& c : cases) {
    // Four-character codes and plain format tags such as 0x0162 both go into the first field, so
    // one tail serves all cases.
    const GUID wanted = {c.subtype, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};
    EXPECT_TRUE(ListsAudio(audio, wanted)) << c.what;
  }
  // Every subtype the decoder's own table takes: a row added there without a pair here never reached it
  // in the player (Blu-ray LPCM, WMA Lossless).
  for (const AudioCodecRow& row : AudioCodecTable())
    for (const GUID& subtype : row.subtypes) EXPECT_TRUE(ListsAudio(audio, subtype)) << row.name;
}

}  // namespace
