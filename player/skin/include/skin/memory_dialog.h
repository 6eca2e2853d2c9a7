// Panels whose dialog templates are not in the resource library are made from a template in memory.
#pragma once

#include <afx.h>

// An empty template of the style and size in dialog units, with no controls.
BOOL CreateDialogFromMemory(CDialog* dialog, DWORD style, short cx, short cy, CWnd* parent);
