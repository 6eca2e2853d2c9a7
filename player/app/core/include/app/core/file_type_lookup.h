// The icon and the type description Explorer shows for a file or an address, found in the shell's
// class registry from the text's extension or scheme.
#pragma once

#include <afx.h>

// The class key of a text: the scheme of an address, else "." and the text after its last ".".
CString FileTypeClassKey(const CString& pathOrAddress);

// A 16 x 16 (small) or 32 x 32 icon the caller destroys, or null.
HICON LoadFileTypeIcon(const CString& pathOrAddress, bool small);

// TRUE when the class key exists; the text then holds the last name of its chain of default values.
BOOL GetFileTypeDescription(const CString& pathOrAddress, CString& description);

// A chain of default values that turns back on itself ends after this many keys.
constexpr int kMaxTypeChain = 16;
