// Media files inside ZIP archives: an archive becomes one item per entry ("archive|entry"), and an entry
// is extracted into the temporary folder before it is opened.
#pragma once

#include <afx.h>

// The names of the archive's file entries (folders left out), at most `limit`; false when it cannot be read.
bool ListZipEntries(const CString& archive, CStringList& names, INT_PTR limit);
// Writes the entry named `entry` (case ignored) to `target`, through a temporary file beside it, so that
// a damaged entry leaves nothing under the target's name.
bool ExtractZipEntry(const CString& archive, const CString& entry, const CString& target);
// Where an entry is extracted: the entry's own file name in `folder`; the archive's folder names are
// dropped, so that no entry names a place outside the folder. Empty for a name that gives no file.
CString ZipEntryTarget(const CString& folder, const CString& entry);
