/*
 * Wraps the lifetime of a Win32 event and keeps one shared count of class factory server locks.
 */
#include <dshow_base/sync.h>

#include <dshow_base/class_factory.h>

CAMEvent::CAMEvent(BOOL manualReset, HRESULT* phr) : m_hEvent(CreateEventW(nullptr, manualReset, FALSE, nullptr)) {
  // An error already in phr is kept.
  if (!m_hEvent && phr && SUCCEEDED(*phr)) *phr = E_OUTOFMEMORY;
}

CAMEvent::~CAMEvent() {
  if (m_hEvent) CloseHandle(m_hEvent);
}

LONG& ClassFactoryServerLocks() {
  static LONG locks = 0;
  return locks;
}
