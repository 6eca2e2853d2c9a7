#include "sink_recorder.h"

#include "host_script.h"
#include "main_window_fixture.h"

namespace {

bool Exists(const std::wstring& path) { return ::GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

}  // namespace

SinkRecorder::SinkRecorder(int max_seconds) {
  wchar_t temp[MAX_PATH];
  ::GetTempPathW(MAX_PATH, temp);
  folder_ = std::wstring(temp) + L"sink_recorder_" + std::to_wstring(::GetCurrentProcessId());
  ::CreateDirectoryW(folder_.c_str(), nullptr);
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
  started_ = StartHostScript(folder_ + L"\\record.sh", script);
}

bool SinkRecorder::WaitStarted(DWORD ms) const {
  return started_ && PumpUntil([this] { return Exists(folder_ + L"\\capture.raw"); }, ms);
}

void SinkRecorder::Stop() {
  if (!started_) return;
  started_ = false;
  WriteTextFile(folder_ + L"\\stop", "");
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
  out.resize(read / 2);
  ::CloseHandle(f);
  return out;
}
