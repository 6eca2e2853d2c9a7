// The system mixer's master (speakers) and wave-out volumes, each behind IVolume, with changes made by
// other programs reported through a hidden window and a callback.
#pragma once

#include <windows.h>

#include <mmsystem.h>

class IVolume {
 public:
  virtual bool HasVolumeControl() = 0;
  virtual void EnableLine() = 0;
  virtual void DisableLine() = 0;
  virtual DWORD GetStepCount() = 0;
  virtual DWORD GetMinimum() = 0;
  virtual DWORD GetMaximum() = 0;
  virtual DWORD GetVolume() = 0;
  virtual void SetVolume(DWORD value) = 0;
  virtual void SetChangeCallback(void (*callback)(DWORD volume, void* user), void* user) = 0;
};

// One mixer line found by component type; the two classes below differ only in the line and names.
class CMixerLineVolume : public IVolume {
 public:
  bool HasVolumeControl() override { return m_found; }
  void EnableLine() override { SetLineSwitches(1); }
  void DisableLine() override { SetLineSwitches(0); }
  DWORD GetStepCount() override { return m_found ? m_steps : 0xFFFFFFFF; }
  DWORD GetMinimum() override { return m_found ? m_minimum : 0xFFFFFFFF; }
  DWORD GetMaximum() override { return m_found ? m_maximum : 0xFFFFFFFF; }
  DWORD GetVolume() override;
  void SetVolume(DWORD value) override;
  void SetChangeCallback(void (*callback)(DWORD, void*), void* user) override;
  virtual ~CMixerLineVolume() = default;

 protected:
  CMixerLineVolume(DWORD componentType, LPCWSTR windowClass, LPCWSTR windowTitle, CMixerLineVolume** live);
  static LRESULT CALLBACK NotifyProc(HWND, UINT, WPARAM, LPARAM);

 private:
  void SetLineSwitches(DWORD value);

  bool m_opened = false, m_initialised = false, m_found = false;
  UINT m_mixerId = 0;
  HMIXER m_mixer = nullptr;
  DWORD m_lineId = 0, m_controlId = 0, m_channels = 0;
  HWND m_window = nullptr;
  DWORD m_minimum = 0xFFFFFFFF, m_maximum = 0xFFFFFFFF, m_steps = 0;
  void (*m_callback)(DWORD, void*) = nullptr;
  void* m_user = nullptr;
  CMixerLineVolume** m_live;
};

class CVolumeOutMaster : public CMixerLineVolume {
 public:
  CVolumeOutMaster();
  static CMixerLineVolume* s_live;
};

class CVolumeOutWave : public CMixerLineVolume {
 public:
  CVolumeOutWave();
  static CMixerLineVolume* s_live;
};
