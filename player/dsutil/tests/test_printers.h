#pragma once

// Lets test failures show the framework's strings as text.

#include <afx.h>

#include <ostream>

inline void PrintTo(const CStringW& text, std::ostream* os) {
  *os << "L\"" << text.ToUtf8().GetString() << "\"";
}
inline void PrintTo(const CStringA& text, std::ostream* os) {
  *os << "\"" << text.GetString() << "\"";
}
