/*
 * Collects CD-Text from 18-byte descriptors into one table per text type, indexed by track, with
 * entry 0 for the disc. Texts follow each other without regard to descriptor borders, so the tail
 * after a zero is carried over to the next descriptor.
 */
#include "cd_text.h"

#include <vector>

CdText ParseCdText(const BYTE* d, size_t size, int lastTrack, int track) {
  std::vector<std::vector<std::wstring>> tables(16, std::vector<std::wstring>(lastTrack + 1));
  std::wstring last;
  for (size_t at = 0; at + 18 <= size; at += 18) {
    const BYTE* p = d + at;
    const int type = p[0], number = p[1] & 0x7F, position = p[3] & 0x0F;
    const bool wide = (p[3] & 0x80) != 0;
    if (number > lastTrack) continue;
    // The twelve text bytes as characters: bytes, or six wide characters.
    std::wstring chars;
    for (int i = 0; i < (wide ? 6 : 12); ++i)
      chars += wide ? wchar_t(p[4 + 2 * i] | p[5 + 2 * i] << 8) : wchar_t(p[4 + i]);
    const size_t zero = chars.find(L'\0');
    const std::wstring text = chars.substr(0, zero);
    std::wstring rest;
    if (zero != std::wstring::npos && text.size() < 11) {
      rest = chars.substr(zero + 1);
      rest = rest.substr(0, rest.find(L'\0'));
    }
    // Other types are skipped before last is set, so they leave the carried tail alone.
    if (type < 0x80 || type > 0x8F) continue;
    std::wstring& entry = tables[type - 0x80][number];
    // Position 0 starts the entry anew and 15 appends to it; otherwise the carried tail goes in
    // front. "ABC", a zero and "DEFGHIJK", followed by "LM" for the next track, give "ABC" and
    // "DEFGHIJKLM".
    if (position == 0)
      entry = text;
    else if (position == 15 || last.empty())
      entry += text;
    else
      entry = last + text;
    last = rest;
  }
  CdText out;
  out.discTitle = tables[0][0];
  out.discArtist = tables[1][0];
  if (track >= 0 && track <= lastTrack) {
    out.trackTitle = tables[0][track];
    out.trackArtist = tables[1][track];
  }
  return out;
}
