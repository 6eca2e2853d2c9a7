// The element and attribute names, their order and the value formats every XML crash report has.
#pragma once

#include "xml_report_reader.h"

// Checks with gtest expectations; `with_exception` says whether "ExceptionRecord" must come first.
void ExpectCrashReportShape(const XmlElement& root, bool with_exception);
