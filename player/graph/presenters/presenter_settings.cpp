/*
 * Connects the presenters to the player's settings and its main window. Settings are read through
 * a function at the time of use; the main window is one handle for the process, guarded by a lock.
 */
#include <graph/presenters/allocator_presenters.h>

#include <app/settings/player_settings.h>

#include <mutex>

namespace DSObjects {
namespace {
std::mutex g_lock;
HWND g_mainWindow = nullptr;
}  // namespace

// The function keeps the pointer, so the record must outlive it, and a change in the record shows
// at the next call. A null record gives an empty function, which must be tested before it is
// called.
PresenterSettingsSource SettingsSourceOf(const COrvalonPlayerAppSettings* settings) {
    if (!settings) return {};
    return [settings] {
        PresenterSettings s;
        s.UseSurface = settings->UseSurface;
        s.UseDX9 = settings->UseDX9;
        s.ExVMRSy = settings->ExVMRSy;
        s.UseVMR9Mix = settings->UseVMR9Mix;
        s.subSize = settings->subSize;
        s.subMaxRes = settings->subMaxRes;
        s.SubPow = settings->SubPow;
        return s;
    };
}

void SetPresenterMainWindow(HWND window) {
    std::lock_guard<std::mutex> hold(g_lock);
    g_mainWindow = window;
}

HWND PresenterMainWindow(HWND videoWindow) {
    {
        std::lock_guard<std::mutex> hold(g_lock);
        if (g_mainWindow) return g_mainWindow;
    }
    // Without a main window the top-level window above the video window serves, or null when there
    // is none.
    return videoWindow ? GetAncestor(videoWindow, GA_ROOT) : nullptr;
}

}  // namespace DSObjects
