// The framework's value strings: CString (UTF-16) and CStringA (8-bit). Conversions between them name the
// code page; the implicit ones use the ANSI code page, as the Win32 "A" functions do.
#pragma once

#include <windows.h>

#include <algorithm>
#include <cstdarg>
#include <cwchar>
#include <string>
#include <type_traits>
#include <utility>

#include <atl_hash_table.h>

// Keeps text in a std::basic_string behind an interface that counts in int and reports a failed
// search as -1. Null text given to constructors, assignments and comparisons counts as empty. Text
// of the other width passes through Convert to Widen or Narrow, and the formatting methods end in
// FormatV, which measures first and writes second. Trimming, case changes and edits alter the
// string in place, while Mid, Left, Right, the Span methods and Tokenize return new strings. The
// trait at the end makes both widths usable as hash table keys.
HINSTANCE AfxGetResourceHandle();

template <typename CharT>
class CStringT;
using CStringW = CStringT<wchar_t>;
using CStringA = CStringT<char>;
using CString = CStringW;

namespace afx_detail {

int FormatLength(const wchar_t* format, va_list args);
int FormatLength(const char* format, va_list args);
// The count passed in includes room for the terminating zero, one more than FormatLength returns.
void FormatInto(wchar_t* buffer, size_t count, const wchar_t* format, va_list args);
void FormatInto(char* buffer, size_t count, const char* format, va_list args);
int CompareNoCase(const wchar_t* a, const wchar_t* b);
int CompareNoCase(const char* a, const char* b);
int Collate(const wchar_t* a, const wchar_t* b);
int Collate(const char* a, const char* b);
void MakeUpper(wchar_t* text, size_t length);
void MakeUpper(char* text, size_t length);
void MakeLower(wchar_t* text, size_t length);
void MakeLower(char* text, size_t length);
bool IsSpace(wchar_t c);
bool IsSpace(char c);
// Callers pass -1 for zero-terminated text and the real length when they know it.
std::wstring Widen(const char* text, int length, UINT code_page);
std::string Narrow(const wchar_t* text, int length, UINT code_page);
int LoadResourceString(HINSTANCE module, UINT id, std::wstring& out);

// Turns a string object among variadic arguments into its character pointer, which is what "%s" expects.
template <typename T>
decltype(auto) FormatArg(const T& value) {
  if constexpr (std::is_same_v<T, CStringT<wchar_t>> || std::is_same_v<T, CStringT<char>>) {
    // The pointer belongs to the caller's string object, which must live until the formatting call
    // has finished.
    return value.GetString();
  } else {
    // Stops class types such as std::wstring at compile time; passed through "..." they would not
    // arrive as text.
    static_assert(std::is_trivially_copyable_v<T>, "only plain values can be formatted");
    // decltype(auto) yields a reference here, so a string literal keeps its array type and turns
    // into a pointer only at the variadic call.
    return value;
  }
}

}  // namespace afx_detail

template <typename CharT>
class CStringT {
  static_assert(std::is_same_v<CharT, wchar_t> || std::is_same_v<CharT, char>, "CStringT of wchar_t or char");
  using OtherChar = std::conditional_t<std::is_same_v<CharT, wchar_t>, char, wchar_t>;
  using Std = std::basic_string<CharT>;

 public:
  using XCHAR = CharT;
  using PCXSTR = const CharT*;
  using PXSTR = CharT*;

  CStringT() = default;
  CStringT(const CStringT&) = default;
  CStringT(CStringT&&) noexcept = default;
  // std::basic_string must not be built from null, so null is replaced by a pointer to an empty
  // text.
  CStringT(const CharT* text) : s_(text ? text : Empty_()) {}  // NOLINT: implicit as in the framework
  // Takes exactly length characters, zeros included, so the text needs no terminator; a negative
  // length gives an empty string.
  CStringT(const CharT* text, int length) : s_(text ? Std(text, length > 0 ? length : 0) : Std()) {}
  CStringT(CharT c, int repeat = 1) : s_(repeat > 0 ? repeat : 0, c) {}  // NOLINT
  // From the other character width, through the ANSI code page.
  CStringT(const OtherChar* text) : s_(Convert(text, -1, CP_ACP)) {}  // NOLINT
  CStringT(const CStringT<OtherChar>& other)                          // NOLINT
      : s_(Convert(other.GetString(), other.GetLength(), CP_ACP)) {}
  explicit CStringT(const Std& text) : s_(text) {}

  CStringT& operator=(const CStringT&) = default;
  CStringT& operator=(CStringT&&) noexcept = default;
  CStringT& operator=(const CharT* text) {
    s_ = text ? text : Empty_();
    return *this;
  }
  CStringT& operator=(CharT c) {
    s_.assign(1, c);
    return *this;
  }
  CStringT& operator=(const OtherChar* text) {
    s_ = Convert(text, -1, CP_ACP);
    return *this;
  }

  // Named conversions.
  static CStringT FromCodePage(const OtherChar* text, UINT code_page, int length = -1) {
    CStringT r;
    r.s_ = Convert(text, length, code_page);
    return r;
  }
  static CStringT FromUtf8(const char* text, int length = -1) {
    // Checked only when the method is called, so CStringA can still be instantiated although it
    // lacks this conversion.
    static_assert(std::is_same_v<CharT, wchar_t>, "UTF-8 text becomes a wide string");
    return FromCodePage(text, CP_UTF8, length);
  }
  CStringT<OtherChar> ToCodePage(UINT code_page) const {
    return CStringT<OtherChar>::FromCodePage(s_.c_str(), code_page, GetLength());
  }
  CStringT<char> ToUtf8() const {
    static_assert(std::is_same_v<CharT, wchar_t>, "a wide string becomes UTF-8 text");
    return ToCodePage(CP_UTF8);
  }
  CStringT<OtherChar> ToAnsi() const { return ToCodePage(CP_ACP); }

  int GetLength() const { return static_cast<int>(s_.size()); }
  bool IsEmpty() const { return s_.empty(); }
  void Empty() { s_.clear(); }
  const CharT* GetString() const { return s_.c_str(); }
  // The pointer is valid until the string is next changed or destroyed.
  operator const CharT*() const { return s_.c_str(); }
  const Std& Str() const { return s_; }

  // An index outside the text throws std::out_of_range. A negative one turns into a huge size_t
  // and throws as well, and so does an index equal to the length.
  CharT GetAt(int i) const { return s_.at(static_cast<size_t>(i)); }
  CharT operator[](int i) const { return GetAt(i); }
  void SetAt(int i, CharT c) { s_.at(static_cast<size_t>(i)) = c; }

  CStringT& operator+=(const CStringT& other) {
    s_ += other.s_;
    return *this;
  }
  CStringT& operator+=(const CharT* text) {
    if (text) s_ += text;
    return *this;
  }
  CStringT& operator+=(CharT c) {
    s_ += c;
    return *this;
  }
  CStringT& operator+=(const OtherChar* text) { return *this += CStringT(text); }
  void Append(const CharT* text) { *this += text; }
  void Append(const CharT* text, int length) {
    if (text && length > 0) s_.append(text, length);
  }
  void AppendChar(CharT c) { s_ += c; }

  // Compares code units without regard to language; only the sign of the result has meaning.
  int Compare(const CharT* other) const { return s_.compare(other ? other : Empty_()); }
  int CompareNoCase(const CharT* other) const {
    return afx_detail::CompareNoCase(s_.c_str(), other ? other : Empty_());
  }
  int Collate(const CharT* other) const { return afx_detail::Collate(s_.c_str(), other ? other : Empty_()); }

  CStringT Mid(int first) const { return Mid(first, GetLength()); }
  // Out-of-range arguments are clamped: on "hello", Mid(3, 10) gives "lo", and Mid(-2, 3) gives
  // "hel", as the count is not shortened when first is raised to 0.
  CStringT Mid(int first, int count) const {
    if (first < 0) first = 0;
    if (count < 0) count = 0;
    // substr throws when it starts beyond the end, so such a start is answered with an empty
    // string here.
    if (first >= GetLength()) return CStringT();
    return CStringT(s_.substr(first, count));
  }
  CStringT Left(int count) const { return Mid(0, count); }
  CStringT Right(int count) const {
    if (count < 0) count = 0;
    // Also keeps the subtraction below from wrapping around: for "hello" and 2 it gives 5 - 2 = 3
    // and the result "lo".
    if (count >= GetLength()) return *this;
    return CStringT(s_.substr(s_.size() - count));
  }
  // Returns the leading run made of characters from the set: "12ab" with "0123456789" gives "12".
  // When no other character follows, end is npos and substr takes the whole text.
  CStringT SpanIncluding(const CharT* set) const {
    size_t end = s_.find_first_not_of(set ? set : Empty_());
    return CStringT(s_.substr(0, end));
  }
  // The part before the first character of the set: "key=value" with "=" gives "key". An empty or
  // null set stops nowhere and returns the whole string.
  CStringT SpanExcluding(const CharT* set) const {
    size_t end = s_.find_first_of(set ? set : Empty_());
    return CStringT(s_.substr(0, end));
  }

  CStringT& MakeUpper() {
    afx_detail::MakeUpper(s_.data(), s_.size());
    return *this;
  }
  CStringT& MakeLower() {
    afx_detail::MakeLower(s_.data(), s_.size());
    return *this;
  }
  CStringT& MakeReverse() {
    // assign copies the reversed range before it replaces the text, so source and target can be
    // the same string.
    s_.assign(s_.rbegin(), s_.rend());
    return *this;
  }

  int Find(CharT c, int start = 0) const { return Pos(start < 0 ? Std::npos : s_.find(c, start)); }
  int Find(const CharT* sub, int start = 0) const {
    // A start equal to the length is allowed, so an empty sub is found there: on "abc", Find of ""
    // from 3 gives 3.
    if (!sub || start < 0 || start > GetLength()) return -1;
    return Pos(s_.find(sub, start));
  }
  int ReverseFind(CharT c) const { return Pos(s_.rfind(c)); }
  int FindOneOf(const CharT* set) const { return set ? Pos(s_.find_first_of(set)) : -1; }

  int Replace(CharT from, CharT to) {
    int n = 0;
    for (CharT& c : s_)
      if (c == from) {
        c = to;
        ++n;
      }
    return n;
  }
  int Replace(const CharT* from, const CharT* to) {
    // An empty pattern would match at the same place forever, since the loop advances by the
    // pattern's length.
    if (!from || !*from) return 0;
    Std what(from), with(to ? to : Empty_());
    Std out;
    int n = 0;
    size_t at = 0;
    // The search resumes behind each match in the old text, so inserted text is not searched
    // again: "aaa" with "aa" replaced by "b" becomes "ba" and counts 1.
    for (size_t hit; (hit = s_.find(what, at)) != Std::npos; at = hit + what.size(), ++n) {
      out.append(s_, at, hit - at);
      out += with;
    }
    // Without a match the string stays untouched and out is dropped.
    if (n) {
      out.append(s_, at, Std::npos);
      s_.swap(out);
    }
    return n;
  }
  int Remove(CharT c) {
    size_t before = s_.size();
    s_.erase(std::remove(s_.begin(), s_.end(), c), s_.end());
    return static_cast<int>(before - s_.size());
  }
  // The index is clamped to the text, so one past the end appends. Returns the new length, also
  // when text is null and nothing is inserted.
  int Insert(int index, const CharT* text) {
    if (index < 0) index = 0;
    if (index > GetLength()) index = GetLength();
    if (text) s_.insert(index, text);
    return GetLength();
  }
  int Insert(int index, CharT c) {
    // Builds a one-character text for the other overload; a zero character therefore inserts
    // nothing.
    CharT t[2] = {c, 0};
    return Insert(index, t);
  }
  int Delete(int index, int count = 1) {
    if (index < 0) index = 0;
    // erase cuts the count at the end of the text: on "abcdef", Delete(4, 10) leaves "abcd" and
    // returns 4.
    if (count > 0 && index < GetLength()) s_.erase(index, count);
    return GetLength();
  }
  // Only shortens; a negative length or one beyond the text changes nothing.
  void Truncate(int length) {
    if (length >= 0 && length < GetLength()) s_.resize(length);
  }

  CStringT& TrimLeft() {
    size_t i = 0;
    while (i < s_.size() && afx_detail::IsSpace(s_[i])) ++i;
    s_.erase(0, i);
    return *this;
  }
  CStringT& TrimRight() {
    size_t n = s_.size();
    while (n && afx_detail::IsSpace(s_[n - 1])) --n;
    s_.resize(n);
    return *this;
  }
  // Trimming the right end first leaves fewer characters to move when the left end is erased.
  CStringT& Trim() { return TrimRight().TrimLeft(); }
  CStringT& TrimLeft(CharT c) {
    CharT t[2] = {c, 0};
    return TrimLeft(t);
  }
  CStringT& TrimRight(CharT c) {
    CharT t[2] = {c, 0};
    return TrimRight(t);
  }
  CStringT& Trim(CharT c) { return TrimRight(c).TrimLeft(c); }
  CStringT& TrimLeft(const CharT* set) {
    // If the set covers the whole text the search gives npos, and min turns that into the full
    // length, which empties the string.
    s_.erase(0, std::min(s_.size(), s_.find_first_not_of(set ? set : Empty_())));
    return *this;
  }
  CStringT& TrimRight(const CharT* set) {
    size_t last = s_.find_last_not_of(set ? set : Empty_());
    // last is the index of the final character to keep: "ab--" trimmed of "-" gives last = 1 and a
    // length of 2.
    s_.resize(last == Std::npos ? 0 : last + 1);
    return *this;
  }
  CStringT& Trim(const CharT* set) { return TrimRight(set).TrimLeft(set); }

  // The next token after `start` that is delimited by any of `tokens`; leading delimiters are skipped.
  // At the end `start` becomes -1 and the result is empty.
  CStringT Tokenize(const CharT* tokens, int& start) const {
    if (start < 0) return CStringT();
    // Without delimiters the rest of the text is one token; the call after it sets start to -1.
    if (!tokens || !*tokens) {
      if (start < GetLength()) {
        CStringT r(s_.substr(start));
        start = GetLength();
        return r;
      }
      start = -1;
      return CStringT();
    }
    size_t from = s_.find_first_not_of(tokens, start);
    if (from == Std::npos) {
      start = -1;
      return CStringT();
    }
    size_t to = s_.find_first_of(tokens, from);
    if (to == Std::npos) to = s_.size();
    // Steps over the delimiter, but not past the end. For "a,b" with "," start goes 0, 2, 3: the
    // last token leaves it at the length, and only the next call sets -1. Callers should therefore
    // test start after each call, before using the token.
    start = static_cast<int>(to == s_.size() ? to : to + 1);
    return CStringT(s_.substr(from, to - from));
  }

  template <typename... Args>
  void Format(const CharT* format, const Args&... args) {
    FormatRaw(format, afx_detail::FormatArg(args)...);
  }
  template <typename... Args>
  void Format(UINT format_id, const Args&... args) {
    CStringT format;
    // If the id has no string, format stays empty and so does the result.
    format.LoadString(format_id);
    FormatRaw(format.GetString(), afx_detail::FormatArg(args)...);
  }
  template <typename... Args>
  void AppendFormat(const CharT* format, const Args&... args) {
    // Formatted apart from s_, so an argument can be this string's own text.
    CStringT more;
    more.FormatRaw(format, afx_detail::FormatArg(args)...);
    s_ += more.s_;
  }
  void FormatV(const CharT* format, va_list args) {
    if (!format) {
      s_.clear();
      return;
    }
    va_list probe;
    // Measuring consumes an argument list, so it runs on a copy and args stays intact for the
    // writing pass.
    va_copy(probe, args);
    int n = afx_detail::FormatLength(format, probe);
    va_end(probe);
    // Covers both an empty result and a failed measurement; either way the old text is gone.
    if (n <= 0) {
      s_.clear();
      return;
    }
    // One extra character holds the terminating zero and is cut off again by the resize. Writing
    // to a separate buffer keeps s_ readable meanwhile, as in s.Format("%s!", s).
    Std out(static_cast<size_t>(n) + 1, CharT(0));
    afx_detail::FormatInto(out.data(), out.size(), format, args);
    out.resize(n);
    s_.swap(out);
  }

  // Direct access to the characters. The length is fixed again by ReleaseBuffer.
  CharT* GetBuffer(int min_length) {
    if (min_length < GetLength()) min_length = GetLength();
    // The added characters are zeros and count towards the length until ReleaseBuffer. "abc" with
    // GetBuffer(10) has length 10; after "hello" is written, ReleaseBuffer() finds the zero at 5
    // and cuts there.
    s_.resize(static_cast<size_t>(min_length));
    return s_.data();
  }
  CharT* GetBuffer() { return s_.data(); }
  CharT* GetBufferSetLength(int length) {
    // The length is final at once, so a caller that fills it completely needs no ReleaseBuffer;
    // one with -1 would cut at a zero within the data.
    s_.resize(length > 0 ? length : 0);
    return s_.data();
  }
  // With -1 the text ends at its first zero character.
  void ReleaseBuffer(int new_length = -1) {
    if (new_length < 0) {
      size_t zero = s_.find(CharT(0));
      if (zero != Std::npos) s_.resize(zero);
    } else if (static_cast<size_t>(new_length) <= s_.size()) {
      s_.resize(new_length);
    }
  }
  void ReleaseBufferSetLength(int new_length) { ReleaseBuffer(new_length); }

  // A string of the framework's current resource module; FALSE when it has none with that id.
  BOOL LoadString(UINT id) { return LoadString(AfxGetResourceHandle(), id); }
  BOOL LoadString(HINSTANCE module, UINT id) {
    std::wstring text;
    // On failure the string keeps its previous text.
    if (!afx_detail::LoadResourceString(module, id, text)) return FALSE;
    if constexpr (std::is_same_v<CharT, wchar_t>) {
      s_ = text;
    } else {
      s_ = afx_detail::Narrow(text.c_str(), static_cast<int>(text.size()), CP_ACP);
    }
    return TRUE;
  }

  // The caller owns the result and frees it with SysFreeString; it is null when memory runs out.
  // The length is given explicitly, so embedded zeros are kept.
  BSTR AllocSysString() const {
    if constexpr (std::is_same_v<CharT, wchar_t>) {
      return ::SysAllocStringLen(s_.c_str(), static_cast<UINT>(s_.size()));
    } else {
      std::wstring w = afx_detail::Widen(s_.c_str(), GetLength(), CP_ACP);
      return ::SysAllocStringLen(w.c_str(), static_cast<UINT>(w.size()));
    }
  }

  friend CStringT operator+(const CStringT& a, const CStringT& b) {
    CStringT r(a);
    r += b;
    return r;
  }
  friend CStringT operator+(const CStringT& a, const CharT* b) {
    CStringT r(a);
    r += b;
    return r;
  }
  friend CStringT operator+(const CharT* a, const CStringT& b) {
    CStringT r(a);
    r += b;
    return r;
  }
  friend CStringT operator+(const CStringT& a, CharT b) {
    CStringT r(a);
    r += b;
    return r;
  }
  friend CStringT operator+(CharT a, const CStringT& b) {
    CStringT r(a);
    r += b;
    return r;
  }
  // Two string objects are compared over their full lengths, embedded zeros included, whereas a
  // pointer operand ends at its first zero.
  friend bool operator==(const CStringT& a, const CStringT& b) { return a.s_ == b.s_; }
  friend bool operator==(const CStringT& a, const CharT* b) { return a.Compare(b) == 0; }
  friend bool operator==(const CharT* a, const CStringT& b) { return b.Compare(a) == 0; }
  friend bool operator!=(const CStringT& a, const CStringT& b) { return a.s_ != b.s_; }
  friend bool operator!=(const CStringT& a, const CharT* b) { return a.Compare(b) != 0; }
  friend bool operator!=(const CharT* a, const CStringT& b) { return b.Compare(a) != 0; }
  friend bool operator<(const CStringT& a, const CStringT& b) { return a.s_ < b.s_; }
  friend bool operator>(const CStringT& a, const CStringT& b) { return a.s_ > b.s_; }
  friend bool operator<=(const CStringT& a, const CStringT& b) { return a.s_ <= b.s_; }
  friend bool operator>=(const CStringT& a, const CStringT& b) { return a.s_ >= b.s_; }

 private:
  template <typename CStringT_Other>
  friend class CStringT;

  // Serves as "" for either width, since a literal would need a different prefix for each.
  static const CharT* Empty_() {
    static const CharT zero = 0;
    return &zero;
  }
  static int Pos(size_t p) { return p == Std::npos ? -1 : static_cast<int>(p); }
  static Std Convert(const OtherChar* text, int length, UINT code_page) {
    // if constexpr is needed because only the branch matching CharT compiles.
    if (!text) return Std();
    if constexpr (std::is_same_v<CharT, wchar_t>) {
      return afx_detail::Widen(text, length, code_page);
    } else {
      return afx_detail::Narrow(text, length, code_page);
    }
  }
  // Bridges from the templates to a va_list. It relies on FormatArg having reduced strings to
  // pointers; a direct call would skip that check.
  void FormatRaw(const CharT* format, ...) {
    va_list args;
    va_start(args, format);
    FormatV(format, args);
    va_end(args);
  }

  // The only state; it is kept zero-terminated by std::basic_string, so GetString needs no copy.
  Std s_;
};

template <typename CharT>
struct CElementTraits<CStringT<CharT>> {
  static size_t Hash(const CStringT<CharT>& key) {
    size_t h = 0;
    // Computes h * 33 + c, wrapping on overflow: "ab" gives 97 * 33 + 98 = 3299. It stops at the
    // first zero while equality looks at the whole text; equal keys still hash alike, as the table
    // requires.
    for (const CharT* p = key.GetString(); *p; ++p) h = (h << 5) + h + static_cast<size_t>(*p);
    return h;
  }
  // Case-sensitive, like Hash; a change to one must be matched in the other.
  static bool CompareElements(const CStringT<CharT>& a, const CStringT<CharT>& b) { return a == b; }
};
