// The main window's key and mouse commands: one entry per binding, 172 defaults built in list order.
#pragma once

#include <afx.h>

// Mouse actions as the main window dispatches them.
enum KeyCommandMouse : UINT {
  kMouseNone = 0,
  kMouseLeftDown = 1,
  kMouseLeftUp = 2,
  kMouseLeftDoubleClick = 3,
  kMouseMiddleDown = 4,
  kMouseMiddleUp = 5,
  kMouseMiddleDoubleClick = 6,
  kMouseRightDown = 7,
  kMouseRightUp = 8,
  kMouseRightDoubleClick = 9,
  kMouseWheelUp = 16,
  kMouseWheelDown = 17,
};

struct wmcmd {
  wmcmd() = default;
  // An entry with only the command, for searching the list by command.
  explicit wmcmd(WORD command);
  wmcmd(WORD command, WORD key, BYTE virtual_flags, LPCWSTR name, UINT app_command = 0, UINT mouse_code = 0,
        const char* remote_command = "", int remote_repeat_count = 5);

  // The current binding: flags, key and the WM_COMMAND id it sends.
  ACCEL accel{};
  // Copies of what the entry was built with.
  ACCEL defaultAccel{};
  UINT defaultAppCommand = 0;
  UINT defaultMouse = 0;
  CString name;
  UINT appcmd = 0;
  UINT mouse = 0;
  CString rmcmd;
  int rmrepcnt = 5;

  WORD GetCommand() const { return accel.cmd; }
};

using CKeyCommandList = CList<wmcmd, const wmcmd&>;

// Appends the 172 default entries in their order.
void AppendDefaultKeyCommands(CKeyCommandList& commands);
// The first entry whose command equals `command` (0 never matches); null when none does.
const wmcmd* FindKeyCommand(const CKeyCommandList& commands, WORD command);
// One ACCEL per entry in list order, entries without a key included; null when the table cannot be made.
HACCEL CreateKeyCommandAccelerators(const CKeyCommandList& commands);
