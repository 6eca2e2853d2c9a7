/*
 * Attempts both crash reports first, ignoring their results, then blocks in the alert until it
 * closes.
 */
#include <app/crash/crash_alert_sequence.h>

#include "crash_report.h"
#include "exception_alert_dlg.h"

void WriteCrashReportsAndShowAlert(EXCEPTION_POINTERS* pointers) {
  CCrashReport report;
  report.WriteMiniDump(pointers);
  report.WriteXmlReport(pointers);
  CExceptionAlertDlg alert(nullptr);
  alert.DoModal();
}
