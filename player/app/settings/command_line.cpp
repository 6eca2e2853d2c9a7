// Command line and open modes: the parse at start-up and the copy of a received list into the settings.
#include <app/settings/command_line.h>

#include <app/settings/player_settings.h>

namespace {

bool IsBlank(wchar_t c) {
  return c == L' ' || c == L'\t';
}

// The program's own path: up to the closing quote when quoted, else up to the first blank.
int SkipProgramPath(const CString& line) {
  int i = 0;
  const int n = line.GetLength();
  if (n > 0 && line[0] == L'"') {
    i = 1;
    while (i < n && line[i] != L'"') ++i;
    // An unterminated quote leaves i at the end of the line, so no arguments follow. Text glued to
    // a closing quote still counts as part of the path.
    if (i < n) ++i;
  }
  while (i < n && !IsBlank(line[i])) ++i;
  return i;
}

// The non-empty pieces between "|".
std::vector<CString> BarItems(const CString& text) {
  std::vector<CString> items;
  int start = 0;
  for (;;) {
    int bar = text.Find(L'|', start);
    // Empty pieces are dropped below, so "a||b|" gives just a and b; without any bar the whole
    // text is one item.
    CString item = text.Mid(start, (bar < 0 ? text.GetLength() : bar) - start);
    if (!item.IsEmpty()) items.push_back(item);
    if (bar < 0) return items;
    start = bar + 1;
  }
}

bool Contains(const CString& text, const wchar_t* what) {
  return text.Find(what) >= 0;
}

// Actions 0 to 2 are used as open modes as they are; a value outside that range leaves the
// caller's mode.
int ModeFromExplorerAction(int action, int current) {
  return action >= 0 && action <= 2 ? action : current;
}

}  // namespace

CString GetArgumentsText(const CString& command_line) {
  int i = SkipProgramPath(command_line);
  while (i < command_line.GetLength() && IsBlank(command_line[i])) ++i;
  return command_line.Mid(i);
}

std::vector<CString> SplitCommandLineArguments(const CString& command_line) {
  std::vector<CString> args;
  const int n = command_line.GetLength();
  int i = SkipProgramPath(command_line);
  for (;;) {
    while (i < n && IsBlank(command_line[i])) ++i;
    if (i >= n) return args;
    CString arg;
    bool quoted = false;
    while (i < n && (quoted || !IsBlank(command_line[i]))) {
      int backslashes = 0;
      while (i < n && command_line[i] == L'\\') ++backslashes, ++i;
      // Backslashes count as escapes only in front of a quote: two before it give one backslash
      // and a grouping quote, three give one backslash and a literal quote. Elsewhere they are
      // copied unchanged, so C:\a\b survives.
      if (i < n && command_line[i] == L'"') {
        arg += CString(L'\\', backslashes / 2);
        if (backslashes % 2) {
          arg += L'"';
        } else if (quoted && i + 1 < n && command_line[i + 1] == L'"') {
          arg += L'"';  // "" inside quotes is one quote
          ++i;
        } else {
          quoted = !quoted;
        }
        ++i;
        continue;
      }
      arg += CString(L'\\', backslashes);
      // Backslashes at the end of an argument have already been added, so the loop must stop here
      // before it reads past the text or takes in the separating blank.
      if (i >= n || (!quoted && IsBlank(command_line[i]))) break;
      arg += command_line[i++];
    }
    // A pair of quotes with nothing inside still yields an empty argument; SetCommandLineFiles
    // skips such entries.
    args.push_back(arg);
  }
}

ParsedCommandLine ParseCommandLine(const CString& command_line, int explorer_action, int open_mode) {
  ParsedCommandLine parsed;
  parsed.open_mode = open_mode;
  const CString text = GetArgumentsText(command_line);
  const std::vector<CString> args = SplitCommandLineArguments(command_line);

  if (Contains(text, L"opplaycontents:")) {
    parsed.open_mode = kOpenModePlay;
    parsed.files = BarItems(text.Mid(text.Find(L':') + 1));
  } else if (Contains(text, L"-playtoplayer") || Contains(text, L"-PLAYTOPLAYER") || Contains(text, L"-addtolist") ||
             Contains(text, L"-ADDTOLIST")) {
    const bool play = Contains(text, L"-playtoplayer") || Contains(text, L"-PLAYTOPLAYER");
    parsed.open_mode = play ? ModeFromExplorerAction(explorer_action, open_mode) : kOpenModeAddToList;
    // The first item holds the switch itself.
    std::vector<CString> items = BarItems(text);
    // With -addtolist|a.avi|b.avi the items are the switch, a.avi and b.avi, and the last two are
    // kept. The check for an empty list keeps begin() + 1 valid.
    if (!items.empty()) parsed.files.assign(items.begin() + 1, items.end());
  } else if (Contains(text, L"/ADD") || Contains(text, L"/add")) {
    parsed.open_mode = kOpenModeAddToList;
    for (const CString& arg : args)
      if (arg.CompareNoCase(L"/ADD") != 0) parsed.files.push_back(arg);
  } else if (Contains(text, L"-cdPlay") || Contains(text, L"-dvdPlay")) {
    parsed.open_mode = kOpenModeDisc;
    parsed.switches = Contains(text, L"-cdPlay") ? kSwitchAudioCdDrive : kSwitchDvdDrive;
    if (!args.empty()) parsed.files.push_back(args.front());
  } else {
    parsed.open_mode = ModeFromExplorerAction(explorer_action, open_mode);
    parsed.files = args;
  }
  return parsed;
}

// Replaces the former lists and start positions. `files` must not be slFiles itself, because that
// list is emptied before `files` is read.
void COrvalonPlayerAppSettings::SetCommandLineFiles(CStringList& files) {
  slFiles.RemoveAll();
  slDubs.RemoveAll();
  slSubs.RemoveAll();
  slFilters.RemoveAll();
  rtStart = 0;
  nStartValue1 = nStartValue2 = nStartValue3 = 0;
  // The bit is only added, so switches set before this call stay.
  if (StartFS) CommandLineSwitches |= kSwitchStartFullScreen;
  for (POSITION pos = files.GetHeadPosition(); pos;) {
    const CString& path = files.GetNext(pos);
    if (!path.IsEmpty()) slFiles.AddTail(path);
  }
}
