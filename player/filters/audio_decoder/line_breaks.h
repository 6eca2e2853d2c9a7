// Texts handed to Windows controls need CR LF line ends.
#pragma once

// Inserts a CR before every LF of the NUL-terminated text in the buffer,
// working from the end; what does not fit in size bytes is cut, and the
// result always ends with a NUL.
void ExpandLineBreaks(char* text, int size);
// Copies text into the buffer (cut to size) and expands its line breaks.
void CopyWithLineBreaks(const char* text, char* buffer, int size);
