// Under Wine without the X composite extension, what Direct3D presents into a top-level window that has child
// windows goes through an off-screen pixmap of the window's client size at the time its pixel format was set,
// and a later size change leaves that pixmap as it was: full screen showed the picture cut off at the window's
// earlier extent, and a window made smaller again showed none of it. Wine makes the pixmap again, at the
// window's present size, whenever a child window is made. A window without children is drawn on the screen
// directly and follows its size by itself.
#pragma once

#include <windows.h>

namespace DSObjects {

class WindowDrawableSize {
public:
    explicit WindowDrawableSize(HWND window);
    // On the window's own thread (a window made on another would wait for this one's thread): when the client
    // size differs from the one last seen, has the window's drawable made again at the new size.
    void Follow();

private:
    HWND m_window;
    DWORD m_thread;
    // Unknown at first: a window keeps its drawable from an earlier presenter of another size.
    SIZE m_size = {-1, -1};
};

}  // namespace DSObjects
