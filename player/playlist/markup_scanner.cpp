/*
 * Turns markup text into tokens, one per get_token call, with m_state choosing which scan function
 * continues from where the last call stopped. Body text comes out as runs of words and white
 * space, and a tag as its start, then its attributes, then an end. Comments, CDATA and entity
 * declarations come as start, data and end. The name and value buffers belong to the scanner and
 * are refilled by later tokens, so a caller reads or copies them before it asks for more.
 */
#include <playlist/markup_scanner.h>

#include <cwchar>

namespace markup {

namespace {

bool IsWhite(wchar_t c) { return c == 9 || c == 10 || c == 12 || c == 13 || c == 32; }

}  // namespace

// m_pushed holds a single character and zero means empty, so a scan function may push back just
// one before it reads again.
wchar_t scanner::get() {
  if (m_pushed) {
    const wchar_t c = m_pushed;
    m_pushed = 0;
    return c;
  }
  return m_input.get_char();
}

// Characters past kValueSize - 1 are dropped, which keeps one place for the zero that get_value
// writes.
void scanner::append_value(wchar_t c) {
  if (m_valueLength < kValueSize - 1) m_value[m_valueLength++] = c;
}
void scanner::append_tag(wchar_t c) {
  if (m_tagLength < kNameSize - 1) m_tag[m_tagLength++] = c;
}
void scanner::append_attr(wchar_t c) {
  if (m_attrLength < kNameSize - 1) m_attr[m_attrLength++] = c;
}

const wchar_t* scanner::get_value() {
  m_value[m_valueLength] = 0;
  return m_value;
}
const wchar_t* scanner::get_attr_name() {
  m_attr[m_attrLength] = 0;
  return m_attr;
}
const wchar_t* scanner::get_tag_name() {
  m_tag[m_tagLength] = 0;
  return m_tag;
}

scanner::token_type scanner::get_token() {
  switch (m_state) {
    case state::tag_head:
      return scan_head();
    case state::comment:
      return scan_special(L"-->", TT_COMMENT_END);
    case state::cdata:
      return scan_special(L"]]>", TT_CDATA_END);
    case state::entity:
      return scan_special(nullptr, TT_ENTITY_END);
    default:
      return scan_body();
  }
}

// "a b" gives word, space, word. An "&" ends a run and opens the next, so "a&amp;b" gives "a" and
// "&amp;b", with the entity left undecoded.
scanner::token_type scanner::scan_body() {
  m_valueLength = 0;
  wchar_t c = get();
  if (c == 0) return TT_EOF;
  if (c == L'<') return scan_tag();
  const bool white = IsWhite(c);
  append_value(c);
  for (;;) {
    c = get();
    if (c == 0) break;
    if (c == L'&' || c == L'<' || IsWhite(c) != white) {
      push_back(c);
      break;
    }
    append_value(c);
  }
  return white ? TT_SPACE : TT_WORD;
}

scanner::token_type scanner::scan_tag() {
  m_tagLength = 0;
  wchar_t c = get();
  const bool closing = c == L'/';
  if (closing) c = get();
  for (;;) {
    if (c == 0) return TT_ERROR;
    if (IsWhite(c)) {
      do c = get();
      while (IsWhite(c));
      break;
    }
    if (c == L'/' || c == L'>') break;
    append_tag(c);
    // The name is ended with a zero and compared after every character, because text may follow
    // "<!--" without a space.
    get_tag_name();
    if (m_tagLength == 3 && wcscmp(m_tag, L"!--") == 0) {
      m_state = state::comment;
      return TT_COMMENT_START;
    }
    if (m_tagLength == 7 && wcscmp(m_tag, L"!ENTITY") == 0) {
      m_state = state::entity;
      m_quotes = 0;
      return TT_ENTITY_START;
    }
    if (m_tagLength == 8 && wcscmp(m_tag, L"![CDATA[") == 0) {
      m_state = state::cdata;
      return TT_CDATA_START;
    }
    c = get();
  }
  if (closing) return c == L'>' ? TT_TAG_END : TT_ERROR;
  // The "/" or ">" goes back so that scan_head can tell "<a/>" from "<a>".
  push_back(c);
  m_state = state::tag_head;
  return TT_TAG_START;
}

scanner::token_type scanner::scan_head() {
  wchar_t c = get();
  while (IsWhite(c)) c = get();
  if (c == L'>') {
    m_state = state::body;
    // The closing ">" has no token of its own; the call goes on to the first token of the body.
    return scan_body();
  }
  if (c == L'/') {
    c = get();
    if (c == L'>') {
      m_state = state::body;
      return TT_TAG_END;
    }
    push_back(c);
    return TT_ERROR;
  }
  m_attrLength = 0;
  m_valueLength = 0;
  for (;;) {
    if (c == 0) return TT_EOF;
    if (c == L'<') return TT_ERROR;
    if (c == L'>') {
      // An attribute without "=" is returned with an empty value; the ">" goes back so that the
      // next call ends the head.
      push_back(c);
      return TT_ATTR;
    }
    if (c == L'=') break;
    if (IsWhite(c)) {
      do c = get();
      while (IsWhite(c));
      if (c == L'=') break;
      push_back(c);
      return TT_ATTR;
    }
    append_attr(c);
    c = get();
  }
  c = get();
  while (IsWhite(c)) c = get();
  if (c == L'"' || c == L'\'') {
    const wchar_t quote = c;
    for (;;) {
      c = get();
      if (c == 0) return TT_ERROR;
      if (c == quote) return TT_ATTR;
      append_value(c);
    }
  }
  for (;;) {
    if (c == 0) return TT_ERROR;
    if (IsWhite(c)) return TT_ATTR;
    if (c == L'>') {
      push_back(c);
      return TT_ATTR;
    }
    append_value(c);
    c = get();
  }
}

scanner::token_type scanner::scan_special(const wchar_t* end, token_type done) {
  // The end takes two calls: the first returns the data and sets m_gotEnd, the next returns the
  // end token without reading.
  if (m_gotEnd) {
    m_gotEnd = false;
    m_state = state::body;
    return done;
  }
  m_valueLength = 0;
  const size_t endLength = end ? wcslen(end) : 0;
  while (m_valueLength < kValueSize - 1) {
    const wchar_t c = get();
    if (c == 0) return TT_EOF;
    if (!end) {
      // An entity declaration ends at a ">" outside double quotes.
      if (c == L'"') ++m_quotes;
      if (c == L'>' && m_quotes % 2 == 0) {
        m_gotEnd = true;
        return TT_DATA;
      }
      append_value(c);
      continue;
    }
    append_value(c);
    if (m_valueLength >= endLength && wcsncmp(m_value + m_valueLength - endLength, end, endLength) == 0) {
      // Cuts the end mark off the data: "ab-->" has 5 characters, less 3 leaves "ab".
      m_valueLength -= endLength;
      m_gotEnd = true;
      return TT_DATA;
    }
  }
  return TT_DATA;
}

}  // namespace markup
