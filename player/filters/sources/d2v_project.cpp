/*
 * Turns a DVD2AVI project text into coded-frame flags and GOP positions, then into the output
 * frames a player asks for by number. ReadD2VProject loads the whole text and walks it once
 * through a cursor, so the file names, option lines and frame list must come in that fixed order.
 * BuildD2VFrameList then works from the filled project alone: it pairs fields or applies forced
 * film, trims the tail and marks neighbours that share a coded frame. Reading appends to the
 * project's vectors, so the caller passes a fresh one and discards it when the result is false.
 */
#include "d2v_project.h"

#include <app/core/diagnostics.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <cstring>

namespace {

const size_t kMaxProjectBytes = 64u << 20;
const size_t kMaxLine = 255;

// Returns false so that a parsing step can report its reason and fail in one return statement.
bool Refuse(const wchar_t* why) {
  diag::Reject(L"d2v", L"%ls", why);
  return false;
}

// A cursor over text it owns. The position m_at stays at or below the text size, which keeps the
// subtraction in Take from wrapping. Literal, Number and Take leave the position alone when they
// fail, so the caller may try another form at the same place.
class Text {
 public:
  explicit Text(std::string s) : m_s(std::move(s)) {}

  void SkipSpace() {
    while (m_at < m_s.size() && isspace(static_cast<unsigned char>(m_s[m_at]))) ++m_at;
  }
  bool Literal(const char* word) {
    const size_t n = strlen(word);
    if (m_s.compare(m_at, n, word) != 0) return false;
    m_at += n;
    return true;
  }
  // A decimal or hexadecimal number that fits an int.
  bool Number(int base, long long& out) {
    // strtoll needs a terminated string, which c_str gives, and it also skips leading white space
    // by itself. The range test after it matters because callers narrow the results to int.
    if (m_at >= m_s.size()) return false;
    const char* start = m_s.c_str() + m_at;
    char* end = nullptr;
    errno = 0;
    out = strtoll(start, &end, base);
    if (end == start || errno == ERANGE || out < -2147483647LL - 1 || out > 2147483647LL) return false;
    m_at += size_t(end - start);
    return true;
  }
  bool Take(size_t n, std::string& out) {
    if (m_s.size() - m_at < n) return false;
    out = m_s.substr(m_at, n);
    m_at += n;
    return true;
  }
  // The next line that is not blank, without its leading white space.
  bool Line(std::string& out) {
    // Skipping white space also skips line ends, so blank lines between options do no harm. A line
    // still longer than 255 characters after its tail is trimmed counts as a failure, although the
    // cursor has already moved past it.
    SkipSpace();
    if (m_at >= m_s.size()) return false;
    const size_t end = m_s.find('\n', m_at);
    out = m_s.substr(m_at, (end == std::string::npos ? m_s.size() : end) - m_at);
    m_at = end == std::string::npos ? m_s.size() : end + 1;
    while (!out.empty() && (out.back() == '\r' || out.back() == ' ' || out.back() == '\t')) out.pop_back();
    return out.size() <= kMaxLine;
  }
  bool AtSpace() const { return m_at < m_s.size() && isspace(static_cast<unsigned char>(m_s[m_at])); }
  // Does not test for the end of the text, so AtSpace must have returned true first.
  void Advance() { ++m_at; }

 private:
  std::string m_s;
  size_t m_at = 0;
};

// "Key=v,v,v" with `kinds` naming each value: 'd' decimal, 'X' hexadecimal.
bool Fields(const std::string& line, const char* key, const char* kinds, long long* out) {
  // Parses a copy of the line, so a failed key costs nothing and another key can be tried on it.
  // `out` needs room for one value per letter of `kinds`, and text after the last value is
  // ignored.
  Text t(line);
  if (!t.Literal(key)) return false;
  for (size_t i = 0; kinds[i]; ++i) {
    if (i && !t.Literal(",")) return false;
    if (!t.Number(kinds[i] == 'X' ? 16 : 10, out[i])) return false;
  }
  return true;
}

bool ReadAll(const std::string& path, std::string& out) {
  FILE* f = fopen(path.c_str(), "rb");
  if (!f) return false;
  char buffer[65536];
  size_t n;
  bool ok = true;
  while ((n = fread(buffer, 1, sizeof(buffer), f)) > 0) {
    // Tested before the append, so the text held in memory stays within the limit even if the file
    // is larger.
    if (out.size() + n > kMaxProjectBytes) {
      ok = false;
      break;
    }
    out.append(buffer, n);
  }
  fclose(f);
  return ok;
}

}  // namespace

bool ReadD2VProject(const std::string& path, D2VProject& p) {
  std::string all;
  if (!ReadAll(path, all)) return Refuse(L"the project cannot be read or is over 64 MiB");
  Text t(std::move(all));
  if (!t.Literal("DVD2AVIProjectFile")) return Refuse(L"the file does not begin with \"DVD2AVIProjectFile\"");
  long long count;
  t.SkipSpace();
  if (!t.Number(10, count) || count < 1 || count > static_cast<long long>(D2VProject::kMaxFiles))
    return Refuse(L"the file count is missing or outside 1 to 256");
  for (long long i = 0; i < count; ++i) {
    long long length;
    std::string name;
    t.SkipSpace();
    if (!t.Number(10, length) || length < 1 || length > static_cast<long long>(D2VProject::kMaxPath))
      return Refuse(L"a file name length is missing or outside 1 to 259");
    // Exactly one separator is consumed after the length. Skipping more would eat leading spaces
    // that belong to the name, and the counted read lets names contain spaces too.
    if (!t.AtSpace()) return Refuse(L"a file name does not follow its length");
    t.Advance();
    if (!t.Take(size_t(length), name)) return Refuse(L"a file name is cut short");
    p.files.push_back(name);
  }
  std::string line;
  long long v[6];
  if (!t.Line(line) || !Fields(line, "Stream_Type=", "dXX", v)) return Refuse(L"no Stream_Type line");
  p.streamType = int(v[0]);
  if (!t.Line(line) || !Fields(line, "iDCT_Algorithm=", "d", v)) return Refuse(L"no iDCT_Algorithm line");
  p.idct = int(v[0]);
  if (!t.Line(line) || !Fields(line, "YUVRGB_Scale=", "d", v)) return Refuse(L"no YUVRGB_Scale line");
  p.yuvRgbScale = int(v[0]);
  if (!t.Line(line)) return Refuse(L"no Luminance line");
  // Both spellings of the line are accepted. The first turns the filter off and leaves gain and
  // offset at their defaults; the second turns it on unless the values are the neutral 128 and 0.
  if (Fields(line, "Luminance_Filter=", "dd", v)) {
    p.lumaFilter = false;
  } else if (Fields(line, "Luminance=", "dd", v)) {
    // The filter works on 16-bit words.
    if (v[0] < -32768 || v[0] > 32767 || v[1] < -32768 || v[1] > 32767)
      return Refuse(L"the Luminance values are outside 16 bits");
    p.gain = int(v[0]);
    p.offset = int(v[1]);
    p.lumaFilter = p.gain != 128 || p.offset != 0;
  } else {
    return Refuse(L"no Luminance line");
  }
  if (!t.Line(line) || !Fields(line, "Picture_Size=", "dddddd", v)) return Refuse(L"no Picture_Size line");
  p.cropTop = int(v[0]);
  p.cropBottom = int(v[1]);
  p.cropLeft = int(v[2]);
  p.cropRight = int(v[3]);
  p.extraSize[0] = int(v[4]);
  p.extraSize[1] = int(v[5]);
  if (!t.Line(line) || !Fields(line, "Field_Operation=", "d", v)) return Refuse(L"no Field_Operation line");
  p.fieldOperation = int(v[0]);
  if (!t.Line(line) || !Fields(line, "Frame_Rate=", "d", v)) return Refuse(L"no Frame_Rate line");
  // A rate of 0 (or below) gives no frame time.
  if (v[0] <= 0) return Refuse(L"the Frame_Rate is not positive");
  p.frameRate = int(v[0]);
  if (!t.Line(line) || !Fields(line, "Location=", "dXdX", v)) return Refuse(L"no Location line");

  // The frame list.
  for (;;) {
    long long n;
    t.SkipSpace();
    // The list ends quietly at the first thing that is not a number from 0 to 8, which includes
    // the end of the text. A 7 opens a GOP, and the other values are the flags of one coded frame.
    if (!t.Number(10, n) || n < 0 || n > 8) break;
    if (n == 7) {
      long long file, sector;
      t.SkipSpace();
      if (!t.Number(10, file)) return Refuse(L"a GOP entry lacks its file index");
      t.SkipSpace();
      if (!t.Number(16, sector)) return Refuse(L"a GOP entry lacks its sector");
      if (file < 0 || file >= count || sector < 0) return Refuse(L"a GOP entry names no file or a negative sector");
      if (p.gops.size() >= D2VProject::kMaxEntries) return Refuse(L"more than 1,000,000 GOPs");
      if (!p.gops.empty() && int(p.flags.size()) - p.gops.back().firstFrame + 1 > D2VProject::kMaxGopLength)
        return Refuse(L"a GOP is longer than 1024 frames");
      // The sector is hexadecimal and counts 2048-byte units: 10 in the text is sector 16, byte
      // 32768. It is a 64-bit product, so large sectors do not overflow. firstFrame is the index
      // that the flags read next will take.
      p.gops.push_back(D2VGopEntry{int(p.flags.size()), int(file), sector * 2048});
      t.SkipSpace();
      if (!t.Number(10, n) || n < 0 || n > 8 || n == 7) return Refuse(L"a GOP entry lacks the flags of its first frame");
    }
    // Flags before the first GOP would belong to no file position, so they are refused.
    if (p.gops.empty()) return Refuse(L"the frame list does not begin with a GOP");
    if (p.flags.size() >= D2VProject::kMaxEntries) return Refuse(L"more than 1,000,000 frames");
    p.flags.push_back(uint8_t(n));
  }
  if (p.gops.empty()) return Refuse(L"the frame list is empty");
  if (int(p.flags.size()) - p.gops.back().firstFrame + 1 > D2VProject::kMaxGopLength)
    return Refuse(L"a GOP is longer than 1024 frames");
  return true;
}

namespace {

// Builds frames from single fields, honouring the repeat flags. Before each coded frame,
// e[current] is the last entry and is either empty or half filled by a repeated field. Flags 2, 3,
// 0, 1 give {0,0}, {1,1}, {1,2}, {2,3}, {3,3} as top and bottom: four coded frames become five.
void PairFields(const D2VProject& p, D2VFrameList& list) {
  std::vector<D2VFrameEntry>& e = list.frames;
  e.push_back(D2VFrameEntry{-1, -1});
  size_t current = 0;
  bool pendingTop = false, pendingBottom = false;
  for (int i = 0; i < int(p.flags.size()); ++i) {
    const bool topFirst = (p.flags[i] >> 1) != 0, repeat = (p.flags[i] & 1) != 0;
    const bool pending = pendingTop || pendingBottom;
    if (!pending) {
      e[current].top = e[current].bottom = i;
    } else if (pendingBottom) {
      e[current].top = i;
      e.push_back(D2VFrameEntry{-1, i});
    } else {
      e[current].bottom = i;
      e.push_back(D2VFrameEntry{i, -1});
    }
    if (!pending) e.push_back(D2VFrameEntry{-1, -1});
    if (repeat) {
      // This entry exists because either path above has just appended one. The reference must not
      // be used after the push_back below, which may move the vector's storage.
      D2VFrameEntry& next = e[current + 1];
      if (topFirst) {
        next.top = i;
        pendingTop = true;
      } else {
        next.bottom = i;
        pendingBottom = true;
      }
      // The repeated field has completed the next frame as well, so two frames are finished and a
      // new empty entry is opened. In the example this is coded frame 3 giving {2,3} and {3,3}.
      if (pendingTop && pendingBottom) {
        pendingTop = pendingBottom = false;
        e.push_back(D2VFrameEntry{-1, -1});
        current += 2;
        continue;
      }
    }
    current += 1;
  }
  while (!e.empty() && (e.back().top < 0 || e.back().bottom < 0)) e.pop_back();
  if (p.fieldOperation == 2) {
    // Swapped field order: one field of every frame comes from the next one.
    const bool topFirst = !p.flags.empty() && (p.flags[0] >> 1) != 0;
    // Going upwards reads e[k + 1] before it is changed itself. With the top field first, {0,0},
    // {1,1} becomes {1,0}, {1,1}; the last frame keeps its own fields.
    for (size_t k = 0; k + 1 < e.size(); ++k) {
      if (topFirst)
        e[k].top = e[k + 1].top;
      else
        e[k].bottom = e[k + 1].bottom;
    }
  }
}

// Shows coded frames whole and corrects drift between those with and without the repeat flag.
// Alternating flags keep the two counts close, so frames pass one to one. An excess without repeat
// drops a frame, and an excess with repeat shows one twice. With no repeats at all, coded frame 2
// is dropped first, then frame 7.
void ForcedFilm(const D2VProject& p, D2VFrameList& list) {
  int withRepeat = 0, withoutRepeat = 0;
  bool locked = false;
  for (int i = 0; i < int(p.flags.size()); ++i) {
    // The first correction needs an excess of 3 and later ones need 5. Both counts restart at zero
    // on a correction, so the difference moves in steps of one and cannot jump over the threshold.
    const int threshold = locked ? 5 : 3;
    if (p.flags[i] & 1)
      ++withRepeat;
    else
      ++withoutRepeat;
    if (withoutRepeat - withRepeat == threshold) {
      withRepeat = withoutRepeat = 0;
      locked = true;
      continue;  // dropped
    }
    list.frames.push_back(D2VFrameEntry{i, i});
    if (withRepeat - withoutRepeat == threshold) {
      withRepeat = withoutRepeat = 0;
      locked = true;
      list.frames.push_back(D2VFrameEntry{i, i});
    }
  }
}

}  // namespace

D2VFrameList BuildD2VFrameList(const D2VProject& p) {
  D2VFrameList list;
  const int n = int(p.flags.size());
  list.firstFrameTopFirst = n && (p.flags[0] >> 1) != 0;
  if (p.fieldOperation == 2) list.firstFrameTopFirst = !list.firstFrameTopFirst;
  if (p.fieldOperation == 1)
    ForcedFilm(p, list);
  else
    PairFields(p, list);
  // The last two coded frames are never shown.
  std::vector<D2VFrameEntry>& f = list.frames;
  while (!f.empty() && std::max(f.back().top, f.back().bottom) >= n - 2) f.pop_back();
  // Repeated fields can yield more output frames than coded ones, so the limit on the flags does
  // not bound this list.
  if (f.size() > D2VProject::kMaxEntries) f.resize(D2VProject::kMaxEntries);
  if (p.fieldOperation != 1)
    for (size_t k = 0; k + 1 < f.size(); ++k) {
      // {1,1} followed by {1,2} share coded frame 1, so the first gets sharesNext and the second
      // sharesPrevious.
      const D2VFrameEntry &a = f[k], &b = f[k + 1];
      if (a.top == b.top || a.top == b.bottom || a.bottom == b.top || a.bottom == b.bottom)
        f[k].sharesNext = f[k + 1].sharesPrevious = true;
    }
  for (const D2VFrameEntry& e : f)
    if (e.top != e.bottom) list.allWholeFrames = false;
  return list;
}
