// Splitting 8-bit comment texts ("KEY=value") at a separator.
#pragma once

#include <string>
#include <vector>

// Tokens with surrounding white space removed; once maxCount - 1 tokens are taken, the rest of the
// text is the last one. Returns the first token (empty when there is none).
std::string SplitStringA(const std::string& text, std::vector<std::string>& tokens, char separator, size_t maxCount);
