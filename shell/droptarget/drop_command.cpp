/*
 * Holds the rules for a drop: which effect to show and how paths become a command line.
 * BuildPlayerCommand passes each path through IsDroppablePath and counts what it takes and
 * refuses.
 */
#include "drop_command.h"

DWORD ChooseDropEffect(bool accepted, DWORD keyState, DWORD allowed) {
  if (!accepted) return DROPEFFECT_NONE;
  const bool control = keyState & MK_CONTROL, shift = keyState & MK_SHIFT;
  if (control || shift) {
    // A held key is a demand with no fallback: Control with only move allowed gives none.
    const DWORD wanted = control && shift ? DROPEFFECT_LINK : control ? DROPEFFECT_COPY : DROPEFFECT_MOVE;
    return (allowed & wanted) ? wanted : DROPEFFECT_NONE;
  }
  for (DWORD effect : {DROPEFFECT_COPY, DROPEFFECT_MOVE, DROPEFFECT_LINK})
    if (allowed & effect) return effect;
  return DROPEFFECT_NONE;
}

bool IsDroppablePath(const std::wstring& path) {
  if (path.empty()) return false;
  for (wchar_t c : path)
    if (c < 0x20 || c == 0x7F || c == L'"' || c == L'|') return false;
  return true;
}

PlayerCommand BuildPlayerCommand(const std::wstring& player, const wchar_t* switchText,
                                 const std::vector<std::wstring>& paths) {
  PlayerCommand command;
  command.line = L"\"" + player + L"\" " + switchText;
  for (const std::wstring& path : paths) {
    // Past the limit CreateProcess would refuse the whole line: the rest stays behind, not the drop.
    if (!IsDroppablePath(path) || command.line.size() + 1 + path.size() + 1 > kMaxCommandLine) {
      ++command.pathsRefused;
      continue;
    }
    command.line += L'|';
    command.line += path;
    ++command.pathsTaken;
  }
  return command;
}
