// The media types a filter registration gives its input pins, shared by the candidate description and the
// registration capture.
#pragma once

#include <dshow_base.h>

#include <vector>

// (major, subtype) pairs of the input pins in order; a pin's list ends at its first entry that lacks either
// GUID. Versions other than 1 and 2 give none.
std::vector<GUID> InputPinTypes(const REGFILTER2& reg);
