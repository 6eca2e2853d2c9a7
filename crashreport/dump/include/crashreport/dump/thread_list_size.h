// The thread list of a written mini-dump sized for the entries it holds.
#pragma once

#include <windows.h>

namespace crashdump {

// Leaving a thread out through the dump callback makes Wine's dbghelp size the thread-list stream for
// every thread while writing one entry fewer: a reader that checks sizes then rejects the whole list.
// Sets the stream's size in the directory of the dump open in `file` (read and write access) to its
// count of entries. False when the file is no dump or holds a thread list shorter than its count.
bool FitThreadListSize(HANDLE file);

}  // namespace crashdump
