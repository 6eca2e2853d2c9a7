// What a drop on one of the Explorer verbs turns into: the effect shown to the source and the command
// line that starts the player with the dropped paths. Plain values only, so the rules test without
// Explorer.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

// The effect of a drag from the key state and the effects the source allows; DROPEFFECT_NONE when the
// drag offers nothing we accept.
DWORD ChooseDropEffect(bool accepted, DWORD keyState, DWORD allowed);

// A dropped path goes on the player's command line only when it cannot change how the line splits:
// no control characters, quotes or bars (none of them can be in a file name).
bool IsDroppablePath(const std::wstring& path);

// The longest command line CreateProcess takes, in characters with its terminating zero.
constexpr size_t kMaxCommandLine = 32767;

struct PlayerCommand {
  std::wstring line;
  size_t pathsTaken = 0;    // paths on the line, in drop order
  size_t pathsRefused = 0;  // unfit paths, and those past the command-line limit
};

// "\"player\" " + switchText + for each path "|" + path.
PlayerCommand BuildPlayerCommand(const std::wstring& player, const wchar_t* switchText,
                                 const std::vector<std::wstring>& paths);
