// An equaliser preset of 104 bytes, stored in the settings as it is in memory.
#pragma once

#include <windows.h>

constexpr int kEqualizerBands = 10;
constexpr int kEqualizerPresetNameChars = 32;

struct EQ_PRESET {
  wchar_t name[kEqualizerPresetNameChars];  // NUL-padded
  INT32 gains[kEqualizerBands];             // lowest band first; 100 is flat, 0 to 200
};

static_assert(sizeof(EQ_PRESET) == 104, "EQ_PRESET is stored byte for byte");

// The 18 presets the player ships with, in their order.
int GetBuiltInEqualizerPresetCount();
EQ_PRESET GetBuiltInEqualizerPreset(int index);
