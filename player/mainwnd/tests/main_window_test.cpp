// The main window of this process receiving file lists, from this program's own sender and from a second
// start of the real player, and joining the crash handling.
#include <afx.h>
#include <afx_gtest.h>
#include <app/crash/exception_handler.h>
#include <gtest/gtest.h>
#include <app/core/jregistry.h>
#include <app/orvalon_player_app.h>
#include <mainwnd/player_main_dlg.h>
#include <app/single_instance.h>

#include <string>
#include <vector>

namespace {

// The built player that the second-start test launches as a separate process.
const CString kPlayer = ORVALON_BIN L"\\OrvalonPlayer.exe";
const wchar_t kPlayerKey[] = L"Software\\Maravin\\OrvalonPlayer";
const wchar_t kSection[] = L"OrvalonPlayer.Definition";
const wchar_t kWindowHandle[] = L"OrvalonPlayer.WindowHandle";

// Copies the MFC list into a vector, which EXPECT_EQ can compare and print as a whole.
std::vector<std::wstring> Paths(const CStringList& list) {
  std::vector<std::wstring> out;
  for (POSITION pos = list.GetHeadPosition(); pos;) out.push_back(list.GetNext(pos).GetString());
  return out;
}

// Dispatches this thread's messages (and so cross-process sends) until `process` ends or `ms` pass; the
// exit code, or -1 on time-out.
long PumpUntilExit(HANDLE process, DWORD ms) {
  const DWORD start = GetTickCount();
  for (;;) {
    // The time left is worked out anew in each round, so a steady flow of messages cannot stretch
    // the limit. As `elapsed` is below `ms` past the next line, `ms - elapsed` cannot wrap.
    const DWORD elapsed = GetTickCount() - start;
    if (elapsed >= ms) return -1;
    // WAIT_OBJECT_0 stands for the process handle; waiting messages give WAIT_OBJECT_0 + 1 and
    // lead to the pump. A plain wait on the process would deadlock, with the child blocked in its
    // send to this thread's window.
    if (MsgWaitForMultipleObjects(1, &process, FALSE, ms - elapsed, QS_ALLINPUT) == WAIT_OBJECT_0) break;
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
  }
  DWORD code = 0;
  GetExitCodeProcess(process, &code);
  return static_cast<long>(code);
}

// Googletest makes a new object for each test, so each starts with a fresh `app_` and its
// settings. They live until after TearDown, so the window is destroyed while they still exist.
class MainWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The library has to be in place as the resource source before the window is created.
    resources_ = LoadLibraryW(ORVALON_BIN L"\\OrvalonPlayerResDLL_KOR.dll");
    ASSERT_NE(resources_, nullptr);
    previous_resources_ = AfxGetResourceHandle();
    AfxSetResourceHandle(resources_);
    CJRegistry registry(kPlayerKey, HKEY_CURRENT_USER);
    // Taken before the window exists and written back in TearDown, so the stored handle does not
    // stay changed by the test.
    saved_handle_ = registry.ReadDWORD(kSection, kWindowHandle, 0);
    window_ = CPlayerMainDlg::GetInstance()->CreatePlayerMainWindow(kPlayerViewVideo);
    ASSERT_NE(window_, nullptr);
  }
  void TearDown() override {
    // A later fault of this test program must not wait on the crash alert.
    CExceptionHandler::RegisterHandler(nullptr);
    if (window_) window_->DestroyWindow();
    CJRegistry(kPlayerKey, HKEY_CURRENT_USER).WriteDWORD(kSection, kWindowHandle, saved_handle_);
    // Must come before FreeLibrary, or MFC would keep a handle to an unloaded module.
    AfxSetResourceHandle(previous_resources_);
    if (resources_) FreeLibrary(resources_);
  }

  // Sends the record as another process would and returns the window's answer. SendMessageW
  // returns only after the message was handled, so the local `copy` and `data` live long enough.
  LRESULT Send(ULONG_PTR code, std::vector<BYTE> data) {
    COPYDATASTRUCT copy{code, static_cast<DWORD>(data.size()), data.empty() ? nullptr : data.data()};
    return SendMessageW(window_->m_hWnd, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&copy));
  }

  COrvalonPlayerApp app_;
  HMODULE resources_ = nullptr;
  HINSTANCE previous_resources_ = nullptr;
  DWORD saved_handle_ = 0;
  CPlayerMainDlg* window_ = nullptr;
};

TEST_F(MainWindowTest, TheSendersListReachesTheSettingsRecord) {
  // Leftovers of an earlier opening: the checks at the end show that a received list clears the
  // subtitles and sets the start time back to 0.
  app_.m_settings.slSubs.AddTail(L"stale.srt");
  app_.m_settings.rtStart = 1234;
  // Three entries go in and two arrive: on this path the empty one is dropped, although the record
  // reader itself keeps empty paths.
  for (const wchar_t* path : {L"C:\\My Videos\\첫 번째.avi", L"", L"http://host/clip.asf"})
    app_.m_cmdLnFiles.AddTail(path);
  app_.m_settings.OpenMode = kOpenModeAddToList;
  app_.SendFileList(window_->m_hWnd);
  EXPECT_EQ(Paths(app_.m_settings.slFiles),
            (std::vector<std::wstring>{L"C:\\My Videos\\첫 번째.avi", L"http://host/clip.asf"}));
  EXPECT_TRUE(app_.m_settings.slSubs.IsEmpty());
  EXPECT_EQ(app_.m_settings.rtStart, 0);
}

TEST_F(MainWindowTest, AnswersOnlyRecordsItAccepts) {
  // Must survive all four refused records: a refusal leaves the list as it was.
  app_.m_settings.slFiles.AddTail(L"kept.avi");
  CStringList sent;
  sent.AddTail(L"x.avi");
  const std::vector<BYTE> one_path = BuildInstanceCopyData(sent);
  // One code below and one above the accepted range, then a record too short for its count, then
  // none at all.
  EXPECT_EQ(Send(0x6ABE50, one_path), FALSE);
  EXPECT_EQ(Send(0x6ABE56, one_path), FALSE);
  EXPECT_EQ(Send(0x6ABE51, {1, 0, 0}), FALSE);
  EXPECT_EQ(Send(0x6ABE51, {}), FALSE);
  EXPECT_EQ(Paths(app_.m_settings.slFiles), (std::vector<std::wstring>{L"kept.avi"}));
  // A hostile count is cut to the data that came.
  std::vector<BYTE> huge = one_path;
  // Byte 3 is the top byte of the little-endian count: 1 becomes 0x7F000001, or 2130706433 paths,
  // with data for only one.
  huge[3] = 0x7F;
  EXPECT_EQ(Send(0x6ABE55, huge), TRUE);
  // `kept.avi` is gone: an accepted record replaces the window's list.
  EXPECT_EQ(Paths(app_.m_settings.slFiles), (std::vector<std::wstring>{L"x.avi"}));
}

TEST_F(MainWindowTest, ASecondStartOfThePlayerHandsItsFileToThisWindow) {
  CJRegistry registry(kPlayerKey, HKEY_CURRENT_USER);
  // With 0 here the second start hands its files to the running window instead of opening its own.
  registry.WriteDWORD(kSection, L"OrvalonPlayer.UseMutiInstance", 0);
  HANDLE event = CreateEventW(nullptr, TRUE, FALSE, kStartupEventName);
  ASSERT_NE(event, nullptr);
  // CreateEventW also succeeds when the name is taken; only the last error tells that a player
  // already holds it.
  ASSERT_NE(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS)) << "a player is running";
  SetEvent(event);

  STARTUPINFOW si{};
  si.cb = sizeof(si);
  PROCESS_INFORMATION pi{};
  // Bars separate the parts, so the space in `clip one.avi` needs no quotes, and the empty part
  // between the two bars gives no entry.
  CString command = L"\"" + kPlayer + L"\" |-addtolist|C:\\clip one.avi||D:\\둘.mkv";
  ASSERT_TRUE(CreateProcessW(kPlayer, command.GetBuffer(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi));
  // Pumps while waiting, as the child's list arrives as a message to this thread. A time-out gives
  // -1, and the check is not fatal, so the clean-up below still runs.
  EXPECT_EQ(PumpUntilExit(pi.hProcess, 20000), 0);
  // Only a child that is still running is ended, so that it does not outlive the test.
  if (WaitForSingleObject(pi.hProcess, 0) == WAIT_TIMEOUT) TerminateProcess(pi.hProcess, 99);
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
  CloseHandle(event);

  EXPECT_EQ(Paths(app_.m_settings.slFiles), (std::vector<std::wstring>{L"C:\\clip one.avi", L"D:\\둘.mkv"}));
  EXPECT_TRUE(IsWindow(window_->m_hWnd));
}

TEST_F(MainWindowTest, TheWindowIsTheCrashHandlerOnceInitialised) {
  EXPECT_EQ(CExceptionHandler::GetRegisteredHandler(), static_cast<IExceptionHandler*>(window_));
  // Windows returns the current filter only when another is set: null goes in for a moment and the
  // old one is put back on the next line, before the checks.
  LPTOP_LEVEL_EXCEPTION_FILTER installed = SetUnhandledExceptionFilter(nullptr);
  SetUnhandledExceptionFilter(installed);
  EXPECT_EQ(installed, &CExceptionHandler::ExceptionFilter);
  // With this flag set, Windows shows no fault box of its own when the process crashes.
  EXPECT_NE(GetErrorMode() & SEM_NOGPFAULTERRORBOX, 0u);
}

}  // namespace
