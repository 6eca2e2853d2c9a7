// Output state shared by the assertion and debug-output services.
#pragma once

#include <windows.h>

namespace orvalon::report {

DWORD AssertOptions();
HANDLE AssertFile();
HANDLE OutputFile();

// Reports a text to the Application event log under the source "OrvalonReport".
bool ReportAssertToEventLog(const char* report);

}  // namespace orvalon::report
