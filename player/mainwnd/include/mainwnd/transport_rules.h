// The rules of the transport commands and the position timer, on plain values.
#pragma once

#include <afx.h>
#include <strmif.h>

// "hh:mm:ss" of a time in 100 ns units.
CString FormatHms(REFERENCE_TIME time);

// The DVD playback rate of a rate step: 1.0 at 0 and -4, 2^step from -3 up, 2^(-8 - step) below -4.
double DvdRateFromStep(int step);

// The A-B points; 0 is unset. The repeat is on while either point is set.
struct AbRepeatPoints {
  bool on = false;
  REFERENCE_TIME start = 0, end = 0;
};

// An A-B command (32828-32832) applied at the seek bar's position and range stop; the feedback text, or
// an empty text for an id that is none of them.
CString ApplyAbRepeatCommand(UINT id, AbRepeatPoints& points, REFERENCE_TIME position, REFERENCE_TIME rangeStop);

// Where the position timer seeks for the A-B repeat: the start point once the position reached the end
// point (the range stop while the end is unset); -1 for no seek.
REFERENCE_TIME AbRepeatSeekTarget(const AbRepeatPoints& points, REFERENCE_TIME position, REFERENCE_TIME rangeStop);

struct SectionSkip {
  bool on = false, skipStart = true, skipEnd = true;
  LONGLONG startSeconds = 60, endSeconds = 60;
};

// What the section skip asks of a file playing at `position` of `duration`.
struct SkipDecision {
  REFERENCE_TIME seekTo = -1;  // -1: no seek
  bool close = false;
};
SkipDecision DecideSectionSkip(const SectionSkip& skip, REFERENCE_TIME position, REFERENCE_TIME duration);

// A jump from the seek bar's position by `step`, kept within 0 and the available position.
REFERENCE_TIME JumpTarget(REFERENCE_TIME position, LONGLONG step, REFERENCE_TIME available);

// The repeat setting after command 36208: 0 -> 1 -> 2 -> 0; anything else starts again at 0.
int NextRepeatMode(int mode);
const wchar_t* RepeatModeText(int mode);

// Graph event texts.
CString DvdDomainText(long domain, ULONG title);
const wchar_t* DvdErrorText(LONG_PTR error);
// The frames per second of a DVD time code's flags.
double DvdFramesPerSecond(LONG_PTR flags);

// The level 0.0 to 1.0 of a background-music spectrum band value.
float MusicSpectrumLevel(double value);

// A picture size corrected for the screen's pixel shape, from its size in millimetres and in pixels; the
// size as it is when any of them is not above 0.
SIZE CorrectForPixelShape(SIZE size, int widthMm, int heightMm, int widthPixels, int heightPixels);

// True for an http or https address of a page (a file, a script or another scheme is not one), without
// control characters or blanks and at most 2048 characters long.
bool IsWebAddress(const CString& address);
