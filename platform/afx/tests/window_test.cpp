// Message tables, the handle map, modal and modeless dialogs, command routing to the application, thread
// messages and the message-box seam.
#include <afx.h>
#include <afx_gtest.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "test_resource_ids.h"

namespace {

// The system assigns this number at run time, so unlike the command id below it cannot be a
// compile-time constant.
const UINT kRegistered = RegisterWindowMessageW(L"OrvalonFrameworkTestMessage");
// No window table in these tests has an entry for it, so it can only be counted once routing
// reaches the application.
constexpr UINT kAppCommand = 816;
std::vector<std::wstring> g_boxes;

class TestApp : public CWinApp {
 public:
  TestApp() : CWinApp(L"프레임워크 시험") {}
  int app_commands = 0;
  void OnAppCommand() { ++app_commands; }
  DECLARE_MESSAGE_MAP()
};
BEGIN_MESSAGE_MAP(TestApp, CWinApp)
ON_COMMAND(kAppCommand, &TestApp::OnAppCommand)
END_MESSAGE_MAP()
TestApp g_app;

// A base class with handlers of its own, so that chaining to the base table is exercised.
class BaseWindow : public CWnd {
 public:
  // Shared by the base and derived handlers, so a single list shows both which handler ran and in
  // what order.
  std::vector<std::wstring> log;
  void OnSize(UINT type, int cx, int cy) { log.push_back(L"size " + std::to_wstring(cx) + L"x" + std::to_wstring(cy)); }
  void OnBaseCommand() { log.push_back(L"base command"); }
  DECLARE_MESSAGE_MAP()
};
BEGIN_MESSAGE_MAP(BaseWindow, CWnd)
ON_WM_SIZE()
ON_COMMAND(301, &BaseWindow::OnBaseCommand)
ON_COMMAND(302, &BaseWindow::OnBaseCommand)
END_MESSAGE_MAP()

class DerivedWindow : public BaseWindow {
 public:
  bool destroyed_after_detach = false;
  int OnCreate(LPCREATESTRUCT cs) {
    log.push_back(L"create");
    // The base result is passed on, because -1 from WM_CREATE would make the creation fail.
    return CWnd::OnCreate(cs);
  }
  void OnDerivedCommand() { log.push_back(L"derived command"); }
  // Writes nothing to the log, which lets the menu test demand an empty log after the update
  // passes.
  void OnUpdate301(CCmdUI* ui) {
    ui->Enable(FALSE);
    ui->SetCheck(1);
  }
  void OnRange(UINT id) { log.push_back(L"range " + std::to_wstring(id)); }
  void OnButton() { log.push_back(L"button"); }
  void OnClick(NMHDR* header, LRESULT* result) {
    log.push_back(L"notify " + std::to_wstring(header->idFrom));
    *result = 77;
  }
  LRESULT OnRegistered(WPARAM w, LPARAM l) { return static_cast<LRESULT>(w + l); }
  LRESULT OnUser(WPARAM w, LPARAM) { return static_cast<LRESULT>(w * 2); }
  void OnDestroy() {
    log.push_back(L"destroy");
    CWnd::OnDestroy();
  }
  // By now m_hWnd must be null and the handle gone from the permanent map. The old handle can no
  // longer be read from the object, so the test stores it in last_hwnd beforehand.
  void PostNcDestroy() override { destroyed_after_detach = m_hWnd == nullptr && !FromHandlePermanent(last_hwnd); }
  HWND last_hwnd = nullptr;
  DECLARE_MESSAGE_MAP()
};
BEGIN_MESSAGE_MAP(DerivedWindow, BaseWindow)
ON_WM_CREATE()
ON_WM_DESTROY()
ON_COMMAND(302, &DerivedWindow::OnDerivedCommand)  // hides the base entry for 302
ON_COMMAND_RANGE(400, 409, &DerivedWindow::OnRange)
ON_UPDATE_COMMAND_UI(301, &DerivedWindow::OnUpdate301)
ON_BN_CLICKED(500, &DerivedWindow::OnButton)
ON_NOTIFY(NM_CLICK, 600, &DerivedWindow::OnClick)
ON_REGISTERED_MESSAGE(kRegistered, &DerivedWindow::OnRegistered)
ON_MESSAGE(WM_APP + 5, &DerivedWindow::OnUser)
END_MESSAGE_MAP()

const wchar_t* PlainWindowClass() {
  // The lambda runs once, on the first call, so the class is registered a single time however many
  // tests ask for it. Its procedure is the system's, so messages reach the object only through
  // subclassing during creation.
  static const wchar_t* name = [] {
    WNDCLASSW wc{};
    wc.lpfnWndProc = DefWindowProcW;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = L"OrvalonFrameworkTestWindow";
    RegisterClassW(&wc);
    return wc.lpszClassName;
  }();
  return name;
}

TEST(MessageMap, DispatchesMessagesAndCommandsToTheRightHandler) {
  DerivedWindow w;
  ASSERT_TRUE(w.CreateEx(0, PlainWindowClass(), L"창", WS_OVERLAPPEDWINDOW, 0, 0, 200, 100, nullptr, nullptr));
  EXPECT_EQ(CWnd::FromHandle(w.m_hWnd), &w);
  ASSERT_FALSE(w.log.empty());
  EXPECT_EQ(w.log.front(), L"create");  // attached before its first message
  // Creation has already filled the log, so it is emptied before the messages whose exact order is
  // checked.
  w.log.clear();

  w.SendMessage(WM_SIZE, SIZE_RESTORED, MAKELPARAM(30, 40));
  w.SendMessage(WM_COMMAND, 301);
  // Both tables have an entry for 302 and the derived one must win, while 301 falls through to the
  // base table.
  w.SendMessage(WM_COMMAND, 302);
  w.SendMessage(WM_COMMAND, MAKEWPARAM(405, 1));  // from an accelerator
  // A non-null lParam marks a message from a control, so OnCommand keeps the notification code
  // from the high word. That is why the click finds its entry and the focus code after it finds
  // none.
  w.SendMessage(WM_COMMAND, MAKEWPARAM(500, BN_CLICKED), reinterpret_cast<LPARAM>(w.m_hWnd));
  w.SendMessage(WM_COMMAND, MAKEWPARAM(500, BN_SETFOCUS), reinterpret_cast<LPARAM>(w.m_hWnd));  // no entry
  NMHDR header{w.m_hWnd, 600, static_cast<UINT>(NM_CLICK)};
  // OnClick writes 77 through its result pointer, and OnWndMsg hands that back as the result of
  // the message.
  EXPECT_EQ(w.SendMessage(WM_NOTIFY, 600, reinterpret_cast<LPARAM>(&header)), 77);
  EXPECT_EQ(w.SendMessage(kRegistered, 3, 4), 7);
  EXPECT_EQ(w.SendMessage(WM_APP + 5, 21), 42);
  std::vector<std::wstring> expected = {L"size 30x40", L"base command", L"derived command",
                                        L"range 405",  L"button",       L"notify 600"};
  EXPECT_EQ(w.log, expected);

  // Messages without an entry reach the window's own procedure.
  wchar_t title[8] = {};
  w.SendMessage(WM_GETTEXT, 8, reinterpret_cast<LPARAM>(title));
  EXPECT_STREQ(title, L"창");

  w.last_hwnd = w.m_hWnd;
  w.DestroyWindow();
  EXPECT_EQ(w.log.back(), L"destroy");
  EXPECT_TRUE(w.destroyed_after_detach);
  EXPECT_EQ(w.m_hWnd, nullptr);
}

TEST(MessageMap, CommandUpdateSetsMenuItemStates) {
  DerivedWindow w;
  ASSERT_TRUE(w.CreateEx(0, PlainWindowClass(), L"", WS_OVERLAPPEDWINDOW, 0, 0, 10, 10, nullptr, nullptr));
  w.log.clear();
  CMenu menu;
  ASSERT_TRUE(menu.CreatePopupMenu());
  for (UINT id : {301u, 302u, 303u}) menu.AppendMenu(MF_STRING, id, L"item");
  // The high word of lParam is zero, which means this is not the window menu, so OnWndMsg runs its
  // update pass over the items.
  w.SendMessage(WM_INITMENUPOPUP, reinterpret_cast<WPARAM>(menu.m_hMenu), 0);
  // Both flags come from OnUpdate301, which disables and checks the item.
  EXPECT_EQ(menu.GetMenuState(301, MF_BYCOMMAND) & (MF_GRAYED | MF_CHECKED), static_cast<UINT>(MF_GRAYED | MF_CHECKED));
  EXPECT_EQ(menu.GetMenuState(303, MF_BYCOMMAND) & MF_GRAYED, 0u);  // the window's own pass disables nothing
  // With TRUE the pass also grays the items no handler takes: 302 stays enabled and 303 is grayed.
  AfxUpdateMenuCommands(&w, menu, TRUE);
  EXPECT_EQ(menu.GetMenuState(302, MF_BYCOMMAND) & MF_GRAYED, 0u);  // handled by the base table
  EXPECT_EQ(menu.GetMenuState(303, MF_BYCOMMAND) & MF_GRAYED, static_cast<UINT>(MF_GRAYED));  // no handler
  EXPECT_TRUE(w.log.empty());  // probing for handlers runs none
  w.DestroyWindow();
}

TEST(MessageMap, TemporaryObjectsStandInForForeignWindows) {
  // Created straight through the system, so no object is attached and FromHandle has to make a
  // temporary one.
  HWND foreign = CreateWindowExW(0, PlainWindowClass(), L"x", 0, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
  CWnd* temporary = CWnd::FromHandle(foreign);
  EXPECT_EQ(CWnd::FromHandle(foreign), temporary);
  EXPECT_EQ(CWnd::FromHandlePermanent(foreign), nullptr);
  CWnd owner;
  ASSERT_TRUE(owner.Attach(foreign));
  EXPECT_EQ(CWnd::FromHandle(foreign), &owner);
  EXPECT_FALSE(CWnd().Attach(foreign));  // one object per window
  // Leaves owner without a handle, so its destructor has nothing to do with the window, which the
  // test destroys itself.
  owner.Detach();
  AfxDeleteTempWindowMap();
  DestroyWindow(foreign);
}

class TestDialog : public CDialog {
 public:
  TestDialog() : CDialog(IDD_TEST_DIALOG) {}
  enum Script { kEndFromButton, kEndFromKey, kQuit };
  Script script = kEndFromButton;
  int keys_seen = 0;
  CString edit_text;
  BOOL OnInitDialog() override {
    CWnd* edit = GetDlgItem(IDC_TEST_EDIT);
    EXPECT_NE(edit, nullptr);
    if (edit) edit->SetWindowText(L"초기");
    // Each script posts its message instead of sending it, so it is handled only when the modal
    // loop runs, after this method has returned.
    switch (script) {
      case kEndFromButton:
        PostMessage(WM_COMMAND, MAKEWPARAM(IDC_TEST_BUTTON, BN_CLICKED),
                    reinterpret_cast<LPARAM>(GetDlgItem(IDC_TEST_BUTTON)->m_hWnd));
        break;
      // The key goes to the edit control and not to the dialog, so the translation has to climb
      // from the child to its parent.
      case kEndFromKey:
        ::PostMessageW(GetDlgItem(IDC_TEST_EDIT)->m_hWnd, WM_KEYDOWN, 'Q', 0);
        break;
      case kQuit:
        ::PostQuitMessage(3);
        break;
    }
    // TRUE lets the system set the first focus itself.
    return TRUE;
  }
  BOOL PreTranslateMessage(MSG* msg) override {
    if (msg->message == WM_KEYDOWN && msg->wParam == 'Q') {
      ++keys_seen;
      EndDialog(7);
      // TRUE marks the key as consumed, so it is not dispatched to the edit control as well.
      return TRUE;
    }
    return CDialog::PreTranslateMessage(msg);
  }
  void OnRun() {
    // The text is read before EndDialog, while the control surely still exists.
    GetDlgItemText(IDC_TEST_EDIT, edit_text);
    EndDialog(42);
  }
  DECLARE_MESSAGE_MAP()
};
BEGIN_MESSAGE_MAP(TestDialog, CDialog)
ON_BN_CLICKED(IDC_TEST_BUTTON, &TestDialog::OnRun)
END_MESSAGE_MAP()

TEST(Dialog, ModalLoopEndsWithTheResultOfEndDialog) {
  TestDialog dialog;
  EXPECT_EQ(dialog.DoModal(), 42);
  EXPECT_EQ(dialog.edit_text, L"초기");
  EXPECT_EQ(dialog.m_hWnd, nullptr);
}

TEST(Dialog, ModalLoopRunsPreTranslateMessage) {
  TestDialog dialog;
  dialog.script = TestDialog::kEndFromKey;
  EXPECT_EQ(dialog.DoModal(), 7);
  EXPECT_EQ(dialog.keys_seen, 1);
}

TEST(Dialog, QuitEndsTheModalLoopAndIsPostedAgain) {
  TestDialog dialog;
  dialog.script = TestDialog::kQuit;
  // The quit message ends the loop without a call to EndDialog, and DoModal then returns -1.
  EXPECT_EQ(dialog.DoModal(), -1);
  MSG msg;
  // Besides checking that the quit message is back with its code 3, this takes it off the queue,
  // so that it cannot end a loop in a later test.
  ASSERT_TRUE(PeekMessageW(&msg, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE));
  EXPECT_EQ(msg.wParam, 3u);
}

TEST(Dialog, MissingTemplateFailsCleanly) {
  CDialog dialog(4242);
  EXPECT_EQ(dialog.DoModal(), -1);
  EXPECT_FALSE(dialog.Create(4242));
  EXPECT_EQ(dialog.m_hWnd, nullptr);
}

class ExchangeDialog : public CDialog {
 public:
  ExchangeDialog() : CDialog(IDD_TEST_DIALOG) {}
  CString text = L"처음";
  int number = 0;
  CEdit edit;
  bool use_number = false;
  bool ok_accepted = false;
  void DoDataExchange(CDataExchange* dx) override {
    // Ties the member to the control by its id, so the test can use edit directly once the dialog
    // has been created.
    DDX_Control(dx, IDC_TEST_EDIT, edit);
    // Both branches use the same control, so one dialog can test text and then number exchange.
    if (use_number) {
      DDX_Text(dx, IDC_TEST_EDIT, number);
    } else {
      DDX_Text(dx, IDC_TEST_EDIT, text);
    }
  }
};

TEST(Dialog, DataExchangeFillsAndReadsControls) {
  ExchangeDialog dialog;
  ASSERT_TRUE(dialog.Create(IDD_TEST_DIALOG));
  EXPECT_EQ(CWnd::FromHandlePermanent(dialog.edit.m_hWnd), &dialog.edit);  // attached by id
  CString shown;
  dialog.edit.GetWindowText(shown);
  // The test has not called UpdateData yet, so the text was put there by an exchange during
  // creation.
  EXPECT_EQ(shown, L"처음");
  dialog.edit.SetWindowText(L"바뀜");
  EXPECT_TRUE(dialog.UpdateData(TRUE));
  EXPECT_EQ(dialog.text, L"바뀜");

  dialog.use_number = true;
  // Blanks around a number are accepted, while the letter in 4x further down makes the exchange
  // fail and leaves 42 in place.
  dialog.edit.SetWindowText(L" 42 ");
  EXPECT_TRUE(dialog.UpdateData(TRUE));
  EXPECT_EQ(dialog.number, 42);
  dialog.edit.SetWindowText(L"4x");
  EXPECT_FALSE(dialog.UpdateData(TRUE));
  EXPECT_EQ(dialog.number, 42);
  dialog.DestroyWindow();
  // The control is destroyed along with its parent, and its own last message detaches the member
  // object.
  EXPECT_EQ(dialog.edit.m_hWnd, nullptr);
}

// Every number type an edit control exchanges: what it shows, and which texts it takes back.
class NumberExchangeDialog : public CDialog {
 public:
  enum Kind { kInt, kUint, kLongLong };
  NumberExchangeDialog() : CDialog(IDD_TEST_DIALOG) {}
  Kind kind = kInt;
  int int_value = -7;
  // Lies above 2147483647, so treating it as a signed 32-bit number would show a negative text.
  // The value below needs more than 32 bits.
  UINT uint_value = 4000000000u;
  LONGLONG long_value = -9000000000LL;
  // Widens the member in use to 64 bits, which holds each of the three types without loss, so one
  // table can state the expected values.
  LONGLONG Value() const {
    return kind == kInt ? int_value : kind == kUint ? static_cast<LONGLONG>(uint_value) : long_value;
  }
  void DoDataExchange(CDataExchange* dx) override {
    if (kind == kInt) DDX_Text(dx, IDC_TEST_EDIT, int_value);
    if (kind == kUint) DDX_Text(dx, IDC_TEST_EDIT, uint_value);
    if (kind == kLongLong) DDX_Text(dx, IDC_TEST_EDIT, long_value);
  }
};

TEST(Dialog, DataExchangeOfEveryNumberType) {
  using Kind = NumberExchangeDialog::Kind;
  NumberExchangeDialog dialog;
  ASSERT_TRUE(dialog.Create(IDD_TEST_DIALOG));
  CWnd* edit = dialog.GetDlgItem(IDC_TEST_EDIT);
  ASSERT_NE(edit, nullptr);
  const struct {
    Kind kind;
    const wchar_t* shown;
  } writes[] = {{Kind::kInt, L"-7"}, {Kind::kUint, L"4000000000"}, {Kind::kLongLong, L"-9000000000"}};
  for (const auto& w : writes) {
    dialog.kind = w.kind;
    // FALSE writes the member to the control, so the text read back shows how the type is
    // formatted.
    EXPECT_TRUE(dialog.UpdateData(FALSE));
    CString shown;
    edit->GetWindowText(shown);
    EXPECT_EQ(shown, w.shown) << w.kind;
  }
  // A refused text leaves the value as it was.
  const struct {
    Kind kind;
    const wchar_t* typed;
    bool taken;
    LONGLONG value;
  } reads[] = {
      {Kind::kInt, L" 12 ", true, 12},          {Kind::kInt, L"", false, 12},
      {Kind::kInt, L"3.5", false, 12},          {Kind::kUint, L"4000000001", true, 4000000001LL},
      {Kind::kUint, L"-1", false, 4000000001LL}, {Kind::kUint, L"12a", false, 4000000001LL},
      {Kind::kLongLong, L" 9000000001", true, 9000000001LL},
      {Kind::kLongLong, L"99999999999999999999", false, 9000000001LL},
      {Kind::kLongLong, L"  ", false, 9000000001LL},
  };
  // The rows depend on their order: a refused row expects the value left by the last accepted row
  // of its kind, such as 12 after the empty text and after 3.5.
  for (const auto& r : reads) {
    dialog.kind = r.kind;
    edit->SetWindowText(r.typed);
    // Converted to a narrow text only so that the failure message can print it.
    const CStringA typed = CString(r.typed).ToUtf8();
    EXPECT_EQ(dialog.UpdateData(TRUE) != FALSE, r.taken) << r.kind << " '" << typed.GetString() << "'";
    EXPECT_EQ(dialog.Value(), r.value) << r.kind << " '" << typed.GetString() << "'";
  }
  dialog.DestroyWindow();
}

// A number past its type's range is refused as a non-number is, never clamped: the exchange fails, the
// value stays and the focus goes back to the field.
TEST(Dialog, DataExchangeRefusesNumbersOutsideTheirType) {
  using Kind = NumberExchangeDialog::Kind;
  NumberExchangeDialog dialog;
  ASSERT_TRUE(dialog.Create(IDD_TEST_DIALOG));
  CWnd* edit = dialog.GetDlgItem(IDC_TEST_EDIT);
  CWnd* button = dialog.GetDlgItem(IDC_TEST_BUTTON);
  ASSERT_NE(edit, nullptr);
  ASSERT_NE(button, nullptr);
  const struct {
    Kind kind;
    const wchar_t* typed;
    bool taken;
  } cases[] = {
      {Kind::kInt, L"2147483647", true},    {Kind::kInt, L"-2147483648", true},
      {Kind::kInt, L"2147483648", false},   {Kind::kInt, L"-2147483649", false},
      {Kind::kInt, L"99999999999", false},  {Kind::kUint, L"4294967295", true},
      {Kind::kUint, L"4294967296", false},  {Kind::kUint, L"99999999999", false},
      {Kind::kUint, L"-0", false},          {Kind::kUint, L"-4294967295", false},
  };
  // The table pairs each 32-bit limit with its neighbor, such as 2147483647 taken and 2147483648
  // refused. The minus sign matters for the unsigned type: C's unsigned parsing would turn
  // -4294967295 into 1, yet here it must be refused.
  for (const auto& c : cases) {
    dialog.kind = c.kind;
    // Reset for each row, so that a refused row must show 5 and no row depends on an earlier one.
    dialog.int_value = 5;
    dialog.uint_value = 5;
    edit->SetWindowText(c.typed);
    // Moves the focus away first; finding it on the edit control afterwards then proves that the
    // failed exchange put it there.
    button->SetFocus();
    const CStringA typed = CString(c.typed).ToUtf8();
    EXPECT_EQ(dialog.UpdateData(TRUE) != FALSE, c.taken) << c.kind << " '" << typed.GetString() << "'";
    if (c.taken) {
      // Parsed as a 64-bit number, so the largest unsigned value, 4294967295, compares without
      // wrapping.
      EXPECT_EQ(dialog.Value(), _wtoi64(c.typed)) << typed.GetString();
      continue;
    }
    EXPECT_EQ(dialog.Value(), 5) << c.kind << " '" << typed.GetString() << "'";
    EXPECT_EQ(::GetFocus(), edit->m_hWnd) << typed.GetString();
  }
  dialog.DestroyWindow();
}

class ModelessDialog : public CDialog {
 public:
  bool closed = false;
  void OnCancel() override {
    closed = true;
    // There is no modal loop to end, so cancelling destroys the window directly. The object lives
    // on the test's stack and is not deleted here.
    DestroyWindow();
  }
};

TEST(Dialog, ModelessDialogRoutesUnhandledCommandsToTheApplication) {
  ModelessDialog dialog;
  ASSERT_TRUE(dialog.Create(IDD_TEST_DIALOG));
  EXPECT_EQ(CWnd::FromHandlePermanent(dialog.m_hWnd), &dialog);
  CWnd* button = dialog.GetDlgItem(IDC_TEST_BUTTON);
  ASSERT_NE(button, nullptr);
  EXPECT_EQ(button->GetDlgCtrlID(), IDC_TEST_BUTTON);
  // The application object is shared by the whole program, so the test compares against the count
  // so far and not against zero.
  int before = g_app.app_commands;
  dialog.SendMessage(WM_COMMAND, kAppCommand);
  EXPECT_EQ(g_app.app_commands, before + 1);
  dialog.SendMessage(WM_CLOSE);  // the system posts IDCANCEL for it
  // The cancel command is posted, so OnCancel runs only once the queue has been emptied by the
  // loop below.
  MSG msg;
  while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
  EXPECT_TRUE(dialog.closed);
  EXPECT_EQ(dialog.m_hWnd, nullptr);
}

TEST(Dialog, AnObjectTakesItsWindowWithItWhenDestroyed) {
  HWND hwnd = nullptr;
  {
    // Leaves the scope without a call to DestroyWindow, so the destructor alone has to end the
    // window and clear the map entry.
    ModelessDialog dialog;
    ASSERT_TRUE(dialog.Create(IDD_TEST_DIALOG));
    hwnd = dialog.m_hWnd;
  }
  EXPECT_FALSE(IsWindow(hwnd));
  EXPECT_EQ(CWnd::FromHandlePermanent(hwnd), nullptr);
}

class MessageThread : public CWinThread {
  DECLARE_DYNCREATE(MessageThread)
 public:
  static HANDLE done;
  static LPARAM received;
  // TRUE sends the new thread into Run; FALSE would make it end through ExitInstance before it
  // took a message.
  BOOL InitInstance() override { return TRUE; }
  void OnWork(WPARAM w, LPARAM l) {
    // Stored before the event is set, so the waiting test reads the finished sum.
    received = static_cast<LPARAM>(w) + l;
    SetEvent(done);
  }
  DECLARE_MESSAGE_MAP()
};
// An auto-reset event that starts unsignaled: the one successful wait in the test also resets it.
HANDLE MessageThread::done = CreateEventW(nullptr, FALSE, FALSE, nullptr);
LPARAM MessageThread::received = 0;
IMPLEMENT_DYNCREATE(MessageThread, CWinThread)
BEGIN_MESSAGE_MAP(MessageThread, CWinThread)
ON_THREAD_MESSAGE(WM_APP + 1, &MessageThread::OnWork)
END_MESSAGE_MAP()

TEST(Thread, ThreadMessagesReachTheirHandler) {
  // Held at the start so that m_bAutoDelete is cleared before the thread can finish; the test
  // needs the object and its handle until the end.
  CWinThread* thread = AfxBeginThread(RUNTIME_CLASS(MessageThread), THREAD_PRIORITY_NORMAL, 0, CREATE_SUSPENDED);
  ASSERT_NE(thread, nullptr);
  thread->m_bAutoDelete = FALSE;
  thread->ResumeThread();
  // The thread's queue exists once it waits for messages.
  bool posted = false;
  // Posting fails while the thread has no queue, so it is tried up to 200 times with 10 ms
  // between, about two seconds in all.
  for (int i = 0; i < 200 && !posted; ++i) {
    posted = thread->PostThreadMessage(WM_APP + 1, 40, 2) != FALSE;
    if (!posted) Sleep(10);
  }
  ASSERT_TRUE(posted);
  ASSERT_EQ(WaitForSingleObject(MessageThread::done, 5000), WAIT_OBJECT_0);
  EXPECT_EQ(MessageThread::received, 42);
  // Makes the thread's message loop return, after which the handle becomes signaled and the object
  // can be deleted.
  thread->PostThreadMessage(WM_QUIT, 0, 0);
  EXPECT_EQ(WaitForSingleObject(thread->m_hThread, 5000), WAIT_OBJECT_0);
  delete thread;
}

UINT WorkerProc(LPVOID param) {
  auto* lock = static_cast<CCriticalSection*>(param);
  CSingleLock guard(lock, TRUE);
  // The exit code carries the outcome back to the test: 5 when the lock was taken, 6 otherwise.
  return guard.IsLocked() ? 5 : 6;
}

TEST(Thread, WorkerThreadsAndLocks) {
  CCriticalSection section;
  CWinThread* thread = AfxBeginThread(WorkerProc, &section, THREAD_PRIORITY_NORMAL, 0, CREATE_SUSPENDED);
  ASSERT_NE(thread, nullptr);
  thread->m_bAutoDelete = FALSE;
  {
    CSingleLock guard(&section, TRUE);
    thread->ResumeThread();
    // The worker needs the section held by this scope, so the wait must time out. Leaving the
    // scope releases the section and lets the worker finish with code 5.
    EXPECT_EQ(WaitForSingleObject(thread->m_hThread, 100), static_cast<DWORD>(WAIT_TIMEOUT));
  }
  EXPECT_EQ(WaitForSingleObject(thread->m_hThread, 5000), WAIT_OBJECT_0);
  DWORD code = 0;
  GetExitCodeThread(thread->m_hThread, &code);
  EXPECT_EQ(code, 5u);
  delete thread;

  CEvent manual(FALSE, TRUE);
  CSingleLock wait(&manual);
  // A timeout of 0 only polls: it fails while the event is unset and succeeds right after
  // SetEvent.
  EXPECT_FALSE(wait.Lock(0));
  manual.SetEvent();
  EXPECT_TRUE(wait.Lock(0));
  CMutex mutex;
  CSingleLock owner(&mutex, TRUE);
  EXPECT_TRUE(owner.IsLocked());
  EXPECT_TRUE(owner.Unlock());
}

TEST(Profile, RegistryAndProfileFileKeepValues) {
  LPCWSTR saved_key = g_app.m_pszRegistryKey;
  LPCWSTR saved_profile = g_app.m_pszProfileName;
  // The saved pointers are set aside as they are and put back at the end, so the strings freed
  // along the way are only those made by this test.
  g_app.m_pszRegistryKey = nullptr;
  g_app.m_pszProfileName = nullptr;
  CString key;
  key.Format(L"OrvalonTest\\profile_%lu", GetCurrentProcessId());
  g_app.SetRegistryKey(key);
  BYTE bytes[3] = {0x00, 0x7F, 0xFF};
  wchar_t temp[MAX_PATH];
  GetTempPathW(MAX_PATH, temp);
  CString ini;
  ini.Format(L"%safx_profile_%lu.ini", temp, GetCurrentProcessId());
  // The same checks run twice, first against the registry and then against a profile file.
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round == 0 ? "registry" : "profile file");
    if (round == 1) {
      // SetRegistryKey left strings in both members, and they are released here before the file
      // takes over. The _wcsdup copy also pairs with free, at the end of the test.
      free(const_cast<LPWSTR>(g_app.m_pszRegistryKey));
      g_app.m_pszRegistryKey = nullptr;
      free(const_cast<LPWSTR>(g_app.m_pszProfileName));
      g_app.m_pszProfileName = _wcsdup(ini);
    }
    // Nothing has been written yet, so the defaults come back. In the second round this also shows
    // that the registry values of the first are not read.
    EXPECT_EQ(g_app.GetProfileInt(L"Section", L"Number", 5), 5u);
    EXPECT_EQ(g_app.GetProfileString(L"Section", L"Text", L"dflt"), L"dflt");
    ASSERT_TRUE(g_app.WriteProfileInt(L"Section", L"Number", -3));
    ASSERT_TRUE(g_app.WriteProfileString(L"Section", L"Text", L"값"));
    ASSERT_TRUE(g_app.WriteProfileBinary(L"Section", L"Bytes", bytes, 3));
    // The function returns an unsigned number, so the cast is needed to see -3 again.
    EXPECT_EQ(static_cast<int>(g_app.GetProfileInt(L"Section", L"Number", 5)), -3);
    EXPECT_EQ(g_app.GetProfileString(L"Section", L"Text", L"dflt"), L"값");
    LPBYTE read = nullptr;
    UINT size = 0;
    ASSERT_TRUE(g_app.GetProfileBinary(L"Section", L"Bytes", &read, &size));
    ASSERT_EQ(size, 3u);
    EXPECT_EQ(memcmp(read, bytes, 3), 0);
    // The buffer belongs to the caller and must be released with delete[].
    delete[] read;
  }
  RegDeleteTreeW(HKEY_CURRENT_USER, L"Software\\" + key);
  DeleteFileW(ini);
  free(const_cast<LPWSTR>(g_app.m_pszProfileName));
  g_app.m_pszRegistryKey = saved_key;
  g_app.m_pszProfileName = saved_profile;
}

int RecordingBox(HWND, LPCWSTR text, LPCWSTR caption, UINT type) {
  g_boxes.push_back(std::wstring(caption) + L"|" + text);
  // The answer depends on the button set, which lets the test see that the type is passed through:
  // MB_OK gives IDOK and the other type IDCANCEL.
  return type == MB_OK ? IDOK : IDCANCEL;
}

TEST(MessageBoxSeam, GoesThroughTheReplaceableFunctionWithTheApplicationTitle) {
  AfxMessageBoxFunction previous = AfxSetMessageBoxFunction(&RecordingBox);
  g_boxes.clear();
  EXPECT_EQ(AfxMessageBox(L"Ole 초기화 실패!"), IDOK);
  // The text is loaded by its id and shown as it is, so the %d stays in the recorded message.
  EXPECT_EQ(AfxMessageBox(IDS_TEST_TEXT, MB_OKCANCEL), IDCANCEL);
  // Put back before the assertion, which would leave the test early on failure and keep the
  // recorder in place for later tests.
  AfxSetMessageBoxFunction(previous);
  ASSERT_EQ(g_boxes.size(), 2u);
  EXPECT_EQ(g_boxes[0], L"프레임워크 시험|Ole 초기화 실패!");
  EXPECT_EQ(g_boxes[1], L"프레임워크 시험|가나다 %d");
}

}  // namespace
