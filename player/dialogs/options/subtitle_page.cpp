/*
 * Edits the default subtitle style, the subtitle position and the list of subtitle folders. The
 * constructor copies the stored style into style_, and the swatches and font chooser change that
 * copy directly, while numbers and opacities pass through member variables and UpdateData. Folder
 * changes stay in the list box. Apply checks the numbers, rebuilds the stored folder list from the
 * box, saves the style and then has the host apply the result.
 */
#include <dialogs/options/subtitle_page.h>

#include <afx_ddx.h>
#include <app/settings/player_settings.h>
#include <dialogs/options/options_host.h>
#include <dialogs/options/page_controls.h>

#include <shlobj.h>

namespace {
constexpr UINT kTemplate = 146;
enum : int {
  kAutoSearch = 1061, kFoldersFirst = 1047, kHorizontal = 1074, kHorizontalSpin = 11106, kVertical = 1073,
  kVerticalSpin = 11104, kFont = 11113, kCharset = 1045, kSpacing = 1070, kSpacingSpin = 1068, kScaleX = 1071,
  kScaleXSpin = 1076, kScaleY = 1072, kScaleYSpin = 11102, kOutline = 1075, kOutlineSpin = 1069, kShadow = 11066,
  kShadowSpin = 11109, kFolders = 11160, kAddFolder = 1046, kRemoveFolder = 1034,
};
constexpr int kSwatchIds[3] = {12003, 12005, 12006};
constexpr int kOpacityIds[3] = {11020, 11021, 11022};
// Primary, outline and shadow in the style's colour and alpha arrays.
constexpr int kStyleColor[3] = {0, 2, 3};
}  // namespace

// Returns an empty string when the user cancels or the chosen item has no file system path, so
// callers test only for empty.
CString BrowseForFolder(CWnd* owner) {
  BROWSEINFOW info{};
  info.hwndOwner = owner ? owner->m_hWnd : nullptr;
  info.ulFlags = BIF_RETURNONLYFSDIRS | BIF_NEWDIALOGSTYLE;
  PIDLIST_ABSOLUTE list = ::SHBrowseForFolderW(&info);
  if (!list) return CString();
  wchar_t path[MAX_PATH] = {};
  // The item list belongs to the caller, so it is freed right after the path is read, whether or
  // not that worked.
  const BOOL ok = ::SHGetPathFromIDListW(list, path);
  ::CoTaskMemFree(list);
  return ok ? CString(path) : CString();
}

BEGIN_MESSAGE_MAP(COptionSubtitleDlg, COptionPage)
ON_CONTROL_RANGE(STN_CLICKED, 12003, 12006, &COptionSubtitleDlg::OnSwatchClicked)
ON_BN_CLICKED(kFont, &COptionSubtitleDlg::OnFont)
ON_BN_CLICKED(kAddFolder, &COptionSubtitleDlg::OnAddFolder)
ON_BN_CLICKED(kRemoveFolder, &COptionSubtitleDlg::OnRemoveFolder)
END_MESSAGE_MAP()

COptionSubtitleDlg::COptionSubtitleDlg() : COptionPage(kTemplate), style_(CurrentAppSettings()->subDefStyle) {
  // OnAddFolder calls the chooser through this pointer, and a null pointer counts as a cancelled
  // choice.
  folder_chooser_ = &BrowseForFolder;
}

void COptionSubtitleDlg::DoDataExchange(CDataExchange* dx) {
  DDX_Check(dx, kAutoSearch, auto_search_);
  DDX_Check(dx, kFoldersFirst, folders_first_);
  DDX_Text(dx, kHorizontal, horizontal_);
  DDX_Text(dx, kVertical, vertical_);
  DDX_Text(dx, kSpacing, spacing_);
  DDX_Text(dx, kScaleX, scale_x_);
  DDX_Text(dx, kScaleY, scale_y_);
  DDX_Text(dx, kOutline, outline_);
  DDX_Text(dx, kShadow, shadow_);
  for (int i = 0; i < 3; ++i) DDX_Slider(dx, kOpacityIds[i], opacity_[i]);
}

BOOL COptionSubtitleDlg::OnInitDialog() {
  CDialog::OnInitDialog();
  const COrvalonPlayerAppSettings& s = *CurrentAppSettings();
  auto_search_ = s.UseSub;
  folders_first_ = s.UseSubtitle;
  horizontal_ = s.subHPos;
  vertical_ = s.subVPos;
  SetSpinRange(this, kHorizontalSpin, -10, 110);
  SetSpinRange(this, kVerticalSpin, -10, 110);
  SetDlgItemText(kFont, style_.fontName);
  // With a fallback of -1 an unknown character set leaves the box empty, and Apply then keeps the
  // stored number.
  FillCharacterSets(this, kCharset, style_.charSet, -1);
  for (int id : {kSpacingSpin, kScaleXSpin, kScaleYSpin}) SetSpinRange(this, id, -10000, 10000);
  for (int id : {kOutlineSpin, kShadowSpin}) SetSpinRange(this, id, 0, 10000);
  spacing_ = static_cast<int>(style_.spacing);
  scale_x_ = static_cast<int>(style_.scaleX);
  scale_y_ = static_cast<int>(style_.scaleY);
  outline_ = static_cast<int>(style_.outlineWidth);
  shadow_ = static_cast<int>(style_.shadowDepth);
  while (style_.angleZ < 0) style_.angleZ += 360;
  for (int i = 0; i < 3; ++i) {
    // The swatch keeps a pointer into style_, so a chosen colour is in the copy at once and Apply
    // needs no step for it.
    swatches_[i].Bind(this, kSwatchIds[i], &style_.colors[kStyleColor[i]]);
    SetSliderRange(this, kOpacityIds[i], 0, 255);
    // Opacity is shown inverted: a stored alpha of 0 puts the slider at 255.
    opacity_[i] = 255 - style_.alphas[kStyleColor[i]];
  }
  // Empties the box first, so that filling it again cannot double the folders.
  SendDlgItemMessage(kFolders, LB_RESETCONTENT);
  for (INT_PTR i = 0; i < s.SubtitlesPathes.GetSize(); ++i)
    SendDlgItemMessage(kFolders, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(s.SubtitlesPathes[i].GetString()));
  // Comes after the slider ranges are set, as a position outside the current range would be
  // limited by the control.
  UpdateData(FALSE);
  return TRUE;
}

LRESULT COptionSubtitleDlg::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  // Drawing requests for the swatches arrive here because the page is their parent; other messages
  // go to the base class.
  if (message == WM_DRAWITEM && DrawSwatchItem(swatches_, 3, reinterpret_cast<const DRAWITEMSTRUCT*>(lParam)))
    return TRUE;
  return COptionPage::WindowProc(message, wParam, lParam);
}

void COptionSubtitleDlg::OnSwatchClicked(UINT id) {
  // The message range 12003 to 12006 includes 12004, which matches no swatch and is ignored.
  for (int i = 0; i < 3; ++i)
    if (kSwatchIds[i] == static_cast<int>(id) && ChooseSwatchColor(this, &style_.colors[kStyleColor[i]]))
      swatches_[i].Invalidate();
}

void COptionSubtitleDlg::OnFont() {
  int charset = 0;
  // Cancelling leaves the style, button text and character set box unchanged.
  if (!ChooseStyleFont(this, style_, &charset)) return;
  SetDlgItemText(kFont, FontButtonText(style_.fontName));
  // The box has to follow the chosen font, because Apply takes the character set from the selected
  // row.
  SelectCharacterSet(this, kCharset, charset);
}

void COptionSubtitleDlg::OnAddFolder() {
  const CString folder = folder_chooser_ ? folder_chooser_(this) : CString();
  if (!folder.IsEmpty()) SendDlgItemMessage(kFolders, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(folder.GetString()));
}

void COptionSubtitleDlg::OnRemoveFolder() {
  const int row = static_cast<int>(SendDlgItemMessage(kFolders, LB_GETCURSEL));
  // No selection is reported as a negative row.
  if (row < 0) return;
  SendDlgItemMessage(kFolders, LB_DELETESTRING, static_cast<WPARAM>(row));
  const int count = static_cast<int>(SendDlgItemMessage(kFolders, LB_GETCOUNT));
  // Keeps a row selected so that Remove can be pressed repeatedly. Of three rows, removing row 0
  // selects the new row 0, and removing row 2 selects row 1, now the last.
  if (count > 0) SendDlgItemMessage(kFolders, LB_SETCURSEL, static_cast<WPARAM>(row < count ? row : count - 1));
}

void COptionSubtitleDlg::Apply() {
  UpdateData(TRUE);
  COrvalonPlayerAppSettings& s = *CurrentAppSettings();
  s.UseSub = auto_search_ != 0;
  s.UseSubtitle = folders_first_ != 0;
  // A position outside -10 to 110 keeps the stored one: 500 changes nothing.
  s.subHPos = CheckedValue(horizontal_, -10, 110, s.subHPos);
  s.subVPos = CheckedValue(vertical_, -10, 110, s.subVPos);
  const int row = ComboSelection(this, kCharset);
  // The number comes from the row's item data; with no row selected the style keeps its own.
  if (row >= 0) style_.charSet = static_cast<int>(SendDlgItemMessage(kCharset, CB_GETITEMDATA, static_cast<WPARAM>(row)));
  style_.spacing = CheckedValue(spacing_, -10000, 10000, style_.spacing);
  style_.scaleX = CheckedValue(scale_x_, -10000, 10000, style_.scaleX);
  style_.scaleY = CheckedValue(scale_y_, -10000, 10000, style_.scaleY);
  // Unlike spacing and scale, outline and shadow accept no negative values.
  style_.outlineWidth = CheckedValue(outline_, 0, 10000, style_.outlineWidth);
  style_.shadowDepth = CheckedValue(shadow_, 0, 10000, style_.shadowDepth);
  // Saved as 0 whatever the style held before.
  style_.borderStyle = 0;
  for (int i = 0; i < 3; ++i) style_.alphas[kStyleColor[i]] = static_cast<BYTE>(255 - opacity_[i]);
  // The settings list is replaced as a whole, because adding and removing folders changed only the
  // list box. An empty box leaves an empty list.
  s.SubtitlesPathes.RemoveAll();
  const int count = static_cast<int>(SendDlgItemMessage(kFolders, LB_GETCOUNT));
  for (int i = 0; i < count; ++i) {
    const int length = static_cast<int>(SendDlgItemMessage(kFolders, LB_GETTEXTLEN, static_cast<WPARAM>(i)));
    CString folder;
    // The reported length leaves out the terminating null, so the buffer gets one character more.
    // ReleaseBuffer then sets the string's length before it is added.
    SendDlgItemMessage(kFolders, LB_GETTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(folder.GetBuffer(length + 1)));
    folder.ReleaseBuffer();
    s.SubtitlesPathes.Add(folder);
  }
  // The style must be stored before the host call, which takes no arguments.
  s.subDefStyle = style_;
  OptionsHost()->ApplySubtitleSettings();
}
