/*
 * Makes the player the handler of a file extension or gives the type back, and adds or removes two
 * verbs on folders. Associating keeps the former class beside the extension, points the extension
 * at a class of the player's own and fills in that class; removing puts the former class back.
 * Changes go through the IAssociationRegistry the caller passes in, while snapshots and state
 * checks read the registry directly. SetAssociation and SetFolderVerbs record the old state before
 * their first write and go back to it if a step fails.
 */
#include <dialogs/options/file_associations.h>

#include <shlwapi.h>

#include <vector>

namespace {
// Name of the value, inside the extension key, that holds the class the type had before. Remove
// looks it up by this name, so renaming it would strand backups already written.
constexpr wchar_t kBackupValue[] = L"OrvalonPlayer.exe.bak";
constexpr wchar_t kPlayDropTarget[] = L"{67A70445-1EC3-47df-ACFF-FF397CC13492}";
constexpr wchar_t kEnqueueDropTarget[] = L"{3078E078-3B5A-4297-BACE-F2C330C01DC5}";
constexpr wchar_t kPlayText[] = L"오르발론 플레이어로 재생";
constexpr wchar_t kEnqueueText[] = L"오르발론 플레이어 재생목록에 추가";
constexpr wchar_t kFolderPlay[] = L"Directory\\shell\\OrvalonPlayer.Play";
constexpr wchar_t kFolderEnqueue[] = L"Directory\\shell\\OrvalonPlayer.Enqueue";
constexpr wchar_t kFileExts[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\FileExts\\";

// Tells whether the key can be opened for reading; a key that denies access counts as not there.
bool CanOpen(HKEY root, const CString& path) {
  HKEY key = nullptr;
  if (::RegOpenKeyExW(root, path, 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
  ::RegCloseKey(key);
  return true;
}

// A null name means the default value. The broken flag is dropped, so a value that is not text
// reads like a missing one.
bool ReadDirect(HKEY root, const CString& path, LPCWSTR name, CString& text) {
  CDirectAssociationRegistry reader;
  bool broken = false;
  return reader.ReadString(root, path, name ? name : L"", text, broken);
}

// A key tree's string values as they were, read with the player's own rights (the classes root can be
// read without elevation), to be written back through the registry path in use.
struct KeySnapshot {
  // Full path below the root, not just the last part; FindSubkey compares these whole paths.
  CString path;
  // Tells a key that was missing from one that was there without string values; the first has to
  // be deleted on restore, the second kept.
  bool existed = false;
  std::vector<std::pair<CString, CString>> values;
  std::vector<KeySnapshot> subkeys;
};

// Reads the key and, by calling itself, everything below it. The default value appears among the
// values under an empty name.
KeySnapshot TakeSnapshot(HKEY root, const CString& path) {
  KeySnapshot snapshot;
  snapshot.path = path;
  HKEY key = nullptr;
  if (::RegOpenKeyExW(root, path, 0, KEY_READ, &key) != ERROR_SUCCESS) return snapshot;
  snapshot.existed = true;
  for (DWORD i = 0;; ++i) {
    wchar_t name[256] = {};
    DWORD name_length = 256, type = 0, size = 0;
    if (::RegEnumValueW(key, i, name, &name_length, nullptr, &type, nullptr, &size) != ERROR_SUCCESS) break;
    // Values of other types are left out of both the old and the new snapshot, so RestoreKey
    // neither rewrites nor deletes them.
    if (type != REG_SZ && type != REG_EXPAND_SZ) continue;
    std::vector<wchar_t> data(size / sizeof(wchar_t) + 1, L'\0');
    // The first call replaced the buffer size with the length of the name. It has to be set back,
    // or the second call would find the buffer too small.
    name_length = 256;
    if (::RegEnumValueW(key, i, name, &name_length, nullptr, &type, reinterpret_cast<BYTE*>(data.data()), &size) ==
        ERROR_SUCCESS)
      snapshot.values.emplace_back(name, data.data());
  }
  for (DWORD i = 0;; ++i) {
    wchar_t name[256] = {};
    // Key names have at most 255 characters, so 256 leaves room for the terminator.
    DWORD name_length = 256;
    if (::RegEnumKeyExW(key, i, name, &name_length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
    snapshot.subkeys.push_back(TakeSnapshot(root, path + L"\\" + name));
  }
  ::RegCloseKey(key);
  return snapshot;
}

void WriteSnapshot(IAssociationRegistry& registry, HKEY root, const KeySnapshot& snapshot) {
  // The interface has no call that just creates a key. Writing the default value creates it, and
  // deleting that value leaves the key empty as it was.
  if (snapshot.values.empty() && snapshot.subkeys.empty()) {
    registry.WriteString(root, snapshot.path, L"", L"");
    registry.DeleteValue(root, snapshot.path, L"");
  }
  for (const auto& value : snapshot.values) registry.WriteString(root, snapshot.path, value.first, value.second);
  for (const KeySnapshot& subkey : snapshot.subkeys) WriteSnapshot(registry, root, subkey);
}

// Ignores case, as the registry does for names. The pointer leads into the given snapshot and
// lives only as long as that does.
const KeySnapshot* FindSubkey(const KeySnapshot& key, const CString& path) {
  for (const KeySnapshot& subkey : key.subkeys)
    if (subkey.path.CompareNoCase(path) == 0) return &subkey;
  return nullptr;
}

const CString* FindValue(const KeySnapshot& key, const CString& name) {
  for (const auto& value : key.values)
    if (value.first.CompareNoCase(name) == 0) return &value.second;
  return nullptr;
}

// Only what differs is written or deleted: a key the change could not write (access denied) is never
// deleted in the hope of writing it back.
void RestoreKey(IAssociationRegistry& registry, HKEY root, const KeySnapshot& was, const KeySnapshot& now) {
  // Subkeys added since the snapshot go first. If the old tree had A and the new one has A and B,
  // B is deleted here and A is compared further down.
  for (const KeySnapshot& subkey : now.subkeys)
    if (!FindSubkey(was, subkey.path)) registry.DeleteKey(root, subkey.path);
  for (const auto& value : now.values)
    if (!FindValue(was, value.first)) registry.DeleteValue(root, was.path, value.first);
  for (const auto& value : was.values) {
    const CString* current = FindValue(now, value.first);
    // Unlike the names, the text is compared with case, so a change in case alone is also put
    // back.
    if (!current || *current != value.second) registry.WriteString(root, was.path, value.first, value.second);
  }
  for (const KeySnapshot& subkey : was.subkeys) {
    // A subkey found in both snapshots is compared in depth; one that has vanished is written back
    // whole.
    if (const KeySnapshot* current = FindSubkey(now, subkey.path))
      RestoreKey(registry, root, subkey, *current);
    else
      WriteSnapshot(registry, root, subkey);
  }
}

// Takes a second snapshot to see how far the failed change got. A tree that did not exist before
// is deleted whole, one that is gone is rewritten whole, and one present both times is repaired
// difference by difference.
void RestoreTree(IAssociationRegistry& registry, HKEY root, const KeySnapshot& snapshot) {
  const KeySnapshot now = TakeSnapshot(root, snapshot.path);
  if (!snapshot.existed) {
    if (now.existed) registry.DeleteKey(root, snapshot.path);
    return;
  }
  if (now.existed)
    RestoreKey(registry, root, snapshot, now);
  else
    WriteSnapshot(registry, root, snapshot);
}

// One value as it was: written back, or deleted when it did not exist.
struct ValueSnapshot {
  CString key;
  CString name;
  bool existed = false;
  CString text;
};

ValueSnapshot TakeValue(HKEY root, const CString& key, const CString& name) {
  ValueSnapshot value;
  value.key = key;
  value.name = name;
  value.existed = ReadDirect(root, key, name, value.text);
  return value;
}

void RestoreValue(IAssociationRegistry& registry, HKEY root, const ValueSnapshot& value) {
  const ValueSnapshot now = TakeValue(root, value.key, value.name);
  // A value the change never reached is not written again, so a key that refuses writes is left in
  // peace.
  if (now.existed == value.existed && now.text == value.text) return;
  if (value.existed)
    registry.WriteString(root, value.key, value.name, value.text);
  else
    registry.DeleteValue(root, value.key, value.name);
}

// Every key one change can touch, as it was before the change.
class AssociationUndo {
 public:
  // Only reads, and must run before the first write, since whatever it finds counts as the old
  // state. For ".avi" it records the extension key's default and backup values and the tree
  // OrvalonPlayer.avi.
  AssociationUndo(IAssociationRegistry& registry, const CString& extension) : registry_(registry), extension_(extension) {
    extension_existed_ = CanOpen(HKEY_CLASSES_ROOT, extension);
    class_value_ = TakeValue(HKEY_CLASSES_ROOT, extension, L"");
    backup_value_ = TakeValue(HKEY_CLASSES_ROOT, extension, kBackupValue);
    player_class_ = TakeSnapshot(HKEY_CLASSES_ROOT, PlayerClassName(extension));
    // The per-user choice is recorded only for a registry that also changes it; Restore tests the
    // same condition.
    if (registry.WritesUserChoice())
      user_choice_ = TakeSnapshot(HKEY_CURRENT_USER, CString(kFileExts) + extension + L"\\UserChoice");
  }

  void Restore() {
    RestoreTree(registry_, HKEY_CLASSES_ROOT, player_class_);
    if (registry_.WritesUserChoice()) RestoreTree(registry_, HKEY_CURRENT_USER, user_choice_);
    // If the extension key is new, deleting it takes the class and backup values along, so they
    // need no restoring of their own.
    if (!extension_existed_) {
      registry_.DeleteKey(HKEY_CLASSES_ROOT, extension_);
      return;
    }
    RestoreValue(registry_, HKEY_CLASSES_ROOT, class_value_);
    RestoreValue(registry_, HKEY_CLASSES_ROOT, backup_value_);
  }

 private:
  IAssociationRegistry& registry_;
  CString extension_;
  bool extension_existed_ = false;
  ValueSnapshot class_value_;
  ValueSnapshot backup_value_;
  KeySnapshot player_class_;
  KeySnapshot user_choice_;
};

// An extension key the player created and emptied again goes away.
void DeleteIfEmpty(IAssociationRegistry& registry, const CString& extension) {
  HKEY key = nullptr;
  if (::RegOpenKeyExW(HKEY_CLASSES_ROOT, extension, 0, KEY_READ, &key) != ERROR_SUCCESS) return;
  DWORD subkeys = 0, values = 0;
  // Values of every type are counted, including a default value that is set, so anything another
  // program left here keeps the key.
  const bool empty = ::RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, &subkeys, nullptr, nullptr, &values, nullptr,
                                        nullptr, nullptr, nullptr) == ERROR_SUCCESS &&
                     subkeys == 0 && values == 0;
  ::RegCloseKey(key);
  if (empty) registry.DeleteKey(HKEY_CLASSES_ROOT, extension);
}

// Fills the player's class for one extension; for ".avi" the title becomes "OrvalonPlayer avi
// Media". Stops at the first write that fails and leaves what was written for SetAssociation to
// undo.
bool WriteClassTree(IAssociationRegistry& r, const CString& extension, int icon, const AssociationPlace& place) {
  const CString p = PlayerClassName(extension);
  const CString command = OpenCommand(place.program);
  const HKEY root = HKEY_CLASSES_ROOT;
  if (!r.WriteString(root, p, L"", L"OrvalonPlayer " + extension.Mid(1) + L" Media")) return false;
  if (!r.WriteString(root, p + L"\\DefaultIcon", L"", IconText(place.program, icon))) return false;
  if (!r.WriteString(root, p + L"\\shell", L"", L"open")) return false;
  if (!r.WriteString(root, p + L"\\shell\\open\\command", L"", command)) return false;
  // Without the drop target classes the plain open command is enough. IsAssociated follows the
  // same rule and asks for the DropTarget key only when the classes are registered.
  if (!place.drop_targets_registered) return true;
  // Each verb gets a command beside its drop target; the enqueue command differs from the play
  // command only by /ADD.
  return r.WriteString(root, p + L"\\shell\\open\\DropTarget", L"Clsid", kPlayDropTarget) &&
         r.WriteString(root, p + L"\\shell\\Play", L"", kPlayText) &&
         r.WriteString(root, p + L"\\shell\\Play\\command", L"", command) &&
         r.WriteString(root, p + L"\\shell\\Play\\DropTarget", L"Clsid", kPlayDropTarget) &&
         r.WriteString(root, p + L"\\shell\\Enqueue", L"", kEnqueueText) &&
         r.WriteString(root, p + L"\\shell\\Enqueue\\command", L"", command + L" /ADD") &&
         r.WriteString(root, p + L"\\shell\\Enqueue\\DropTarget", L"Clsid", kEnqueueDropTarget);
}

bool Associate(IAssociationRegistry& r, const CString& extension, int icon, const AssociationPlace& place) {
  const CString p = PlayerClassName(extension);
  CString previous;
  bool broken = false;
  const bool has_class = r.ReadString(HKEY_CLASSES_ROOT, extension, L"", previous, broken);
  // There is a class value, but its text is not to be had. Going on would overwrite it without a
  // backup.
  if (broken) return false;
  // With no former class there is nothing to keep, so no backup is written.
  if (!has_class || previous.IsEmpty()) {
    if (!r.WriteString(HKEY_CLASSES_ROOT, extension, L"", p)) return false;
  } else if (previous.CompareNoCase(p) != 0) {
    // Another program's class is replaced and its name kept. If the class is already the player's,
    // neither branch runs, so the player's own name never lands in the backup.
    if (!r.WriteString(HKEY_CLASSES_ROOT, extension, L"", p) ||
        !r.WriteString(HKEY_CLASSES_ROOT, extension, kBackupValue, previous))
      return false;
  }
  // Explorer puts the user's own choice above the class in the classes root, so it has to name the
  // player too. Deleting the key first clears whatever other values it held.
  if (r.WritesUserChoice()) {
    const CString choice = CString(kFileExts) + extension + L"\\UserChoice";
    if (!r.DeleteKey(HKEY_CURRENT_USER, choice) || !r.WriteString(HKEY_CURRENT_USER, choice, L"", L"") ||
        !r.WriteString(HKEY_CURRENT_USER, choice, L"Progid", p))
      return false;
  }
  return WriteClassTree(r, extension, icon, place);
}

bool Remove(IAssociationRegistry& r, const CString& extension) {
  const CString p = PlayerClassName(extension);
  CString current;
  bool broken = false;
  const bool has_class = r.ReadString(HKEY_CLASSES_ROOT, extension, L"", current, broken);
  if (broken) return false;
  // The extension is touched only while it still points at the player. If another program has
  // taken the type over since, its class stays and only the player's own class is deleted below.
  if (has_class && !current.IsEmpty() && current.CompareNoCase(p) == 0) {
    CString backup;
    // No backup is a normal case and leaves the text empty, but a backup that exists and cannot be
    // read stops the removal before anything has changed.
    if (!r.ReadString(HKEY_CLASSES_ROOT, extension, kBackupValue, backup, broken)) backup.Empty();
    if (broken) return false;
    if (!backup.IsEmpty()) {
      // The class is put back before the backup is deleted, so the former name is not lost if the
      // first write fails.
      if (!r.WriteString(HKEY_CLASSES_ROOT, extension, L"", backup) ||
          !r.DeleteValue(HKEY_CLASSES_ROOT, extension, kBackupValue))
        return false;
    } else {
      // No class before the player's: the type goes back to having none.
      if (!r.DeleteValue(HKEY_CLASSES_ROOT, extension, L"")) return false;
      // The outcome is not checked: the type has already lost the player's class, and a key that
      // still holds something is meant to stay.
      DeleteIfEmpty(r, extension);
    }
  }
  // The class goes last, when the extension no longer refers to it.
  return r.DeleteKey(HKEY_CLASSES_ROOT, p);
}
}  // namespace

// The program path stays empty if it cannot be read or does not fit the buffer; IsAssociated then
// answers false for every extension.
AssociationPlace CurrentAssociationPlace() {
  AssociationPlace place;
  wchar_t path[MAX_PATH] = {};
  const DWORD length = ::GetModuleFileNameW(nullptr, path, MAX_PATH);
  if (length > 0 && length < MAX_PATH) place.program = path;
  place.drop_targets_registered = DropTargetClassesRegistered();
  return place;
}

// Both classes must be there, since the verbs are written as a pair.
bool DropTargetClassesRegistered() {
  return CanOpen(HKEY_CLASSES_ROOT, CString(L"CLSID\\") + kPlayDropTarget) &&
         CanOpen(HKEY_CLASSES_ROOT, CString(L"CLSID\\") + kEnqueueDropTarget);
}

// The extension brings its own dot: ".avi" gives OrvalonPlayer.avi.
CString PlayerClassName(const CString& extension) { return L"OrvalonPlayer" + extension; }

// Both parts are quoted so that spaces survive: C:\My Player\p.exe gives "C:\My Player\p.exe"
// "%1". IsAssociated compares stored commands with this text, so a new format would make existing
// associations look unset.
CString OpenCommand(const CString& program) { return L"\"" + program + L"\" \"%1\""; }

// Takes the icon from KELDIX.dll in the program's folder: C:\Player\p.exe with icon 3 gives
// C:\Player\KELDIX.dll,3.
CString IconText(const CString& program, int icon) {
  CString folder = program;
  const int slash = folder.ReverseFind(L'\\');
  folder = slash >= 0 ? folder.Left(slash) : CString();
  CString text;
  text.Format(L"%s,%d", (folder + L"\\KELDIX.dll").GetString(), icon);
  return text;
}

// True only if the extension names the player's class and that class still opens files with this
// very program. A file type that fails for lack of the DropTarget key alone is also reported
// through drop_target_missing, which may be null.
bool IsAssociated(const CString& extension, const AssociationPlace& place, bool* drop_target_missing) {
  if (drop_target_missing) *drop_target_missing = false;
  if (extension.IsEmpty() || place.program.IsEmpty() || ::PathFindFileNameW(place.program)[0] == L'\0') return false;
  CString value;
  if (!ReadDirect(HKEY_CLASSES_ROOT, extension, nullptr, value)) return false;
  if (value.GetLength() > 255) value = value.Left(255);
  CString class_name = value;
  class_name.Trim();
  if (class_name.IsEmpty() || value != PlayerClassName(extension)) return false;
  const CString shell_open = class_name + L"\\shell\\open";
  if (!CanOpen(HKEY_CLASSES_ROOT, shell_open + L"\\command")) return false;
  CString command;
  // A command that can be read must match, ignoring case; a command key without readable text is
  // accepted.
  if (ReadDirect(HKEY_CLASSES_ROOT, shell_open + L"\\command", nullptr, command) &&
      command.CompareNoCase(OpenCommand(place.program)) != 0)
    return false;
  CString legacy;
  // The shell passes over a verb that carries this value, whatever its text, so the type would not
  // open with the player.
  if (ReadDirect(HKEY_CLASSES_ROOT, shell_open, L"LegacyDisable", legacy)) return false;
  if (place.drop_targets_registered && !CanOpen(HKEY_CLASSES_ROOT, shell_open + L"\\DropTarget")) {
    if (drop_target_missing) *drop_target_missing = true;
    return false;
  }
  return true;
}

// Brings one extension to the wanted state. A type that is already there is not written at all;
// otherwise the change is made whole, or the old state is restored and failure returned.
int SetAssociation(IAssociationRegistry& registry, const CString& extension, int icon, bool associate,
                   const AssociationPlace& place) {
  bool drop_target_missing = false;
  // A type that lacks only its DropTarget key is not associated, yet the player's class is there.
  // Without the second test, clearing such a type would find false equal to false and leave that
  // class in place.
  if (IsAssociated(extension, place, &drop_target_missing) == associate && !drop_target_missing)
    return kAssociationDone;
  // Has to be built before either call below, because it records the registry as it finds it.
  AssociationUndo undo(registry, extension);
  const bool done = associate ? Associate(registry, extension, icon, place) : Remove(registry, extension);
  if (done) return kAssociationDone;
  undo.Restore();
  return kAssociationFailed;
}

// One verb alone counts as not set, so turning the option on writes both again.
bool HasFolderVerbs() { return CanOpen(HKEY_CLASSES_ROOT, kFolderPlay) && CanOpen(HKEY_CLASSES_ROOT, kFolderEnqueue); }

int SetFolderVerbs(IAssociationRegistry& r, bool add, const AssociationPlace& place) {
  // The verbs need the drop target classes. Without them adding does nothing and is reported as
  // done; removing still goes ahead.
  if (add && !place.drop_targets_registered) return kAssociationDone;
  const KeySnapshot play = TakeSnapshot(HKEY_CLASSES_ROOT, kFolderPlay);
  const KeySnapshot enqueue = TakeSnapshot(HKEY_CLASSES_ROOT, kFolderEnqueue);
  const CString command = OpenCommand(place.program);
  const CString play_key = kFolderPlay, enqueue_key = kFolderEnqueue;
  const bool done =
      add ? r.WriteString(HKEY_CLASSES_ROOT, play_key, L"", kPlayText) &&
                r.WriteString(HKEY_CLASSES_ROOT, play_key + L"\\command", L"", command) &&
                r.WriteString(HKEY_CLASSES_ROOT, play_key + L"\\DropTarget", L"Clsid", kPlayDropTarget) &&
                r.WriteString(HKEY_CLASSES_ROOT, enqueue_key, L"", kEnqueueText) &&
                r.WriteString(HKEY_CLASSES_ROOT, enqueue_key + L"\\command", L"", command + L" /ADD") &&
                r.WriteString(HKEY_CLASSES_ROOT, enqueue_key + L"\\DropTarget", L"Clsid", kEnqueueDropTarget)
          : r.DeleteKey(HKEY_CLASSES_ROOT, play_key) && r.DeleteKey(HKEY_CLASSES_ROOT, enqueue_key);
  if (done) return kAssociationDone;
  // Both trees are restored, since the failure may have come after the first verb was finished.
  RestoreTree(r, HKEY_CLASSES_ROOT, play);
  RestoreTree(r, HKEY_CLASSES_ROOT, enqueue);
  return kAssociationFailed;
}
