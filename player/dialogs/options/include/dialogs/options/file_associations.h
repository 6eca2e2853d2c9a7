// The player's file associations under HKEY_CLASSES_ROOT: an extension names the class "OrvalonPlayer"
// + extension with the verbs open, Play and Enqueue, and keeps the class it replaced in
// "OrvalonPlayer.exe.bak" so that removal gives it back. Each change of one type either completes or
// leaves every key it touched as it was.
#pragma once

#include <afx.h>

#include <dialogs/options/association_registry.h>

struct AssociationPlace {
  CString program;                      // the player's program file, full path
  bool drop_targets_registered = false; // both drop-target classes of the shell extension
};

// The running program's path and whether the drop-target classes are registered.
AssociationPlace CurrentAssociationPlace();
bool DropTargetClassesRegistered();

CString PlayerClassName(const CString& extension);
CString OpenCommand(const CString& program);
CString IconText(const CString& program, int icon);

// The association test; `drop_target_missing` is set when only the open verb's drop target is missing.
bool IsAssociated(const CString& extension, const AssociationPlace& place, bool* drop_target_missing);

// The outcome of one change.
enum AssociationResult { kAssociationFailed = 0, kAssociationDone = 1 };

// Associates or removes one type. On a failed write every key it had touched is put back as it was and
// the result is kAssociationFailed.
int SetAssociation(IAssociationRegistry& registry, const CString& extension, int icon, bool associate,
                   const AssociationPlace& place);

bool HasFolderVerbs();
// Adds (only with the drop targets registered) or removes the two folder verbs; all or nothing.
int SetFolderVerbs(IAssociationRegistry& registry, bool add, const AssociationPlace& place);
