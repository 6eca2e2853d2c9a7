// Changing a file through a copy beside it: the file itself is replaced only once the copy is complete,
// and is back in place when the replacement fails.
#pragma once

#include <afx.h>

// A copy of the file in its folder under a new name; empty when it could not be made.
CString MakeSiblingCopy(const CString& path);
// Puts the finished copy in the file's place, keeping the file's creation time; on failure the file is
// as it was and the copy is deleted.
bool PutCopyInPlace(const CString& path, const CString& copy);
