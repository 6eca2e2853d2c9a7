/*
 * Supplies the character set list, colour swatches and font and colour choosers for dialogs that
 * edit a subtitle style. A dialog binds each swatch to a colour in its own style, forwards
 * WM_DRAWITEM to DrawSwatchItem, and repaints the swatch after ChooseSwatchColor succeeds. The
 * choosers write to the caller's data only when the user confirms.
 */
#include <dialogs/options/style_controls.h>

#include <commdlg.h>

// A table index is used directly as a combo box row, so the box must keep this order.
const CharacterSetRow kCharacterSets[kCharacterSetCount] = {
    {L"ANSI", ANSI_CHARSET},
    {L"기본 코드페이지 사용", DEFAULT_CHARSET},
    {L"SYMBOL", SYMBOL_CHARSET},
    {L"Japanese", SHIFTJIS_CHARSET},
    {L"Korean", HANGUL_CHARSET},
    {L"Chinese (Simplified)", GB2312_CHARSET},
    {L"Chinese (Traditional)", CHINESEBIG5_CHARSET},
    {L"OEM", OEM_CHARSET},
    {L"Korean (Johab)", JOHAB_CHARSET},
    {L"Hebrew", HEBREW_CHARSET},
    {L"Arabic", ARABIC_CHARSET},
    {L"Greek", GREEK_CHARSET},
    {L"Turkish", TURKISH_CHARSET},
    {L"Vietnamese", VIETNAMESE_CHARSET},
    {L"Thai", THAI_CHARSET},
    {L"Eastern european", EASTEUROPE_CHARSET},
    {L"Cyrillic", RUSSIAN_CHARSET},
    {L"Macintosh", MAC_CHARSET},
    {L"Baltic", BALTIC_CHARSET},
};

namespace {
int RowOfCharacterSet(int charset) {
  for (int row = 0; row < kCharacterSetCount; ++row)
    if (kCharacterSets[row].charset == charset) return row;
  return -1;
}
}  // namespace

// Returns the table row of the character set, or -1 even when the fallback row gets selected.
// Character set 3 with fallback 0 shows "ANSI" and returns -1.
int FillCharacterSets(CWnd* dialog, int id, int charset, int fallback) {
  for (const CharacterSetRow& row : kCharacterSets) {
    CString text;
    text.Format(L"%s", row.name);
    const LRESULT index = dialog->SendDlgItemMessage(id, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text.GetString()));
    dialog->SendDlgItemMessage(id, CB_SETITEMDATA, static_cast<WPARAM>(index), row.charset);
  }
  const int row = RowOfCharacterSet(charset);
  dialog->SendDlgItemMessage(id, CB_SETCURSEL, static_cast<WPARAM>(row >= 0 ? row : fallback));
  return row;
}

void SelectCharacterSet(CWnd* dialog, int id, int charset) {
  // A character set that is not in the table clears the selection.
  dialog->SendDlgItemMessage(id, CB_SETCURSEL, static_cast<WPARAM>(RowOfCharacterSet(charset)));
}

void CColorStatic::Bind(CWnd* dialog, int id, COLORREF* color) {
  color_ = color;
  // A second call only exchanges the colour pointer, because a control can be subclassed just once
  // by the same object.
  if (!m_hWnd) SubclassDlgItem(static_cast<UINT>(id), dialog);
  // The old type bits are cleared before owner drawing is set. Without SS_NOTIFY the control would
  // send no STN_CLICKED.
  ModifyStyle(SS_TYPEMASK, SS_OWNERDRAW | SS_NOTIFY);
  Invalidate();
}

void CColorStatic::DrawItem(const DRAWITEMSTRUCT* item) {
  HBRUSH brush = ::CreateSolidBrush(color_ ? *color_ : ::GetSysColor(COLOR_BTNFACE));
  ::FillRect(item->hDC, &item->rcItem, brush);
  ::DeleteObject(brush);
}

BOOL DrawSwatchItem(CColorStatic* swatches, int count, const DRAWITEMSTRUCT* item) {
  // A swatch that has no window yet is skipped, so its null handle cannot match an item.
  for (int i = 0; i < count; ++i)
    if (swatches[i].m_hWnd && swatches[i].m_hWnd == item->hwndItem) {
      swatches[i].DrawItem(item);
      return TRUE;
    }
  return FALSE;
}

BOOL ChooseSwatchColor(CWnd* owner, COLORREF* color) {
  // Static, so the custom colours stay for later calls and are shared by the dialogs until the
  // program ends.
  static COLORREF custom[16] = {};
  CHOOSECOLORW choose{};
  choose.lStructSize = sizeof(choose);
  choose.hwndOwner = owner->m_hWnd;
  choose.rgbResult = *color;
  choose.lpCustColors = custom;
  choose.Flags = CC_FULLOPEN | CC_RGBINIT;
  if (!::ChooseColorW(&choose)) return FALSE;
  *color = choose.rgbResult;
  return TRUE;
}

BOOL ChooseStyleFont(CWnd* owner, STSStyle& style, int* charset) {
  LOGFONTW font{};
  // Fills the structure first because CF_INITTOLOGFONTSTRUCT makes the chooser start from it.
  StyleToLogFont(font, style);
  CHOOSEFONTW choose{};
  choose.lStructSize = sizeof(choose);
  choose.hwndOwner = owner->m_hWnd;
  choose.lpLogFont = &font;
  choose.Flags = CF_SCREENFONTS | CF_EFFECTS | CF_INITTOLOGFONTSTRUCT | CF_FORCEFONTEXIST | CF_SCALABLEONLY;
  if (!::ChooseFontW(&choose)) return FALSE;
  *charset = font.lfCharSet;
  LogFontToStyle(style, font);
  return TRUE;
}

// Names of up to 16 characters stay whole; one of 20 is cut to 14 plus three dots.
CString FontButtonText(const CString& face) { return face.GetLength() > 16 ? face.Left(14) + L"..." : face; }
