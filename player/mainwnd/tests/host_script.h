// Host (Linux) shell scripts started from a test under Wine, for what only the host has (its audio
// recorder, its ffmpeg). A host program gives no handle to wait on here: the script's files tell its progress.
#pragma once

#include <windows.h>

#include <string>

// The host's name of a Windows path (Wine's mapping), or the path itself outside Wine.
std::wstring HostPath(const std::wstring& windowsPath);
bool WriteTextFile(const std::wstring& path, const std::string& text);
std::string Utf8(const std::wstring& text);
// Starts /bin/sh on the script (written to `scriptPath`), detached, its output going nowhere.
bool StartHostScript(const std::wstring& scriptPath, const std::string& script);
// Runs the script in `folder` and waits (pumping no messages) for it to end, at most `ms`; false when it
// did not end in time.
bool RunHostScript(const std::wstring& folder, const std::string& script, DWORD ms);
