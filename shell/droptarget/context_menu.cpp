/*
 * Turns a file drop from Explorer into a start of the player. DragEnter decides whether the data
 * holds a file list and remembers the answer, DragOver and Drop rely on it, and DragLeave or the
 * end of Drop clears it. Drop copies the paths into m_paths, then StartPlayer reads the player's
 * place from the registry, has the command line built and launches it. Objects count their own
 * references and also add to a module-wide count that keeps the DLL loaded.
 */
#include "context_menu.h"

#include <shellapi.h>

#include "drop_command.h"

// Both ids are written out again as text in the registry keys of shell_module.cpp, so the two
// places must change together.
const CLSID CLSID_OrvalonPlayDropTarget = {0x67A70445, 0x1EC3, 0x47DF, {0xAC, 0xFF, 0xFF, 0x39, 0x7C, 0xC1, 0x34, 0x92}};
const CLSID CLSID_OrvalonEnqueueDropTarget = {0x3078E078, 0x3B5A, 0x4297, {0xBA, 0xCE, 0xF2, 0xC3, 0x30, 0xC0, 0x1D, 0xC5}};

// Returned by reference so that constructors and destructors can change it with interlocked calls;
// DllCanUnloadNow compares it with zero.
LONG& ShellModuleObjects() {
  static LONG count = 0;
  return count;
}

bool ReadPlayerPath(std::wstring& path) {
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"Software\\Maravin\\OrvalonPlayer", 0, KEY_READ, &key) != ERROR_SUCCESS)
    return false;
  wchar_t value[1024 + 1] = {};
  // Offers 2048 of the 2050 bytes, because a registry string may be stored without its closing
  // zero and the last element then supplies it. A value of more than 1024 characters fails the
  // read.
  DWORD bytes = sizeof(value) - sizeof(wchar_t);
  DWORD type = 0;
  const bool read = RegQueryValueExW(key, L"OrvalonPlayerPath", nullptr, &type, reinterpret_cast<BYTE*>(value),
                                     &bytes) == ERROR_SUCCESS &&
                    (type == REG_SZ || type == REG_EXPAND_SZ);
  RegCloseKey(key);
  if (!read) return false;
  path = value;  // up to the first zero; the buffer keeps one more
  return !path.empty();
}

// With no program name given, CreateProcessW takes the program from the start of the line, so a
// path with blanks has to be quoted there. It may also write into the buffer, which is why the
// string is not const.
bool StartPlayerDetached(std::wstring& commandLine) {
  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION process{};
  if (!CreateProcessW(nullptr, &commandLine[0], nullptr, nullptr, FALSE, DETACHED_PROCESS, nullptr, nullptr,
                      &startup, &process))
    return false;
  // Closing the handles does not end the player; it only gives up this process's hold on it.
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return true;
}

// The reference count starts at 1, owned by whoever creates the object. Only the pointer to the
// switch text is kept, so the text must outlive the object, as the literals of the two subclasses
// do.
CContextMenuDropTarget::CContextMenuDropTarget(const wchar_t* switchText) : m_switch(switchText) {
  m_accepts[0] = {CF_HDROP, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
  InterlockedIncrement(&ShellModuleObjects());
}

CContextMenuDropTarget::~CContextMenuDropTarget() { InterlockedDecrement(&ShellModuleObjects()); }

STDMETHODIMP CContextMenuDropTarget::QueryInterface(REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  if (riid == IID_IUnknown || riid == IID_IDropTarget) {
    *ppv = static_cast<IDropTarget*>(this);
    AddRef();
    return S_OK;
  }
  *ppv = nullptr;
  return E_NOINTERFACE;
}

STDMETHODIMP_(ULONG) CContextMenuDropTarget::AddRef() { return InterlockedIncrement(&m_refs); }

STDMETHODIMP_(ULONG) CContextMenuDropTarget::Release() {
  // The count is held in a local because m_refs is gone once the object deletes itself.
  const LONG refs = InterlockedDecrement(&m_refs);
  if (refs == 0) delete this;
  return ULONG(refs);
}

void CContextMenuDropTarget::ChooseEffect(DWORD keyState, DWORD* effect) {
  // The effect carries the source's allowed effects in and the single chosen one out.
  if (effect) *effect = ChooseDropEffect(m_accepted, keyState, *effect);
}

STDMETHODIMP CContextMenuDropTarget::DragEnter(IDataObject* data, DWORD keyState, POINTL, DWORD* effect) {
  if (!data) return E_INVALIDARG;
  // Clears the last drag's answer first, so that a refused drag cannot pass on an earlier match.
  m_accepted = false;
  m_matched = nullptr;
  for (const FORMATETC& format : m_accepts) {
    FORMATETC asked = format;
    if (data->QueryGetData(&asked) == S_OK) {
      // Points into m_accepts, a member, so it stays valid as long as the object does.
      m_matched = &format;
      m_accepted = true;
      break;
    }
  }
  ChooseEffect(keyState, effect);
  return S_OK;
}

STDMETHODIMP CContextMenuDropTarget::DragOver(DWORD keyState, POINTL, DWORD* effect) {
  // No data object is passed here, so the answer from DragEnter is used again with the current
  // keys.
  ChooseEffect(keyState, effect);
  return S_OK;
}

STDMETHODIMP CContextMenuDropTarget::DragLeave() {
  m_accepted = false;
  m_matched = nullptr;
  return S_OK;
}

STDMETHODIMP CContextMenuDropTarget::Drop(IDataObject* data, DWORD keyState, POINTL, DWORD* effect) {
  if (!data) return E_INVALIDARG;
  // Without an effect pointer nothing counts as allowed, so the drop starts nothing.
  DWORD chosen = effect ? *effect : DROPEFFECT_NONE;
  chosen = ChooseDropEffect(m_accepted, keyState, chosen);
  if (chosen != DROPEFFECT_NONE && m_accepted && m_matched) {
    FORMATETC format = *m_matched;
    STGMEDIUM medium{};
    if (SUCCEEDED(data->GetData(&format, &medium))) {
      // The paths are copied into strings before the medium is released, and StartPlayer needs
      // them already collected.
      CollectPaths(medium);
      StartPlayer();
      ReleaseStgMedium(&medium);
    }
  }
  // The source is told nothing happened, so that it never deletes what it dragged.
  m_accepted = false;
  m_matched = nullptr;
  if (effect) *effect = DROPEFFECT_NONE;
  return S_OK;
}

void CContextMenuDropTarget::CollectPaths(const STGMEDIUM& medium) {
  if (medium.tymed != TYMED_HGLOBAL || !medium.hGlobal) return;
  auto* drop = static_cast<HDROP>(GlobalLock(medium.hGlobal));
  if (!drop) return;
  // The index 0xFFFFFFFF asks for the number of files instead of a name.
  const UINT count = DragQueryFileW(drop, 0xFFFFFFFF, nullptr, 0);
  for (UINT i = 0; i < count; ++i) {
    wchar_t path[MAX_PATH] = {};
    // A longer path is cut to 259 characters, as the buffer holds.
    if (DragQueryFileW(drop, i, path, MAX_PATH)) m_paths.emplace_back(path);
  }
  GlobalUnlock(medium.hGlobal);
}

void CContextMenuDropTarget::StartPlayer() const {
  std::wstring player;
  if (!ReadPlayerPath(player)) return;
  PlayerCommand command = BuildPlayerCommand(player, m_switch, m_paths);
  // If paths came but none was fit for the line, the player is not started. With an empty list it
  // still starts, with the bare switch.
  if (command.pathsTaken == 0 && !m_paths.empty()) return;
  StartPlayerDetached(command.line);  // a failed start is not reported: Explorer has nowhere to show it
}
