// Text and file helpers of the source choice: token splitting, extensions and check-byte patterns
// ("offset,count,mask,value" groups, all of which must match).
#pragma once

#include <afx.h>

#include <vector>

// Tokens trimmed of white space, empty ones kept; with a limit the rest of the text becomes the last
// token once limit - 1 are taken (0: no limit). Returns a copy of the first token.
CStringW SplitString(const CStringW& text, wchar_t separator, size_t limit, std::vector<CStringW>& out);
// The extension with its dot, or an empty text.
CStringW GetFileExtension(const CStringW& path);
// Whether the open file matches every group of the pattern.
bool MatchCheckBytes(HANDLE file, const CStringW& pattern);
