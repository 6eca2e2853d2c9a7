// The equaliser's presets: reset to the built-in rows, add, delete, and the selected preset's gains.
#pragma once

#include <afx.h>

#include <app/core/equalizer_preset.h>

class COrvalonPlayerAppSettings;

// Frees the array and appends the 18 built-in rows; the selected index stays.
void ResetEqPresets(COrvalonPlayerAppSettings& settings);
// The row whose name matches, ignoring case; -1 when none.
int FindEqPreset(const COrvalonPlayerAppSettings& settings, const CString& name);
// A new row of flat gains at the end. FALSE for a duplicate or an empty name.
BOOL AddEqPreset(COrvalonPlayerAppSettings& settings, const CString& name);
// Row 0 cannot be deleted; the selection goes back to row 0.
BOOL DeleteEqPreset(COrvalonPlayerAppSettings& settings, int row);
// The selected preset, or null when the stored index lies outside the array.
EQ_PRESET* SelectedEqPreset(COrvalonPlayerAppSettings& settings);
// Stores a band slider's position as the selected preset's gain; FALSE (nothing stored) without one.
BOOL SetEqBandFromSlider(COrvalonPlayerAppSettings& settings, int band, int position);

CString BalanceTooltip(int position);
// Percent of a mixer value, always over 65535.
int MixerPercent(int value);
