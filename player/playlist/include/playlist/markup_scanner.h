// A small pull tokenizer for tag-structured text (the ASX playlists): start tags with attributes, end
// tags, words and white-space runs, comments, CDATA sections and entity declarations. It decodes no
// entities and does not check that tags nest.
#pragma once

#include <cstddef>

namespace markup {

// A character source; get_char gives 0 at the end.
class instream {
 public:
  virtual ~instream() = default;
  virtual wchar_t get_char() = 0;
};

class scanner {
 public:
  enum token_type {
    TT_ERROR = -1,
    TT_EOF = 0,
    TT_TAG_START = 1,
    TT_TAG_END = 2,
    TT_ATTR = 3,
    TT_WORD = 4,
    TT_SPACE = 5,
    TT_DATA = 6,
    TT_COMMENT_START = 7,
    TT_COMMENT_END = 8,
    TT_CDATA_START = 9,
    TT_CDATA_END = 10,
    TT_ENTITY_START = 13,
    TT_ENTITY_END = 14,
  };

  explicit scanner(instream& input) : m_input(input) {}
  virtual ~scanner() = default;
  // Never called by the scanner: kept for readers that resolve entities by name.
  virtual wchar_t resolve_entity(const wchar_t*, int) { return 0; }

  token_type get_token();
  const wchar_t* get_value();
  const wchar_t* get_attr_name();
  const wchar_t* get_tag_name();

 private:
  enum class state { body, tag_head, comment, cdata, entity };
  static constexpr size_t kValueSize = 1024, kNameSize = 128;

  token_type scan_body();
  token_type scan_tag();
  token_type scan_head();
  token_type scan_special(const wchar_t* end, token_type done);
  wchar_t get();
  void push_back(wchar_t c) { m_pushed = c; }
  void append_value(wchar_t c);
  void append_tag(wchar_t c);
  void append_attr(wchar_t c);

  wchar_t m_value[kValueSize] = {};
  size_t m_valueLength = 0;
  wchar_t m_tag[kNameSize] = {};
  size_t m_tagLength = 0;
  wchar_t m_attr[kNameSize] = {};
  size_t m_attrLength = 0;
  instream& m_input;
  wchar_t m_pushed = 0;
  bool m_gotEnd = false;
  int m_quotes = 0;  // double quotes seen in an entity declaration
  state m_state = state::body;
};

}  // namespace markup

// A wide string the caller owns, read up to its end or its first NUL.
class str_istream : public markup::instream {
 public:
  str_istream(const wchar_t* begin, const wchar_t* end) : m_p(begin), m_end(end) {}
  wchar_t get_char() override { return m_p < m_end ? *m_p++ : 0; }

 private:
  const wchar_t* m_p;
  const wchar_t* m_end;
};
