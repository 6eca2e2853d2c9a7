// The sound page pushes its settings into the audio filters of the open graph.
#include "options_test_support.h"

#include <atl.h>
#include <filters/audio_decoder/orva_ac3_filter.h>
#include <filters/switcher/audio_switcher.h>

namespace {
enum { kSpeakers = 1029, kDrc = 1030, kDrcLevel = 1121, kNormalize = 1032, kBoost = 11020 };

// Creates a filter through its class factory function and returns it as IBaseFilter.
// NonDelegatingQueryInterface adds the reference that the smart pointer then owns. If creation or
// the query fails, the result is empty, which the caller asserts against.
CComPtr<IBaseFilter> Make(CUnknown* (WINAPI* create)(LPUNKNOWN, HRESULT*)) {
  HRESULT hr = S_OK;
  CUnknown* object = create(nullptr, &hr);
  CComPtr<IBaseFilter> filter;
  if (object) object->NonDelegatingQueryInterface(IID_IBaseFilter, reinterpret_cast<void**>(&filter));
  return filter;
}
}  // namespace

TEST_F(OptionsTest, SoundPagePushesIntoTheDecoderAndTheSwitcher) {
  CComPtr<IGraphBuilder> graph;
  ASSERT_HRESULT_SUCCEEDED(::CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                                              reinterpret_cast<void**>(&graph)));
  CComPtr<IBaseFilter> decoder = Make(&COrvaAC3Filter::CreateInstance);
  CComPtr<IBaseFilter> switcher = Make(&CAudioSwitcherFilter::CreateInstance);
  ASSERT_TRUE(decoder && switcher);
  // The filters have to be in the graph before the window opens, because the page is handed only
  // the graph and not the filters.
  ASSERT_HRESULT_SUCCEEDED(graph->AddFilter(decoder, L"decoder"));
  ASSERT_HRESULT_SUCCEEDED(graph->AddFilter(switcher, L"switcher"));
  CComQIPtr<IDecoder> speakers(decoder);
  CComQIPtr<IAudioProcessor> processor(decoder);
  CComQIPtr<IAudioSwitcherFilter> levels(switcher);
  ASSERT_TRUE(speakers && processor && levels);

  // One row of the speaker list with the decoder state it must produce.
  struct Case {
    int row;
    int mask;
    int relation;
    bool spdif;
  };
  // Row 5 must give mask 31 with relation 0, row 14 mask 5 with relation 2, and row 15 switches to
  // S/PDIF. All rounds share the filters and the settings, so each starts from what the one before
  // left.
  for (const Case& c : {Case{5, 31, 0, false}, Case{14, 5, 2, false}, Case{15, 0, 0, true}}) {
    RunOptions(kOptionPageSound, [&](COptionBaseTreeDlg& w) {
      CWnd* page = w.Page(kOptionPageSound);
      SelectRow(page, kSpeakers, c.row);
      Check(page, kDrc, true);
      MoveSlider(page, kDrcLevel, -50);
      Check(page, kNormalize, true);
      MoveSlider(page, kBoost, 30);
      PressOk(&w);
    }, graph);
    bool spdif = false;
    speakers->GetUseSpdif(&spdif);
    EXPECT_EQ(spdif, c.spdif) << c.row;
    // The speaker format is not compared for S/PDIF, so the zeros in that row are mere fillers.
    if (!c.spdif) {
      SpeakerFormat format;
      speakers->GetUserFormat(&format);
      EXPECT_EQ(format.mask, c.mask) << c.row;
      EXPECT_EQ(format.relation, c.relation) << c.row;
    }
    // The flag starts false, so the check passes only if the filter reports true.
    bool drc = false;
    processor->GetDrc(&drc);
    EXPECT_TRUE(drc);
    double power = 0;
    processor->GetDrcPower(&power);
    // The level slider at -50 arrives as a power of 10, and the settings keep the same number as
    // text with six decimals.
    EXPECT_DOUBLE_EQ(power, 10.0);
    bool normalize = false, recover = false;
    float boost = 0;
    levels->GetLevelSettings(&normalize, &recover, &boost);
    EXPECT_TRUE(normalize);
    EXPECT_EQ(boost, 30.0f);
  }
  EXPECT_EQ(S().DrcVal, L"10.000000");
  // The graph gives up its references while the local pointers still hold the filters.
  graph->RemoveFilter(decoder);
  graph->RemoveFilter(switcher);
}
