/*
 * Builds the default bindings from a constant table, finds an entry by its command, and turns a
 * list into a Windows accelerator table. AppendDefaultKeyCommands makes a wmcmd of each row and
 * adds it to the caller's list. Each entry carries a current binding and a copy of its defaults;
 * lookup and accelerator creation read the current one. List order matters throughout, since the
 * lookup stops at the first match and the accelerators keep the order of the list. Nothing is
 * stored here between calls.
 */
#include <app/core/key_commands.h>

#include <vector>

namespace {

// FVIRTKEY makes the key a virtual-key code, so 'C' means the C key whatever the Caps Lock state.
// Without it the key is compared as a character, as the kChar rows need.
constexpr BYTE kVirt = FVIRTKEY | FNOINVERT;
// Modifiers must match exactly: 'A' with kVirt does not answer to Shift+A, which leaves that
// combination free for the 'A' row with kShift.
constexpr BYTE kCtrl = kVirt | FCONTROL;
constexpr BYTE kShift = kVirt | FSHIFT;
constexpr BYTE kAlt = kVirt | FALT;
// Character entries bind what the Korean two-set layout gives for the key of the entry before them.
constexpr BYTE kChar = FNOINVERT;

// One table row; the constructor of wmcmd copies its values into both the current and the default
// fields.
struct DefaultCommand {
  // Not unique: a command reachable by several keys has a row for each.
  WORD command;
  // A virtual-key code or a character, depending on the flags; 0 means that the command has no key
  // by default.
  WORD key;
  BYTE flags;
  const wchar_t* name;
  // 0 where the row has none. For the muting command 32999, the 'M' row has 8 and the character
  // row 0, so the application command belongs to a single entry.
  UINT app_command;
  // A KeyCommandMouse value or another mouse code; 0 where the row has no mouse action.
  UINT mouse;
};

// The order of rows is part of the behaviour. Command 895 stands first with 'C' and then with the
// character 0x314A, so a search for 895 returns the 'C' entry. Key combinations repeat as well:
// Alt+F belongs to both 32987 and 36005. A row is therefore identified neither by its command nor
// by its key alone. Rows with key 0 still list the command, so that it can be found and given a
// key.
constexpr DefaultCommand kDefaults[] = {
    {32828, '3', kCtrl, L"Play Repeat start on", 0, 0},
    {32830, '4', kCtrl, L"Play Repeat end on", 0, 0},
    {32829, '5', kCtrl, L"Play Repeat start off", 0, 0},
    {32831, '6', kCtrl, L"Play Repeat end off", 0, 0},
    {32832, '7', kCtrl, L"Play Repeat off", 0, 0},
    {32821, '1', kCtrl, L"Skip Term Use", 0, 0},
    {32820, '2', kCtrl, L"Skip Term Setting", 0, 0},
    {968, VK_F2, kVirt, L"Quick Open File", 0, 0},
    {800, 'D', kCtrl, L"Open Folder", 0, 0},
    {801, 'V', kCtrl, L"Open DVD", 0, 0},
    {802, 'H', kCtrl, L"Open Device", 0, 0},
    {32873, 'U', kCtrl, L"Open URL", 0, 0},
    {806, 'G', kCtrl, L"capture Image", 0, 0},
    {36113, VK_F4, kVirt, L"Close", 0, 0},
    {814, VK_F10, kShift, L"Properties", 0, 0},
    {816, VK_F4, kAlt, L"Exit", 0, 0},
    {889, VK_SPACE, kVirt, L"Play/Pause", 14, 0},
    {890, VK_SPACE, kCtrl, L"Stop", 13, 0},
    {895, 'C', kVirt, L"Increase Rate", 0, 0},
    {895, 0x314A, kChar, L"Increase Rate", 0, 0},
    {894, 'X', kVirt, L"Decrease Rate", 0, 0},
    {894, 0x314C, kChar, L"Decrease Rate", 0, 0},
    {896, 'Z', kVirt, L"Reset Rate", 0, 0},
    {896, 0x314B, kChar, L"Reset Rate", 0, 0},
    {35438, VK_RIGHT, kVirt, L"Jump Forward (small)", 0, 0},
    {35437, VK_LEFT, kVirt, L"Jump Backward (small)", 0, 0},
    {35440, VK_RIGHT, kCtrl, L"Jump Forward (medium)", 0, 0},
    {35439, VK_LEFT, kCtrl, L"Jump Backward (medium)", 0, 0},
    {35442, VK_RIGHT, kShift, L"Jump Forward (large)", 0, 0},
    {35441, VK_LEFT, kShift, L"Jump Backward (large)", 0, 0},
    {32915, VK_BACK, kVirt, L"ReStart", 0, 0},
    {921, VK_NEXT, kVirt, L"Next", 11, 13},
    {920, VK_PRIOR, kVirt, L"Previous", 12, 10},
    {35436, VK_NEXT, kCtrl, L"Next Playlist Item", 0, 0},
    {35435, VK_PRIOR, kCtrl, L"Previous Playlist Item", 0, 0},
    {818, '1', kCtrl, L"Toggle Seeker", 0, 0},
    {839, VK_F7, kVirt, L"Toggle Equalizer", 0, 0},
    {824, VK_F8, kVirt, L"Toggle Playlist Bar", 0, 0},
    {36112, VK_F1, kCtrl, L"Show Contents Info", 0, 0},
    {831, VK_RETURN, kVirt, L"Fullscreen", 0, kMouseLeftDoubleClick},
    {832, '1', kVirt, L"Zoom 50%", 0, 0},
    {833, '2', kVirt, L"Zoom 100%", 0, 0},
    {834, '3', kVirt, L"Zoom 150%", 0, 0},
    {835, '4', kVirt, L"Zoom 200%", 0, 0},
    {967, '4', kAlt, L"Zoom Auto Fit", 0, 0},
    {861, VK_NUMPAD5, kVirt, L"PnS Reset", 0, 0},
    {862, VK_NUMPAD9, kVirt, L"PnS Inc Size", 0, 0},
    {864, VK_NUMPAD6, kVirt, L"PnS Inc Width", 0, 0},
    {866, VK_NUMPAD8, kVirt, L"PnS Inc Height", 0, 0},
    {863, VK_NUMPAD1, kVirt, L"PnS Dec Size", 0, 0},
    {865, VK_NUMPAD4, kVirt, L"PnS Dec Width", 0, 0},
    {867, VK_NUMPAD2, kVirt, L"PnS Dec Height", 0, 0},
    {876, VK_NUMPAD5, kCtrl, L"PnS Center", 0, 0},
    {868, VK_NUMPAD4, kCtrl, L"PnS Left", 0, 0},
    {869, VK_NUMPAD6, kCtrl, L"PnS Right", 0, 0},
    {870, VK_NUMPAD8, kCtrl, L"PnS Up", 0, 0},
    {871, VK_NUMPAD2, kCtrl, L"PnS Down", 0, 0},
    {872, VK_NUMPAD7, kCtrl, L"PnS Up/Left", 0, 0},
    {873, VK_NUMPAD9, kCtrl, L"PnS Up/Right", 0, 0},
    {874, VK_NUMPAD1, kCtrl, L"PnS Down/Left", 0, 0},
    {875, VK_NUMPAD3, kCtrl, L"PnS Down/Right", 0, 0},
    {32997, VK_UP, kVirt, L"Volume Up", 10, kMouseWheelUp},
    {32998, VK_DOWN, kVirt, L"Volume Down", 9, kMouseWheelDown},
    {32999, 'M', kVirt, L"Volume Mute", 8, 0},
    {32999, 0x3161, kChar, L"Volume Mute", 0, 0},
    {886, VK_F5, kVirt, L"Options", 0, 0},
    {35302, 'A', kVirt, L"Next Audio", 0, 0},
    {35302, 0x3141, kChar, L"Next Audio", 0, 0},
    {35303, 'A', kShift, L"Prev Audio", 0, 0},
    {35317, 'W', kVirt, L"On/Off Subtitle", 0, 0},
    {35317, 0x3148, kChar, L"On/Off Subtitle", 0, 0},
    {32958, 'O', kAlt, L"Open Subtitle", 0, 0},
    {33301, 'H', kAlt, L"Hide Subtitle", 0, 0},
    {33302, VK_UP, kAlt, L"Subtitle Move Up", 0, 0},
    {33303, VK_DOWN, kAlt, L"Subtitle Move Down", 0, 0},
    {33304, VK_LEFT, kAlt, L"Subtitle Move Left", 0, 0},
    {33305, VK_RIGHT, kAlt, L"Subtitle Move Right", 0, 0},
    {33306, VK_HOME, kAlt, L"Subtitle Default", 0, 0},
    {33307, VK_NUMPAD7, kAlt, L"Subtitle 500ms Fast", 0, 0},
    {33308, VK_NUMPAD9, kAlt, L"Subtitle 500ms Slow", 0, 0},
    {33309, VK_NUMPAD1, kAlt, L"Subtitle 1000ms Fast", 0, 0},
    {33310, VK_NUMPAD3, kAlt, L"Subtitle 1000ms Slow", 0, 0},
    {33311, 'Q', kAlt, L"Subtitle Run Default", 0, 0},
    {33312, VK_NUMPAD6, kAlt, L"Subtitle LR Margin Up", 0, 0},
    {33313, VK_NUMPAD4, kAlt, L"Subtitle LR Margin Down", 0, 0},
    {33314, VK_NUMPAD8, kAlt, L"Subtitle TB Margin Up", 0, 0},
    {33315, VK_NUMPAD2, kAlt, L"Subtitle TB Margin Down", 0, 0},
    {33316, VK_NUMPAD5, kAlt, L"Subtitle Margin Default", 0, 0},
    {33318, 'S', kVirt, L"Subtitle Language Select", 0, 0},
    {942, VK_F1, kVirt, L"Help", 0, 0},
    {32987, 'F', kAlt, L"Bookmark Edit", 0, 0},
    {32988, 'G', kAlt, L"Bookmark Add", 0, 0},
    {891, 'F', kVirt, L"Frame Step", 0, 0},
    {891, 0x3139, kChar, L"Frame Step", 0, 0},
    {36005, 'F', kAlt, L"Minimize", 0, 0},
    {36006, 'G', kAlt, L"Maximize", 0, 0},
    {32781, 'E', kVirt, L"brightness Inc", 0, 0},
    {32781, 0x3137, kChar, L"brightness Inc", 0, 0},
    {32782, 'R', kVirt, L"brightness Dec", 0, 0},
    {32782, 0x3131, kChar, L"brightness Dec", 0, 0},
    {32783, 'T', kVirt, L"Saturation Inc", 0, 0},
    {32783, 0x3145, kChar, L"Saturation Inc", 0, 0},
    {32784, 'Y', kVirt, L"Saturation Dec", 0, 0},
    {32784, 0x315B, kChar, L"Saturation Dec", 0, 0},
    {32785, 'U', kVirt, L"contrast Inc", 0, 0},
    {32785, 0x3155, kChar, L"contrast Inc", 0, 0},
    {32786, 'I', kVirt, L"contrast Dec", 0, 0},
    {32786, 0x3151, kChar, L"contrast Dec", 0, 0},
    {32789, 'Q', kVirt, L"Picture Reset", 0, 0},
    {32789, 0x3142, kChar, L"Picture Reset", 0, 0},
    {32787, 'O', kVirt, L"Hue Inc", 0, 0},
    {32787, 0x3150, kChar, L"Hue Inc", 0, 0},
    {32788, 'P', kVirt, L"Hue Dec", 0, 0},
    {32788, 0x3154, kChar, L"Hue Dec", 0, 0},
    {912, 'X', kCtrl, L"AfterPlayback Close", 0, 0},
    {915, 'Z', kCtrl, L"AfterPlayback Shutdown", 0, 0},
    {917, 'Q', kCtrl, L"AfterPlayback Donothing", 0, 0},
    {916, 'R', kCtrl, L"AfterPlayback Logoff", 0, 0},
    {914, 'E', kCtrl, L"AfterPlayback Hibernate", 0, 0},
    {913, 'W', kCtrl, L"AfterPlayback Standby", 0, 0},
    {884, 'A', kCtrl, L"Always On Top", 0, 0},
    {885, 'T', kCtrl, L"Always On Top Play", 0, 0},
    {36008, 'B', kAlt, L"Sound Balance Left", 0, 0},
    {36009, 'N', kAlt, L"Sound Balance Right", 0, 0},
    {36010, 'M', kAlt, L"Sound Balance Reset", 0, 0},
    {830, 0, kVirt, L"LOGO", 0, 0},
    {36004, 0, kVirt, L"MUTE", 0, 0},
    {819, 0, kVirt, L"CONTROLS", 0, 0},
    {35306, 0, kVirt, L"Next Audio (OGM)", 0, 0},
    {35307, 0, kVirt, L"Prev Audio (OGM)", 0, 0},
    {35310, 0, kVirt, L"Next Subtitle (OGM)", 0, 0},
    {35311, 0, kVirt, L"Prev Subtitle (OGM)", 0, 0},
    {35315, 0, kVirt, L"Next Angle (DVD)", 0, 0},
    {35316, 0, kVirt, L"Prev Angle (DVD)", 0, 0},
    {35304, 0, kVirt, L"Next Audio (DVD)", 0, 0},
    {35305, 0, kVirt, L"Prev Audio (DVD)", 0, 0},
    {35312, 0, kVirt, L"Next Subtitle (DVD)", 0, 0},
    {35313, 0, kVirt, L"Prev Subtitle (DVD)", 0, 0},
    {35314, 0, kVirt, L"On/Off Subtitle (DVD)", 0, 0},
    {36000, 0, kVirt, L"Volume Boost Increase", 0, 0},
    {36001, 0, kVirt, L"Volume Boost Decrease", 0, 0},
    {36002, 0, kVirt, L"Volume Boost Min", 0, 0},
    {36003, 0, kVirt, L"Volume Boost Max", 0, 0},
    {922, 0, kVirt, L"DVD Title Menu", 0, 0},
    {923, 0, kVirt, L"DVD Root Menu", 0, 0},
    {924, 0, kVirt, L"DVD Subtitle Menu", 0, 0},
    {925, 0, kVirt, L"DVD Audio Menu", 0, 0},
    {926, 0, kVirt, L"DVD Angle Menu", 0, 0},
    {927, 0, kVirt, L"DVD Chapter Menu", 0, 0},
    {978, 0, kVirt, L"DVD Menu Left", 0, 0},
    {979, 0, kVirt, L"DVD Menu Right", 0, 0},
    {980, 0, kVirt, L"DVD Menu Up", 0, 0},
    {981, 0, kVirt, L"DVD Menu Down", 0, 0},
    {982, 0, kVirt, L"DVD Menu Activate", 0, 0},
    {983, 0, kVirt, L"DVD Menu Back", 0, 0},
    {984, 0, kVirt, L"DVD Menu Leave", 0, 0},
    {35321, 0, kVirt, L"Player Menu (short)", 0, kMouseRightUp},
    {35320, 0, kVirt, L"Player Menu (long)", 0, 0},
    {35319, 0, kVirt, L"Filters Menu", 0, 0},
    {836, 0, kVirt, L"VidFrm Half", 0, 0},
    {837, 0, kVirt, L"VidFrm Normal", 0, 0},
    {838, 0, kVirt, L"VidFrm Double", 0, 0},
    {805, 0, kVirt, L"Save As", 0, 0},
    {32771, 0, kVirt, L"Play", 0, 0},
    {32773, 0, kVirt, L"Pause", 0, 0},
    {855, VK_F5, kCtrl, L"Aspect Ratio (Window)", 0, 0},
    {856, VK_F6, kCtrl, L"Aspect Ratio (Auto)", 0, 0},
    {857, VK_F7, kCtrl, L"Aspect Ratio (4:3)", 0, 0},
    {858, VK_F8, kCtrl, L"Aspect Ratio (16:9)", 0, 0},
    {859, VK_F9, kCtrl, L"Aspect Ratio (1.85:1)", 0, 0},
    {860, VK_F10, kCtrl, L"Aspect Ratio (2.35:1)", 0, 0},
    {986, '3', kAlt, L"파일 정보", 0, 0},
};

// Adding or removing a row stops the build until this number is changed; the header states the
// same count.
static_assert(sizeof(kDefaults) / sizeof(kDefaults[0]) == 172, "the default table has 172 entries");

}  // namespace

// Leaves key, flags and name empty and the default copies at zero, so such an entry serves as a
// search value and not as a binding.
wmcmd::wmcmd(WORD command) {
  accel.cmd = command;
}

// In name(name) the outer name is the member and the inner one the parameter. A null remote
// command counts as an empty text, and 8-bit text is converted from the system's ANSI code page.
wmcmd::wmcmd(WORD command, WORD key, BYTE virtual_flags, LPCWSTR name, UINT app_command, UINT mouse_code,
             const char* remote_command, int remote_repeat_count)
    : name(name),
      appcmd(app_command),
      mouse(mouse_code),
      rmcmd(CString::FromCodePage(remote_command ? remote_command : "", CP_ACP)),
      rmrepcnt(remote_repeat_count) {
  accel.fVirt = virtual_flags;
  accel.key = key;
  accel.cmd = command;
  // Must follow the three assignments above, or the default would be stored as zeros. From here
  // on, a change to accel leaves defaultAccel alone, so a changed binding can be told from its
  // default.
  defaultAccel = accel;
  defaultAppCommand = app_command;
  defaultMouse = mouse_code;
}

// Appends without clearing: a second call on the same list doubles the entries to 344. Entries
// already in the list stay ahead of the defaults, and FindKeyCommand meets them first. The remote
// command is not in the table, so each new entry gets the constructor's empty text and repeat
// count of 5.
void AppendDefaultKeyCommands(CKeyCommandList& commands) {
  for (const DefaultCommand& d : kDefaults)
    commands.AddTail(wmcmd(d.command, d.key, d.flags, d.name, d.app_command, d.mouse));
}

// The result points into the list, so it is valid only as long as that entry stays there. Other
// entries for the same command are not reported; a caller that needs them has to walk the list
// itself.
const wmcmd* FindKeyCommand(const CKeyCommandList& commands, WORD command) {
  // A default-constructed entry has command 0, so without this test a search for 0 could return an
  // entry that stands for no command.
  if (command == 0) return nullptr;
  for (POSITION pos = commands.GetHeadPosition(); pos;) {
    // GetNext returns the current entry and moves pos on, to null after the last. The reference
    // matters: with a copy, the returned address would point to a local that is gone.
    const wmcmd& c = commands.GetNext(pos);
    if (c.accel.cmd == command) return &c;
  }
  return nullptr;
}

// The caller owns the handle and frees it with DestroyAcceleratorTable. The table is a snapshot:
// later changes to the list have no effect on it, so a changed binding needs a new table.
HACCEL CreateKeyCommandAccelerators(const CKeyCommandList& commands) {
  std::vector<ACCEL> table;
  table.reserve(static_cast<size_t>(commands.GetCount()));
  // Takes accel and not defaultAccel, so changed bindings are the ones that work. Application
  // commands, mouse codes and remote commands do not enter the table.
  for (POSITION pos = commands.GetHeadPosition(); pos;) table.push_back(commands.GetNext(pos).accel);
  // Windows makes no table without entries, so an empty list returns null before the call.
  if (table.empty()) return nullptr;
  // Windows copies the entries, so the vector may go away on return.
  return ::CreateAcceleratorTableW(table.data(), static_cast<int>(table.size()));
}
