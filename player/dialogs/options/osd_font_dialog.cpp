/*
 * Edits a copy of the on-screen text style and writes the settings only when OK is pressed.
 * OnInitDialog copies the stored style into style_ and binds the colour swatches to entries of
 * that copy, so the font and colour handlers change style_ at once without touching the settings.
 * OnOK gathers what still sits only in the controls, stores style and position, then asks the host
 * to apply them.
 */
#include <dialogs/options/osd_font_dialog.h>

#include <app/settings/player_settings.h>
#include <dialogs/options/options_host.h>
#include <dialogs/options/page_controls.h>

#include <cwchar>

namespace {
constexpr UINT kTemplate = 3025;
enum : int { kFont = 3107, kCharset = 3117, kHorizontal = 11061, kHorizontalSpin = 3109, kVertical = 3116, kVerticalSpin = 3108 };
constexpr int kSwatchIds[3] = {3110, 3111, 3112};
constexpr int kOpacityIds[3] = {3113, 3114, 3115};
// Swatch i and opacity slider i both edit entry kStyleColor[i] of the style's arrays; neither
// touches entry 1.
constexpr int kStyleColor[3] = {0, 2, 3};

// Text that is not a number reads as 0; a number outside the spin range keeps the stored position.
int TypedPosition(CWnd* dialog, int id, int stored) {
  CString text;
  dialog->GetDlgItemText(id, text);
  return CheckedValue(static_cast<int>(wcstol(text, nullptr, 10)), -10, 110, stored);
}
}  // namespace

BEGIN_MESSAGE_MAP(COSDFontSettingDlg, CDialog)
ON_BN_CLICKED(kFont, &COSDFontSettingDlg::OnFont)
ON_CONTROL_RANGE(STN_CLICKED, 3110, 3112, &COSDFontSettingDlg::OnSwatchClicked)
END_MESSAGE_MAP()

COSDFontSettingDlg::COSDFontSettingDlg(CWnd* parent) : CDialog(kTemplate, parent) {}

BOOL COSDFontSettingDlg::OnInitDialog() {
  CDialog::OnInitDialog();
  const COrvalonPlayerAppSettings& s = *CurrentAppSettings();
  style_ = s.osdStyle;
  SetDlgItemText(kFont, style_.fontName);
  FillCharacterSets(this, kCharset, style_.charSet, 0);
  for (int i = 0; i < 3; ++i) {
    // The swatch keeps this pointer, so style_ has to be filled before and must not move while the
    // dialog is open.
    swatches_[i].Bind(this, kSwatchIds[i], &style_.colors[kStyleColor[i]]);
    SetSliderRange(this, kOpacityIds[i], 0, 255);
    // The slider runs opposite to the stored alpha: alpha 55 shows as position 200, and OnOK turns
    // it back.
    SendDlgItemMessage(kOpacityIds[i], TBM_SETPOS, TRUE, 255 - style_.alphas[kStyleColor[i]]);
  }
  SetSpinRange(this, kHorizontalSpin, -10, 110);
  SetSpinRange(this, kVerticalSpin, -10, 110);
  CString text;
  text.Format(L"%d", s.OSD_FontX);
  SetDlgItemText(kHorizontal, text);
  text.Format(L"%d", s.OSD_FontY);
  SetDlgItemText(kVertical, text);
  return TRUE;
}

LRESULT COSDFontSettingDlg::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  // Windows sends WM_DRAWITEM to the parent of an owner-drawn control, so the dialog has to hand
  // it to the swatch.
  if (message == WM_DRAWITEM && DrawSwatchItem(swatches_, 3, reinterpret_cast<const DRAWITEMSTRUCT*>(lParam)))
    return TRUE;
  return CDialog::WindowProc(message, wParam, lParam);
}

void COSDFontSettingDlg::OnFont() {
  int charset = 0;
  if (!ChooseStyleFont(this, style_, &charset)) return;
  SetDlgItemText(kFont, FontButtonText(style_.fontName));
  SelectCharacterSet(this, kCharset, charset);
}

void COSDFontSettingDlg::OnSwatchClicked(UINT id) {
  for (int i = 0; i < 3; ++i)
    if (kSwatchIds[i] == static_cast<int>(id) && ChooseSwatchColor(this, &style_.colors[kStyleColor[i]]))
      swatches_[i].Invalidate();
}

void COSDFontSettingDlg::OnOK() {
  COrvalonPlayerAppSettings& s = *CurrentAppSettings();
  const int row = ComboSelection(this, kCharset);
  // Without a selected row, as after choosing a font whose character set is not in the table,
  // style_ keeps the value it has.
  if (row >= 0) style_.charSet = static_cast<int>(SendDlgItemMessage(kCharset, CB_GETITEMDATA, static_cast<WPARAM>(row)));
  for (int i = 0; i < 3; ++i)
    style_.alphas[kStyleColor[i]] = static_cast<BYTE>(255 - SendDlgItemMessage(kOpacityIds[i], TBM_GETPOS));
  s.OSD_FontX = TypedPosition(this, kHorizontal, s.OSD_FontX);
  s.OSD_FontY = TypedPosition(this, kVertical, s.OSD_FontY);
  s.osdStyle = style_;
  OptionsHost()->ApplySubtitleRendererOptions();
  EndDialog(IDOK);
}
