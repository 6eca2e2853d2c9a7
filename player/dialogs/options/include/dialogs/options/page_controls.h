// Control helpers the option pages share.
#pragma once

#include <afx.h>
#include <afx_ddx.h>

// A slider's position.
void DDX_Slider(CDataExchange* dx, int id, int& position);
// Adds the texts in order and selects `selection` (-1 for none).
void FillComboTexts(CWnd* page, int id, const wchar_t* const* texts, int count, int selection);
template <size_t N>
void FillComboTexts(CWnd* page, int id, const wchar_t* const (&texts)[N], int selection) {
  FillComboTexts(page, id, texts, static_cast<int>(N), selection);
}
int ComboSelection(CWnd* page, int id);
void SetSliderRange(CWnd* page, int id, int low, int high);
void SetSpinRange(CWnd* page, int id, int low, int high);

// A typed number outside the range of its spin control keeps the stored value.
inline int CheckedValue(int typed, int low, int high, int stored) {
  return typed >= low && typed <= high ? typed : stored;
}
inline double CheckedValue(int typed, int low, int high, double stored) {
  return typed >= low && typed <= high ? typed : stored;
}
