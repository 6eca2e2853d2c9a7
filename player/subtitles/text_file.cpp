/*
 * Reads and writes text line by line in UTF-8, UTF-16 or ANSI, taking the encoding from the byte
 * order mark or, without one, from the bytes. Open loads a file within the size limit whole into
 * m_readAhead; a longer one is streamed through the same buffer in blocks, and m_readNext marks
 * the next byte in both cases. When streaming, the file pointer runs ahead of the reader, so
 * position, seeking and writing allow for the unread part. Positions and lengths given to callers
 * leave out the mark.
 */
#include "text_file.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <new>
#include <vector>

#include "plain_run_sse2.h"

namespace {

// Size of a streamed block. The tests place line ends, sequences and search words across this
// boundary and would miss it if the value changed.
constexpr size_t kReadAhead = 65536;
// Enough of a file to tell UTF-8 from an ANSI code page.
constexpr size_t kSniffLength = 4u << 20;

// Checks the complete UTF-8 sequences of b[0, n); `done` is where an unfinished last sequence starts (n when
// there is none), for the next block to finish it.
bool CheckUtf8(const unsigned char* b, size_t n, size_t& done, bool& anyMultiByte) {
  size_t i = 0;
  while (i < n) {
    // Mostly ASCII: eight bytes at a time while none has its high bit set.
    while (i + 8 <= n) {
      // Copied with memcpy because b + i need not be aligned for a 32-bit read.
      uint32_t lo, hi;
      memcpy(&lo, b + i, 4);
      memcpy(&hi, b + i + 4, 4);
      if ((lo | hi) & 0x80808080u) break;
      i += 8;
    }
    if (i >= n) break;
    unsigned char c = b[i];
    // Number of continuation bytes to come. C0, C1, F5 to FF and a stray 80 to BF cannot begin a
    // sequence and end in the failure below.
    size_t more;
    if (c < 0x80) {
      ++i;
      continue;
    } else if (c >= 0xC2 && c <= 0xDF) {
      more = 1;
    } else if (c >= 0xE0 && c <= 0xEF) {
      more = 2;
    } else if (c >= 0xF0 && c <= 0xF4) {
      more = 3;
    } else {
      return false;
    }
    // The last sequence is not all here. With n 65536 and C3 at 65535, `done` becomes 65535 and
    // the caller puts that byte in front of the next block.
    if (i + more >= n) break;
    for (size_t k = 1; k <= more; ++k)
      if ((b[i + k] & 0xC0) != 0x80) return false;
    // These limits on the second byte shut out overlong forms (E0, F0), UTF-16 surrogates (ED) and
    // values above U+10FFFF (F4).
    if (c == 0xE0 && b[i + 1] < 0xA0) return false;
    if (c == 0xED && b[i + 1] > 0x9F) return false;
    if (c == 0xF0 && b[i + 1] < 0x90) return false;
    if (c == 0xF4 && b[i + 1] > 0x8F) return false;
    anyMultiByte = true;
    i += more + 1;
  }
  done = i;
  return true;
}

}  // namespace

CString WidenBytes(const CStringA& bytes) {
  CString r;
  const char* s = bytes.GetString();
  // Goes through unsigned char, since a signed E9 would widen to U+FFE9 instead of U+00E9.
  for (int i = 0; i < bytes.GetLength(); ++i) r += static_cast<wchar_t>(static_cast<unsigned char>(s[i]));
  return r;
}

CStringA NarrowString(const CString& text) {
  const int length = text.GetLength();
  CStringA r;
  char* out = r.GetBufferSetLength(length);
  const wchar_t* s = text.GetString();
  // Keeps the low byte only: this reverses WidenBytes but loses whatever lies above U+00FF.
  for (int i = 0; i < length; ++i) out[i] = static_cast<char>(s[i] & 0xFF);
  return r;
}

// A file longer than the limit is streamed, so a limit of 0 streams any file that is not empty.
CTextFile::CTextFile(int defaultEncoding, size_t wholeFileLimit)
    : m_defaultEncoding(defaultEncoding), m_wholeFileLimit(wholeFileLimit), m_encoding(defaultEncoding) {}

CTextFile::~CTextFile() {
  CTextFile::Close();
}

void CTextFile::Close() {
  DropReadAhead();
  if (m_open) CStdioFile::Close();
  m_open = false;
}

// The file calls in here can throw CException; Open is the wrapper that turns that into false.
bool CTextFile::OpenLocal(LPCWSTR name) {
  // Not the overridable Close: a downloaded copy that is about to be opened must survive.
  CTextFile::Close();
  // Always binary: line ends and code pages are handled here, the same way for every encoding.
  if (!CFile::Open(name, modeRead | shareDenyWrite | typeBinary)) return false;
  m_open = true;
  m_encoding = m_defaultEncoding;
  m_markLength = 0;
  m_bytesRead = 0;
  ULONGLONG length = CFile::GetLength();
  if (length <= m_wholeFileLimit && ReadWhole(length)) length = m_readAhead.size();
  // The first bytes, from the copy or the file.
  auto readMark = [this](unsigned char* out, size_t at, UINT n) {
    // When streaming, `at` plays no part and the bytes come from the file pointer, so the mark
    // must be asked for in order: two bytes, then the third.
    if (!m_whole) return ReadFromFile(out, n) == n;
    if (at + n > m_readAhead.size()) return false;
    memcpy(out, m_readAhead.data() + at, n);
    return true;
  };
  if (length >= 2) {
    unsigned char mark[3] = {};
    if (!readMark(mark, 0, 2)) {
      Close();
      return false;
    }
    if (mark[0] == 0xFF && mark[1] == 0xFE) {
      m_encoding = Utf16LE;
      m_markLength = 2;
    } else if (mark[0] == 0xFE && mark[1] == 0xFF) {
      m_encoding = Utf16BE;
      m_markLength = 2;
    } else if (mark[0] == 0xEF && mark[1] == 0xBB && length >= 3) {
      if (!readMark(mark + 2, 2, 1)) {
        Close();
        return false;
      }
      if (mark[2] == 0xBF) {
        m_encoding = Utf8;
        m_markLength = 3;
      }
    }
  }
  // Only the TextMode default allows guessing; a reader made with another default keeps it when
  // there is no mark.
  if (m_markLength == 0 && m_defaultEncoding == TextMode) m_encoding = DetectEncodingWithoutMark();
  // The mark check and the detection move the file pointer, so the start of the text is set
  // explicitly, just past the mark.
  if (m_whole)
    m_readNext = static_cast<size_t>(m_markLength);
  else
    CFile::Seek(m_markLength, begin);
  return true;
}

UINT CTextFile::ReadFromFile(void* buffer, UINT count) {
  const UINT got = CFile::Read(buffer, count);
  m_bytesRead += got;
  return got;
}

bool CTextFile::ReadWhole(ULONGLONG length) {
  // Too little memory is no failure of the open: OpenLocal then streams the file.
  try {
    m_readAhead.resize(static_cast<size_t>(length));
  } catch (const std::bad_alloc&) {
    DropReadAhead();
    return false;
  }
  size_t got = 0;
  // A read may return less than asked, and the size may not fit a UINT, so one call asks for at
  // most 1 << 30 bytes.
  while (got < m_readAhead.size()) {
    const UINT n =
        ReadFromFile(&m_readAhead[got], static_cast<UINT>(std::min<size_t>(m_readAhead.size() - got, 1u << 30)));
    if (n == 0) break;
    got += n;
  }
  m_readAhead.resize(got);  // a file cut while it opened ends where its reading did
  m_readNext = 0;
  m_whole = true;
  return true;
}

bool CTextFile::Open(LPCWSTR name) {
  try {
    return OpenLocal(name);
  } catch (CException* e) {
    // MFC exceptions are caught by pointer and must be released with Delete.
    e->Delete();
    Close();
    return false;
  }
}

int CTextFile::DetectEncodingWithoutMark() {
  // ANSI and UTF-8 text never holds zero bytes; UTF-16 text with any Latin characters does. The first block
  // tells.
  constexpr size_t kBlock = 65536;
  // Latin characters have their zero byte at odd offsets in little-endian text and at even ones in
  // big-endian text. One side needs at least four times the zeros of the other: 10 odd and 2 even
  // give Utf16LE, 10 and 3 give no verdict.
  auto utf16ByZeros = [](const unsigned char* b, size_t n) {
    size_t zeroEven = 0, zeroOdd = 0;
    for (size_t i = 0; i < n; ++i)
      if (b[i] == 0) ++((i & 1) ? zeroOdd : zeroEven);
    if (zeroOdd > 0 && zeroOdd >= 4 * zeroEven) return static_cast<int>(Utf16LE);
    if (zeroEven > 0 && zeroEven >= 4 * zeroOdd) return static_cast<int>(Utf16BE);
    return -1;
  };
  size_t carried = 0, sniffed = 0;
  ULONGLONG length = 0;
  bool multiByte = false;
  if (m_whole) {
    const auto* b = reinterpret_cast<const unsigned char*>(m_readAhead.data());
    length = m_readAhead.size();
    sniffed = std::min(m_readAhead.size(), kSniffLength);
    const int utf16 = utf16ByZeros(b, std::min(sniffed, kBlock));
    if (utf16 >= 0) return utf16;
    size_t done = sniffed;
    if (!CheckUtf8(b, sniffed, done, multiByte)) return m_defaultEncoding;
    carried = sniffed - done;
  } else {
    // The mark check has already moved the file pointer.
    CFile::Seek(0, begin);
    // Checked a block at a time: a copy of the whole sniffed text would cost more than the check.
    std::vector<unsigned char> block(kBlock + 4);
    bool first = true;
    while (sniffed < kSniffLength) {
      const UINT got = ReadFromFile(block.data() + carried, static_cast<UINT>(kBlock));
      if (got == 0) break;
      sniffed += got;
      if (first) {
        first = false;
        const int utf16 = utf16ByZeros(block.data(), got);
        if (utf16 >= 0) return utf16;
      }
      const size_t n = carried + got;
      size_t done = n;
      if (!CheckUtf8(block.data(), n, done, multiByte)) return m_defaultEncoding;
      carried = n - done;
      memmove(block.data(), block.data() + done, carried);
    }
    length = CFile::GetLength();
  }
  // A sequence left unfinished is cut by the sniffed length, or by the end of the file.
  const bool truncated = sniffed >= kSniffLength && length > sniffed;
  // An unfinished sequence at the end of the file means that the text is not UTF-8; at the
  // sniffing limit, with more to follow, it proves nothing.
  if (carried && !truncated) return m_defaultEncoding;
  // Pure ASCII is no evidence for UTF-8 and keeps the default.
  return multiByte ? Utf8 : m_defaultEncoding;
}

bool CTextFile::Save(LPCWSTR name, int encoding) {
  CTextFile::Close();
  try {
    if (!CFile::Open(name, modeCreate | modeWrite | shareDenyWrite | typeBinary)) return false;
    m_open = true;
    // Stays empty for encodings without a mark, and m_markLength is then 0.
    std::string mark;
    if (encoding == Utf8) mark = "\xEF\xBB\xBF";
    if (encoding == Utf16LE) mark = "\xFF\xFE";
    if (encoding == Utf16BE) mark = "\xFE\xFF";
    WriteBytes(mark);
    m_markLength = static_cast<int>(mark.size());
    m_encoding = encoding;
    return true;
  } catch (CException* e) {
    e->Delete();
    Close();
    return false;
  }
}

// Does not move the file pointer, which lies past the unread bytes; a caller that goes on from the
// reader's position must seek.
void CTextFile::DropReadAhead() {
  m_readAhead.clear();
  m_readNext = 0;
  m_whole = false;
}

int CTextFile::ReadByte() {
  if (m_readNext >= m_readAhead.size()) {
    // A file held whole has nothing to refill from, so the end of the buffer is the end of the
    // file.
    if (!m_open || m_whole) return -1;
    m_readAhead.resize(kReadAhead);
    UINT got = 0;
    try {
      got = ReadFromFile(&m_readAhead[0], static_cast<UINT>(kReadAhead));
    } catch (CException* e) {
      e->Delete();
      // A failed read ends the text just as the end of the file does.
      got = 0;
    }
    m_readAhead.resize(got);
    m_readNext = 0;
    if (got == 0) return -1;
  }
  // m_readNext is at least 1 after this, even following a refill, which lets ReadString give one
  // byte back.
  return static_cast<unsigned char>(m_readAhead[m_readNext++]);
}

namespace {

// True when one of the four bytes is 0, CR, LF or Ctrl+Z or has its high bit set: where a plain run ends.
bool EndsPlainRun(uint32_t v) {
  // A zero byte shows by the borrow of the subtraction. XOR with a repeated byte turns a match
  // into zero: 0x630D6261 with 0D gives 0x6E006F6C, and the test then yields 0x00800000.
  auto hasZero = [](uint32_t x) { return ((x - 0x01010101u) & ~x & 0x80808080u) != 0; };
  return (v & 0x80808080u) || hasZero(v) || hasZero(v ^ 0x0D0D0D0Du) || hasZero(v ^ 0x0A0A0A0Au) ||
         hasZero(v ^ 0x1A1A1A1Au);
}

bool HasSse2() {
  static const bool has = IsProcessorFeaturePresent(PF_XMMI64_INSTRUCTIONS_AVAILABLE) != FALSE;
  return has;
}

}  // namespace

// Takes plain bytes only from the buffer and never refills it. It can stop at the end of a block
// with plain text still to come, so the caller's next ReadByte may return a plain byte as well as
// one that ends a run.
void CTextFile::AppendPlainRun(CString& line, bool& any) {
  const auto* b = reinterpret_cast<const unsigned char*>(m_readAhead.data());
  const size_t size = m_readAhead.size();
  const bool sse2 = HasSse2();
  // The SSE2 search covers whole blocks of 16; steps of four bytes and then single bytes finish
  // the tail.
  size_t end = sse2 ? PlainRunEndSse2(b, m_readNext, size) : m_readNext;
  for (uint32_t v; end + 4 <= size && (memcpy(&v, b + end, 4), !EndsPlainRun(v));) end += 4;
  for (; end < size; ++end) {
    const unsigned char c = b[end];
    if (c >= 0x80 || c == '\r' || c == '\n' || c == 0x1A || c == 0) break;
  }
  const int taken = static_cast<int>(end - m_readNext);
  if (taken == 0) return;
  const int old = line.GetLength();
  // The pointer is taken after the resize, which can move the string's buffer.
  wchar_t* out = line.GetBufferSetLength(old + taken) + old;
  if (sse2)
    WidenBytesSse2(out, b + m_readNext, static_cast<size_t>(taken));
  else
    for (int i = 0; i < taken; ++i) out[i] = static_cast<wchar_t>(b[m_readNext + i]);
  m_readNext = end;
  any = true;
}

// `upper` must hold no lower-case letters, and its first character must not come again within it,
// or a match could be missed. No value means that the encoding is not TextMode, the file is closed
// or a read failed.
std::optional<bool> CTextFile::BytesHoldAsciiNoCase(const char* upper) {
  if (m_encoding != TextMode || !m_open) return std::nullopt;
  const size_t n = strlen(upper);
  if (n == 0) return true;
  const ULONGLONG start = GetPosition();
  // Seeking to the current place empties the streaming buffer and brings the file pointer back to
  // the reader, where the blocks below must start.
  Seek(static_cast<LONGLONG>(start), begin);
  auto upperAscii = [](unsigned char c) { return c >= 'a' && c <= 'z' ? static_cast<unsigned char>(c - 32) : c; };
  const unsigned char first = static_cast<unsigned char>(upper[0]);
  const unsigned char firstLower = first >= 'A' && first <= 'Z' ? static_cast<unsigned char>(first + 32) : first;
  auto findByte = [sse2 = HasSse2()](const unsigned char* from, size_t n, unsigned char c) {
    return sse2 ? FindByteSse2(from, n, c) : static_cast<const unsigned char*>(memchr(from, c, n));
  };
  std::optional<bool> found = false;
  size_t matched = 0;  // of `upper`, at the end of the bytes so far: its first character comes once, so no
                       // shorter match needs keeping
  // Searches the next bytes; true at Ctrl+Z, which ends the text.
  auto search = [&](const unsigned char* b, size_t got) {
    const unsigned char* const end = b + got;
    // The text ends at Ctrl+Z, so a match has to be complete before it.
    const unsigned char* stop = findByte(b, got, 0x1A);
    const unsigned char* const last = stop ? stop : end;
    while (b < last) {
      if (matched == 0) {
        const auto* a = findByte(b, static_cast<size_t>(last - b), first);
        const auto* l = first == firstLower ? nullptr : findByte(b, static_cast<size_t>(last - b), firstLower);
        const unsigned char* at = !a ? l : !l ? a : std::min(a, l);
        if (!at) break;
        b = at + 1;
        matched = 1;
      } else if (upperAscii(*b) == static_cast<unsigned char>(upper[matched])) {
        ++b;
        ++matched;
      } else {
        // `b` stays where it is, so the byte that broke the match is tried again as a start: in
        // "<<SAMI>" the second "<" fails as S and then begins the match.
        matched = 0;
      }
      if (matched == n) {
        found = true;
        break;
      }
    }
    return stop != nullptr;
  };
  try {
    if (m_whole) {
      search(reinterpret_cast<const unsigned char*>(m_readAhead.data()) + m_readNext, m_readAhead.size() - m_readNext);
    } else {
      std::vector<unsigned char> block(kReadAhead);
      // `matched` carries over from block to block, so a word split between two reads is still
      // found.
      for (UINT got; !*found && (got = ReadFromFile(block.data(), static_cast<UINT>(block.size()))) > 0;)
        if (search(block.data(), got)) break;
    }
  } catch (CException* e) {
    e->Delete();
    found = std::nullopt;
  }
  // The search moved the file pointer, so the reader's position is restored.
  Seek(static_cast<LONGLONG>(start), begin);
  return found;
}

void CTextFile::WriteBytes(const std::string& bytes) {
  if (bytes.empty()) return;
  // With 65536 bytes buffered and 9 of them read, the file pointer is 65527 ahead; the write
  // belongs where the reader stands.
  if (m_readNext < m_readAhead.size()) CFile::Seek(-static_cast<LONGLONG>(m_readAhead.size() - m_readNext), current);
  DropReadAhead();
  CFile::Write(bytes.data(), static_cast<UINT>(bytes.size()));
}

ULONGLONG CTextFile::GetPosition() const {
  if (!m_open) return 0;
  if (m_whole) return m_readNext > static_cast<size_t>(m_markLength) ? m_readNext - m_markLength : 0;
  // For 18 bytes of text behind a 3-byte mark, after a first line of 9: 21 - (18 - 9) = 12, and 9
  // without the mark.
  ULONGLONG pos = CFile::GetPosition() - (m_readAhead.size() - m_readNext);
  return pos > static_cast<ULONGLONG>(m_markLength) ? pos - m_markLength : 0;
}

ULONGLONG CTextFile::GetLength() const {
  if (!m_open) return 0;
  ULONGLONG length = m_whole ? m_readAhead.size() : CFile::GetLength();
  return length > static_cast<ULONGLONG>(m_markLength) ? length - m_markLength : 0;
}

ULONGLONG CTextFile::Seek(LONGLONG offset, UINT from) {
  const LONGLONG length = static_cast<LONGLONG>(GetLength());
  // An offset from the end counts backwards, unlike in CFile: with length 18, 5 leads to 13. The
  // target is then held between 0 and the length.
  LONGLONG target = from == begin     ? offset
                    : from == current ? static_cast<LONGLONG>(GetPosition()) + offset
                                      : length - offset;
  if (target < 0) target = 0;
  if (target > length) target = length;
  if (m_whole) {
    m_readNext = static_cast<size_t>(target) + m_markLength;
    return static_cast<ULONGLONG>(target);
  }
  DropReadAhead();
  if (m_open) CFile::Seek(target + m_markLength, begin);
  return static_cast<ULONGLONG>(target);
}

BOOL CTextFile::ReadString(CString& line) {
  // The line is built in the caller's string and the ANSI bytes in one kept buffer: a reader that reuses
  // its line allocates nothing per line once the longest line has been seen.
  line.Empty();
  // Line ends count too, so an empty line returns true and only the end of the text returns false.
  bool any = false;
  std::string& bytes = m_lineBytes;
  bytes.clear();
  switch (m_encoding) {
    case Utf8:
      // Each round copies plain bytes in bulk and then takes one byte singly: a line end, the
      // start of a sequence or the first byte of a new block.
      for (int c; AppendPlainRun(line, any), (c = ReadByte()) >= 0;) {
        any = true;
        wchar_t ch;
        if (c < 0x80) {
          ch = static_cast<wchar_t>(c);
        } else if ((c & 0xE0) == 0xC0) {
          int c2 = ReadByte();
          if (c2 < 0) break;
          // C3 A9 gives (3 << 6) | 0x29 = U+00E9.
          ch = static_cast<wchar_t>(((c & 0x1F) << 6) | (c2 & 0x3F));
        } else if ((c & 0xF0) == 0xE0) {
          int c2 = ReadByte();
          int c3 = c2 < 0 ? -1 : ReadByte();
          if (c3 < 0) break;
          ch = static_cast<wchar_t>(((c & 0x0F) << 12) | ((c2 & 0x3F) << 6) | (c3 & 0x3F));
        } else {
          // A four-byte sequence comes here once for each of its bytes and so gives four question
          // marks.
          ch = L'?';
        }
        // Drops a CR wherever it stands; text mode below drops it only in front of LF.
        if (ch == L'\r') continue;
        if (ch == L'\n') break;
        line.AppendChar(ch);
      }
      break;
    case Utf16LE:
    case Utf16BE:
      for (int lo; (lo = ReadByte()) >= 0;) {
        any = true;
        int hi = ReadByte();
        if (hi < 0) break;  // an odd last byte
        wchar_t ch = static_cast<wchar_t>(m_encoding == Utf16LE ? (hi << 8) | lo : (lo << 8) | hi);
        if (ch == L'\r') continue;
        if (ch == L'\n') break;
        line.AppendChar(ch);
      }
      break;
    case AnsiCodePage:
      for (int c; (c = ReadByte()) >= 0;) {
        any = true;
        if (c == '\r') continue;
        if (c == '\n') break;
        // Collected as bytes first, because a character of a double-byte code page can only be
        // converted whole.
        bytes += static_cast<char>(c);
      }
      line = CString::FromCodePage(bytes.data(), CP_ACP, static_cast<int>(bytes.size()));
      return any;
    default:
      // Text mode: CR LF pairs become LF, and Ctrl+Z ends the file, as the runtime's text mode reads.
      for (int c; AppendPlainRun(line, any), (c = ReadByte()) >= 0;) {
        if (c == 0x1A) {
          // Moves to the end so that later calls find nothing either. `any` is left alone, so
          // Ctrl+Z at the start of a line gives no line.
          Seek(0, end);
          break;
        }
        any = true;
        if (c == '\n') break;
        if (c == '\r') {
          int next = ReadByte();
          if (next == '\n') break;
          // Gives back the byte after a lone CR; it is still in the buffer even if reading it
          // caused a refill.
          if (next >= 0) --m_readNext;
        }
        line.AppendChar(static_cast<wchar_t>(c));
      }
      break;
  }
  return any;
}

void CTextFile::WriteString(LPCWSTR text) {
  if (!text || !m_open) return;
  std::wstring s;
  for (const wchar_t* p = text; *p; ++p) {
    // Callers pass a bare LF; text that already has CR LF would come out as CR CR LF.
    if (*p == L'\n') s += L'\r';
    s += *p;
  }
  std::string out;
  switch (m_encoding) {
    case Utf8:
      for (wchar_t c : s) {
        if (c < 0x80) {
          out += static_cast<char>(c);
        } else if (c < 0x800) {
          out += static_cast<char>(0xC0 | (c >> 6));
          out += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0xFFFF) {
          // U+AC00 becomes EA B0 80: 0xE0 | 0xA, 0x80 | 0x30 and 0x80 | 0.
          out += static_cast<char>(0xE0 | (c >> 12));
          out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
          out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
          out += '?';
        }
      }
      break;
    case Utf16LE:
    case Utf16BE:
      for (wchar_t c : s) {
        char lo = static_cast<char>(c & 0xFF), hi = static_cast<char>(c >> 8);
        out += m_encoding == Utf16LE ? lo : hi;
        out += m_encoding == Utf16LE ? hi : lo;
      }
      break;
    default:
      out = CString(s).ToAnsi().Str();
      break;
  }
  WriteBytes(out);
}
