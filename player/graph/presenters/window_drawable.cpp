/*
 * Keeps the last client size seen and, when it changes, makes and at once destroys a hidden child
 * window.
 */
#include "window_drawable.h"

namespace DSObjects {

WindowDrawableSize::WindowDrawableSize(HWND window)
    : m_window(window), m_thread(window ? GetWindowThreadProcessId(window, nullptr) : 0) {}

void WindowDrawableSize::Follow() {
    if (!m_window || GetCurrentThreadId() != m_thread) return;
    RECT client;
    if (!GetClientRect(m_window, &client)) return;
    const SIZE size = {client.right, client.bottom};
    if (size.cx == m_size.cx && size.cy == m_size.cy) return;
    m_size = size;
    // The new size is already stored here; a child made later renews the drawable by its own
    // making.
    if (!GetWindow(m_window, GW_CHILD)) return;
    // Hidden, empty and silent towards the window: only its making counts.
    if (HWND probe = CreateWindowExW(WS_EX_NOPARENTNOTIFY, L"STATIC", L"", WS_CHILD, 0, 0, 0, 0, m_window, nullptr,
                                     nullptr, nullptr))
        DestroyWindow(probe);
}

}  // namespace DSObjects
