#include "line_breaks.h"

#include <cstring>

void ExpandLineBreaks(char* text, int size) {
  if (!text || size <= 0) return;
  text[size - 1] = '\0';
  const int length = int(std::strlen(text));
  int breaks = 0;
  for (int i = 0; i < length; ++i) breaks += text[i] == '\n';
  // Each character moves right by the line breaks up to it; from the end,
  // no character is overwritten before it has moved. What lands past the
  // buffer is dropped.
  const int total = length + breaks;
  const int end = total < size - 1 ? total : size - 1;
  int dst = total - 1;
  for (int src = length - 1; src >= 0; --src) {
    const char c = text[src];
    if (dst < end) text[dst] = c;
    --dst;
    if (c == '\n') {
      if (dst < end) text[dst] = '\r';
      --dst;
    }
  }
  text[end] = '\0';
}

void CopyWithLineBreaks(const char* text, char* buffer, int size) {
  if (!buffer || size <= 0) return;
  std::strncpy(buffer, text ? text : "", size_t(size) - 1);
  buffer[size - 1] = '\0';
  ExpandLineBreaks(buffer, size);
}
