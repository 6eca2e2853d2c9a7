// The registry object writes with administrator rights for any caller: only association keys pass.
#include <gtest/gtest.h>

#include "registry_scope.h"

TEST(RegistryScope, OnlyTheAssociationAndPlayerKeysPass) {
  struct Case {
    HKEY root;
    const wchar_t* subkey;
    // The root counts as much as the path: the settings key passes under the current user and is
    // refused under the local machine.
    bool allowed;
  } cases[] = {
      {HKEY_CLASSES_ROOT, L".mp3", true},
      {HKEY_CLASSES_ROOT, L".MKV", true},
      {HKEY_CLASSES_ROOT, L"OrvalonPlayer.mp3", true},
      {HKEY_CLASSES_ROOT, L"OrvalonPlayer.smi\\shell\\Play\\DropTarget", true},
      {HKEY_CLASSES_ROOT, L"Directory\\shell\\OrvalonPlayer.Play\\command", true},
      {HKEY_CLASSES_ROOT, L"Directory\\shell\\OrvalonPlayer.Enqueue", true},
      {HKEY_CURRENT_USER, L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\FileExts\\.avi\\UserChoice", true},
      {HKEY_CURRENT_USER, L"Software\\Maravin\\OrvalonPlayer\\Upgrade", true},
      // not associable types, other classes and other roots
      {HKEY_CLASSES_ROOT, L".exe", false},
      {HKEY_CLASSES_ROOT, L".mp3\\shell\\open\\command", false},
      {HKEY_CLASSES_ROOT, L"OrvalonPlayer.exe", false},
      {HKEY_CLASSES_ROOT, L"exefile\\shell\\open\\command", false},
      {HKEY_CLASSES_ROOT, L"CLSID\\{6786A70A-8063-4374-B6C2-C9D4873F5EEE}", false},
      {HKEY_CLASSES_ROOT, L"Directory\\shell", false},
      {HKEY_CLASSES_ROOT, L"Directory\\shell\\OrvalonPlayer.Playx", false},
      {HKEY_CURRENT_USER, L"Software\\Microsoft\\Windows\\CurrentVersion\\Run", false},
      {HKEY_CURRENT_USER, L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\FileExts\\.exe\\UserChoice", false},
      {HKEY_CURRENT_USER, L"Software\\Maravin\\OrvalonPlayerX", false},
      {HKEY_LOCAL_MACHINE, L"Software\\Maravin\\OrvalonPlayer", false},
      // malformed paths
      {HKEY_CLASSES_ROOT, L"", false},
      {HKEY_CLASSES_ROOT, L"\\.mp3", false},
      {HKEY_CLASSES_ROOT, L"OrvalonPlayer.mp3\\\\shell", false},
  };
  // The path is added to the failure message, and EXPECT_EQ lets the remaining cases run after a
  // mismatch.
  for (const Case& c : cases) EXPECT_EQ(IsAllowedRegistryTarget(c.root, c.subkey), c.allowed) << c.subkey;
}
