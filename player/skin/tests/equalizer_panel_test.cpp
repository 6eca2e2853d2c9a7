// The equaliser's presets and its panel on the virtual display, and the mixer volumes.
#include <gtest/gtest.h>

#include <app/settings/player_settings.h>
#include <skin/control_pannel_eq.h>
#include <skin/mixer_volume.h>

#include "equalizer_presets.h"
#include "panel_test_support.h"

namespace {

// Empties the list first, so that the reset has to build all the presets anew.
void BuiltIns(COrvalonPlayerAppSettings& s) {
  s.eqPresets.RemoveAll();
  ResetEqPresets(s);
}

TEST(equalizer_presets, ResetAddDeleteAndTheSelectedPreset) {
  COrvalonPlayerAppSettings s;
  BuiltIns(s);
  ASSERT_EQ(s.eqPresets.GetSize(), 18);
  EXPECT_STREQ(s.eqPresets[0].name, L"(기본값)");
  // The reset must restore an edited preset and still keep the selection.
  s.EQ_PresetID = 5;
  s.eqPresets[5].gains[0] = 7;
  ResetEqPresets(s);
  EXPECT_EQ(s.eqPresets[5].gains[0], 140);
  EXPECT_EQ(s.EQ_PresetID, 5);
  // Refused because a built-in preset already has this name; the next line tries an empty one.
  EXPECT_FALSE(AddEqPreset(s, L"록"));
  EXPECT_FALSE(AddEqPreset(s, L""));
  ASSERT_TRUE(AddEqPreset(s, L"Mine"));
  EXPECT_FALSE(AddEqPreset(s, L"MINE")) << "names match whatever their case";
  // A new preset goes to the end, at index 18 after the 18 built-in ones.
  EXPECT_EQ(s.eqPresets[18].gains[9], 100);
  EXPECT_FALSE(DeleteEqPreset(s, 0));
  EXPECT_TRUE(DeleteEqPreset(s, 18));
  // Preset 5 was selected before; deleting another one also moves the selection to 0.
  EXPECT_EQ(s.EQ_PresetID, 0);
  EXPECT_EQ(s.eqPresets.GetSize(), 18);
  // A name of 31 characters must be stored whole.
  CString thirtyOne(L'가', 31);
  ASSERT_TRUE(AddEqPreset(s, thirtyOne));
  EXPECT_EQ(CString(s.eqPresets[18].name), thirtyOne);
  // A stored index beyond the list: nothing is stored.
  s.EQ_PresetID = 40;
  EXPECT_EQ(SelectedEqPreset(s), nullptr);
  EXPECT_FALSE(SetEqBandFromSlider(s, 0, 20));
  s.EQ_PresetID = 1;
  EXPECT_TRUE(SetEqBandFromSlider(s, 0, 20));
  // The slider runs opposite to the gain: 200 - 20 = 180.
  EXPECT_EQ(s.eqPresets[1].gains[0], 180);
  EXPECT_EQ(BalanceTooltip(0), CString(L"가운데"));
  EXPECT_EQ(BalanceTooltip(-100), CString(L"좌 100%"));
  EXPECT_EQ(BalanceTooltip(30), CString(L"우 30%"));
  // 32767 * 100 / 65535 is just under 50, and the fraction is cut off.
  EXPECT_EQ(MixerPercent(32767), 49);
  EXPECT_EQ(MixerPercent(65535), 100);
}

// Replaces the panel's two dialogs, so the tests run without a user: the name comes from nextName,
// an empty one counts as cancelled, and the last message is kept in told.
class TestPanel : public CControlPannelEQ {
 public:
  CString nextName;
  CString told;
  bool AskPresetName(CString* name) override {
    *name = nextName;
    return !nextName.IsEmpty();
  }
  void Tell(LPCWSTR text) override { told = text; }
};

class EqualizerPanel : public testing::Test {
 protected:
  void SetUp() override {
    BuiltIns(settings_);
    main_ = CreateRecordingMain(100, 100);
  }
  // Kept out of SetUp so that a test can choose the selected preset before the panel reads it.
  void Open() {
    ASSERT_TRUE(panel_.Create(CWnd::FromHandle(main_), &host_, &settings_, DEFAULT_SKIN));
    panel_.ShowWindow(SW_SHOW);
    Pump();
  }
  void TearDown() override {
    panel_.DestroyWindow();
    DestroyWindow(main_);
  }
  // Works through the keyboard, the way a user would, and pumps because the slider posts its
  // report.
  void MoveBand(int band, UINT key) {
    SendMessageW(panel_.GetSlider(band)->m_hWnd, WM_KEYDOWN, key, 0);
    Pump();
  }
  HWND main_ = nullptr;
  Host host_;
  COrvalonPlayerAppSettings settings_;
  TestPanel panel_;
};

TEST_F(EqualizerPanel, BandSlidersEditTheSelectedPreset) {
  settings_.EQ_PresetID = 3;
  Open();
  EXPECT_EQ(panel_.GetSlider(0)->GetPos(), 200 - 140);
  MoveBand(0, VK_UP);
  // The key moves the slider up from 60 to 59, and 200 - 59 = 141.
  EXPECT_EQ(settings_.eqPresets[3].gains[0], 141);
  EXPECT_EQ(host_.equalizerApplied, 1);
}

TEST_F(EqualizerPanel, PresetIndexBeyondTheListLeavesTheEqualiserUntouched) {
  settings_.EQ_PresetID = 99;
  Open();
  EQ_PRESET before[18];
  // Copies every built-in preset, as a write to a wrong index could hit any of them.
  for (int i = 0; i < 18; ++i) before[i] = settings_.eqPresets[i];
  MoveBand(2, VK_UP);
  for (int i = 0; i < 18; ++i) EXPECT_EQ(memcmp(&before[i], &settings_.eqPresets[i], sizeof(EQ_PRESET)), 0) << i;
  EXPECT_EQ(host_.equalizerApplied, 0);
}

TEST_F(EqualizerPanel, PresetCommands) {
  settings_.EQ_PresetID = 17;
  Open();
  CComboBox& list = panel_.GetPresetList();
  ASSERT_EQ(list.GetCount(), 18);
  // This name is taken, so the list must keep its 18 entries.
  panel_.nextName = L"록";
  panel_.OnAddPreset();
  EXPECT_EQ(list.GetCount(), 18);
  panel_.nextName = L"New";
  panel_.OnAddPreset();
  EXPECT_EQ(list.GetCount(), 19);
  EXPECT_EQ(list.GetCurSel(), 17) << "adding leaves the selection";
  list.SetCurSel(18);
  panel_.OnDeletePreset();
  EXPECT_EQ(settings_.EQ_PresetID, 0);
  EXPECT_EQ(list.GetCurSel(), 0);
  // Only the deletion has applied the equaliser so far; the two attempts to add did not.
  EXPECT_EQ(host_.equalizerApplied, 1);
  // The first preset is now selected, and it cannot be deleted.
  panel_.OnDeletePreset();
  EXPECT_EQ(panel_.told, CString(L"기본 설정은 삭제할 수 없습니다."));
  settings_.EQ_PresetID = 5;
  settings_.eqPresets[5].gains[4] = 3;
  panel_.OnResetPresets();
  EXPECT_EQ(settings_.eqPresets[5].gains[4], 90);
  EXPECT_EQ(list.GetCurSel(), 5);
  // The refused deletion added nothing; the reset made the second call.
  EXPECT_EQ(host_.equalizerApplied, 2);
}

TEST(mixer_volume, QueriesAnswerAndOutOfRangeChangesNothing) {
  CVolumeOutMaster master;
  // A machine may have no mixer control. The queries must then answer 0xFFFFFFFF, and setting a
  // volume must simply return.
  if (!master.HasVolumeControl()) {
    EXPECT_EQ(master.GetVolume(), 0xFFFFFFFFu);
    EXPECT_EQ(master.GetMinimum(), 0xFFFFFFFFu);
    master.SetVolume(5);
    return;
  }
  DWORD before = master.GetVolume();
  master.SetVolume(master.GetMaximum() + 1);
  EXPECT_EQ(master.GetVolume(), before);
}

}  // namespace
