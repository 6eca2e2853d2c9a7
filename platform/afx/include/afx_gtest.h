// Readable test failure output for the framework's strings.
#pragma once

#include <afx_string.h>

#include <ostream>

inline void PrintTo(const CStringW& text, std::ostream* out) {
  *out << '"' << text.ToUtf8().GetString() << '"';
}
inline void PrintTo(const CStringA& text, std::ostream* out) {
  *out << '"' << text.GetString() << '"';
}
