// The player's line-oriented text file: detects the encoding when it opens a file, reads lines as UTF-16
// whatever the encoding, and writes lines in a chosen encoding with its byte-order mark.
#pragma once

#include <afx_file.h>

#include <optional>
#include <string>

class CTextFile : public CStdioFile {
 public:
  // The numbers are stored by callers: keep them.
  enum Encoding { TextMode = 0, Utf8 = 1, Utf16LE = 2, Utf16BE = 3, AnsiCodePage = 4 };

  // Files up to this size are read whole when they open, and every later read, seek and search of the
  // open (the encoding sniff, a format's marker search, each reader's pass) works on that one copy.
  static constexpr size_t kWholeFileLimit = 16u << 20;

  explicit CTextFile(int defaultEncoding = TextMode, size_t wholeFileLimit = kWholeFileLimit);
  ~CTextFile() override;

  // Opens for reading. Without a byte-order mark, UTF-16 and UTF-8 are recognised by their content; other
  // text keeps the default encoding.
  virtual bool Open(LPCWSTR name);
  virtual bool Save(LPCWSTR name, int encoding);
  void Close() override;

  void SetEncoding(int encoding) { m_encoding = encoding; }
  int GetEncoding() const { return m_encoding; }
  bool HasUnicodeEncoding() const { return m_encoding == Utf8 || m_encoding == Utf16LE || m_encoding == Utf16BE; }

  // Positions and lengths exclude the byte-order mark.
  ULONGLONG GetPosition() const override;
  ULONGLONG GetLength() const override;
  ULONGLONG Seek(LONGLONG offset, UINT from) override;

  // In TextMode each byte becomes one character: the subtitle readers keep such text as it was stored and
  // convert it by the character set of its style.
  BOOL ReadString(CString& line);
  // Whether a line from the position on holds `upper` (ASCII, upper case, its first character nowhere else in
  // it) in any case of its letters. Answered from the bytes in TextMode, where a line is its bytes; nothing in
  // the encodings that change bytes on the way to characters, whose lines the caller reads. Keeps the position.
  std::optional<bool> BytesHoldAsciiNoCase(const char* upper);
  void WriteString(LPCWSTR text);
  // The bytes read from the file since it opened, mark and all.
  ULONGLONG BytesReadFromFile() const { return m_bytesRead; }

 protected:
  bool OpenLocal(LPCWSTR name);

 private:
  UINT ReadFromFile(void* buffer, UINT count);
  bool ReadWhole(ULONGLONG length);
  int ReadByte();
  // Lines are mostly ASCII: the bytes below 0x80 that end no line are widened a run at a time, not a call
  // of ReadByte each.
  void AppendPlainRun(CString& line, bool& any);
  void DropReadAhead();
  void WriteBytes(const std::string& bytes);
  int DetectEncodingWithoutMark();

  int m_defaultEncoding;
  size_t m_wholeFileLimit;
  int m_encoding;
  int m_markLength = 0;
  bool m_open = false;
  bool m_whole = false;  // m_readAhead holds the whole file, mark and all; m_readNext is the position in it
  std::string m_readAhead;
  std::string m_lineBytes;  // the bytes of the line being read, in the ANSI code page
  size_t m_readNext = 0;
  ULONGLONG m_bytesRead = 0;
};

// Each byte becomes the character of the same value (no code page).
CString WidenBytes(const CStringA& bytes);
// The low 8 bits of each character.
CStringA NarrowString(const CString& text);
