/*
 * Holds the shipped presets in a constant table and copies one row at a time into the fixed-size
 * EQ_PRESET. The count comes from the table itself, and it also bounds the index, so valid indexes
 * run from 0 to the count minus 1.
 */
#include <app/core/equalizer_preset.h>

#include <cwchar>

namespace {

struct BuiltInPreset {
  const wchar_t* name;
  INT32 gains[kEqualizerBands];
};

constexpr BuiltInPreset kBuiltIn[] = {
    {L"(기본값)", {100, 100, 100, 100, 100, 100, 100, 100, 100, 100}},
    {L"클래식", {100, 100, 100, 100, 100, 100, 80, 80, 80, 70}},
    {L"클럽", {100, 100, 120, 140, 140, 140, 120, 100, 100, 100}},
    {L"댄스", {140, 140, 110, 100, 100, 70, 70, 70, 100, 100}},
    {L"저음강조", {140, 140, 130, 120, 100, 90, 70, 70, 70, 70}},
    {L"저음&고음", {140, 140, 100, 70, 90, 100, 110, 130, 140, 140}},
    {L"고음강조", {70, 70, 70, 90, 110, 120, 150, 150, 150, 150}},
    {L"소형스피커", {100, 120, 110, 80, 90, 100, 110, 120, 130, 130}},
    {L"넓은홀", {150, 150, 120, 120, 100, 80, 80, 80, 100, 100}},
    {L"라이브", {90, 100, 110, 120, 120, 120, 110, 105, 105, 100}},
    {L"파티", {130, 130, 100, 100, 100, 100, 100, 100, 130, 130}},
    {L"팝", {90, 120, 130, 130, 120, 100, 80, 80, 90, 90}},
    {L"레게", {100, 100, 90, 70, 100, 120, 120, 100, 100, 100}},
    {L"록", {140, 120, 90, 80, 90, 110, 130, 140, 140, 140}},
    {L"스카", {100, 80, 90, 100, 100, 110, 120, 130, 130, 130}},
    {L"소프트", {120, 110, 100, 90, 90, 100, 110, 120, 135, 135}},
    {L"소프트록", {120, 120, 110, 100, 90, 80, 90, 100, 110, 120}},
    {L"테크노", {140, 140, 110, 80, 90, 100, 120, 140, 140, 140}},
};

}  // namespace

int GetBuiltInEqualizerPresetCount() {
  // Follows the number of rows, so a row added to the table needs no change here.
  return static_cast<int>(sizeof(kBuiltIn) / sizeof(kBuiltIn[0]));
}

EQ_PRESET GetBuiltInEqualizerPreset(int index) {
  // An index out of range returns this zeroed record: an empty name and gains of 0, which is not
  // the flat value 100.
  EQ_PRESET preset{};
  if (index < 0 || index >= GetBuiltInEqualizerPresetCount()) return preset;
  // Copies at most 31 characters, so the last one stays NUL.
  wcsncpy(preset.name, kBuiltIn[index].name, kEqualizerPresetNameChars - 1);
  for (int band = 0; band < kEqualizerBands; ++band) preset.gains[band] = kBuiltIn[index].gains[band];
  return preset;
}
