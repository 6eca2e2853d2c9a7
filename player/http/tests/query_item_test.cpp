// Request items as values: address splitting, parameter text and header blocks.
#include <gtest/gtest.h>

#include <http/query_item.h>

// Covers full addresses, local paths, file addresses with a drive or a host, and addresses without
// a scheme.
TEST(QueryItem, SplitsAddressesIntoSchemeHostPortAndPath) {
  // url is the address without its query, and raw is the text after the question mark, or null
  // when there is none.
  struct Case {
    const wchar_t* address;
    const wchar_t *scheme, *host;
    int port;
    const wchar_t *path, *url, *raw;
  } cases[] = {
      {L"http://example.com:8080/a/b.ini?x=1&y=2", L"HTTP", L"example.com", 8080, L"/a/b.ini", L"http://example.com:8080/a/b.ini",
       L"x=1&y=2"},
      {L"C:\\Program Files\\a.ini", L"FILE", L"", 80, L"C:\\Program Files\\a.ini", L"C:\\Program Files\\a.ini", nullptr},
      {L"file://Z:/tmp/a.ini", L"FILE", L"", 80, L"Z:/tmp/a.ini", L"file://Z:/tmp/a.ini", nullptr},
      {L"file://host.example/a.ini", L"HTTP", L"host.example", 80, L"/a.ini", L"file://host.example/a.ini", nullptr},
      {L"example.com/u", L"HTTP", L"example.com", 80, L"/u", L"example.com/u", nullptr},
      {L"https://s.example:/x", L"HTTPS", L"s.example", 0, L"/x", L"https://s.example:/x", nullptr},
  };
  for (const Case& c : cases) {
    // Names the address in the output when one of the checks below fails.
    SCOPED_TRACE(testing::Message() << CStringA(c.address).GetString());
    CQueryItem item;
    item.SetUrl(c.address);
    EXPECT_EQ(item.GetScheme(), c.scheme);
    EXPECT_EQ(item.GetHost(), c.host);
    // Without a port the result is 80, even for a local file, but a colon with no digits after it
    // gives 0.
    EXPECT_EQ(item.GetPort(), c.port);
    // A local path stays whole, drive included, while a web path begins at the first slash after
    // the host.
    EXPECT_EQ(item.GetPath(), c.path);
    EXPECT_EQ(item.GetUrl(), c.url);
    EXPECT_EQ(item.HasRawParameters(), c.raw != nullptr);
    if (c.raw) {
      EXPECT_EQ(item.GetRawParameters(), c.raw);
    }
  }
  CQueryItem unchanged;
  // An empty address is ignored, so the port keeps its initial 0 and does not become 80.
  unchanged.SetUrl(L"");
  EXPECT_EQ(unchanged.GetPort(), 0);
}

TEST(QueryItem, ParameterTextJoinsFieldsAndLeavesMarkedOnesOut) {
  CQueryItem item;
  CQueryItem::Parameter text;
  text.name = L"a";
  text.text = L"1";
  // Kind 1 takes the value from text; the number below leaves kind at its default and is written
  // from value.
  text.kind = 1;
  CQueryItem::Parameter number;
  number.name = L"b";
  number.value = 7;
  item.AddParameter(text);
  item.AddParameter(number);
  EXPECT_EQ(item.BuildParameterText(), L"a=1&b=7");
  CQueryItem::Parameter hidden;
  // A name of the character 1 marks a field to leave out. Its separator is still written, hence
  // the & at the end of the next result.
  hidden.name = L"\x01";
  item.AddParameter(hidden);
  EXPECT_EQ(item.BuildParameterText(), L"a=1&b=7&");
  // Raw text replaces the joined fields altogether; ClearParameters then drops both.
  item.SetRawParameters(L"raw=text");
  EXPECT_EQ(item.BuildParameterText(), L"raw=text");
  item.ClearParameters();
  EXPECT_EQ(item.BuildParameterText(), L"");

  CQueryItem korean;
  text.text = L"한글";
  korean.AddParameter(text);
  // With this flag the form body is UTF-8: the two Korean letters become three bytes each, ED 95
  // 9C and EA B8 80.
  korean.SetFlags(kQueryFormUtf8);
  const std::vector<BYTE> utf8 = korean.BuildFormBody(true);
  EXPECT_EQ(std::string(utf8.begin(), utf8.end()), "a=\xED\x95\x9C\xEA\xB8\x80");
}

TEST(QueryItem, BodyBlocksDecodeAsTheAnswerSays) {
  const BYTE utf8[] = {0xED, 0x95, 0x9C};
  CQueryItem item;
  // The flag allows UTF-8 decoding, so these three bytes become one letter.
  item.SetFlags(kQueryBodyUtf8);
  EXPECT_TRUE(item.AppendBody(utf8, 3, true));
  EXPECT_EQ(item.GetBodyText(), L"한");
  // A null block is refused even though its length is not zero.
  EXPECT_FALSE(item.AppendBody(nullptr, 3, true));
  CQueryItem ansi;  // without the flag the code page decides, whatever the answer said
  const BYTE plain[] = {'o', 'k'};
  EXPECT_TRUE(ansi.AppendBody(plain, 2, true));
  EXPECT_EQ(ansi.GetBodyText(), L"ok");
}

TEST(HttpHeader, ParsesLinesByLowerCasedNameAndKeepsTheRawText) {
  CHttpHeader header;
  // Spaces around a value are trimmed for Get, but GetRawText returns the block exactly as it was
  // given.
  header.Parse(L"User-Agent: OrvalonPlayer/1.2.0.0\r\nCache-Control:  no-cache ");
  EXPECT_EQ(header.Get(L"USER-AGENT"), L"OrvalonPlayer/1.2.0.0");
  EXPECT_EQ(header.Get(L"cache-control"), L"no-cache");
  EXPECT_EQ(header.GetRawText(), L"User-Agent: OrvalonPlayer/1.2.0.0\r\nCache-Control:  no-cache ");
  // Lines may end in a bare line feed, a line without a colon is skipped, and for a repeated name
  // the last value wins whatever its case.
  header.Parse(L"A: 1\nno colon\n\na: 2");
  EXPECT_EQ(header.Get(L"a"), L"2");
  CString name, value;
  ASSERT_TRUE(header.GetFirst(name, value));
  EXPECT_EQ(name, L"a");
  ASSERT_TRUE(header.GetNext(name, value));
  // cache-control is left from the first Parse, so a second call adds to the fields. The walk goes
  // by name, not by order of arrival: a was added later but comes first.
  EXPECT_EQ(name, L"cache-control");
}

TEST(QueryItem, CopiesCarryEveryFieldButTheLockAndInUseCount) {
  CQueryItem item;
  item.SetUrl(L"http://h/p?q=1");
  item.SetPriority(5);
  item.SetGroup(3);
  item.SetRequestHeaders(L"X: y");
  // Makes the count of the original 1, so the 0 in the copy shows that the count belongs to one
  // object and does not travel with it.
  item.RaiseInUse();
  CQueryItem copy(item);
  EXPECT_EQ(copy.GetHost(), L"h");
  EXPECT_EQ(copy.GetPriority(), 5);
  EXPECT_EQ(copy.GetGroup(), 3);
  EXPECT_EQ(copy.GetRequestHeaders().Get(L"x"), L"y");
  EXPECT_EQ(copy.GetInUse(), 0);
  copy.Reset();
  // Reset goes back to the defaults, where the priority is 2 and not 0.
  EXPECT_EQ(copy.GetPriority(), 2);
  EXPECT_EQ(copy.GetHost(), L"");
}
