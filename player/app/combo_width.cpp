/*
 * Widens a combo box's drop-down list to fit its longest item in the given font, or the default
 * GUI font; starting from the current width, it never narrows the list.
 */
#include <app/combo_width.h>

void FitComboDroppedWidth(CWnd* combo, CFont* font) {
  const int count = static_cast<int>(combo->SendMessage(CB_GETCOUNT));
  if (count < 1) return;
  HDC dc = ::GetDC(combo->m_hWnd);
  HGDIOBJ old_font = ::SelectObject(dc, font ? font->m_hObject : ::GetStockObject(DEFAULT_GUI_FONT));
  int width = static_cast<int>(combo->SendMessage(CB_GETDROPPEDWIDTH));
  for (int i = 0; i < count; ++i) {
    const int length = static_cast<int>(combo->SendMessage(CB_GETLBTEXTLEN, static_cast<WPARAM>(i)));
    // Skips empty items and the negative CB_ERR, before the length sizes the buffer.
    if (length <= 0) continue;
    CString text;
    combo->SendMessage(CB_GETLBTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(text.GetBuffer(length + 1)));
    text.ReleaseBuffer();
    SIZE extent{};
    ::GetTextExtentPoint32W(dc, text, text.GetLength(), &extent);
    // A text 100 pixels wide asks for 122.
    if (extent.cx + 22 > width) width = extent.cx + 22;
  }
  ::SelectObject(dc, old_font);
  ::ReleaseDC(combo->m_hWnd, dc);
  combo->SendMessage(CB_SETDROPPEDWIDTH, static_cast<WPARAM>(width));
}
