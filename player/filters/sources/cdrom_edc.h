// The error-detection code of CD-ROM sectors (ECMA-130): over a sound sector with its stored code, 0.
#pragma once

#include <windows.h>

#include <cstddef>

DWORD CdRomEdc(const BYTE* data, size_t from, size_t to);
