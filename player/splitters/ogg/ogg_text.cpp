/*
 * Cuts a text from left to right and trims each piece as it is stored; with '=' and a maxCount of
 * 2, "TITLE = a=b" gives "TITLE" and "a=b".
 */
#include "ogg_text.h"

namespace {

std::string Trimmed(const std::string& text) {
  const char* blanks = " \t\r\n\v\f";
  const size_t first = text.find_first_not_of(blanks);
  if (first == std::string::npos) return std::string();
  return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

}  // namespace

std::string SplitStringA(const std::string& text, std::vector<std::string>& tokens, char separator, size_t maxCount) {
  tokens.clear();
  size_t start = 0;
  while (maxCount == 0 || tokens.size() + 1 < maxCount) {
    const size_t at = text.find(separator, start);
    if (at == std::string::npos) break;
    tokens.push_back(Trimmed(text.substr(start, at - start)));
    start = at + 1;
  }
  // The rest is stored even when empty, so front() always has a token to return.
  tokens.push_back(Trimmed(text.substr(start)));
  return tokens.front();
}
