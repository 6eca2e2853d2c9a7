/*
 * Builds and runs the equaliser panel: skin bitmaps, thirteen sliders, the preset list and the
 * mixer volumes, plus the small modal prompt that names a new preset. LoadSkin creates the
 * controls during initialisation and RecalcLayout places them. Slider messages flow through
 * SliderMessage into the selected preset, the balance setting or a mixer volume, and the host is
 * then asked to apply or show the result. Changes reported by the mixer come back through static
 * callbacks into MixerChanged. List rows and entries of the settings' preset array are paired by
 * position, so both must change together.
 */
#include <skin/control_pannel_eq.h>

#include <app/core/orvalon_config.h>
#include <app/settings/player_settings.h>
#include <skin/mem_dc.h>
#include <skin/memory_dialog.h>
#include <skin/mixer_volume.h>
#include <skin/panel_host.h>
#include <skin/player_seek_dlg.h>
#include <skin/skin_files.h>

#include "equalizer_presets.h"

namespace {

constexpr UINT kOnOff = 3105, kClose = 3119, kList = 3124, kAdd = 3125, kDelete = 3126, kReset = 3127;
// The ten bands use kBand0 to kBand0 + 9, so id - kBand0 is the band index: 100214 is band 3.
// These ids do not fit in 16 bits; they are read whole from the WPARAM of the slider messages, not
// from the low word of WM_COMMAND.
constexpr UINT kBand0 = 100211, kBalance = 100311, kMaster = 100312, kWave = 100313;
// Indexes into m_sliders, following the bands at 0 to 9.
enum { kBalanceSlider = 10, kMasterSlider = 11, kWaveSlider = 12 };

// The order is fixed: entry i is loaded into m_bitmaps[i], and the table in OnPaint refers to the
// pieces by that number.
const wchar_t* const kPieces[19] = {
    L"bg_list_top_left.bmp",      L"bg_list_top_right.bmp",     L"bg_list_top_center.bmp",
    L"bg_list_bottom_left.bmp",   L"bg_list_bottom_center.bmp", L"bg_list_bottom_right.bmp",
    L"bg_equalizer_title.bmp",    L"bg_list_left_upside.bmp",   L"bg_list_right_upside.bmp",
    L"bg_list_left_downside.bmp", L"bg_list_right_downside.bmp", L"bg_eq_image01.bmp",
    L"bg_eq_image02.bmp",         L"bg_eq_image03.bmp",         L"bg_eq_image04.bmp",
    L"bg_eq_image05.bmp",         L"bg_left_cap.bmp",           L"bg_left_repeat.bmp",
    L"bg_line.bmp"};

}  // namespace

BEGIN_MESSAGE_MAP(CControlPannelEQ, CMagDialog)
ON_WM_PAINT()
ON_WM_ERASEBKGND()
ON_WM_SIZE()
ON_WM_MOVE()
ON_WM_SHOWWINDOW()
ON_WM_NCHITTEST()
ON_WM_DESTROY()
ON_MESSAGE(UM_SLIDER_MOVING, &CControlPannelEQ::OnSliderMoving)
ON_MESSAGE(UM_SLIDER_MOVED, &CControlPannelEQ::OnSliderMoved)
END_MESSAGE_MAP()

CControlPannelEQ::CControlPannelEQ(CWnd* parent) : CMagDialog(3026, parent) {}

CControlPannelEQ::~CControlPannelEQ() {
  // The sliders are heap objects owned by the panel. Each window is destroyed while the object
  // that handles its messages still exists.
  for (CBitmapSlider*& slider : m_sliders) {
    if (slider && slider->m_hWnd) {
      slider->ShowWindow(SW_HIDE);
      slider->DestroyWindow();
    }
    delete slider;
    slider = nullptr;
  }
  if (m_hWnd && ::IsWindow(m_hWnd)) DestroyWindow();
  // The bitmaps go after the window that paints with them.
  for (HBITMAP& b : m_bitmaps) DeleteSkinBitmap(b);
}

BOOL CControlPannelEQ::Create(CWnd* parent, IPanelHost* host, COrvalonPlayerAppSettings* settings,
                              const CString& skinFolder) {
  // These are stored before the dialog is created, because OnInitDialog runs during creation and
  // LoadSkin already reads the settings and the skin folder. The panel does not free the host or
  // the settings, so both must stay alive as long as it uses them.
  m_host = host;
  m_settings = settings;
  m_skinFolder = skinFolder;
  return CreateDialogFromMemory(this, WS_POPUP | WS_SYSMENU, 227, 122, parent);
}

BOOL CControlPannelEQ::OnInitDialog() {
  CMagDialog::OnInitDialog();
  // 350 x 200 pixels: the layout's coordinates.
  ::SetWindowPos(m_hWnd, nullptr, 0, 0, 350, 200, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  // LoadSkin gives the controls only dummy rectangles, so the layout has to follow it.
  LoadSkin();
  RecalcLayout();
  // StoreRect does nothing until this is set, so the sizing done during initialisation cannot
  // overwrite the saved position.
  m_ready = TRUE;
  return TRUE;
}

void CControlPannelEQ::LoadSkin() {
  for (int i = 0; i < 19; ++i) m_bitmaps[i] = LoadSkinBitmap(m_skinFolder, kPieces[i]);
  CString f = m_skinFolder + L"\\";
  RECT none{0, 0, 1, 1};
  if (m_onOff.Create(L"On", 0, none, this, kOnOff)) {
    m_onOff.SetImages(f + L"btn_checkon_normal.bmp", f + L"btn_checkon_over.bmp", f + L"btn_checkon_over.bmp",
                      f + L"btn_checkon_disable.bmp", f + L"btn_checkoff_normal.bmp", f + L"btn_checkoff_over.bmp",
                      f + L"btn_checkoff_over.bmp", f + L"btn_checkoff_disable.bmp", kSkinColorKey);
    m_onOff.SelectImageSet(m_settings && m_settings->EQ_use);
    m_onOff.SetTooltip(TRUE, L"EQ 설정");
  }
  // The four plain buttons differ only in these columns. In the loop, a button that cannot be
  // created is skipped, and one whose three faces do not load is still given its tooltip.
  struct { COrvaImageButton* button; UINT id; const wchar_t* text; const wchar_t* stem; const wchar_t* tip; } one[] = {
      {&m_close, kClose, L"X", L"btn_list_close_", L"닫기"},
      {&m_add, kAdd, L"추가", L"btn_eq_save_", L"저장"},
      {&m_delete, kDelete, L"삭제", L"btn_eq_delete_", L"삭제"},
      {&m_reset, kReset, L"초기화", L"btn_eq_original_", L"초기화"}};
  for (auto& b : one) {
    if (!b.button->Create(b.text, 0, none, this, b.id)) continue;
    HBITMAP faces[3] = {};
    if (LoadThreeFaces(m_skinFolder, b.stem, faces))
      b.button->SetBitmaps(faces[0], faces[1], faces[2], nullptr, kNoColorKey, TRUE);
    b.button->SetTooltip(TRUE, b.tip);
  }
  // The cast gives the braced list a single pointer type; with mixed types the loop would not
  // compile.
  for (COrvaImageButton* b : {static_cast<COrvaImageButton*>(&m_onOff), &m_close, &m_add, &m_delete, &m_reset}) {
    b->SetTransparentColor(kSkinColorKey);
    b->SetStateOffsets(0, 0, 0, 0);
  }
  // The style leaves out CBS_SORT, so AddString appends and row i stays eqPresets[i]. A sorted
  // list would break the index that the list and the settings share.
  m_presets.CWnd::Create(L"COMBOBOX", L"", WS_CHILD | WS_VISIBLE | WS_VSCROLL | CBS_DROPDOWNLIST, RECT{0, 0, 84, 200},
                         this, kList);
  FillPresetList();
  if (m_settings) m_presets.SetCurSel(m_settings->EQ_PresetID);
  for (int i = 0; i < 13; ++i) {
    auto* slider = new CBitmapSlider;
    // Stored before the window is created, so that the destructor also frees a slider whose Create
    // fails.
    m_sliders[i] = slider;
    UINT id = i < 10 ? kBand0 + i : i == kBalanceSlider ? kBalance : i == kMasterSlider ? kMaster : kWave;
    if (!slider->Create(WS_CHILD | WS_VISIBLE | SS_NOTIFY | SS_BITMAP, RECT{0, 0, 8, 87}, this, id)) continue;
    slider->SetFocusRectShown(FALSE);
    if (i < 10) {
      slider->SetVertical(TRUE);
      slider->LoadChannelBitmaps(f + L"EQ_VSliderOn_BG.bmp", f + L"EQ_VSliderOff_BG.bmp", FALSE, kNoColorKey);
      slider->LoadThumbBitmaps(f + L"bg_volume_slider1.bmp", f + L"bg_volume_slider1.bmp", TRUE, kSkinColorKey);
      slider->SetMargins(1, 0, 1, 0);
      // The scale is the stored gain upside down: position 0 stands for gain 200, and position 100
      // for gain 100.
      slider->SetRange(0, 200);
      slider->SetPageSize(10);
    } else {
      // Balance passes one bitmap as both the plain and the active channel. The master and wave
      // sliders get no range here; it comes from the mixer loop further down.
      bool balance = i == kBalanceSlider;
      slider->LoadChannelBitmaps(f + L"EQ_HSliderOff_BG.bmp", f + (balance ? L"EQ_HSliderOff_BG.bmp" : L"EQ_HSliderOn_BG.bmp"),
                                 FALSE, kNoColorKey);
      slider->LoadThumbBitmaps(f + L"bg_volume_slider2.bmp", f + L"bg_volume_slider2.bmp", TRUE, kSkinColorKey);
      slider->SetMargins(0, 1, 0, 1);
      if (balance) {
        slider->SetRange(-100, 100);
        slider->SetPageSize(5);
        slider->SetPos(m_settings ? m_settings->BalVal : 0);
      }
    }
  }
  ApplyPresetToSliders();
  m_master = std::make_unique<CVolumeOutMaster>();
  m_wave = std::make_unique<CVolumeOutWave>();
  bool vista = COrvalonConfig::GetInstance()->GetOsKind() == kOsWinVista;
  struct { IVolume* volume; int slider; void (*callback)(DWORD, void*); } mixers[] = {
      {m_master.get(), kMasterSlider, &OnMasterVolumeChanged}, {m_wave.get(), kWaveSlider, &OnWaveVolumeChanged}};
  // A mixer slider takes its range, page size and position from the device, so its positions are
  // raw mixer values. When there is no volume control, or the system kind is kOsWinVista, the
  // slider is disabled and no callback is registered.
  for (auto& m : mixers) {
    CBitmapSlider* slider = m_sliders[m.slider];
    if (!slider || !slider->m_hWnd) continue;
    if (m.volume->HasVolumeControl() && !vista) {
      m.volume->SetChangeCallback(m.callback, this);
      slider->SetRange(static_cast<int>(m.volume->GetMinimum()), static_cast<int>(m.volume->GetMaximum()));
      slider->SetPageSize(static_cast<int>(5 * m.volume->GetStepCount()));
      slider->SetPos(static_cast<int>(m.volume->GetVolume()));
    } else {
      slider->EnableWindow(FALSE);
    }
  }
  m_onOff.SetWindowText(m_settings && m_settings->EQ_use ? L"On" : L"Off");
}

// Rebuilds the rows in array order. ResetContent also clears the selection, so the caller has to
// set it again.
void CControlPannelEQ::FillPresetList() {
  m_presets.ResetContent();
  if (!m_settings) return;
  for (INT_PTR i = 0; i < m_settings->eqPresets.GetSize(); ++i) m_presets.AddString(m_settings->eqPresets[i].name);
}

// Applies the reverse of the mapping in SetEqBandFromSlider: a gain of 150 puts the band's slider
// at position 50.
void CControlPannelEQ::ApplyPresetToSliders() {
  // A stored index outside the array leaves the sliders where they are.
  EQ_PRESET* preset = m_settings ? SelectedEqPreset(*m_settings) : nullptr;
  if (!preset) return;
  for (int i = 0; i < 10; ++i)
    if (m_sliders[i]) m_sliders[i]->SetPos(200 - preset->gains[i]);
}

// Controls on the right are placed from the client width and the others at fixed coordinates. With
// W = 350, the close button is at x = 317 and the three horizontal sliders are at x = 255.
void CControlPannelEQ::RecalcLayout() {
  if (!m_hWnd) return;
  SetRoundCorners(TRUE, TRUE, TRUE, TRUE);
  RECT client;
  GetClientRect(&client);
  int W = client.right;
  // Skips controls that are null or have no window, so the layout can run before LoadSkin or after
  // a failed Create.
  auto place = [](CWnd* w, int x, int y, int cx, int cy) {
    if (w && w->m_hWnd) w->MoveWindow(x, y, cx, cy, TRUE);
  };
  place(&m_onOff, 20, 38, 31, 10);
  place(&m_close, W - 33, 1, 22, 17);
  place(&m_add, 15, 67, 43, 20);
  place(&m_delete, 15, 95, 43, 20);
  place(&m_reset, 15, 123, 43, 20);
  place(&m_presets, 236, 36, 84, 18);
  // Bands are 13 pixels apart, so band 9 starts at x = 107 + 117 = 224.
  for (int i = 0; i < 10; ++i) place(m_sliders[i], 107 + 13 * i, 77, 8, 87);
  place(m_sliders[kBalanceSlider], W - 95, 92, 63, 9);
  place(m_sliders[kMasterSlider], W - 95, 126, 63, 9);
  place(m_sliders[kWaveSlider], W - 95, 162, 63, 9);
}

// Changes only the button's look and caption; EQ_use is not written and the equaliser is not
// applied.
void CControlPannelEQ::SetEqOnOff(BOOL on) {
  m_onOff.SelectImageSet(on);
  m_onOff.SetWindowText(on ? L"On" : L"Off");
}

// Refreshes the slider from BalVal, for when the setting was changed without it.
void CControlPannelEQ::SyncBalanceSlider() {
  if (m_sliders[kBalanceSlider] && m_settings) m_sliders[kBalanceSlider]->SetPos(m_settings->BalVal);
}

LRESULT CControlPannelEQ::OnSliderMoving(WPARAM id, LPARAM) {
  SliderMessage(static_cast<UINT>(id), false);
  return 0;
}

LRESULT CControlPannelEQ::OnSliderMoved(WPARAM id, LPARAM) {
  SliderMessage(static_cast<UINT>(id), true);
  return 0;
}

// Takes every slider's news, with moved false during a drag or wheel turn and true for the end of
// a drag or a key. The position is read from the slider, not the message: messages are posted, so
// the slider may have moved on by the time one is handled.
void CControlPannelEQ::SliderMessage(UINT id, bool moved) {
  if (id >= kBand0 && id < kBand0 + 10) {
    int band = static_cast<int>(id - kBand0);
    // Without a selected preset nothing is stored and the equaliser stays as it is.
    if (m_settings && SetEqBandFromSlider(*m_settings, band, m_sliders[band]->GetPos()) && m_host)
      m_host->ApplyEqualizer();
    return;
  }
  if (id == kBalance) {
    int pos = m_sliders[kBalanceSlider]->GetPos();
    // SetBalance is passed no value, so the setting is written first.
    if (m_settings) m_settings->BalVal = pos;
    if (!moved) m_sliders[kBalanceSlider]->SetTooltipText(BalanceTooltip(pos));
    if (m_host) m_host->SetBalance();
    return;
  }
  if (id != kMaster && id != kWave) return;
  bool master = id == kMaster;
  IVolume* volume = master ? m_master.get() : m_wave.get();
  CBitmapSlider* slider = m_sliders[master ? kMasterSlider : kWaveSlider];
  int pos = slider->GetPos();
  if (volume) volume->SetVolume(static_cast<DWORD>(pos));
  CString percent;
  percent.Format(L"%d %%", MixerPercent(pos));
  CString label = master ? L"마스터 볼륨 : " : L"웨이브 볼륨 : ";
  if (!moved) slider->SetTooltipText(percent);
  if (!m_host) return;
  m_host->SetStatusMessage(label + percent);
  // During a drag only the tooltip and status text follow from here; the on-screen message waits
  // for the final position.
  if (moved) m_host->ShowOSDMessage(label + percent);
}

// Carries a volume change reported by the mixer to the slider, the status text and the on-screen
// message. The slider's range came from the same volume object, so the value is set unscaled and
// converted to a percentage only for the text.
void CControlPannelEQ::MixerChanged(bool master, DWORD value) {
  IVolume* volume = master ? m_master.get() : m_wave.get();
  if (!volume || !volume->HasVolumeControl()) return;
  m_sliders[master ? kMasterSlider : kWaveSlider]->SetPos(static_cast<int>(value));
  CString text;
  text.Format(master ? L"마스터 볼륨 : %d %%" : L"웨이브 볼륨 : %d %%", MixerPercent(static_cast<int>(value)));
  if (m_host) {
    m_host->SetStatusMessage(text);
    m_host->ShowOSDMessage(text);
  }
}

// Static because the volume object takes a plain function pointer; the panel handed to
// SetChangeCallback comes back as the second argument.
void CControlPannelEQ::OnMasterVolumeChanged(DWORD value, void* panel) {
  if (panel) static_cast<CControlPannelEQ*>(panel)->MixerChanged(true, value);
}

void CControlPannelEQ::OnWaveVolumeChanged(DWORD value, void* panel) {
  if (panel) static_cast<CControlPannelEQ*>(panel)->MixerChanged(false, value);
}

// Stores the index first, because the calls below look the preset up through it. With no row
// selected, GetCurSel returns -1; that is stored too, and the sliders and equaliser stay as they
// are.
void CControlPannelEQ::OnPresetSelected() {
  if (!m_settings) return;
  m_settings->EQ_PresetID = m_presets.GetCurSel();
  if (!SelectedEqPreset(*m_settings)) return;
  ApplyPresetToSliders();
  if (m_host) m_host->ApplyEqualizer();
}

bool CControlPannelEQ::AskPresetName(CString* name) {
  CEQAddDlg dialog(this);
  if (dialog.DoModal() != IDOK) return false;
  *name = dialog.m_name;
  return true;
}

void CControlPannelEQ::Tell(LPCWSTR text) { ::MessageBoxW(m_hWnd, text, L"OrvalonPlayer", MB_OK); }

void CControlPannelEQ::OnAddPreset() {
  CString name;
  if (!m_settings || !AskPresetName(&name)) return;
  // This comparison ignores case, as FindEqPreset does, so a name differing only in case is
  // dropped silently. A new preset is appended to both the array and the list, and the current
  // selection stays.
  if (m_presets.FindStringExact(-1, name) != CB_ERR) return;
  if (AddEqPreset(*m_settings, name)) m_presets.AddString(name);
}

void CControlPannelEQ::OnDeletePreset() {
  int row = m_presets.GetCurSel();
  if (row == 0) {
    Tell(L"기본 설정은 삭제할 수 없습니다.");
    return;
  }
  if (row < 0 || !m_settings) return;
  // The row and the array entry of the same index both go: after deleting 3, the former 4 is 3 in
  // each. SetCurSel sends no CBN_SELCHANGE, so OnPresetSelected is called directly to load preset
  // 0 into the sliders and the equaliser.
  m_presets.DeleteString(row);
  m_presets.SetCurSel(0);
  DeleteEqPreset(*m_settings, row);
  OnPresetSelected();
}

void CControlPannelEQ::OnResetPresets() {
  if (!m_settings) return;
  ResetEqPresets(*m_settings);
  FillPresetList();
  // The selected index survives a reset, so a user on row 5 gets the built-in row 5. An index past
  // the refilled list, which an added preset may have had, falls back to 0.
  if (m_settings->EQ_PresetID >= m_presets.GetCount()) m_settings->EQ_PresetID = 0;
  m_presets.SetCurSel(m_settings->EQ_PresetID);
  OnPresetSelected();
}

BOOL CControlPannelEQ::OnCommand(WPARAM wParam, LPARAM lParam) {
  UINT id = LOWORD(wParam), code = HIWORD(wParam);
  HWND main = ::GetParent(m_hWnd) ? ::GetParent(m_hWnd) : ::GetWindow(m_hWnd, GW_OWNER);
  if (id == kList && code == CBN_SELCHANGE) return OnPresetSelected(), TRUE;
  // Menu and accelerator commands carry no control handle; they go to the base class, so a menu id
  // equal to a button id cannot trigger the button.
  if (lParam == 0) return CMagDialog::OnCommand(wParam, lParam);
  switch (id) {
    // The switch changes no setting here. The click is posted to the main window as a command, and
    // SetEqOnOff is the way to bring the button in line afterwards.
    case kOnOff: if (main) ::PostMessageW(main, WM_COMMAND, 36209, 0); return TRUE;
    // Closing only hides the window; its controls and mixer callbacks live on, and ShowEQ records
    // the choice.
    case kClose:
      if (m_settings) m_settings->ShowEQ = false;
      ShowWindow(SW_HIDE);
      return TRUE;
    case kAdd: OnAddPreset(); return TRUE;
    case kDelete: OnDeletePreset(); return TRUE;
    case kReset: OnResetPresets(); return TRUE;
    default: return CMagDialog::OnCommand(wParam, lParam);
  }
}

// Remembers the panel's screen rectangle, but not before initialisation is finished, nor while the
// host is full screen or maximised, so that a position from that state does not replace the normal
// one.
void CControlPannelEQ::StoreRect() {
  if (!m_ready || !m_settings || (m_host && m_host->IsFullScreenOrMaximized())) return;
  ::GetWindowRect(m_hWnd, &m_settings->PosEQ);
}

void CControlPannelEQ::OnMove(int, int) {
  Default();
  StoreRect();
}

void CControlPannelEQ::OnSize(UINT type, int cx, int cy) {
  CMagDialog::OnSize(type, cx, cy);
  RecalcLayout();
  Invalidate(FALSE);
  StoreRect();
}

void CControlPannelEQ::OnShowWindow(BOOL show, UINT status) {
  CMagDialog::OnShowWindow(show, status);
  if (show) RecalcLayout();
}

BOOL CControlPannelEQ::PreTranslateMessage(MSG* msg) {
  // Keys go to the host's accelerators first, so player shortcuts work while the panel has the
  // focus. Dialog navigation comes second because it would consume keys such as Tab and the
  // arrows. A hidden panel claims none.
  if (msg->message >= WM_KEYDOWN && msg->message <= 0x109 && ::IsWindowVisible(m_hWnd)) {
    if (m_host && m_host->TranslateAccelerator(msg)) return TRUE;
    if (::IsDialogMessageW(m_hWnd, msg)) return TRUE;
  }
  return CMagDialog::PreTranslateMessage(msg);
}

void CControlPannelEQ::OnPaint() {
  CPaintDC paint(this);
  RECT client;
  GetClientRect(&client);
  CMemDC dc(&paint, &client);
  int W = client.right, H = client.bottom;
  RECT white{10, 24, W - 10, H - 36}, frame = white, line{75, 61, 325, 62};
  dc.FillSolidRect(&white, RGB(255, 255, 255));
  InflateRect(&frame, 1, 1);
  CBrush grey(RGB(211, 211, 211));
  ::FrameRect(dc.m_hDC, &frame, grey);
  dc.FillSolidRect(&line, RGB(240, 240, 240));
  if (!m_renderer.BeginDraw(&dc, W, H)) return;
  enum Mode { kKeyed, kStretched, kOpaque };
  // Rows are painted in order, with right and bottom edges computed from W and H so the frame
  // follows the window. A stretched piece uses a source strip one pixel wide or high. Piece 18
  // appears twice, at y = 90 and 118, in the gaps between the buttons that RecalcLayout puts at y
  // = 67, 95 and 123.
  struct { int piece; RECT dst; Mode mode; RECT src; } draws[] = {
      {0, {0, 0, 9, 23}, kKeyed, {}},
      {1, {W - 9, 0, W, 23}, kKeyed, {}},
      {2, {9, 0, W - 9, 23}, kStretched, {0, 0, 1, 23}},
      {3, {0, H - 35, 9, H}, kKeyed, {}},
      {4, {9, H - 35, W - 9, H}, kStretched, {0, 0, 1, 35}},
      {5, {W - 9, H - 35, W, H}, kKeyed, {}},
      {6, {11, 11, 51, 18}, kKeyed, {}},
      {7, {0, 23, 9, H - 88}, kStretched, {0, 0, 9, 1}},
      {8, {W - 9, 23, W, H - 88}, kStretched, {0, 0, 9, 1}},
      {9, {0, H - 88, 9, H - 35}, kOpaque, {}},
      {10, {W - 9, H - 88, W, H - 35}, kOpaque, {}},
      {11, {72, 76, 101, 165}, kKeyed, {}},
      {12, {107, 172, 233, 177}, kKeyed, {}},
      {13, {W - 95, 78, W - 32, 89}, kKeyed, {}},
      {14, {W - 95, 114, W - 32, 125}, kKeyed, {}},
      {15, {W - 95, 149, W - 32, 160}, kKeyed, {}},
      {16, {9, 61, 64, 64}, kKeyed, {}},
      {17, {9, 64, 64, 199}, kStretched, {0, 0, 55, 1}},
      {18, {14, 90, 59, 92}, kKeyed, {}},
      {18, {14, 118, 59, 120}, kKeyed, {}},
  };
  for (auto& d : draws) {
    HBITMAP b = m_bitmaps[d.piece];
    // A piece that did not load is skipped before it is selected, which keeps SelectBitmap and
    // RestoreBitmap paired.
    if (!b) continue;
    m_renderer.SelectBitmap(b);
    if (d.mode == kStretched)
      m_renderer.StretchDraw(&d.src, &d.dst);
    else
      m_renderer.DrawBitmap(0, 0, &d.dst, d.mode == kKeyed ? kSkinColorKey : kNoColorKey);
    m_renderer.RestoreBitmap();
  }
  m_renderer.EndDraw();
}

void CControlPannelEQ::OnDestroy() {
  Default();
}

// The name prompt.

namespace {

// The prompt's template: 104 x 44 units, an edit box and two buttons.
struct AddTemplate {
  // Windows requires a dialog template in memory to start on a DWORD boundary. Everything appended
  // must fit in these 512 bytes.
  alignas(4) BYTE bytes[512];
  size_t size = 0;
  // Each item must start on a DWORD boundary too, so a size of 50 is padded to 52.
  void Align() { while (size % 4) bytes[size++] = 0; }
  void Word(WORD w) { memcpy(bytes + size, &w, 2), size += 2; }
  // The do-while also writes the terminating zero, which the template format needs.
  void Text(const wchar_t* t) { do Word(*t); while (*t++); }
  void Item(DWORD style, short x, short y, short cx, short cy, WORD id, WORD kind, const wchar_t* text) {
    Align();
    DLGITEMTEMPLATE item{style | WS_CHILD | WS_VISIBLE, 0, x, y, cx, cy, id};
    memcpy(bytes + size, &item, sizeof(item));
    size += sizeof(item);
    // 0xFFFF announces a predefined window class by number: 0x0080 is a button and 0x0081 an edit
    // box. The zero word after the text means that the item has no creation data.
    Word(0xFFFF);
    Word(kind);
    Text(text);
    Word(0);
  }
};

}  // namespace

CEQAddDlg::CEQAddDlg(CWnd* parent) : CDialog(3027u, parent) {}

// Runs a modal prompt without a template resource: it builds the template, creates the dialog
// modeless, disables the parent and pumps messages until the window is gone. Returns -1 if the
// dialog cannot be created.
INT_PTR CEQAddDlg::DoModal() {
  AddTemplate t;
  // The 3 is the item count and must match the number of Item calls below.
  DLGTEMPLATE header{WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME, 0, 3, 0, 0, 104, 44};
  memcpy(t.bytes, &header, sizeof(header));
  t.size = sizeof(header);
  // The two zero words select no menu and the standard dialog class; the title follows them.
  t.Word(0);
  t.Word(0);
  t.Text(L"");
  t.Item(ES_AUTOHSCROLL | WS_BORDER | WS_TABSTOP, 7, 7, 90, 12, 3130, 0x0081, L"");
  t.Item(BS_DEFPUSHBUTTON | WS_TABSTOP, 7, 24, 43, 14, 3128, 0x0080, L"확인");
  t.Item(BS_PUSHBUTTON | WS_TABSTOP, 54, 24, 43, 14, 3129, 0x0080, L"취소");
  HWND parent = m_pParentWnd ? m_pParentWnd->m_hWnd : nullptr;
  // The framework's own modal loop runs from a template in memory through CreateIndirect.
  if (!CreateIndirect(reinterpret_cast<LPCDLGTEMPLATEW>(t.bytes), m_pParentWnd)) return -1;
  if (parent) ::EnableWindow(parent, FALSE);
  MSG msg;
  // Ends when OnCommand destroys the window, or when GetMessageW returns 0 for WM_QUIT or -1 for
  // an error.
  while (m_hWnd && ::IsWindow(m_hWnd) && ::GetMessageW(&msg, nullptr, 0, 0) > 0) {
    if (!::IsDialogMessageW(m_hWnd, &msg)) {
      ::TranslateMessage(&msg);
      ::DispatchMessageW(&msg);
    }
  }
  if (parent) ::EnableWindow(parent, TRUE);
  // Starts as IDCANCEL, so an ending without confirmation counts as cancelled.
  return m_result;
}

BOOL CEQAddDlg::OnInitDialog() {
  CDialog::OnInitDialog();
  SendDlgItemMessage(3130, EM_LIMITTEXT, 31);
  return TRUE;
}

BOOL CEQAddDlg::Confirm() {
  GetDlgItemText(3130, m_name);
  // EM_LIMITTEXT restrains what the user enters but not text set by code, so the length is cut
  // again here.
  m_name = m_name.Left(31);
  if (m_name.IsEmpty()) {
    ::MessageBoxW(m_hWnd, L"이름을 입력하세요.", L"OrvalonPlayer", MB_OK);
    return FALSE;
  }
  return TRUE;
}

// Escape and the caption's close box arrive as IDCANCEL, the buttons under their own ids. They are
// not left to CDialog, whose handlers call EndDialog and would not destroy this modeless window,
// so the loop in DoModal would keep waiting.
BOOL CEQAddDlg::OnCommand(WPARAM wParam, LPARAM lParam) {
  UINT id = LOWORD(wParam);
  if (id == 3128 || id == IDOK) {
    if (!Confirm()) return TRUE;
    m_result = IDOK;
    DestroyWindow();
    return TRUE;
  }
  if (id == 3129 || id == IDCANCEL) {
    m_result = IDCANCEL;
    DestroyWindow();
    return TRUE;
  }
  return CDialog::OnCommand(wParam, lParam);
}
