/*
 * Adjusts the audio sync offset with a slider and shows the chosen value as text. The slider
 * counts from zero, so a position is the offset in seconds plus kRangeSeconds, and each handler
 * keeps m_position, offset_ and the text in step.
 */
#include <mainwnd/play_sync_dlg.h>

namespace {
constexpr UINT kTemplate = 3020;
constexpr int kReset = 3023, kSlider = 3024, kValue = 3025;
constexpr int kRangeSeconds = 10;
}  // namespace

BEGIN_MESSAGE_MAP(CPlaySyncDlg, CDialog)
ON_WM_HSCROLL()
ON_BN_CLICKED(kReset, &CPlaySyncDlg::OnReset)
END_MESSAGE_MAP()

CPlaySyncDlg::CPlaySyncDlg(IAudioSyncOffset& offset) : CDialog(kTemplate, nullptr), offset_(offset) {}

void CPlaySyncDlg::DoDataExchange(CDataExchange* dx) { DDX_Control(dx, kSlider, m_slider); }

void CPlaySyncDlg::ShowValue(int seconds) {
  // The precision pads the digits and not the sign: 3 gives "03.000" and -3 gives "-03.000".
  m_valueText.Format(L"%0.2d.000", seconds);
  SetDlgItemText(kValue, m_valueText);
}

BOOL CPlaySyncDlg::OnInitDialog() {
  CDialog::OnInitDialog();
  // Positions 0 to 20 stand for -10 to +10 seconds; position 7 is -3.
  m_slider.SetRange(0, 2 * kRangeSeconds, FALSE);
  const int seconds = offset_.GetAudioSyncOffset() / 1000;
  m_position = seconds + kRangeSeconds;
  m_slider.SetPos(m_position);
  ShowValue(seconds);
  return TRUE;
}

// Every notification sets the offset, also while the thumb is dragged.
void CPlaySyncDlg::OnHScroll(UINT code, UINT pos, CWnd* bar) {
  if (bar && bar->m_hWnd == m_slider.m_hWnd) {
    // Asked from the slider because `pos` holds a position only for the thumb codes.
    m_position = m_slider.GetPos();
    offset_.SetAudioSyncOffset(m_position - kRangeSeconds);
    ShowValue(m_position - kRangeSeconds);
  }
  CDialog::OnHScroll(code, pos, bar);
}

void CPlaySyncDlg::OnReset() {
  m_position = kRangeSeconds;
  // Moving the thumb from code sends no scroll notification, so the offset and the text are set
  // here as well.
  m_slider.SetPos(m_position);
  offset_.SetAudioSyncOffset(0);
  ShowValue(0);
}
