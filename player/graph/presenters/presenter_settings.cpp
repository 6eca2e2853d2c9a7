#include <graph/presenters/allocator_presenters.h>

#include <mutex>

namespace DSObjects {
namespace {
std::mutex g_lock;
std::function<PresenterSettings()> g_source;
HWND g_mainWindow = nullptr;
}  // namespace

void SetPresenterSettingsSource(std::function<PresenterSettings()> source) {
    std::lock_guard<std::mutex> hold(g_lock);
    g_source = std::move(source);
}

PresenterSettings CurrentPresenterSettings() {
    std::function<PresenterSettings()> source;
    {
        std::lock_guard<std::mutex> hold(g_lock);
        source = g_source;
    }
    return source ? source() : PresenterSettings();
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
    return videoWindow ? GetAncestor(videoWindow, GA_ROOT) : nullptr;
}

}  // namespace DSObjects
