// The window classes of the engines' host windows, registered on first use.
#pragma once

#include <windows.h>

// The class name, or null when it cannot be registered.
LPCWSTR RegisterWindowClassOnce(LPCWSTR name, UINT style, LPCWSTR cursor);
