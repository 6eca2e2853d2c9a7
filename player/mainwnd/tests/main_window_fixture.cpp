/*
 * Gives a test a real main window and keeps it from hanging. SetUp loads the resource library,
 * remembers the stored window handle and creates the window; TearDown takes these steps back, even
 * after a SetUp that failed halfway. The pump functions let window messages run while a test
 * waits, and the watchdog's own thread ends the process when a test outlasts its bound.
 */
#include "main_window_fixture.h"

#include <app/core/jregistry.h>
#include <app/crash/exception_handler.h>
#include <graph/fg_filter.h>
#include <graph/outside_decoders.h>
#include <graph/presenters/allocator_presenters.h>

#include <cstdio>

namespace {
const wchar_t kPlayerKey[] = L"Software\\Maravin\\OrvalonPlayer";
const wchar_t kSection[] = L"OrvalonPlayer.Definition";
const wchar_t kWindowHandle[] = L"OrvalonPlayer.WindowHandle";
}  // namespace

TestWatchdog::TestWatchdog(DWORD ms)
    : done_(::CreateEventW(nullptr, TRUE, FALSE, nullptr)), thread_(nullptr), ms_(ms) {
  // Started in the body, when `done_` and `ms_` are set, because Watch reads both.
  thread_ = ::CreateThread(nullptr, 0, &TestWatchdog::Watch, this, 0, nullptr);
}

TestWatchdog::~TestWatchdog() {
  ::SetEvent(done_);
  // The thread must have ended before `done_` is closed, as it may still be waiting on it.
  if (thread_) {
    ::WaitForSingleObject(thread_, INFINITE);
    ::CloseHandle(thread_);
  }
  ::CloseHandle(done_);
}

DWORD WINAPI TestWatchdog::Watch(void* self) {
  auto* dog = static_cast<TestWatchdog*>(self);
  if (::WaitForSingleObject(dog->done_, dog->ms_) == WAIT_OBJECT_0) return 0;
  // Null when no test is running, hence the question marks below.
  const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
  fprintf(stderr, "%s.%s did not end within %lu ms; ending the test program\n", test ? test->test_suite_name() : "?",
          test ? test->name() : "?", dog->ms_);
  // TerminateProcess runs no exit code that would write out buffered text.
  fflush(stderr);
  ::TerminateProcess(::GetCurrentProcess(), 3);
  return 0;
}

bool PumpUntil(const std::function<bool()>& done, DWORD ms) {
  const DWORD start = ::GetTickCount();
  // The condition is tested before the time, so one that already holds gives true even with `ms`
  // at 0.
  while (!done()) {
    if (::GetTickCount() - start >= ms) return false;
    ::MsgWaitForMultipleObjects(0, nullptr, FALSE, 20, QS_ALLINPUT);
    MSG msg;
    // Empties the queue: the wait above wakes for new input only, so a message left behind could
    // lie there until the 20 ms pass. That short limit also lets `done` notice changes that come
    // without a message.
    while (::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      if (!AfxPreTranslateMessage(&msg)) {
        ::TranslateMessage(&msg);
        ::DispatchMessageW(&msg);
      }
    }
  }
  return true;
}

void PumpFor(DWORD ms) {
  PumpUntil([] { return false; }, ms);
}

void MainWindowFixture::SetUp() {
  // As the application does at its start.
  SetAllocatorPresenterFactory(&DSObjects::CreateAllocatorPresenterAndRenderer);
  resources_ = ::LoadLibraryW(ORVALON_BIN L"\\OrvalonPlayerResDLL_KOR.dll");
  ASSERT_NE(resources_, nullptr);
  previous_resources_ = AfxGetResourceHandle();
  AfxSetResourceHandle(resources_);
  CJRegistry registry(kPlayerKey, HKEY_CURRENT_USER);
  // Read before the window is created, so that TearDown can write back the value from before the
  // test.
  saved_handle_ = registry.ReadDWORD(kSection, kWindowHandle, 0);
  window_ = CPlayerMainDlg::GetInstance()->CreatePlayerMainWindow(kPlayerViewVideo);
  ASSERT_NE(window_, nullptr);
  // The graph manager's notices (a missing codec library) would stand a box in front of every test.
  SetUserNoticeHandler([](const wchar_t*) {});
  window_->ShowWindow(SW_SHOW);
  window_->SetForegroundWindow();
}

void MainWindowFixture::TearDown() {
  CExceptionHandler::RegisterHandler(nullptr);
  SetUserNoticeHandler(nullptr);
  // Null when SetUp stopped early; TearDown runs all the same.
  if (window_) {
    window_->SetGraphFactory(nullptr);
    window_->SetCloseClock(nullptr);
    if (window_->m_hWnd) window_->RequestClose(false);
    window_->DestroyWindow();
  }
  CJRegistry(kPlayerKey, HKEY_CURRENT_USER).WriteDWORD(kSection, kWindowHandle, saved_handle_);
  // Put back before the library is freed, or MFC would look for resources in an unloaded module.
  AfxSetResourceHandle(previous_resources_);
  if (resources_) ::FreeLibrary(resources_);
}
