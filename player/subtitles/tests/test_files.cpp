/*
 * Makes and removes the tests' scratch files, encodes text into bytes for them and stands in for
 * the subtitle message box. The box hook is a plain function without an object, so its answer,
 * count and last text are shared by the whole program and only one MessageBoxRecorder can be in
 * use at a time.
 */
#include "test_files.h"

#include <cstdio>

#include "subtitle_alerts.h"

CString ScratchPath(const wchar_t* extension) {
  // The counter separates calls, and the process id separates test runs going on at once.
  static int counter = 0;
  wchar_t folder[MAX_PATH + 1] = {};
  GetTempPathW(MAX_PATH, folder);
  CString path;
  path.Format(L"%ssubtest_%lu_%d%s", folder, GetCurrentProcessId(), ++counter, extension);
  return path;
}

void WriteBytes(const CString& path, const std::string& bytes) {
  // Binary mode, so that line ends reach the disk exactly as given.
  FILE* f = _wfopen(path, L"wb");
  if (!f) return;
  fwrite(bytes.data(), 1, bytes.size(), f);
  fclose(f);
}

std::string ReadBytes(const CString& path) {
  std::string bytes;
  FILE* f = _wfopen(path, L"rb");
  // A missing file reads the same as an empty one.
  if (!f) return bytes;
  char block[4096];
  size_t n;
  while ((n = fread(block, 1, sizeof block, f)) > 0) bytes.append(block, n);
  fclose(f);
  return bytes;
}

std::string Utf16Bytes(const std::wstring& text, bool bigEndian, bool mark) {
  std::string out;
  if (mark) out = bigEndian ? "\xFE\xFF" : "\xFF\xFE";
  for (wchar_t c : text) {
    char lo = static_cast<char>(c & 0xFF), hi = static_cast<char>(c >> 8);
    out += bigEndian ? hi : lo;
    out += bigEndian ? lo : hi;
  }
  return out;
}

std::string AnsiBytes(const std::wstring& text, UINT codePage) {
  // The first call only measures. As the length is passed in, no terminator is counted or written.
  int n = WideCharToMultiByte(codePage, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
  std::string out(n, '\0');
  WideCharToMultiByte(codePage, 0, text.data(), static_cast<int>(text.size()), &out[0], n, nullptr, nullptr);
  return out;
}

std::string Utf8Bytes(const std::wstring& text) {
  return AnsiBytes(text, CP_UTF8);
}

ScratchFile::ScratchFile(const wchar_t* extension, const std::string& bytes) : path_(ScratchPath(extension)) {
  WriteBytes(path_, bytes);
}
ScratchFile::~ScratchFile() {
  DeleteFileW(path_);
}

namespace {
int g_answer = IDOK;
int g_count = 0;
std::wstring g_lastText;
int Record(const wchar_t* text, const wchar_t*, UINT) {
  ++g_count;
  g_lastText = text;
  return g_answer;
}
// No test may ever block on a real message box.
const bool g_boxesReplaced = (SetSubtitleMessageBox(&Record), true);
}  // namespace

MessageBoxRecorder::MessageBoxRecorder(int answer) {
  g_answer = answer;
  g_count = 0;
  g_lastText.clear();
  SetSubtitleMessageBox(&Record);
}
MessageBoxRecorder::~MessageBoxRecorder() {
  // Record stays installed, so a later box still cannot block and is answered with IDOK.
  g_answer = IDOK;
}
int MessageBoxRecorder::count() const {
  return g_count;
}
std::wstring MessageBoxRecorder::lastText() const {
  return g_lastText;
}
