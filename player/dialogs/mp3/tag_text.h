// Text between TagLib and the records: legacy tags hold text of the ANSI code page as Latin-1 bytes.
#pragma once

#include <afx.h>
#include <tstring.h>

// A text whose characters all fit a byte is those bytes in the ANSI code page; any other text is Unicode.
CString TagToText(const TagLib::String& text);
// The ANSI bytes of the text as a Latin-1 string, for the ID3v1 tag.
TagLib::String TextToAnsiTag(const CString& text);
// The wide text as it is, for the ID3v2 tag.
TagLib::String TextToTag(const CString& text);
// The lyrics rule: Latin-1 lyrics also get a line feed after each lone carriage return.
CString LyricsToText(const TagLib::String& text);
