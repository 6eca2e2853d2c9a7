/*
 * Prepares MPEG-2 streams and the DVD2AVI project text that describes them. A stream is scanned
 * for sequence headers and picture headers, which yields a StreamLayout of GOP positions, picture
 * types and displayed frame counts; ProjectText then turns that layout into the GOP list. An
 * elementary stream is padded first and scanned afterwards, so the positions refer to the returned
 * bytes and not to the input. The layout functions append, so they need an empty StreamLayout.
 */
#include "d2v_project_writer.h"

#include <windows.h>

#include <cstdio>

#include "source_graph.h"

// Returns an empty vector when the file does not open, which a caller cannot tell from an empty
// file.
std::vector<uint8_t> ReadBinaryFile(const std::wstring& path) {
  std::vector<uint8_t> out;
  FILE* f = _wfopen(path.c_str(), L"rb");
  if (!f) return out;
  uint8_t b[65536];
  size_t n;
  while ((n = fread(b, 1, sizeof(b), f)) > 0) out.insert(out.end(), b, b + n);
  fclose(f);
  return out;
}

// Allows two bytes per UTF-16 unit plus the terminator. The returned count includes that
// terminator, hence the minus one; a failed conversion gives an empty string.
std::string Narrow(const std::wstring& s) {
  std::string out(s.size() * 2 + 1, '\0');
  const int n = WideCharToMultiByte(CP_ACP, 0, s.c_str(), -1, &out[0], int(out.size()), nullptr, nullptr);
  out.resize(n > 0 ? size_t(n) - 1 : 0);
  return out;
}

namespace {

// Four bytes must remain, so a caller may read the code byte at i + 3 after a match.
bool StartCodeAt(const std::vector<uint8_t>& s, size_t i) {
  return i + 4 <= s.size() && s[i] == 0 && s[i + 1] == 0 && s[i + 2] == 1;
}

// Display counts from the coded picture types of each GOP: its leading B pictures show with the GOP
// before it.
void CountFrames(const std::vector<std::vector<int>>& gops, StreamLayout& layout) {
  // Picture 0 opens the GOP, so counting starts at picture 1 and stops at the first type that is
  // not 3 (B).
  std::vector<int> leading(gops.size(), 0);
  for (size_t g = 0; g < gops.size(); ++g)
    for (size_t i = 1; i < gops[g].size() && gops[g][i] == 3; ++i) ++leading[g];
  // For two GOPs of types 1 3 3 2, the first shows 4 - 2 + 2 = 4 frames and the second 4 - 2 = 2.
  // Leading B pictures of the first GOP have no GOP before them and are not counted.
  for (size_t g = 0; g < gops.size(); ++g)
    layout.gopFrames.push_back(int(gops[g].size()) - leading[g] + (g + 1 < gops.size() ? leading[g + 1] : 0));
}

void Scan(const std::vector<uint8_t>& s, uint8_t gopCode, std::vector<size_t>& gopStarts,
          std::vector<std::vector<int>>& gops, StreamLayout& layout) {
  // Six bytes must remain because the picture type is read from i + 5.
  for (size_t i = 0; i + 6 <= s.size(); ++i) {
    if (!StartCodeAt(s, i)) continue;
    if (s[i + 3] == gopCode) {
      gopStarts.push_back(i);
      gops.emplace_back();
    } else if (s[i + 3] == 0x00 && !gops.empty()) {
      // The type follows a 10-bit temporal reference, so it lies in bits 5 to 3 of the second byte
      // after the start code: 0x18 gives 3. Pictures ahead of the first GOP are left out.
      const int type = (s[i + 5] >> 3) & 7;
      gops.back().push_back(type);
      layout.pictureTypes.push_back(type);
    }
  }
}

}  // namespace

std::vector<uint8_t> AlignSequenceHeaders(const std::vector<uint8_t>& es, StreamLayout& layout) {
  std::vector<uint8_t> out;
  for (size_t i = 0; i < es.size(); ++i) {
    // With 5000 bytes written, 1144 zeros bring the header to 6144.
    if (StartCodeAt(es, i) && es[i + 3] == 0xB3)
      while (out.size() % 2048) out.push_back(0);
    out.push_back(es[i]);
  }
  std::vector<size_t> starts;
  std::vector<std::vector<int>> gops;
  Scan(out, 0xB3, starts, gops, layout);
  for (size_t p : starts) layout.gopPositions.push_back(int64_t(p));
  CountFrames(gops, layout);
  return out;
}

StreamLayout LayOutProgramStream(const std::vector<uint8_t>& ps) {
  StreamLayout layout;
  std::vector<size_t> starts;
  std::vector<std::vector<int>> gops;
  Scan(ps, 0xB3, starts, gops, layout);
  // Rounds down to the start of the 2048-byte pack that holds the header: 2090 becomes 2048.
  for (size_t p : starts) layout.gopPositions.push_back(int64_t(p / 2048 * 2048));
  CountFrames(gops, layout);
  return layout;
}

std::string ProjectText(const std::vector<std::string>& files, const StreamLayout& layout, const ProjectOptions& o) {
  std::string t = "DVD2AVIProjectFile\n" + std::to_string(files.size()) + "\n";
  for (const std::string& f : files) t += std::to_string(f.size()) + " " + f + "\n";
  char line[256];
  snprintf(line, sizeof(line),
           "\nStream_Type=%d,0,0\niDCT_Algorithm=%d\nYUVRGB_Scale=1\n%s\nPicture_Size=%d,%d,%d,%d,0,0\n"
           "Field_Operation=%d\nFrame_Rate=%d\nLocation=0,0,0,0\n\n",
           o.streamType, o.idct, o.luminance.c_str(), o.crop[0], o.crop[1], o.crop[2], o.crop[3], o.fieldOperation,
           o.frameRate);
  t += line;
  // Runs on across GOPs, since the flags form one list for the whole stream; frames past its end
  // get 0.
  size_t frame = 0;
  for (size_t g = 0; g < layout.gopPositions.size(); ++g) {
    // The position is written as a sector number in hexadecimal: byte 20480 is sector 10, written
    // "a".
    snprintf(line, sizeof(line), "7 0 %llx", static_cast<unsigned long long>(layout.gopPositions[g] / 2048));
    t += line;
    for (int i = 0; i < layout.gopFrames[g]; ++i, ++frame)
      t += " " + std::to_string(frame < o.flags.size() ? o.flags[frame] : 0);
    t += "\n";
  }
  return t + "9\n";
}

std::wstring WriteTextFile(const std::string& text, const wchar_t* extension) {
  return WriteTempFile(std::vector<BYTE>(text.begin(), text.end()), extension);
}
