// Finding and loading a RealNetworks codec library: the codec folders named
// in the registry, and a library taken only by its full path in one of them
// (never by bare name through the search path), only when it is a PE DLL
// built for this process's machine.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

// The two codec folders, Helix first, each ending in a separator; empty for a folder that is not registered.
struct RealCodecFolders {
  std::wstring helix, realNetworks;
};
RealCodecFolders ReadRealCodecFolders();

// True for a file that is a DLL for this process's machine (read from its headers, nothing run).
bool IsLoadableCodecDll(const std::wstring& path);

// Tries, in order, each name in the Helix folder, then in the RealNetworks folder; the first that
// loads, or null. `loadedPath` is the full path of the one loaded.
HMODULE LoadRealCodecLibrary(const RealCodecFolders& folders, const std::vector<std::wstring>& names,
                             std::wstring* loadedPath = nullptr);
