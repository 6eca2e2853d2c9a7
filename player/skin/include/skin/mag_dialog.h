// Base of the top-level skinned windows. The main window is the master; windows made magnetic to it snap
// to the work area, dock to a side of the master (or of a window docked to it), are held against that side
// and are carried along when the master moves or changes size. Window thread only.
#pragma once

#include <afx.h>
#include <skin/dock_geometry.h>

#include <vector>

class CMagDialog : public CDialog {
  DECLARE_DYNAMIC(CMagDialog)

 public:
  CMagDialog(UINT templateId, CWnd* parent);
  ~CMagDialog() override;

  void SetMaster(int allowedSides, CMagDialog* master);
  // On the master: `window` joins its list.
  void AddWindow(CMagDialog* window, BOOL docked, int side);
  void SetRoundCorners(BOOL topLeft, BOOL topRight, BOOL bottomLeft, BOOL bottomRight);
  int FindDockSide(RECT rect, int margin, CMagDialog** partner);
  CMagDialog* FindNeighbour(RECT rect, int margin);
  void Dock(CMagDialog* window, CMagDialog* partner, int side);
  void Undock(CMagDialog* window);
  BOOL IsDocked(CMagDialog* window) const;

  int GetDockSide() const { return m_side; }
  BOOL IsDockedHere() const { return m_docked; }
  CMagDialog* GetPartner() const { return m_partner; }
  // Set once the window's initialisation is done; the saved window rectangle is written only then.
  BOOL m_bInitialized = FALSE;

  struct Record {
    CMagDialog* window;
    CMagDialog* partner;
    BOOL docked;
    int side;
    int allowedSides;
    int dx;
    int dy;
  };

 protected:
  // Derived windows call these from their own handlers of the same messages.
  void OnSize(UINT type, int cx, int cy);
  void OnShowWindow(BOOL show, UINT status);
  LRESULT OnNcLButtonDown(WPARAM wParam, LPARAM lParam);

  LRESULT OnMoving(WPARAM wParam, LPARAM lParam);
  LRESULT OnSizing(WPARAM wParam, LPARAM lParam);
  LRESULT OnNcCalcSize(WPARAM wParam, LPARAM lParam);
  void OnWindowPosChanging(WINDOWPOS* pos);

  DECLARE_MESSAGE_MAP()

 private:
  Record* FindRecord(CMagDialog* window);
  const Record* FindRecord(CMagDialog* window) const;
  // A magnetic window under one of the probes of `rect` (top, bottom, left, right) that does not overlap it.
  CMagDialog* FindMagneticUnderProbes(const RECT& rect, int margin, int* side);
  // The undock and dock tests of a move or show with the window at `rect`.
  void UpdateDocking(const RECT& rect);
  void DockTo(CMagDialog* partner, int side);
  void RecheckDocking();
  void MoveDockedWindows(const RECT& to);
  bool Usable(CMagDialog* window) const;

  CMagDialog* m_master = nullptr;
  CMagDialog* m_partner = nullptr;
  int m_allowedSides = 0;
  int m_side = 0;
  BOOL m_docked = FALSE;
  BOOL m_movedByMaster = FALSE;
  std::vector<Record> m_windows;
};
