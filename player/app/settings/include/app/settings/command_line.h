// The player's command line: the forms it understands and the open mode and disc switches they give.
#pragma once

#include <afx.h>

#include <vector>

// The text after the program's own path and the blanks that follow it.
CString GetArgumentsText(const CString& command_line);
// The arguments as the C run time splits them (quotes group blanks and are removed), without the program.
std::vector<CString> SplitCommandLineArguments(const CString& command_line);

struct ParsedCommandLine {
  std::vector<CString> files;
  int open_mode = 4;
  UINT switches = 0;
};

// Pure: the first matching form decides. `explorer_action` is the setting "iExpDblClickAction";
// `open_mode` starts as the caller's current mode and changes only when a form sets one.
ParsedCommandLine ParseCommandLine(const CString& command_line, int explorer_action, int open_mode);
