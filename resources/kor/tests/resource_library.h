// The Korean resource library, loaded once for all tests of this program.
#pragma once

#include <windows.h>

#include <string>

HMODULE KorResourceLibrary();

// The text of string `id` from the library, empty when it is missing.
std::wstring LoadKorString(UINT id);
