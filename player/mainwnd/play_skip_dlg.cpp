/*
 * Shows and edits the flags and second counts for skipping the start and end of a section.
 * OnInitDialog loads them from values_ into the controls, the click handlers only enable or
 * disable controls, and nothing goes back to values_ until OnOK. The check boxes are set and read
 * directly, while the two counts travel through DoDataExchange.
 */
#include <mainwnd/play_skip_dlg.h>

namespace {
constexpr UINT kTemplate = 3021;
constexpr int kEnabled = 3026, kSkipStart = 3027, kSkipEnd = 3028;
constexpr int kStartEdit = 3037, kEndEdit = 3038, kStartSpin = 11102, kEndSpin = 11104;
constexpr int kMaxSeconds = 9999;

// Ids that have no control in the dialog are passed over.
void Enable(CDialog& dialog, std::initializer_list<int> ids, bool on) {
  for (int id : ids)
    if (HWND control = ::GetDlgItem(dialog.m_hWnd, id)) ::EnableWindow(control, on);
}
}  // namespace

BEGIN_MESSAGE_MAP(CPlaySkipDlg, CDialog)
ON_BN_CLICKED(kEnabled, &CPlaySkipDlg::OnEnabledClicked)
ON_BN_CLICKED(kSkipStart, &CPlaySkipDlg::OnSkipStartClicked)
ON_BN_CLICKED(kSkipEnd, &CPlaySkipDlg::OnSkipEndClicked)
END_MESSAGE_MAP()

CPlaySkipDlg::CPlaySkipDlg(ISectionSkipValues& values) : CDialog(kTemplate, nullptr), values_(values) {}

void CPlaySkipDlg::DoDataExchange(CDataExchange* dx) {
  DDX_Control(dx, kStartEdit, m_startEdit);
  DDX_Control(dx, kStartSpin, m_startSpin);
  DDX_Control(dx, kEndEdit, m_endEdit);
  DDX_Control(dx, kEndSpin, m_endSpin);
  DDX_Control(dx, kEnabled, m_enabled);
  DDX_Control(dx, kSkipStart, m_skipStart);
  DDX_Control(dx, kSkipEnd, m_skipEnd);
  DDX_Text(dx, kStartEdit, m_startSeconds);
  DDX_Text(dx, kEndEdit, m_endSeconds);
}

BOOL CPlaySkipDlg::OnInitDialog() {
  // The base call runs DoDataExchange, which attaches the control members; the spins, edits and
  // boxes used below have no window before it.
  CDialog::OnInitDialog();
  const std::pair<CWnd*, CEdit*> spins[] = {{&m_startSpin, &m_startEdit}, {&m_endSpin, &m_endEdit}};
  for (const auto& [spin, edit] : spins) {
    if (!spin->m_hWnd) continue;
    spin->SendMessage(UDM_SETBUDDY, reinterpret_cast<WPARAM>(edit->m_hWnd));
    // The low bound goes in wParam and the high one in lParam, so the arrows run from 0 to 9999.
    spin->SendMessage(UDM_SETRANGE32, 0, kMaxSeconds);
  }
  bool enabled = false, skipStart = false, skipEnd = false;
  values_.GetSectionSkipFlags(&enabled, &skipStart, &skipEnd);
  values_.GetSectionSkipTimes(&m_startSeconds, &m_endSeconds);
  m_enabled.SetCheck(enabled ? BST_CHECKED : BST_UNCHECKED);
  m_skipStart.SetCheck(skipStart ? BST_CHECKED : BST_UNCHECKED);
  m_skipEnd.SetCheck(skipEnd ? BST_CHECKED : BST_UNCHECKED);
  // In this order: a sub-box that is on keeps its edit enabled even with skipping off.
  OnEnabledClicked();
  OnSkipStartClicked();
  OnSkipEndClicked();
  // The transfer inside the base OnInitDialog ran before the times were fetched, so without this
  // second one the edits would not show them.
  UpdateData(FALSE);
  return TRUE;
}

void CPlaySkipDlg::OnEnabledClicked() {
  Enable(*this, {kSkipStart, kStartEdit, kStartSpin, kSkipEnd, kEndEdit, kEndSpin}, m_enabled.GetCheck() == BST_CHECKED);
}

void CPlaySkipDlg::OnSkipStartClicked() {
  Enable(*this, {kStartEdit, kStartSpin}, m_skipStart.GetCheck() == BST_CHECKED);
}

void CPlaySkipDlg::OnSkipEndClicked() { Enable(*this, {kEndEdit, kEndSpin}, m_skipEnd.GetCheck() == BST_CHECKED); }

// A count that is not a number keeps its old value; the boxes are written all the same.
void CPlaySkipDlg::OnOK() {
  UpdateData(TRUE);
  const bool enabled = m_enabled.GetCheck() == BST_CHECKED;
  const bool skipStart = m_skipStart.GetCheck() == BST_CHECKED, skipEnd = m_skipEnd.GetCheck() == BST_CHECKED;
  values_.SetSectionSkipFlags(enabled, skipStart, skipEnd);
  // With skipping off, or neither end chosen, the edited counts are dropped and the stored times
  // stay as they were.
  if (enabled && (skipStart || skipEnd)) values_.SetSectionSkipTimes(m_startSeconds, m_endSeconds);
  // Closes whatever UpdateData returned; the base OnOK would keep the dialog open after a failed
  // transfer.
  EndDialog(IDOK);
}
