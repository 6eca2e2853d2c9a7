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
// SAMI caption markup to SSA override codes, with the entities &nbsp; &quot; &amp; &lt; &gt; and &#...;
// decoded. A caption from a file that is not Unicode holds one byte a character: pass its code page, and
// the decoded characters are written as that code page's bytes ('?' where it has none).
CString SamiToSsa(const CString& caption, UINT byteCodePage = 0);
