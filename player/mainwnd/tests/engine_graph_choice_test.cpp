/*
 * Checks GraphKindForContent against a table of name-derived kinds, content types and the graph
 * kinds expected from them.
 */
#include <mainwnd/engine_graph_choice.h>

#include <gtest/gtest.h>

namespace {

// The content type overrides the name's kind, case-sensitively; ASF and unknown types keep it.
TEST(GraphKindForContent, TheContentTypeDecidesOverTheName) {
  // Rows that prove an override start from a different kind than they expect, so returning by_name
  // unchanged would fail them. Rows such as video/mp4 with kGraphQuickTime expect the starting
  // kind back.
  const struct {
    GraphKind by_name;
    const wchar_t* type;
    GraphKind expected;
  } cases[] = {
      {kGraphDirectShow, L"audio/x-pn-realaudio", kGraphRealMedia},
      {kGraphDirectShow, L"application/vnd.rn-realmedia", kGraphRealMedia},
      {kGraphDirectShow, L"video/x-pn-realvideo", kGraphRealMedia},
      {kGraphQuickTime, L"application/vnd.rn-realmedia-vbr", kGraphRealMedia},
      {kGraphDirectShow, L"application/x-shockwave-flash", kGraphShockwave},
      {kGraphDirectShow, L"video/quicktime", kGraphQuickTime},
      {kGraphRealMedia, L"application/x-quicktimeplayer", kGraphQuickTime},
      {kGraphRealMedia, L"video/x-ms-asf", kGraphRealMedia},
      {kGraphQuickTime, L"video/mp4", kGraphQuickTime},
      {kGraphShockwave, L"", kGraphShockwave},
      {kGraphDirectShow, L"Video/QuickTime", kGraphDirectShow},
      {kGraphDirectShow, L"APPLICATION/X-SHOCKWAVE-FLASH", kGraphDirectShow},
  };
  // EXPECT_EQ lets the remaining rows run after a failure, and the streamed type tells which row
  // failed.
  for (const auto& c : cases)
    EXPECT_EQ(GraphKindForContent(c.by_name, c.type), c.expected) << CStringA(c.type).GetString();
}

}  // namespace
