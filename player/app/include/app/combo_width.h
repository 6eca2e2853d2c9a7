// Widens a combo box's drop-down list to its widest item in the given font.
#pragma once

#include <afx.h>

void FitComboDroppedWidth(CWnd* combo, CFont* font);
