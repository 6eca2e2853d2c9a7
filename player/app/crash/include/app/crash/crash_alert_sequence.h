// What the main window does with a crash: the mini-dump, then the XML report (which lists the modules
// the dump found), then the alert, until the user closes it.
#pragma once

#include <afx.h>

void WriteCrashReportsAndShowAlert(EXCEPTION_POINTERS* pointers);
