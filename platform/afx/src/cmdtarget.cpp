/*
 * Routes a command or notification to its handler by searching message tables. OnCmdMsg turns the
 * code it is given into a message kind, FindMessageEntry searches the object's own table and then
 * each base table, and the entry found is called through its pfn.
 */
#include <afx_cmdtarget.h>

const AFX_MSGMAP* CCmdTarget::GetThisMessageMap() {
  // This table holds just the terminator: the null pfn ends the scan of entries, and the null
  // pfnGetBaseMap ends the walk through the maps.
  static const AFX_MSGMAP_ENTRY entries[] = {{0, 0, 0, 0, nullptr, nullptr}};
  static const AFX_MSGMAP map = {nullptr, entries};
  return &map;
}

const AFX_MSGMAP* CCmdTarget::GetMessageMap() const {
  return GetThisMessageMap();
}

const AFX_MSGMAP_ENTRY* CCmdTarget::FindMessageEntry(const AFX_MSGMAP* map, UINT message, UINT code, UINT id) {
  const bool keyed = message == WM_COMMAND || message == WM_NOTIFY;
  for (; map; map = map->pfnGetBaseMap ? map->pfnGetBaseMap() : nullptr) {
    for (const AFX_MSGMAP_ENTRY* e = map->lpEntries; e->pfn; ++e) {
      UINT number = e->pnRegistered ? *e->pnRegistered : e->nMessage;
      if (number != message) continue;
      // An entry covers an inclusive id range, so nID 100 with nLastID 105 accepts 105 but not
      // 106.
      if (keyed && !e->pnRegistered && (e->nCode != code || id < e->nID || id > e->nLastID)) continue;
      return e;
    }
  }
  return nullptr;
}

BOOL CCmdTarget::OnCmdMsg(UINT nID, int nCode, void* pExtra, void* pHandlerInfo) {
  UINT message = WM_COMMAND;
  UINT code = static_cast<UINT>(nCode);
  if (HIWORD(code) == WM_NOTIFY) {
    message = WM_NOTIFY;
    // Notification codes are negative, so the low word is sign-extended: -2 arrives as 0xFFFE and
    // becomes 0xFFFFFFFE, which equals -2 stored in a UINT.
    code = static_cast<UINT>(static_cast<int>(static_cast<short>(LOWORD(code))));
  }
  const AFX_MSGMAP_ENTRY* e = FindMessageEntry(GetMessageMap(), message, code, nID);
  if (!e) return FALSE;
  // With handler information the caller only asks whether a handler exists.
  if (pHandlerInfo) return TRUE;
  if (message == WM_NOTIFY) {
    auto* notify = static_cast<AFX_NOTIFY*>(pExtra);
    e->pfn(this, nID, reinterpret_cast<WPARAM>(notify->pResult), reinterpret_cast<LPARAM>(notify->pNMHDR));
  } else {
    e->pfn(this, nID, 0, reinterpret_cast<LPARAM>(pExtra));
  }
  return TRUE;
}
