// The player program itself: started with a file, closed during playback.
#include <gtest/gtest.h>

#include <app/core/jregistry.h>
#include <string>

#include "test_media.h"

namespace {

const wchar_t kPlayerKey[] = L"Software\\Maravin\\OrvalonPlayer";
const wchar_t kSection[] = L"OrvalonPlayer.Definition";
const wchar_t kWindowHandle[] = L"OrvalonPlayer.WindowHandle";

TEST(PlayerProcess, ClosingDuringPlaybackEndsTheProgramCleanly) {
  AviSpec spec;
  spec.seconds = 10.0;
  const std::wstring media = WriteTempFile(L"process_close.avi", MakeAvi(spec));
  CJRegistry registry(kPlayerKey, HKEY_CURRENT_USER);
  registry.WriteDWORD(kSection, kWindowHandle, 0);

  const std::wstring player = ORVALON_BIN L"\\OrvalonPlayer.exe";
  std::wstring command = L"\"" + player + L"\" \"" + media + L"\"";
  STARTUPINFOW si{};
  si.cb = sizeof(si);
  PROCESS_INFORMATION pi{};
  ASSERT_TRUE(::CreateProcessW(player.c_str(), &command[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi));
  HWND window = nullptr;
  for (int i = 0; i < 200 && !window; ++i) {
    ::Sleep(50);
    HWND h = reinterpret_cast<HWND>(static_cast<UINT_PTR>(registry.ReadDWORD(kSection, kWindowHandle, 0)));
    if (h && ::IsWindow(h)) window = h;
  }
  ASSERT_NE(window, nullptr);
  ::Sleep(2500);  // playing by now
  const DWORD before = ::GetTickCount();
  ::PostMessageW(window, WM_CLOSE, 0, 0);
  const DWORD waited = ::WaitForSingleObject(pi.hProcess, 8000);
  EXPECT_EQ(waited, WAIT_OBJECT_0);
  EXPECT_LT(::GetTickCount() - before, 5000u);
  DWORD code = 99;
  ::GetExitCodeProcess(pi.hProcess, &code);
  EXPECT_EQ(code, 0u);
  if (waited != WAIT_OBJECT_0) ::TerminateProcess(pi.hProcess, 99);
  ::CloseHandle(pi.hThread);
  ::CloseHandle(pi.hProcess);
}

}  // namespace
