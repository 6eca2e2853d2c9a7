/*
 * Moves values between dialog controls and variables, and reads list item text into strings. The
 * DDX functions for values work in both directions: with m_bSaveAndValidate set they read the
 * control into the variable, otherwise they write the variable to the control. PrepareCtrl finds
 * the control and keeps it in last_control, so that Fail can put the focus on the one that was
 * refused. Once failed is set, later DDX calls return at once, so the first bad field keeps the
 * focus.
 */
#include <afx_ctrl.h>
#include <afx_ddx.h>

#include <cerrno>
#include <climits>

void CListBox::GetText(int index, CString& text) const {
  // The length leaves out the terminator, hence the extra character in the buffer. LB_ERR, as for
  // an index out of range, gives an empty string.
  int length = static_cast<int>(SendMessage(LB_GETTEXTLEN, static_cast<WPARAM>(index)));
  if (length == LB_ERR) {
    text.Empty();
    return;
  }
  SendMessage(LB_GETTEXT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(text.GetBuffer(length + 1)));
  text.ReleaseBuffer();
}

void CComboBox::GetLBText(int index, CString& text) const {
  int length = static_cast<int>(SendMessage(CB_GETLBTEXTLEN, static_cast<WPARAM>(index)));
  if (length == CB_ERR) {
    text.Empty();
    return;
  }
  SendMessage(CB_GETLBTEXT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(text.GetBuffer(length + 1)));
  text.ReleaseBuffer();
}

HWND CDataExchange::PrepareCtrl(int id) {
  last_control = ::GetDlgItem(m_pDlgWnd->m_hWnd, id);
  // A missing control fails the exchange without moving the focus, since last_control is now null.
  if (!last_control) failed = true;
  return last_control;
}

void CDataExchange::Fail() {
  failed = true;
  if (m_bSaveAndValidate && last_control) ::SetFocus(last_control);
}

void DDX_Control(CDataExchange* dx, int id, CWnd& control) {
  // The m_hWnd test makes this a one-time step: once attached, the control is left alone by later
  // exchanges in either direction.
  if (dx->failed || control.m_hWnd) return;
  HWND hwnd = dx->PrepareCtrl(id);
  if (hwnd && !control.SubclassWindow(hwnd)) dx->Fail();
}

void DDX_Text(CDataExchange* dx, int id, CString& value) {
  if (dx->failed) return;
  HWND hwnd = dx->PrepareCtrl(id);
  if (!hwnd) return;
  if (dx->m_bSaveAndValidate) {
    CWnd::FromHandle(hwnd)->GetWindowText(value);
  } else {
    ::SetWindowTextW(hwnd, value);
  }
}

namespace {

// An edit control's number: written with `format`, read back through `parse`, which takes the trimmed text
// and fails on anything but a whole number of the type.
template <class Number, class Parse>
void ExchangeNumber(CDataExchange* dx, int id, Number& value, const wchar_t* format, Parse parse) {
  if (dx->failed) return;
  HWND hwnd = dx->PrepareCtrl(id);
  if (!hwnd) return;
  CString text;
  if (dx->m_bSaveAndValidate) {
    CWnd::FromHandle(hwnd)->GetWindowText(text);
    text.Trim();
    // Blank text is refused rather than read as 0. The parsers assign their output only on
    // success, so a refused entry leaves the variable as it was.
    if (text.IsEmpty() || !parse(text, value)) return dx->Fail();
  } else {
    text.Format(format, value);
    ::SetWindowTextW(hwnd, text);
  }
}

// A whole decimal number within [low, high]; a value past the range is refused, never clamped.
bool ParseWholeNumber(const CString& text, LONGLONG low, LONGLONG high, LONGLONG& out) {
  wchar_t* end = nullptr;
  errno = 0;
  const long long parsed = wcstoll(text, &end, 10);
  // Parsing "12x" stops at the x, so *end is not zero and the text is refused. wcstoll sets errno
  // only on failure, which is why it is cleared first; without the ERANGE test an overflow would
  // come back as LLONG_MAX and pass the widest range.
  if (*end || errno == ERANGE || parsed < low || parsed > high) return false;
  out = parsed;
  return true;
}

// A control whose state is one number read with one message and written with another.
void ExchangeControlInt(CDataExchange* dx, int id, int& value, UINT getMessage, UINT setMessage) {
  if (dx->failed) return;
  HWND hwnd = dx->PrepareCtrl(id);
  if (!hwnd) return;
  if (dx->m_bSaveAndValidate) {
    value = static_cast<int>(::SendMessageW(hwnd, getMessage, 0, 0));
  } else {
    ::SendMessageW(hwnd, setMessage, static_cast<WPARAM>(value), 0);
  }
}

}  // namespace

void DDX_Text(CDataExchange* dx, int id, int& value) {
  ExchangeNumber(dx, id, value, L"%d", [](const CString& text, int& out) {
    LONGLONG parsed = 0;
    // Checking the range before the cast matters: 2147483648 fits a LONGLONG but is above INT_MAX,
    // so it is refused instead of wrapping to a negative number.
    if (!ParseWholeNumber(text, INT_MIN, INT_MAX, parsed)) return false;
    out = static_cast<int>(parsed);
    return true;
  });
}

void DDX_Text(CDataExchange* dx, int id, UINT& value) {
  // The parser may look at text[0] because ExchangeNumber has already refused empty text.
  ExchangeNumber(dx, id, value, L"%u", [](const CString& text, UINT& out) {
    LONGLONG parsed = 0;
    // "-0" is no count either.
    if (text[0] == L'-' || !ParseWholeNumber(text, 0, UINT_MAX, parsed)) return false;
    out = static_cast<UINT>(parsed);
    return true;
  });
}

void DDX_Text(CDataExchange* dx, int id, LONGLONG& value) {
  ExchangeNumber(dx, id, value, L"%lld", [](const CString& text, LONGLONG& out) {
    return ParseWholeNumber(text, LLONG_MIN, LLONG_MAX, out);
  });
}

void DDX_Check(CDataExchange* dx, int id, int& value) {
  ExchangeControlInt(dx, id, value, BM_GETCHECK, BM_SETCHECK);
}

void DDX_Radio(CDataExchange* dx, int id, int& value) {
  if (dx->failed) return;
  HWND hwnd = dx->PrepareCtrl(id);
  if (!hwnd) return;
  // A group with no button checked therefore reads as -1; writing -1 likewise unchecks each
  // button, since no index matches.
  if (dx->m_bSaveAndValidate) value = -1;
  int index = 0;
  // The group runs from its first button to the next control with WS_GROUP.
  for (HWND button = hwnd; button; button = ::GetWindow(button, GW_HWNDNEXT), ++index) {
    // The first button normally carries WS_GROUP itself, so the test leaves it out. The index
    // counts each sibling window up to the next group, whatever its kind.
    if (button != hwnd && (::GetWindowLongW(button, GWL_STYLE) & WS_GROUP)) break;
    if (dx->m_bSaveAndValidate) {
      if (::SendMessageW(button, BM_GETCHECK, 0, 0) == BST_CHECKED) value = index;
    } else {
      ::SendMessageW(button, BM_SETCHECK, index == value ? BST_CHECKED : BST_UNCHECKED, 0);
    }
  }
}

void DDX_CBIndex(CDataExchange* dx, int id, int& index) {
  ExchangeControlInt(dx, id, index, CB_GETCURSEL, CB_SETCURSEL);
}

void DDX_LBIndex(CDataExchange* dx, int id, int& index) {
  ExchangeControlInt(dx, id, index, LB_GETCURSEL, LB_SETCURSEL);
}
