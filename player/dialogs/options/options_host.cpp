/*
 * Holds the one host pointer through which callers reach the player, starting at a static default
 * object.
 */
#include <dialogs/options/options_host.h>

#include <app/settings/player_settings.h>

namespace {
IOptionsHost g_default_host;
IOptionsHost* g_host = &g_default_host;
}  // namespace

void IOptionsHost::SaveSettings() {
  if (COrvalonPlayerAppSettings* settings = CurrentAppSettings()) settings->LoadSave(true);
}

void IOptionsHost::ShowNotice(HWND owner, const CString& text) {
  ::MessageBoxW(owner, text, L"OrvalonPlayer", MB_OK | MB_ICONWARNING);
}

IOptionsHost* OptionsHost() { return g_host; }

// The host is not owned: a caller must pass null before destroying its own.
void SetOptionsHost(IOptionsHost* host) { g_host = host ? host : &g_default_host; }
