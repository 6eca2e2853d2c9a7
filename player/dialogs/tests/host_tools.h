// Debian's ffmpeg and ffprobe, run on the host from the test program under Wine, and the test's work
// folder seen from both sides.
#pragma once

#include <map>
#include <string>

// The Windows path of a file in the work folder, and its host path.
std::wstring WorkPath(const std::wstring& name);
std::string WorkPathUnix(const std::string& name);

// Runs a shell command on the host and returns what it printed (stdout and stderr); empty when it did
// not finish within the time.
std::string RunOnHost(const std::string& command);

// Makes a one-second MP3 in the work folder with ffmpeg; `options` go before the output name.
bool MakeMp3(const std::string& name, const std::string& options);

// The format tags ffprobe reads from a file of the work folder (lower-case keys, UTF-8 values).
std::map<std::string, std::string> ProbeTags(const std::string& name);

std::wstring Utf8ToWide(const std::string& text);
std::string WideToUtf8(const std::wstring& text);
