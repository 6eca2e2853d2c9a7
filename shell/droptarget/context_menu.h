// The drop targets of the player's Play and Enqueue verbs: Explorer hands the selected items to one as
// a drop of a file list, and the drop starts the player with them.
#pragma once

#include <windows.h>
#include <ole2.h>

#include <string>
#include <vector>

extern const CLSID CLSID_OrvalonPlayDropTarget;     // {67A70445-1EC3-47df-ACFF-FF397CC13492}
extern const CLSID CLSID_OrvalonEnqueueDropTarget;  // {3078E078-3B5A-4297-BACE-F2C330C01DC5}

// Live objects and class factories of the module.
LONG& ShellModuleObjects();

// Starts the player on its own, with no handles of Explorer's.
bool StartPlayerDetached(std::wstring& commandLine);

class CContextMenuDropTarget : public IDropTarget {
 public:
  STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override;
  STDMETHODIMP_(ULONG) AddRef() override;
  STDMETHODIMP_(ULONG) Release() override;
  STDMETHODIMP DragEnter(IDataObject* data, DWORD keyState, POINTL point, DWORD* effect) override;
  STDMETHODIMP DragOver(DWORD keyState, POINTL point, DWORD* effect) override;
  STDMETHODIMP DragLeave() override;
  STDMETHODIMP Drop(IDataObject* data, DWORD keyState, POINTL point, DWORD* effect) override;

 protected:
  explicit CContextMenuDropTarget(const wchar_t* switchText);
  virtual ~CContextMenuDropTarget();

 private:
  void ChooseEffect(DWORD keyState, DWORD* effect);
  void CollectPaths(const STGMEDIUM& medium);
  void StartPlayer() const;

  LONG m_refs = 1;
  bool m_accepted = false;
  FORMATETC m_accepts[1];
  const FORMATETC* m_matched = nullptr;
  std::vector<std::wstring> m_paths;
  const wchar_t* m_switch;
};

// Play: "|-playtoplayer".
class CContextMenu : public CContextMenuDropTarget {
 public:
  CContextMenu() : CContextMenuDropTarget(L"|-playtoplayer") {}
};

// Enqueue: "|-addtolist".
class CContextMenu2 : public CContextMenuDropTarget {
 public:
  CContextMenu2() : CContextMenuDropTarget(L"|-addtolist") {}
};

// Where the player is: the machine-wide value the running player writes at start-up.
bool ReadPlayerPath(std::wstring& path);
