// Entries of the message tables. Each entry's thunk checks the handler's signature at compile time and
// unpacks the message's arguments for it.
#pragma once

#include <afx_cmdtarget.h>
#include <afx_gdi.h>
#include <afx_menu.h>
#include <afx_types.h>

// Turns window messages, commands and notifications into typed calls of member functions. The ON_
// macros expand to braced table entries that hold a message, a code, an id range, an optional
// pointer to a registered message number and the address of a thunk instantiated for one handler.
// The thunks share one signature, so handlers of different shapes can sit in one table. A thunk
// reaches the target through Self<F>, calls F and returns its result, or 0 when the handler is
// void. The ON_WM_ macros fix the handler's name and need ThisClass in scope; the others take a
// member pointer as fn.
class CWnd;
CWnd* AfxWndFromHandle(HWND hwnd);

namespace afx_msg {

// Uses the F of the enclosing template, so it works only inside a thunk. #sig puts the signature
// into the compiler's message; for Size it reads "OnSize handler must be void(UINT, int, int)".
#define AFX_REQUIRE(sig, what) static_assert(kHas<F, sig>, what " handler must be " #sig)

// Also serves ON_COMMAND and ON_CONTROL, whose handlers learn neither the id nor the code.
template <auto F>
LRESULT Void(CCmdTarget* t, UINT, WPARAM, LPARAM) {
  AFX_REQUIRE(void(), "this");
  (Self<F>(t)->*F)();
  return 0;
}
template <auto F>
LRESULT Create(CCmdTarget* t, UINT, WPARAM, LPARAM l) {
  AFX_REQUIRE(int(LPCREATESTRUCT), "OnCreate");
  // The result decides whether the window lives: 0 lets creation go on, -1 makes the system
  // destroy the window.
  return (Self<F>(t)->*F)(reinterpret_cast<LPCREATESTRUCT>(l));
}
// Width is the low word and height the high word: l = 0x01E00280 gives cx = 0x0280 = 640 and cy =
// 0x01E0 = 480.
template <auto F>
LRESULT Size(CCmdTarget* t, UINT, WPARAM w, LPARAM l) {
  AFX_REQUIRE(void(UINT, int, int), "OnSize");
  (Self<F>(t)->*F)(static_cast<UINT>(w), static_cast<short>(LOWORD(l)), static_cast<short>(HIWORD(l)));
  return 0;
}
// The casts to short keep the sign of positions left of or above the origin: x = -8 arrives as
// 0xFFF8, which without the cast would read as 65528.
template <auto F>
LRESULT Move(CCmdTarget* t, UINT, WPARAM, LPARAM l) {
  AFX_REQUIRE(void(int, int), "OnMove");
  (Self<F>(t)->*F)(static_cast<short>(LOWORD(l)), static_cast<short>(HIWORD(l)));
  return 0;
}
template <auto F>
LRESULT Timer(CCmdTarget* t, UINT, WPARAM w, LPARAM) {
  // The id is pointer-sized, so a handler taking a plain UINT is rejected in 64-bit builds rather
  // than losing the upper half.
  AFX_REQUIRE(void(UINT_PTR), "OnTimer");
  (Self<F>(t)->*F)(static_cast<UINT_PTR>(w));
  return 0;
}
// Shared by the button messages and WM_MOUSEMOVE, which pack alike: key flags in wParam, the
// client position in lParam.
template <auto F>
LRESULT Mouse(CCmdTarget* t, UINT, WPARAM w, LPARAM l) {
  AFX_REQUIRE(void(UINT, CPoint), "a mouse button");
  (Self<F>(t)->*F)(static_cast<UINT>(w), CPoint(l));
  return 0;
}
template <auto F>
LRESULT MouseWheel(CCmdTarget* t, UINT, WPARAM w, LPARAM l) {
  AFX_REQUIRE(BOOL(UINT, short, CPoint), "OnMouseWheel");
  // The high word is a signed distance: one notch towards the user arrives as 0xFF88, which is
  // -120. The point is in screen coordinates, unlike that of the other mouse messages.
  return (Self<F>(t)->*F)(LOWORD(w), static_cast<short>(HIWORD(w)), CPoint(l));
}
// wParam is a virtual-key code, or the character for WM_CHAR. The low word of lParam is the repeat
// count, the high word holds the scan code and the state flags.
template <auto F>
LRESULT Key(CCmdTarget* t, UINT, WPARAM w, LPARAM l) {
  AFX_REQUIRE(void(UINT, UINT, UINT), "a key");
  (Self<F>(t)->*F)(static_cast<UINT>(w), LOWORD(l), HIWORD(l));
  return 0;
}
template <auto F>
LRESULT EraseBkgnd(CCmdTarget* t, UINT, WPARAM w, LPARAM) {
  AFX_REQUIRE(BOOL(CDC*), "OnEraseBkgnd");
  CDC dc;
  // The system lends this device context for the length of the message. Attach and Detach bracket
  // the call, so the wrapper holds the handle only while the handler runs, and the handler must
  // not keep the CDC pointer.
  dc.Attach(reinterpret_cast<HDC>(w));
  LRESULT r = (Self<F>(t)->*F)(&dc);
  dc.Detach();
  // Nonzero tells the system that the background is already erased.
  return r;
}
template <auto F>
LRESULT CtlColor(CCmdTarget* t, UINT message, WPARAM w, LPARAM l) {
  AFX_REQUIRE(HBRUSH(CDC*, CWnd*, UINT), "OnCtlColor");
  CDC dc;
  dc.Attach(reinterpret_cast<HDC>(w));
  // The WM_CTLCOLOR* numbers run in the same order as the CTLCOLOR_* kinds, so a subtraction maps
  // them: WM_CTLCOLORSTATIC 0x0138 - 0x0132 = 6, which is CTLCOLOR_STATIC.
  UINT kind = message - WM_CTLCOLORMSGBOX;
  // The brush itself is the message result. The system paints with it but does not destroy it, so
  // it must outlive the call and stay owned by the handler's side.
  LRESULT r = reinterpret_cast<LRESULT>((Self<F>(t)->*F)(&dc, AfxWndFromHandle(reinterpret_cast<HWND>(l)), kind));
  dc.Detach();
  return r;
}
// The structure and the data it points to are valid only during the call; a handler that needs
// them later must copy them.
template <auto F>
LRESULT CopyData(CCmdTarget* t, UINT, WPARAM w, LPARAM l) {
  AFX_REQUIRE(BOOL(CWnd*, COPYDATASTRUCT*), "OnCopyData");
  return (Self<F>(t)->*F)(AfxWndFromHandle(reinterpret_cast<HWND>(w)), reinterpret_cast<COPYDATASTRUCT*>(l));
}
// The second argument is 0 when the message comes from a ShowWindow call, otherwise a status code
// that tells the cause.
template <auto F>
LRESULT ShowWindow(CCmdTarget* t, UINT, WPARAM w, LPARAM l) {
  AFX_REQUIRE(void(BOOL, UINT), "OnShowWindow");
  (Self<F>(t)->*F)(static_cast<BOOL>(w), static_cast<UINT>(l));
  return 0;
}
template <auto F>
LRESULT Activate(CCmdTarget* t, UINT, WPARAM w, LPARAM l) {
  // The last argument is the raw high word, nonzero when the window is minimized, so test it for
  // nonzero and not for equality with TRUE.
  AFX_REQUIRE(void(UINT, CWnd*, BOOL), "OnActivate");
  (Self<F>(t)->*F)(LOWORD(w), AfxWndFromHandle(reinterpret_cast<HWND>(l)), HIWORD(w));
  return 0;
}
// wParam names the other window: the one losing the focus for WM_SETFOCUS, the one gaining it for
// WM_KILLFOCUS. The handle can be null in both.
template <auto F>
LRESULT Focus(CCmdTarget* t, UINT, WPARAM w, LPARAM) {
  AFX_REQUIRE(void(CWnd*), "a focus");
  (Self<F>(t)->*F)(AfxWndFromHandle(reinterpret_cast<HWND>(w)));
  return 0;
}
// The handler answers by editing the system's structure in place, so the pointer is passed on
// without a copy.
template <auto F>
LRESULT MinMaxInfo(CCmdTarget* t, UINT, WPARAM, LPARAM l) {
  AFX_REQUIRE(void(MINMAXINFO*), "OnGetMinMaxInfo");
  (Self<F>(t)->*F)(reinterpret_cast<MINMAXINFO*>(l));
  return 0;
}
// Serves both position messages. Edits to the structure take effect in WM_WINDOWPOSCHANGING; in
// WM_WINDOWPOSCHANGED the move has already happened.
template <auto F>
LRESULT WindowPos(CCmdTarget* t, UINT, WPARAM, LPARAM l) {
  AFX_REQUIRE(void(WINDOWPOS*), "a window-position");
  (Self<F>(t)->*F)(reinterpret_cast<WINDOWPOS*>(l));
  return 0;
}
template <auto F>
LRESULT SetCursor(CCmdTarget* t, UINT, WPARAM w, LPARAM l) {
  AFX_REQUIRE(BOOL(CWnd*, UINT, UINT), "OnSetCursor");
  // The low word is the hit-test code, the high word the mouse message that caused this one.
  // Returning TRUE stops further processing of the cursor.
  return (Self<F>(t)->*F)(AfxWndFromHandle(reinterpret_cast<HWND>(w)), LOWORD(l), HIWORD(l));
}
template <auto F>
LRESULT NcHitTest(CCmdTarget* t, UINT, WPARAM, LPARAM l) {
  AFX_REQUIRE(LRESULT(CPoint), "OnNcHitTest");
  // The point is in screen coordinates and the result is an HT* code, which decides how the system
  // treats the mouse there.
  return (Self<F>(t)->*F)(CPoint(l));
}
template <auto F>
LRESULT SysCommand(CCmdTarget* t, UINT, WPARAM w, LPARAM l) {
  // The command is passed unmasked. The system uses its low four bits itself, so a handler must
  // apply 0xFFF0 before comparing with SC_* values.
  AFX_REQUIRE(void(UINT, LPARAM), "OnSysCommand");
  (Self<F>(t)->*F)(static_cast<UINT>(w), l);
  return 0;
}
// The thunk does not call DragFinish; releasing the drop handle is left to the handler.
template <auto F>
LRESULT DropFiles(CCmdTarget* t, UINT, WPARAM w, LPARAM) {
  AFX_REQUIRE(void(HDROP), "OnDropFiles");
  (Self<F>(t)->*F)(reinterpret_cast<HDROP>(w));
  return 0;
}
// The position is in screen coordinates. A menu asked for from the keyboard arrives with l = -1 in
// place of a position, so the handler has to choose one.
template <auto F>
LRESULT ContextMenu(CCmdTarget* t, UINT, WPARAM w, LPARAM l) {
  AFX_REQUIRE(void(CWnd*, CPoint), "OnContextMenu");
  (Self<F>(t)->*F)(AfxWndFromHandle(reinterpret_cast<HWND>(w)), CPoint(l));
  return 0;
}
// The position is 16 bits wide, at most 65535, and has meaning only for the thumb codes. The
// window is null for a window's own scroll bars, as l is then 0.
template <auto F>
LRESULT Scroll(CCmdTarget* t, UINT, WPARAM w, LPARAM l) {
  AFX_REQUIRE(void(UINT, UINT, CWnd*), "a scroll");
  (Self<F>(t)->*F)(LOWORD(w), HIWORD(w), AfxWndFromHandle(reinterpret_cast<HWND>(l)));
  return 0;
}
// Passes both parameters through raw, so any meaning they have is an agreement between sender and
// handler.
template <auto F>
LRESULT Message(CCmdTarget* t, UINT, WPARAM w, LPARAM l) {
  AFX_REQUIRE(LRESULT(WPARAM, LPARAM), "ON_MESSAGE");
  return (Self<F>(t)->*F)(w, l);
}
// Posted thread messages have no sender waiting for an answer, hence the void handler, unlike the
// one of ON_MESSAGE.
template <auto F>
LRESULT ThreadMessage(CCmdTarget* t, UINT, WPARAM w, LPARAM l) {
  AFX_REQUIRE(void(WPARAM, LPARAM), "ON_THREAD_MESSAGE");
  (Self<F>(t)->*F)(w, l);
  return 0;
}
// The second parameter, the message number in other thunks, carries the command or control id
// here, so one handler can tell the members of a range apart.
template <auto F>
LRESULT CommandRange(CCmdTarget* t, UINT id, WPARAM, LPARAM) {
  AFX_REQUIRE(void(UINT), "ON_COMMAND_RANGE");
  (Self<F>(t)->*F)(id);
  return 0;
}
template <auto F>
LRESULT UpdateUI(CCmdTarget* t, UINT, WPARAM, LPARAM l) {
  // lParam carries a CCmdUI pointer here, and the handler reports the item's state through that
  // object, not through a result.
  AFX_REQUIRE(void(CCmdUI*), "ON_UPDATE_COMMAND_UI");
  (Self<F>(t)->*F)(reinterpret_cast<CCmdUI*>(l));
  return 0;
}
template <auto F>
LRESULT Notify(CCmdTarget* t, UINT, WPARAM w, LPARAM l) {
  // wParam is the address of the result here, not the control id that WM_NOTIFY itself carries.
  // The handler writes its answer through that pointer; the thunk's 0 is not the answer.
  AFX_REQUIRE(void(NMHDR*, LRESULT*), "ON_NOTIFY");
  (Self<F>(t)->*F)(reinterpret_cast<NMHDR*>(l), reinterpret_cast<LRESULT*>(w));
  return 0;
}
template <auto F>
LRESULT NotifyRange(CCmdTarget* t, UINT id, WPARAM w, LPARAM l) {
  AFX_REQUIRE(void(UINT, NMHDR*, LRESULT*), "ON_NOTIFY_RANGE");
  (Self<F>(t)->*F)(id, reinterpret_cast<NMHDR*>(l), reinterpret_cast<LRESULT*>(w));
  return 0;
}

#undef AFX_REQUIRE

}  // namespace afx_msg

// The trailing comma belongs to the entry, so the macros are listed one after another without
// separators.
#define AFX_MSG_ENTRY(message, thunk, fn) {message, 0, 0, 0, nullptr, &afx_msg::thunk<&ThisClass::fn>},

#define ON_WM_CREATE() AFX_MSG_ENTRY(WM_CREATE, Create, OnCreate)
#define ON_WM_DESTROY() AFX_MSG_ENTRY(WM_DESTROY, Void, OnDestroy)
#define ON_WM_NCDESTROY() AFX_MSG_ENTRY(WM_NCDESTROY, Void, OnNcDestroy)
#define ON_WM_CLOSE() AFX_MSG_ENTRY(WM_CLOSE, Void, OnClose)
#define ON_WM_PAINT() AFX_MSG_ENTRY(WM_PAINT, Void, OnPaint)
#define ON_WM_ERASEBKGND() AFX_MSG_ENTRY(WM_ERASEBKGND, EraseBkgnd, OnEraseBkgnd)
#define ON_WM_SIZE() AFX_MSG_ENTRY(WM_SIZE, Size, OnSize)
#define ON_WM_MOVE() AFX_MSG_ENTRY(WM_MOVE, Move, OnMove)
#define ON_WM_TIMER() AFX_MSG_ENTRY(WM_TIMER, Timer, OnTimer)
#define ON_WM_LBUTTONDOWN() AFX_MSG_ENTRY(WM_LBUTTONDOWN, Mouse, OnLButtonDown)
#define ON_WM_LBUTTONUP() AFX_MSG_ENTRY(WM_LBUTTONUP, Mouse, OnLButtonUp)
#define ON_WM_LBUTTONDBLCLK() AFX_MSG_ENTRY(WM_LBUTTONDBLCLK, Mouse, OnLButtonDblClk)
#define ON_WM_RBUTTONDOWN() AFX_MSG_ENTRY(WM_RBUTTONDOWN, Mouse, OnRButtonDown)
#define ON_WM_RBUTTONUP() AFX_MSG_ENTRY(WM_RBUTTONUP, Mouse, OnRButtonUp)
#define ON_WM_RBUTTONDBLCLK() AFX_MSG_ENTRY(WM_RBUTTONDBLCLK, Mouse, OnRButtonDblClk)
#define ON_WM_MBUTTONDOWN() AFX_MSG_ENTRY(WM_MBUTTONDOWN, Mouse, OnMButtonDown)
#define ON_WM_MBUTTONUP() AFX_MSG_ENTRY(WM_MBUTTONUP, Mouse, OnMButtonUp)
#define ON_WM_MBUTTONDBLCLK() AFX_MSG_ENTRY(WM_MBUTTONDBLCLK, Mouse, OnMButtonDblClk)
#define ON_WM_MOUSEMOVE() AFX_MSG_ENTRY(WM_MOUSEMOVE, Mouse, OnMouseMove)
#define ON_WM_MOUSEWHEEL() AFX_MSG_ENTRY(WM_MOUSEWHEEL, MouseWheel, OnMouseWheel)
#define ON_WM_KEYDOWN() AFX_MSG_ENTRY(WM_KEYDOWN, Key, OnKeyDown)
#define ON_WM_KEYUP() AFX_MSG_ENTRY(WM_KEYUP, Key, OnKeyUp)
#define ON_WM_SYSKEYDOWN() AFX_MSG_ENTRY(WM_SYSKEYDOWN, Key, OnSysKeyDown)
#define ON_WM_CHAR() AFX_MSG_ENTRY(WM_CHAR, Key, OnChar)
#define ON_WM_COPYDATA() AFX_MSG_ENTRY(WM_COPYDATA, CopyData, OnCopyData)
#define ON_WM_SHOWWINDOW() AFX_MSG_ENTRY(WM_SHOWWINDOW, ShowWindow, OnShowWindow)
#define ON_WM_ACTIVATE() AFX_MSG_ENTRY(WM_ACTIVATE, Activate, OnActivate)
#define ON_WM_SETFOCUS() AFX_MSG_ENTRY(WM_SETFOCUS, Focus, OnSetFocus)
#define ON_WM_KILLFOCUS() AFX_MSG_ENTRY(WM_KILLFOCUS, Focus, OnKillFocus)
#define ON_WM_GETMINMAXINFO() AFX_MSG_ENTRY(WM_GETMINMAXINFO, MinMaxInfo, OnGetMinMaxInfo)
#define ON_WM_WINDOWPOSCHANGING() AFX_MSG_ENTRY(WM_WINDOWPOSCHANGING, WindowPos, OnWindowPosChanging)
#define ON_WM_WINDOWPOSCHANGED() AFX_MSG_ENTRY(WM_WINDOWPOSCHANGED, WindowPos, OnWindowPosChanged)
#define ON_WM_SETCURSOR() AFX_MSG_ENTRY(WM_SETCURSOR, SetCursor, OnSetCursor)
#define ON_WM_NCHITTEST() AFX_MSG_ENTRY(WM_NCHITTEST, NcHitTest, OnNcHitTest)
#define ON_WM_SYSCOMMAND() AFX_MSG_ENTRY(WM_SYSCOMMAND, SysCommand, OnSysCommand)
#define ON_WM_DROPFILES() AFX_MSG_ENTRY(WM_DROPFILES, DropFiles, OnDropFiles)
#define ON_WM_CONTEXTMENU() AFX_MSG_ENTRY(WM_CONTEXTMENU, ContextMenu, OnContextMenu)
#define ON_WM_HSCROLL() AFX_MSG_ENTRY(WM_HSCROLL, Scroll, OnHScroll)
#define ON_WM_VSCROLL() AFX_MSG_ENTRY(WM_VSCROLL, Scroll, OnVScroll)
// Every WM_CTLCOLOR* message goes to one handler with the kind (CTLCOLOR_*) as its last argument.
#define ON_WM_CTLCOLOR()                                                                    \
  {WM_CTLCOLORMSGBOX, 0, 0, 0, nullptr, &afx_msg::CtlColor<&ThisClass::OnCtlColor>},        \
      {WM_CTLCOLOREDIT, 0, 0, 0, nullptr, &afx_msg::CtlColor<&ThisClass::OnCtlColor>},      \
      {WM_CTLCOLORLISTBOX, 0, 0, 0, nullptr, &afx_msg::CtlColor<&ThisClass::OnCtlColor>},   \
      {WM_CTLCOLORBTN, 0, 0, 0, nullptr, &afx_msg::CtlColor<&ThisClass::OnCtlColor>},       \
      {WM_CTLCOLORDLG, 0, 0, 0, nullptr, &afx_msg::CtlColor<&ThisClass::OnCtlColor>},       \
      {WM_CTLCOLORSCROLLBAR, 0, 0, 0, nullptr, &afx_msg::CtlColor<&ThisClass::OnCtlColor>}, \
      {WM_CTLCOLORSTATIC, 0, 0, 0, nullptr, &afx_msg::CtlColor<&ThisClass::OnCtlColor>},

#define ON_MESSAGE(message, fn) {static_cast<UINT>(message), 0, 0, 0, nullptr, &afx_msg::Message<fn>},
// A registered message gets its number only at run time, so the entry keeps the address of the
// variable and 0xFFFFFFFF fills the message field. The variable must outlive the table.
#define ON_REGISTERED_MESSAGE(number, fn) {0xFFFFFFFFu, 0, 0, 0, &(number), &afx_msg::Message<fn>},
#define ON_THREAD_MESSAGE(message, fn) {static_cast<UINT>(message), 0, 0, 0, nullptr, &afx_msg::ThreadMessage<fn>},
#define ON_REGISTERED_THREAD_MESSAGE(number, fn) {0xFFFFFFFFu, 0, 0, 0, &(number), &afx_msg::ThreadMessage<fn>},

// A single id is stored as a range with equal ends. The cast admits negative ids: IDC_STATIC, -1,
// becomes 0xFFFFFFFF, where an implicit conversion inside braces would not compile.
#define ON_COMMAND(id, fn) \
  {WM_COMMAND, CN_COMMAND, static_cast<UINT>(id), static_cast<UINT>(id), nullptr, &afx_msg::Void<fn>},
#define ON_COMMAND_RANGE(first, last, fn) \
  {WM_COMMAND, CN_COMMAND, static_cast<UINT>(first), static_cast<UINT>(last), nullptr, &afx_msg::CommandRange<fn>},
// Shares WM_COMMAND with ON_COMMAND; only the code field separates the update of an item from its
// execution, so one id can have both entries.
#define ON_UPDATE_COMMAND_UI(id, fn)        \
  {WM_COMMAND,                              \
   static_cast<UINT>(CN_UPDATE_COMMAND_UI), \
   static_cast<UINT>(id),                   \
   static_cast<UINT>(id),                   \
   nullptr,                                 \
   &afx_msg::UpdateUI<fn>},
#define ON_CONTROL(code, id, fn) \
  {WM_COMMAND, static_cast<UINT>(code), static_cast<UINT>(id), static_cast<UINT>(id), nullptr, &afx_msg::Void<fn>},
#define ON_CONTROL_RANGE(code, first, last, fn)                                              \
  {WM_COMMAND, static_cast<UINT>(code),   static_cast<UINT>(first), static_cast<UINT>(last), \
   nullptr,    &afx_msg::CommandRange<fn>},
#define ON_BN_CLICKED(id, fn) ON_CONTROL(BN_CLICKED, id, fn)
#define ON_BN_DOUBLECLICKED(id, fn) ON_CONTROL(BN_DOUBLECLICKED, id, fn)
#define ON_EN_CHANGE(id, fn) ON_CONTROL(EN_CHANGE, id, fn)
#define ON_EN_KILLFOCUS(id, fn) ON_CONTROL(EN_KILLFOCUS, id, fn)
#define ON_LBN_SELCHANGE(id, fn) ON_CONTROL(LBN_SELCHANGE, id, fn)
#define ON_LBN_DBLCLK(id, fn) ON_CONTROL(LBN_DBLCLK, id, fn)
#define ON_CBN_SELCHANGE(id, fn) ON_CONTROL(CBN_SELCHANGE, id, fn)
#define ON_CBN_EDITCHANGE(id, fn) ON_CONTROL(CBN_EDITCHANGE, id, fn)
// Common control codes count down from zero as unsigned values: NM_CLICK is stored as 0xFFFFFFFE.
#define ON_NOTIFY(code, id, fn) \
  {WM_NOTIFY, static_cast<UINT>(code), static_cast<UINT>(id), static_cast<UINT>(id), nullptr, &afx_msg::Notify<fn>},
#define ON_NOTIFY_RANGE(code, first, last, fn)                                             \
  {WM_NOTIFY, static_cast<UINT>(code),  static_cast<UINT>(first), static_cast<UINT>(last), \
   nullptr,   &afx_msg::NotifyRange<fn>},
