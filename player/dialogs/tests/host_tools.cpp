/*
 * Runs shell commands on the host from a Windows test program and converts between the two views
 * of one work folder. RunOnHost passes output through files there: the command writes under the
 * Unix path, and the result is read back under the Windows path. MakeMp3 and ProbeTags are built
 * on it. The path helpers share one folder per process, created the first time a path is asked
 * for.
 */
#include "host_tools.h"

#include <windows.h>
#include <shellapi.h>

#include <cctype>
#include <fstream>
#include <sstream>

namespace {

// Each test program has a folder of its own under the work folder, since CTest runs them side by side;
// it goes when the program ends.
struct ProcessFolder {
  ProcessFolder() : name(L"p" + std::to_wstring(GetCurrentProcessId())) {
    CreateDirectoryW((std::wstring(ORVALON_TEST_WORK) + L"\\" + name).c_str(), nullptr);
  }
  ~ProcessFolder() {
    std::wstring from = std::wstring(ORVALON_TEST_WORK) + L"\\" + name;
    // The shell reads pFrom as a list ended by an empty string, so the path needs a second null
    // after the one c_str() supplies.
    from.push_back(L'\0');
    SHFILEOPSTRUCTW remove{};
    remove.wFunc = FO_DELETE;
    remove.pFrom = from.c_str();
    remove.fFlags = FOF_NO_UI;
    SHFileOperationW(&remove);
  }
  std::wstring name;
};

// The static is built on the first call and destroyed at program exit, so a program that asks for
// no path creates no folder.
const std::wstring& ProcessFolderName() {
  static ProcessFolder folder;
  return folder.name;
}

}  // namespace

std::wstring WorkPath(const std::wstring& name) {
  return std::wstring(ORVALON_TEST_WORK) + L"\\" + ProcessFolderName() + L"\\" + name;
}

std::string WorkPathUnix(const std::string& name) {
  return std::string(ORVALON_TEST_WORK_UNIX) + "/" + WideToUtf8(ProcessFolderName()) + "/" + name;
}

// The first call counts the UTF-16 units and the second fills the buffer. The length is passed, so
// no terminator is counted. Empty text returns early because the API treats a zero length as an
// error.
std::wstring Utf8ToWide(const std::string& text) {
  if (text.empty()) return std::wstring();
  std::wstring wide(size_t(MultiByteToWideChar(CP_UTF8, 0, text.data(), int(text.size()), nullptr, 0)), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), int(text.size()), wide.data(), int(wide.size()));
  return wide;
}

std::string WideToUtf8(const std::wstring& text) {
  if (text.empty()) return std::string();
  std::string bytes(size_t(WideCharToMultiByte(CP_UTF8, 0, text.data(), int(text.size()), nullptr, 0, nullptr, nullptr)),
                    '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), int(text.size()), bytes.data(), int(bytes.size()), nullptr, nullptr);
  return bytes;
}

// Wine starts host programs but cannot wait for them: the command writes its output beside a marker
// file that appears only when it has finished.
std::string RunOnHost(const std::string& command) {
  // The process id and this counter keep the file names of successive commands apart, as in
  // host_1234_1 and host_1234_2.
  static int serial = 0;
  const std::string stem = "host_" + std::to_string(GetCurrentProcessId()) + "_" + std::to_string(++serial);
  const std::string out = WorkPathUnix(stem + ".out");
  const std::string done = WorkPathUnix(stem + ".done");
  // The parentheses put the output of the whole command into the file, and the semicolon lets
  // touch run even when the command fails.
  std::string script = "(" + command + ") > '" + out + "' 2>&1; touch '" + done + "'";
  std::string quoted;
  // The script travels as one double-quoted argument, so its own double quotes need a backslash.
  for (char c : script) {
    if (c == '"') quoted += '\\';
    quoted += c;
  }
  // CreateProcessW may write into the command line, so it gets a modifiable buffer.
  std::wstring line = Utf8ToWide("/bin/sh -c \"" + quoted + "\"");
  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION process{};
  if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process))
    return std::string();
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  const std::wstring doneWin = WorkPath(Utf8ToWide(stem + ".done"));
  // At most 600 waits of 50 ms, about 30 seconds.
  for (int i = 0; i < 600 && GetFileAttributesW(doneWin.c_str()) == INVALID_FILE_ATTRIBUTES; ++i) Sleep(50);
  std::ifstream in(WorkPath(Utf8ToWide(stem + ".out")).c_str(), std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  // Windows would refuse to delete the file while this stream holds it open.
  in.close();
  DeleteFileW(WorkPath(Utf8ToWide(stem + ".out")).c_str());
  DeleteFileW(doneWin.c_str());
  return text.str();
}

// Success means that the output file exists, since RunOnHost returns text and no exit code.
bool MakeMp3(const std::string& name, const std::string& options) {
  const std::string path = WorkPathUnix(name);
  RunOnHost(std::string(ORVALON_FFMPEG) + " -nostdin -hide_banner -loglevel error -y -f lavfi -i sine=frequency=440:duration=1 -c:a libmp3lame -b:a 128k " +
            options + " '" + path + "'");
  return GetFileAttributesW(WorkPath(Utf8ToWide(name)).c_str()) != INVALID_FILE_ATTRIBUTES;
}

std::map<std::string, std::string> ProbeTags(const std::string& name) {
  const std::string text = RunOnHost(std::string(ORVALON_FFPROBE) +
                                     " -v error -show_entries format_tags -of default=nw=1 '" + WorkPathUnix(name) + "'");
  std::map<std::string, std::string> tags;
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    if (line.rfind("TAG:", 0) != 0) continue;
    const size_t eq = line.find('=');
    if (eq == std::string::npos) continue;
    // For "TAG:title=Old" the equals sign is at 9, so the key is the 5 characters from 4 and the
    // value is "Old". Later equals signs stay in the value.
    std::string key = line.substr(4, eq - 4);
    for (auto& c : key) c = char(std::tolower(static_cast<unsigned char>(c)));
    tags[key] = line.substr(eq + 1);
  }
  return tags;
}
