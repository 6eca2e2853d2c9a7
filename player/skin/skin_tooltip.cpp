/*
 * Wraps a Win32 tooltip window for tools given by control, id and rectangle. The window can be
 * made at once with Create and SetTool, or put off: DeferTool only records the tool, and
 * CreateDeferred builds it when a first message arrives.
 */
#include <skin/skin_tooltip.h>

#include <commctrl.h>

CSkinToolTip::~CSkinToolTip() {
  if (window_ && IsWindow(window_)) DestroyWindow(window_);
}

bool CSkinToolTip::Create(HWND owner) {
  if (window_) return true;
  window_ = CreateWindowExW(WS_EX_TOPMOST, TOOLTIPS_CLASSW, nullptr, WS_POPUP | TTS_ALWAYSTIP | TTS_NOPREFIX, 0, 0,
                            0, 0, owner, nullptr, GetModuleHandleW(nullptr), nullptr);
  return window_ != nullptr;
}

namespace {

TOOLINFOW Tool(HWND control, UINT_PTR id) {
  TOOLINFOW info{};
  info.cbSize = sizeof(info);
  info.hwnd = control;
  info.uId = id;
  return info;
}

}  // namespace

bool CSkinToolTip::SetTool(HWND control, UINT_PTR id, const RECT& area, LPCWSTR text) {
  if (!window_) return false;
  TOOLINFOW info = Tool(control, id);
  // Removing the tool of the same control and id first makes a repeated call replace it instead of
  // adding a second one.
  SendMessageW(window_, TTM_DELTOOLW, 0, reinterpret_cast<LPARAM>(&info));
  text_ = text ? text : L"";
  info.uFlags = TTF_SUBCLASS;
  info.rect = area;
  info.lpszText = const_cast<LPWSTR>(static_cast<LPCWSTR>(text_));
  return SendMessageW(window_, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&info)) != FALSE;
}

void CSkinToolTip::DeferTool(HWND control, UINT_PTR id, const RECT& area, LPCWSTR text) {
  deferred_control_ = control;
  deferred_id_ = id;
  deferred_area_ = area;
  text_ = text ? text : L"";
}

bool CSkinToolTip::CreateDeferred(const MSG& first) {
  if (!Deferred() || !Create(deferred_control_)) return false;
  // SetTool assigns its argument to text_, so it is given a copy and not a pointer into text_
  // itself.
  const CString text = text_;
  SetTool(deferred_control_, deferred_id_, deferred_area_, text);
  deferred_control_ = nullptr;
  // Activate only stored the state while there was no window, so it is applied now.
  Activate(active_);
  // The subclassing began after this message arrived, so the tooltip learns of it only by this
  // relay.
  SendMessageW(window_, TTM_RELAYEVENT, 0, reinterpret_cast<LPARAM>(&first));
  return true;
}

void CSkinToolTip::SetRect(HWND control, UINT_PTR id, const RECT& area) {
  if (Deferred() && control == deferred_control_ && id == deferred_id_) deferred_area_ = area;
  if (!window_) return;
  TOOLINFOW info = Tool(control, id);
  info.rect = area;
  SendMessageW(window_, TTM_NEWTOOLRECTW, 0, reinterpret_cast<LPARAM>(&info));
}

void CSkinToolTip::Activate(bool active) {
  active_ = active;
  if (window_) SendMessageW(window_, TTM_ACTIVATE, active, 0);
}

void CSkinToolTip::Hide() {
  if (window_) SendMessageW(window_, TTM_POP, 0, 0);
}
