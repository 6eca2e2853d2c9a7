// The markup scanner's tokens for the shapes ASX files take.
#include <gtest/gtest.h>

#include <playlist/markup_scanner.h>

#include <string>
#include <vector>

namespace {

// Each token as "code" or "code:text" (tag name, "name=value", or the value).
std::vector<std::string> Tokens(const std::wstring& text) {
  str_istream input(text.data(), text.data() + text.size());
  markup::scanner scanner(input);
  std::vector<std::string> out;
  // Bounds the loop, so a scanner that stops making progress fails the test instead of hanging it.
  for (int guard = 0; guard < 1000; ++guard) {
    const int t = scanner.get_token();
    std::wstring detail;
    if (t == 1 || t == 2) detail = scanner.get_tag_name();
    if (t == 3) detail = std::wstring(scanner.get_attr_name()) + L"=" + scanner.get_value();
    if (t >= 4 && t <= 6) detail = scanner.get_value();
    std::string item = std::to_string(t);
    // Narrows character by character, which is enough only because the markup in these tests is
    // ASCII.
    if (!detail.empty()) item += ":" + std::string(detail.begin(), detail.end());
    out.push_back(item);
    // The end (0) and an error (-1) are recorded before the loop stops, so every expected list
    // closes with one of them.
    if (t <= 0) break;
  }
  return out;
}

using V = std::vector<std::string>;

}  // namespace

TEST(MarkupScanner, TokensOfTheShapesAsxTakes) {
  EXPECT_EQ(Tokens(L"<entry><title>A B</title></entry>"), (V{"1:entry", "1:title", "4:A", "5: ", "4:B", "2:title", "2:entry", "0"}));
  // A self-closing tag gives an end token as well, so a caller sees the same sequence as for a
  // written-out pair.
  EXPECT_EQ(Tokens(L"<ref href = 'x y'/>"), (V{"1:ref", "3:href=x y", "2:ref", "0"}));
  // An attribute without a value still gives its token, with empty text after the "=".
  EXPECT_EQ(Tokens(L"<a b>t"), (V{"1:a", "3:b=", "4:t", "0"}));
  EXPECT_EQ(Tokens(L"</a >"), (V{"2:a", "0"}));
  EXPECT_EQ(Tokens(L"</a/>"), (V{"-1"}));
  EXPECT_EQ(Tokens(L"<!-- c -->x"), (V{"7", "6: c ", "8", "4:x", "0"}));
  EXPECT_EQ(Tokens(L"<a b=\"open"), (V{"1:a", "-1"}));
  // Entities are not decoded: the "&" only starts a new word, and the caller gets "&amp;" as
  // written.
  EXPECT_EQ(Tokens(L"R&amp;B"), (V{"4:R", "4:&amp;B", "0"}));
  EXPECT_EQ(Tokens(L"<![CDATA[<x>]]><y>"), (V{"9", "6:<x>", "10", "1:y", "0"}));
  EXPECT_EQ(Tokens(L"<!ENTITY e \"a>b\">z"), (V{"13", "6: e \"a>b\"", "14", "4:z", "0"}));
  EXPECT_EQ(Tokens(L"<DURATION VALUE=00:03:25 />"), (V{"1:DURATION", "3:VALUE=00:03:25", "2:DURATION", "0"}));
}

TEST(MarkupScanner, LongValuesAndNamesAreCutNotOverrun) {
  const std::wstring word(5000, L'w'), name(500, L'n');
  V tokens = Tokens(word + L"<" + name + L" " + name + L"='" + word + L"'>");
  ASSERT_EQ(tokens.size(), 4u);
  // The first two characters are the code and the colon. Text is cut at 1023 characters and names
  // at 127, and the count of four tokens shows that the rest is dropped, not returned as a further
  // token.
  EXPECT_EQ(tokens[0].size(), 2u + 1023u);
  EXPECT_EQ(tokens[1].size(), 2u + 127u);
  EXPECT_EQ(tokens[2].size(), 2u + 127u + 1u + 1023u);
  const std::wstring comment = L"<!--" + word + L"-->";
  V chunks = Tokens(comment);
  EXPECT_EQ(chunks.front(), "7");
  // The opening, closing and end tokens make three, so more than five means at least three chunks
  // of comment text.
  EXPECT_GT(chunks.size(), 5u) << "a long comment comes in chunks";
}
