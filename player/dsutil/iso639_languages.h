#pragma once

#include <cstddef>

// One row of the ISO 639 table. names: the English names separated by "; ",
// the display name first (UTF-8). iso6392: three lower-case letters. iso6391:
// two lower-case letters or empty.
struct Iso639Language {
  const char* names;
  const char* iso6392;
  const char* iso6391;
};

// The rows in lookup order, followed by one end row whose texts are empty;
// Iso639LanguageCount does not count the end row.
extern const Iso639Language Iso639LanguageTable[];
extern const size_t Iso639LanguageCount;
