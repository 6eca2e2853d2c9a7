// HTML colour names (lower case, matched exactly) and their 0xRRGGBB values; one instance for the process.
#pragma once

#include <afx_string.h>
#include <atl_coll.h>

class CHtmlColorMap : public CAtlMap<CString, DWORD> {
 public:
  CHtmlColorMap();
};

extern const CHtmlColorMap g_htmlColors;

// Every occurrence of the lower-case `pattern`, found without regard to case, becomes `replacement`.
void ReplaceNoCase(CString& text, const CString& pattern, const CString& replacement);
// HTML font tags to SSA colour codes (colour names from the map, else hexadecimal, else white); every other
// tag is removed too when `removeOtherTags` is set, and kept as text otherwise.
CString FontTagsToSsa(const CString& markup, bool removeOtherTags);
// SAMI caption markup to SSA override codes.
CString SamiToSsa(const CString& caption);
