// The player program itself: started with a file, closed during playback.
#include <gtest/gtest.h>

#include <app/core/jregistry.h>
#include <string>

#include "main_window_fixture.h"
#include "test_media.h"

namespace {

const wchar_t kPlayerKey[] = L"Software\\Maravin\\OrvalonPlayer";
const wchar_t kSection[] = L"OrvalonPlayer.Definition";
const wchar_t kWindowHandle[] = L"OrvalonPlayer.WindowHandle";

// The player as a child that never outlives the test: it sits in a job that ends it when the job's last
// handle goes, also when this process is ended.
class PlayerChild {
 public:
  explicit PlayerChild(std::wstring command) : job_(::CreateJobObjectW(nullptr, nullptr)) {
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limit{};
    limit.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    if (job_) ::SetInformationJobObject(job_, JobObjectExtendedLimitInformation, &limit, sizeof(limit));
    STARTUPINFOW si{};
    si.cb = sizeof(si);
    const std::wstring player = ORVALON_BIN L"\\OrvalonPlayer.exe";
    command = L"\"" + player + L"\" " + command;
    if (!::CreateProcessW(player.c_str(), &command[0], nullptr, nullptr, FALSE, CREATE_SUSPENDED, nullptr, nullptr,
                          &si, &pi_))
      return;
    if (job_) ::AssignProcessToJobObject(job_, pi_.hProcess);
    ::ResumeThread(pi_.hThread);
  }
  ~PlayerChild() {
    if (pi_.hProcess && ::WaitForSingleObject(pi_.hProcess, 0) != WAIT_OBJECT_0) {
      ::TerminateProcess(pi_.hProcess, 99);
      ::WaitForSingleObject(pi_.hProcess, 10000);
    }
    if (pi_.hThread) ::CloseHandle(pi_.hThread);
    if (pi_.hProcess) ::CloseHandle(pi_.hProcess);
    if (job_) ::CloseHandle(job_);
  }
  HANDLE Process() const { return pi_.hProcess; }

 private:
  HANDLE job_;
  PROCESS_INFORMATION pi_{};
};

TEST(PlayerProcess, ClosingDuringPlaybackEndsTheProgramCleanly) {
  TestWatchdog watchdog(240000);
  AviSpec spec;
  spec.seconds = 10.0;
  const std::wstring media = WriteTempFile(L"process_close.avi", MakeAvi(spec));
  CJRegistry registry(kPlayerKey, HKEY_CURRENT_USER);
  registry.WriteDWORD(kSection, kWindowHandle, 0);

  PlayerChild child(L"\"" + media + L"\"");
  ASSERT_NE(child.Process(), nullptr);
  HWND window = nullptr;
  for (int i = 0; i < 1200 && !window; ++i) {  // a minute: the first start on a loaded machine
    ::Sleep(50);
    HWND h = reinterpret_cast<HWND>(static_cast<UINT_PTR>(registry.ReadDWORD(kSection, kWindowHandle, 0)));
    if (h && ::IsWindow(h)) window = h;
  }
  ASSERT_NE(window, nullptr);
  ::Sleep(2500);  // playing by now
  ::PostMessageW(window, WM_CLOSE, 0, 0);
  // Ending takes seconds, not the close wait's time-outs.
  const DWORD waited = ::WaitForSingleObject(child.Process(), 8000);
  EXPECT_EQ(waited, WAIT_OBJECT_0);
  DWORD code = 99;
  ::GetExitCodeProcess(child.Process(), &code);
  EXPECT_EQ(code, 0u);
}

}  // namespace
