// Chapter times written as clock text in container metadata ("1:02:03.450": hours, minutes,
// seconds and milliseconds, each followed by any one separator), read once for every container
// that stores them so.
#pragma once

#include <windows.h>

#include <strmif.h>

// Reads the four numbers as scanf's "%d%c%d%c%d%c%d" would (blanks before each number, then any
// separator) into a time in 100 ns units. False for fewer than four numbers, a negative one, one of
// more than nine digits, or a sum a REFERENCE_TIME cannot hold.
bool ParseChapterClock(const wchar_t* text, REFERENCE_TIME* time);
