// What the registry object may touch. It runs with administrator rights for whoever calls it, so it
// serves only the file associations and the player's own key: the extension keys of the associable
// types, the player's class keys and folder verbs under HKEY_CLASSES_ROOT, Explorer's per-user choice
// for those extensions and the player's key under HKEY_CURRENT_USER. Everything else is refused.
#pragma once

#include <windows.h>

#include <string>

bool IsAllowedRegistryTarget(HKEY root, const std::wstring& subkey);

// The longest text WriteRegistry stores and the largest value ReadRegistry reads back.
constexpr size_t kMaxWrittenChars = 4096;
constexpr LONG kMaxReadBytes = 64 * 1024;
