// The chapter times the OGM splitter gives as "CHAPTERnn" values: hours, minutes, seconds and
// milliseconds between single separators, as "00:01:30.500".
#pragma once

#include <afx.h>
#include <dshow.h>

// False unless the text holds all seven fields.
bool ParseOgmChapterTime(const CString& text, REFERENCE_TIME* start);
