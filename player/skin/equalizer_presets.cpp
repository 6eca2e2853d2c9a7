/*
 * Edits the preset array held in the settings and formats balance and mixer values for display.
 * Gains are written through SelectedEqPreset, whose bounds check makes a stale or negative index
 * count as no selection. Names are compared without regard to case.
 */
#include "equalizer_presets.h"

#include <cwchar>

#include <app/settings/player_settings.h>

void ResetEqPresets(COrvalonPlayerAppSettings& s) {
  s.eqPresets.RemoveAll();
  s.eqPresets.FreeExtra();
  for (int i = 0; i < GetBuiltInEqualizerPresetCount(); ++i) s.eqPresets.Add(GetBuiltInEqualizerPreset(i));
}

int FindEqPreset(const COrvalonPlayerAppSettings& s, const CString& name) {
  for (INT_PTR i = 0; i < s.eqPresets.GetSize(); ++i)
    if (_wcsicmp(s.eqPresets[i].name, name) == 0) return static_cast<int>(i);
  return -1;
}

BOOL AddEqPreset(COrvalonPlayerAppSettings& s, const CString& name) {
  if (name.IsEmpty() || FindEqPreset(s, name) >= 0) return FALSE;
  EQ_PRESET preset{};
  // The structure starts zeroed and the copy stops one character short, so a long name still ends
  // in a zero.
  wcsncpy(preset.name, name, kEqualizerPresetNameChars - 1);
  for (INT32& gain : preset.gains) gain = 100;
  s.eqPresets.Add(preset);
  return TRUE;
}

BOOL DeleteEqPreset(COrvalonPlayerAppSettings& s, int row) {
  if (row <= 0 || row >= s.eqPresets.GetSize()) return FALSE;
  s.eqPresets.RemoveAt(row);
  s.EQ_PresetID = 0;
  return TRUE;
}

EQ_PRESET* SelectedEqPreset(COrvalonPlayerAppSettings& s) {
  if (s.EQ_PresetID < 0 || s.EQ_PresetID >= s.eqPresets.GetSize()) return nullptr;
  // Points into the array, so it must not be kept across adding or removing presets.
  return &s.eqPresets[s.EQ_PresetID];
}

BOOL SetEqBandFromSlider(COrvalonPlayerAppSettings& s, int band, int position) {
  EQ_PRESET* preset = SelectedEqPreset(s);
  if (!preset || band < 0 || band >= kEqualizerBands) return FALSE;
  // Position 60 stores a gain of 140.
  preset->gains[band] = 200 - position;
  return TRUE;
}

CString BalanceTooltip(int position) {
  CString text;
  if (position < 0)
    text.Format(L"좌 %d%%", -position);
  else if (position == 0)
    text = L"가운데";
  else
    text.Format(L"우 %d%%", position);
  return text;
}

// The division truncates: 32768 gives 50, and 65534 gives 99.
int MixerPercent(int value) { return static_cast<int>(static_cast<LONGLONG>(value) * 100 / 65535); }
