/*
 * Wraps the window messages for sliders, spin buttons and combo boxes, so that a page passes only
 * a control id and values.
 */
#include <dialogs/options/page_controls.h>

#include <commctrl.h>

void DDX_Slider(CDataExchange* dx, int id, int& position) {
  if (dx->failed) return;
  HWND slider = dx->PrepareCtrl(id);
  if (!slider) return;
  if (dx->m_bSaveAndValidate)
    position = static_cast<int>(::SendMessageW(slider, TBM_GETPOS, 0, 0));
  else
    ::SendMessageW(slider, TBM_SETPOS, TRUE, position);
}

void FillComboTexts(CWnd* page, int id, const wchar_t* const* texts, int count, int selection) {
  for (int i = 0; i < count; ++i) page->SendDlgItemMessage(id, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(texts[i]));
  // A selection of -1 leaves the box with no row selected.
  page->SendDlgItemMessage(id, CB_SETCURSEL, static_cast<WPARAM>(selection));
}

int ComboSelection(CWnd* page, int id) { return static_cast<int>(page->SendDlgItemMessage(id, CB_GETCURSEL)); }

void SetSliderRange(CWnd* page, int id, int low, int high) {
  // Only the second message redraws, so the slider is not painted with half of the new range.
  page->SendDlgItemMessage(id, TBM_SETRANGEMIN, FALSE, low);
  page->SendDlgItemMessage(id, TBM_SETRANGEMAX, TRUE, high);
}

void SetSpinRange(CWnd* page, int id, int low, int high) { page->SendDlgItemMessage(id, UDM_SETRANGE32, low, high); }
