// The equaliser and volume panel: ten band sliders on the selected preset, the preset list with add,
// delete and reset, the on/off switch, the balance and the mixer's master and wave volumes. A magnetic
// window of the main window.
#pragma once

#include <afx.h>

#include <memory>

#include <skin/bitmap_slider.h>
#include <skin/mag_dialog.h>
#include <skin/orva_button.h>
#include <skin/orva_renderer.h>

class COrvalonPlayerAppSettings;
class IPanelHost;
class IVolume;

class CControlPannelEQ : public CMagDialog {
 public:
  explicit CControlPannelEQ(CWnd* parent = nullptr);
  ~CControlPannelEQ() override;

  // Created hidden, owned by the main window; mixer volumes are made by the panel unless given.
  BOOL Create(CWnd* parent, IPanelHost* host, COrvalonPlayerAppSettings* settings, const CString& skinFolder);
  BOOL OnInitDialog() override;
  BOOL PreTranslateMessage(MSG* msg) override;
  void LoadSkin();
  void RecalcLayout();
  void SetEqOnOff(BOOL on);
  void SyncBalanceSlider();

  void OnPresetSelected();
  void OnAddPreset();
  void OnDeletePreset();
  void OnResetPresets();
  static void OnMasterVolumeChanged(DWORD value, void* panel);
  static void OnWaveVolumeChanged(DWORD value, void* panel);

  CBitmapSlider* GetSlider(int index) const { return index >= 0 && index < 13 ? m_sliders[index] : nullptr; }
  CComboBox& GetPresetList() { return m_presets; }
  // Asks for a preset name; tests replace it.
  virtual bool AskPresetName(CString* name);
  // A message box; tests replace it.
  virtual void Tell(LPCWSTR text);

 protected:
  void OnPaint();
  BOOL OnEraseBkgnd(CDC*) { return FALSE; }
  void OnSize(UINT type, int cx, int cy);
  void OnMove(int x, int y);
  void OnShowWindow(BOOL show, UINT status);
  LRESULT OnNcHitTest(CPoint) { return HTCAPTION; }
  LRESULT OnSliderMoving(WPARAM id, LPARAM);
  LRESULT OnSliderMoved(WPARAM id, LPARAM);
  BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
  void OnDestroy();
  DECLARE_MESSAGE_MAP()

 private:
  void SliderMessage(UINT id, bool moved);
  void MixerChanged(bool master, DWORD value);
  void StoreRect();
  void FillPresetList();
  void ApplyPresetToSliders();

  BOOL m_ready = FALSE;
  COrvaRenderer m_renderer;
  HBITMAP m_bitmaps[19] = {};
  COrva2ImageButton m_onOff;
  COrvaImageButton m_close;
  CBitmapSlider* m_sliders[13] = {};
  CComboBox m_presets;
  COrvaImageButton m_add, m_delete, m_reset;
  std::unique_ptr<IVolume> m_master, m_wave;
  IPanelHost* m_host = nullptr;
  COrvalonPlayerAppSettings* m_settings = nullptr;
  CString m_skinFolder;
};

// The name prompt for a new preset: at most 31 characters, not empty.
class CEQAddDlg : public CDialog {
 public:
  explicit CEQAddDlg(CWnd* parent = nullptr);
  INT_PTR DoModal() override;
  BOOL OnInitDialog() override;
  // FALSE (the dialog stays) for an empty name.
  BOOL Confirm();
  CString m_name;

 protected:
  BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;

 private:
  INT_PTR m_result = IDCANCEL;
};
