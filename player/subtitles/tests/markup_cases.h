// Tables of markup conversions: each input and the text it must become.
#pragma once

#include <gtest/gtest.h>

#include <afx_string.h>

#include <string>

struct MarkupCase {
  const wchar_t* in;
  const wchar_t* out;
};

template <size_t N>
void ExpectConversions(const MarkupCase (&cases)[N], CString (*convert)(const CString&)) {
  for (const MarkupCase& c : cases) EXPECT_EQ(std::wstring(c.out), convert(c.in).GetString()) << c.in;
}
