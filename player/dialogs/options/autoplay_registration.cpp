/*
 * Registers the player as an AutoPlay choice for several kinds of media and tells whether a kind
 * is registered. A registration joins three keys: a command under the player's program class, a
 * handler description that names that class and verb, and an event key that lists the handler.
 * KeysOf derives every name from the kind, so setting and checking use the same ones.
 */
#include <dialogs/options/autoplay_registration.h>

#include <afx.h>

#include <shlwapi.h>

namespace {
constexpr wchar_t kAutorunClass[] = L"OrvalonPlayer.Autorun";
constexpr wchar_t kHandlers[] = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Explorer\\AutoplayHandlers";

struct AutoPlayEntry {
  const wchar_t* event;
  const wchar_t* suffix;
  const wchar_t* action;
};
// The row index is the kind callers pass in, so changing the order of the rows changes what each
// kind registers.
constexpr AutoPlayEntry kEntries[kAutoPlayKindCount] = {
    {L"VideoFiles", L" %1", L"비디오 파일 재생"},
    {L"MusicFiles", L" %1", L"음악 파일 재생"},
    {L"CDAudio", L" %1 -cdPlay", L"CD오디오 재생"},
    {L"DVDMovie", L" %1 -dvdPlay", L"DVD비디오 재생"},
};

// command_key is relative to the classes root; handler_key and event_key are relative to the local
// machine root.
struct AutoPlayKeys {
  CString program;
  CString verb;
  CString command_key;
  CString handler;
  CString handler_key;
  CString event_key;
};

// Kind 2 has the event CDAudio, which gives the verb PlayCDAudio, the handler
// OrvalonPlayerPlayCDAudioOnArrival and an event key ending in PlayCDAudioOnArrival. Returns false
// for a kind outside the table.
bool KeysOf(int kind, AutoPlayKeys& keys) {
  if (kind < 0 || kind >= kAutoPlayKindCount) return false;
  wchar_t path[MAX_PATH] = {};
  const DWORD length = ::GetModuleFileNameW(nullptr, path, MAX_PATH);
  // A length equal to the buffer size means the path was cut off, and a cut path must not be
  // registered.
  if (length == 0 || length >= MAX_PATH) return false;
  const CString n = kEntries[kind].event;
  keys.program = path;
  keys.verb = L"Play" + n;
  keys.command_key.Format(L"%s\\Shell\\%s\\Command", kAutorunClass, keys.verb.GetString());
  keys.handler = L"OrvalonPlayerPlay" + n + L"OnArrival";
  keys.handler_key.Format(L"%s\\Handlers\\%s", kHandlers, keys.handler.GetString());
  keys.event_key.Format(L"%s\\EventHandlers\\Play%sOnArrival", kHandlers, n.GetString());
  return true;
}

bool SetString(HKEY key, LPCWSTR name, const CString& text) {
  return ::RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.GetString()),
                          static_cast<DWORD>((text.GetLength() + 1) * sizeof(wchar_t))) == ERROR_SUCCESS;
}

// Opens the key or creates it with its missing parents. The caller closes the returned handle;
// null means failure.
HKEY CreateKey(HKEY root, const CString& path) {
  HKEY key = nullptr;
  if (::RegCreateKeyExW(root, path, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr) != ERROR_SUCCESS)
    return nullptr;
  return key;
}

bool ReadString(HKEY root, const CString& path, LPCWSTR name, CString& text) {
  HKEY key = nullptr;
  if (::RegOpenKeyExW(root, path, 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
  wchar_t buffer[MAX_PATH] = {};
  // One character is held back, 520 - 2 = 518 bytes, so the text stays terminated even if it was
  // stored without a zero. A longer value fails the query and reads as not there.
  DWORD size = sizeof(buffer) - sizeof(wchar_t);
  DWORD type = 0;
  const bool ok = ::RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(buffer), &size) == ERROR_SUCCESS &&
                  type == REG_SZ;
  ::RegCloseKey(key);
  if (ok) text = buffer;
  return ok;
}
}  // namespace

void SetAutoPlayHandler(int kind, bool register_it, bool xp_or_later) {
  AutoPlayKeys keys;
  if (!xp_or_later || !KeysOf(kind, keys)) return;
  if (!register_it) {
    // Only the entry in the event key is removed. The command and the handler description stay
    // behind, but IsAutoPlayHandlerSet looks for the event entry first and then returns false.
    if (HKEY key = CreateKey(HKEY_LOCAL_MACHINE, keys.event_key)) {
      ::RegDeleteValueW(key, keys.handler);
      ::RegCloseKey(key);
    }
    return;
  }
  HKEY key = CreateKey(HKEY_CLASSES_ROOT, kAutorunClass);
  if (!key) return;
  ::RegCloseKey(key);
  if (!(key = CreateKey(HKEY_CLASSES_ROOT, keys.command_key))) return;
  SetString(key, nullptr, keys.program + kEntries[kind].suffix);
  ::RegCloseKey(key);
  if (!(key = CreateKey(HKEY_LOCAL_MACHINE, keys.handler_key))) return;
  SetString(key, L"Action", kEntries[kind].action);
  SetString(key, L"Provider", L"OrvalonPlayer");
  SetString(key, L"InvokeProgID", kAutorunClass);
  SetString(key, L"InvokeVerb", keys.verb);
  SetString(key, L"DefaultIcon", keys.program + L",0");
  ::RegCloseKey(key);
  // The event key comes last: if an earlier key cannot be opened, the function has returned before
  // listing a handler whose description is incomplete.
  if (!(key = CreateKey(HKEY_LOCAL_MACHINE, keys.event_key))) return;
  // The value's name is what lists the handler; IsAutoPlayHandlerSet reads the text but does not
  // use it.
  SetString(key, keys.handler, L"");
  ::RegCloseKey(key);
}

bool IsAutoPlayHandlerSet(int kind) {
  AutoPlayKeys keys;
  if (!KeysOf(kind, keys)) return false;
  CString value, command;
  if (!ReadString(HKEY_LOCAL_MACHINE, keys.event_key, keys.handler, value)) return false;
  if (!ReadString(HKEY_CLASSES_ROOT, keys.command_key, nullptr, command)) return false;
  // Only the leading program path is compared, ignoring case, so the switches after it do not
  // matter. A command that starts another copy of the player, in a different folder, counts as not
  // set.
  return command.GetLength() >= keys.program.GetLength() &&
         ::StrCmpNIW(command, keys.program, keys.program.GetLength()) == 0;
}
