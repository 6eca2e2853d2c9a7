/*
 * Translates between dispmode records and the Windows display calls. The two readers fill a record
 * and set bValid only when the system answers, and SetDisplayMode acts only on a record with
 * bValid set, so a failed read cannot lead to a mode change.
 */
#include <app/display_modes.h>

void GetCurrentDisplayMode(dispmode& mode) {
  HDC dc = ::GetDC(nullptr);
  if (!dc) return;
  mode.bValid = 1;
  mode.size_cx = ::GetDeviceCaps(dc, HORZRES);
  mode.size_cy = ::GetDeviceCaps(dc, VERTRES);
  mode.bpp = ::GetDeviceCaps(dc, BITSPIXEL);
  mode.freq = ::GetDeviceCaps(dc, VREFRESH);
  ::ReleaseDC(nullptr, dc);
}

BOOL GetDisplayModeByIndex(int index, dispmode& mode) {
  DEVMODEW dm{};
  dm.dmSize = sizeof(dm);
  // The sign is tested before the cast, because -1 would become the special number with which
  // Windows returns the current mode instead of a listed one.
  if (index < 0 || !::EnumDisplaySettingsW(nullptr, static_cast<DWORD>(index), &dm)) return FALSE;
  mode.bValid = 1;
  mode.size_cx = static_cast<INT32>(dm.dmPelsWidth);
  mode.size_cy = static_cast<INT32>(dm.dmPelsHeight);
  mode.bpp = static_cast<INT32>(dm.dmBitsPerPel);
  mode.freq = static_cast<INT32>(dm.dmDisplayFrequency);
  return TRUE;
}

void SetDisplayMode(const dispmode& mode) {
  if (!mode.bValid) return;
  DEVMODEW dm{};
  dm.dmSize = sizeof(dm);
  // Windows takes only the members named in these flags.
  dm.dmFields = DM_BITSPERPEL | DM_PELSWIDTH | DM_PELSHEIGHT | DM_DISPLAYFREQUENCY;
  dm.dmBitsPerPel = static_cast<DWORD>(mode.bpp);
  dm.dmPelsWidth = static_cast<DWORD>(mode.size_cx);
  dm.dmPelsHeight = static_cast<DWORD>(mode.size_cy);
  dm.dmDisplayFrequency = static_cast<DWORD>(mode.freq);
  ::ChangeDisplaySettingsW(&dm, CDS_FULLSCREEN);
}
