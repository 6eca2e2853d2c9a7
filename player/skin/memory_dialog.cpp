/*
 * Creates a modeless dialog, without controls, from a stack template whose three zero words stand
 * for no menu, the default window class and an empty title.
 */
#include <skin/memory_dialog.h>

BOOL CreateDialogFromMemory(CDialog* dialog, DWORD style, short cx, short cy, CWnd* parent) {
  struct {
    DLGTEMPLATE header;
    WORD menu, windowClass, title;
  } t{};
  t.header.style = style;
  t.header.cx = cx;
  t.header.cy = cy;
  return dialog->CreateIndirect(&t.header, parent);
}
