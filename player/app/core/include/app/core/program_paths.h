// Registry and module helpers shared by several subsystems.
#pragma once

#include <afx.h>

// A string value, or an empty text when it cannot be read in at most `max_chars` characters.
CString QueryRegistryString(HKEY root, LPCWSTR subkey, LPCWSTR value_name, int max_chars);
// The program file's folder with its trailing backslash; TRUE when that is not empty.
bool GetModuleFolder(CString& folder);
// The program file's full path (at most 260 characters).
CString GetProgramFilePath();
