// What the subtitle page and the on-screen text font dialog share: the character-set table, the colour
// swatches, the colour and font choices on a subtitle style and the font button's text.
#pragma once

#include <afx.h>

#include <subtitles/sts_style.h>

struct CharacterSetRow {
  const wchar_t* name;
  int charset;
};
constexpr int kCharacterSetCount = 19;
extern const CharacterSetRow kCharacterSets[kCharacterSetCount];

// Fills the combo box with the nineteen rows (item data the character set) and selects the first row of
// `charset`; -1 when none has it, then `fallback` is selected.
int FillCharacterSets(CWnd* dialog, int id, int charset, int fallback);
// Selects the first row of `charset`, or nothing.
void SelectCharacterSet(CWnd* dialog, int id, int charset);

// A swatch showing the colour it points at (the button face without one); owner-drawn, so a click
// reaches the dialog as a command.
class CColorStatic : public CStatic {
 public:
  ~CColorStatic() override = default;
  void Bind(CWnd* dialog, int id, COLORREF* color);
  void DrawItem(const DRAWITEMSTRUCT* item);

 private:
  COLORREF* color_ = nullptr;
};

// Draws a swatch of `swatches` for the dialog's WM_DRAWITEM; FALSE when the item is none of them.
BOOL DrawSwatchItem(CColorStatic* swatches, int count, const DRAWITEMSTRUCT* item);

// The colour dialog on `*color` with the custom panel open; TRUE when a colour was chosen into it.
BOOL ChooseSwatchColor(CWnd* owner, COLORREF* color);
// The font dialog on the style's font; TRUE when one was chosen into the style. `charset` receives the
// chosen font's character set.
BOOL ChooseStyleFont(CWnd* owner, STSStyle& style, int* charset);
// The font button's text: a face of more than 16 characters shows its first 14 and "...".
CString FontButtonText(const CString& face);
