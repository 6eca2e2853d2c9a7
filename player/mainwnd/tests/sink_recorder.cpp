/*
 * Records the null sink through a shell script in a temp folder named after this process, and
 * measures the tone in what was captured. The constructor writes and launches the script; after
 * that the two sides signal through files in the folder. The appearance of capture.raw means
 * recording has begun, stop asks for its end, and done answers that the recorder is gone. Samples
 * reads whatever capture.raw holds at that moment, so call Stop first to get the whole recording
 * for FindTone.
 */
#include "sink_recorder.h"

#include "main_window_fixture.h"

namespace {

std::wstring HostPath(const std::wstring& windows_path) {
  using GetUnixName = char*(CDECL*)(const wchar_t*);
  auto convert = reinterpret_cast<GetUnixName>(
      reinterpret_cast<void*>(::GetProcAddress(::GetModuleHandleW(L"kernel32"), "wine_get_unix_file_name")));
  // The export exists only under Wine; without it the path is returned unchanged.
  if (!convert) return windows_path;
  char* unix_name = convert(windows_path.c_str());
  if (!unix_name) return windows_path;
  wchar_t buffer[MAX_PATH * 2] = {};
  ::MultiByteToWideChar(CP_UTF8, 0, unix_name, -1, buffer, MAX_PATH * 2);
  ::HeapFree(::GetProcessHeap(), 0, unix_name);
  return buffer;
}

bool Exists(const std::wstring& path) { return ::GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

bool WriteText(const std::wstring& path, const std::string& text) {
  HANDLE f = ::CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  if (f == INVALID_HANDLE_VALUE) return false;
  DWORD written = 0;
  const BOOL ok = ::WriteFile(f, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
  ::CloseHandle(f);
  return ok && written == text.size();
}

std::string Utf8(const std::wstring& s) {
  // One UTF-16 unit becomes at most three UTF-8 bytes, so the text fits and is then cut to the
  // length written.
  std::string out(s.size() * 3 + 1, '\0');
  out.resize(::WideCharToMultiByte(CP_UTF8, 0, s.c_str(), static_cast<int>(s.size()), &out[0],
                                   static_cast<int>(out.size()), nullptr, nullptr));
  return out;
}

}  // namespace

SinkRecorder::SinkRecorder(int max_seconds) {
  wchar_t temp[MAX_PATH];
  ::GetTempPathW(MAX_PATH, temp);
  folder_ = std::wstring(temp) + L"sink_recorder_" + std::to_wstring(::GetCurrentProcessId());
  ::CreateDirectoryW(folder_.c_str(), nullptr);
  // Recorders in one process share the folder: an old stop would end the new loop at once, and an
  // old capture.raw or done would end a wait too early.
  for (const wchar_t* name : {L"\\capture.raw", L"\\stop", L"\\done"}) ::DeleteFileW((folder_ + name).c_str());
  const std::string dir = Utf8(HostPath(folder_));
  // Its own output goes nowhere: a child holding the test's output would keep the test runner waiting.
  const std::string script =
      "exec </dev/null >/dev/null 2>&1\n"
      "cd '" + dir + "' || exit 1\n"
      "parec -d nullsink.monitor --latency-msec=20 --format=s16le --channels=1 --rate=" + std::to_string(kRate) +
      " capture.raw &\n"
      "p=$!\n"
      "i=0\n"
      "while [ ! -e stop ] && [ $i -lt " + std::to_string(max_seconds * 10) + " ]; do sleep 0.1; i=$((i+1)); done\n"
      "kill $p; sleep 0.3; kill -9 $p 2>/dev/null; wait $p\n"
      ": > done\n";
  if (!WriteText(folder_ + L"\\record.sh", script)) return;
  std::wstring command = L"/bin/sh \"" + HostPath(folder_ + L"\\record.sh") + L"\"";
  STARTUPINFOW si{};
  si.cb = sizeof(si);
  PROCESS_INFORMATION pi{};
  // A host program gives no handle to wait on here; the shell's files tell its progress.
  started_ = ::CreateProcessW(nullptr, &command[0], nullptr, nullptr, FALSE, DETACHED_PROCESS, nullptr, nullptr, &si,
                              &pi) != FALSE;
  if (pi.hThread) ::CloseHandle(pi.hThread);
  if (pi.hProcess) ::CloseHandle(pi.hProcess);
}

bool SinkRecorder::WaitStarted(DWORD ms) const {
  return started_ && PumpUntil([this] { return Exists(folder_ + L"\\capture.raw"); }, ms);
}

void SinkRecorder::Stop() {
  if (!started_) return;
  // Cleared first, so the destructor's call after an explicit Stop returns at once.
  started_ = false;
  WriteText(folder_ + L"\\stop", "");
  PumpUntil([this] { return Exists(folder_ + L"\\done"); }, 5000);
}

std::vector<int16_t> SinkRecorder::Samples() const {
  std::vector<int16_t> out;
  HANDLE f = ::CreateFileW((folder_ + L"\\capture.raw").c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                           nullptr, OPEN_EXISTING, 0, nullptr);
  if (f == INVALID_HANDLE_VALUE) return out;
  // Bounded by the recorder's own bound: a minute of mono samples.
  const DWORD size = std::min<DWORD>(::GetFileSize(f, nullptr), 120u * kRate * 2);
  out.resize(size / 2);
  DWORD read = 0;
  ::ReadFile(f, out.data(), static_cast<DWORD>(out.size() * 2), &read, nullptr);
  // Keeps the whole samples actually read; an odd last byte is dropped.
  out.resize(read / 2);
  ::CloseHandle(f);
  return out;
}

ToneFound FindTone(const std::vector<int16_t>& s, int rate) {
  ToneFound found;
  const size_t window = static_cast<size_t>(rate / 20);
  double crossings = 0;
  for (size_t at = 0; at + window <= s.size(); at += window) {
    double energy = 0;
    int crossed = 0;
    for (size_t i = at; i < at + window; ++i) {
      energy += static_cast<double>(s[i]) * s[i];
      if (i > at && (s[i - 1] < 0) != (s[i] < 0)) ++crossed;
    }
    // Comparing the mean square with 1000 squared saves a square root.
    if (energy / window > 1000.0 * 1000.0) {
      ++found.loudWindows;
      crossings += crossed;
    }
  }
  // A wave crosses zero twice a cycle. At 440 Hz a 50 ms window holds about 44 crossings, so ten
  // loud windows give 440 / 2 / 0.5 = 440. With no loud window hz stays 0.
  if (found.loudWindows) found.hz = crossings / 2 / (found.loudWindows * 0.05);
  return found;
}
