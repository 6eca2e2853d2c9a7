/*
 * Runs shell scripts of the host system from a Windows program under Wine. RunHostScript wraps the
 * script, StartHostScript writes it to disk and launches /bin/sh on its host path, and a marker
 * file that the script creates as its last step tells the waiting caller that it has ended.
 */
#include "host_script.h"

std::wstring HostPath(const std::wstring& windowsPath) {
  using GetUnixName = char*(CDECL*)(const wchar_t*);
  auto convert = reinterpret_cast<GetUnixName>(
      reinterpret_cast<void*>(::GetProcAddress(::GetModuleHandleW(L"kernel32"), "wine_get_unix_file_name")));
  // Only Wine's kernel32 exports this function.
  if (!convert) return windowsPath;
  char* unixName = convert(windowsPath.c_str());
  if (!unixName) return windowsPath;
  wchar_t buffer[MAX_PATH * 2] = {};
  ::MultiByteToWideChar(CP_UTF8, 0, unixName, -1, buffer, MAX_PATH * 2);
  ::HeapFree(::GetProcessHeap(), 0, unixName);
  return buffer;
}

bool WriteTextFile(const std::wstring& path, const std::string& text) {
  HANDLE f = ::CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  if (f == INVALID_HANDLE_VALUE) return false;
  DWORD written = 0;
  const BOOL ok = ::WriteFile(f, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
  ::CloseHandle(f);
  // A short write counts as failure too.
  return ok && written == text.size();
}

std::string Utf8(const std::wstring& s) {
  // Three bytes per UTF-16 unit are enough: a single unit needs at most 3, a surrogate pair 4 for
  // its two. The extra byte keeps `&out[0]` valid for an empty string.
  std::string out(s.size() * 3 + 1, '\0');
  out.resize(::WideCharToMultiByte(CP_UTF8, 0, s.c_str(), static_cast<int>(s.size()), &out[0],
                                   static_cast<int>(out.size()), nullptr, nullptr));
  return out;
}

bool StartHostScript(const std::wstring& scriptPath, const std::string& script) {
  if (!WriteTextFile(scriptPath, script)) return false;
  std::wstring command = L"/bin/sh \"" + HostPath(scriptPath) + L"\"";
  STARTUPINFOW si{};
  si.cb = sizeof(si);
  PROCESS_INFORMATION pi{};
  // CreateProcessW may write into the command line, so it gets the string's own buffer.
  const bool started = ::CreateProcessW(nullptr, &command[0], nullptr, nullptr, FALSE, DETACHED_PROCESS, nullptr,
                                        nullptr, &si, &pi) != FALSE;
  if (pi.hThread) ::CloseHandle(pi.hThread);
  if (pi.hProcess) ::CloseHandle(pi.hProcess);
  return started;
}

bool RunHostScript(const std::wstring& folder, const std::string& script, DWORD ms) {
  // Deleted first, or the marker of an earlier run would end the wait at once. A script that calls
  // `exit` itself never reaches the line that creates it.
  const std::wstring done = folder + L"\\script.done";
  ::DeleteFileW(done.c_str());
  // Its own output goes nowhere: a child holding the test's output would keep the test runner waiting.
  const std::string wrapped = "exec </dev/null >/dev/null 2>&1\ncd '" + Utf8(HostPath(folder)) + "' || exit 1\n" +
                              script + "\n: > script.done\n";
  if (!StartHostScript(folder + L"\\script.sh", wrapped)) return false;
  const DWORD start = ::GetTickCount();
  while (::GetFileAttributesW(done.c_str()) == INVALID_FILE_ATTRIBUTES) {
    // Unsigned subtraction stays right when the tick count wraps. The script is not stopped on
    // time-out.
    if (::GetTickCount() - start >= ms) return false;
    ::Sleep(50);
  }
  return true;
}
