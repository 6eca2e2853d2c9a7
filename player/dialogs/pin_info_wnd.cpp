/*
 * Shows the pins of a filter in a list and, for the selected pin, a text report of its connection
 * and media types. AttachObjects finds the filter, ActivatePage builds the controls and fills the
 * pin list, and ShowReport refills the report whenever the selection changes. The page holds one
 * reference on the filter and one on each listed pin. The list rows carry plain pin pointers that
 * are valid only while m_pinList keeps those references.
 */
#include <dialogs/internal_property_page.h>

#include <atl_coll.h>
#include <dsutil/ds_util.h>
#include <dsutil/media_type_names.h>

namespace {

// Frees what the structure points to but not the structure itself. The fields are cleared, so a
// second call, or one on a zeroed structure, does nothing.
void FreeType(AM_MEDIA_TYPE& type) {
  if (type.cbFormat && type.pbFormat) CoTaskMemFree(type.pbFormat);
  type.pbFormat = nullptr;
  type.cbFormat = 0;
  if (type.pUnk) type.pUnk->Release();
  type.pUnk = nullptr;
}

void AppendDump(const AM_MEDIA_TYPE& type, CString& text) {
  CAtlList<CString> lines;
  DumpMediaType(type, lines);
  for (POSITION pos = lines.GetHeadPosition(); pos;) text += lines.GetNext(pos) + L"\n";
}

// Equal sizes are checked before the bytes, and an empty format block skips memcmp, as its pointer
// may be null. Sample size and flags play no part.
bool SameType(const AM_MEDIA_TYPE& a, const AM_MEDIA_TYPE& b) {
  return a.majortype == b.majortype && a.subtype == b.subtype && a.formattype == b.formattype &&
         a.cbFormat == b.cbFormat && (a.cbFormat == 0 || memcmp(a.pbFormat, b.pbFormat, a.cbFormat) == 0);
}

}  // namespace

CPinInfoWnd::~CPinInfoWnd() {
  ReleasePins();
  if (m_filter) m_filter->Release();
}

void CPinInfoWnd::ReleasePins() {
  for (IPin* pin : m_pinList) pin->Release();
  m_pinList.clear();
}

bool CPinInfoWnd::AttachObjects(const std::vector<IUnknown*>& objects) {
  if (m_filter) m_filter->Release();
  m_filter = nullptr;
  // The first object that offers IBaseFilter wins. The query adds the reference that DetachObjects
  // or the destructor releases.
  for (IUnknown* object : objects)
    if (SUCCEEDED(object->QueryInterface(IID_IBaseFilter, reinterpret_cast<void**>(&m_filter))) && m_filter) break;
  return m_filter != nullptr;
}

void CPinInfoWnd::DetachObjects() {
  ReleasePins();
  if (m_filter) m_filter->Release();
  m_filter = nullptr;
}

bool CPinInfoWnd::ActivatePage() {
  const int h = m_lineHeight;
  m_label.Create(L"STATIC", L"Pin:", WS_CHILD | WS_VISIBLE, CRect(10, 13, 40, h + 13), this, 0xFFFF);
  m_pins.Create(L"COMBOBOX", L"", WS_CHILD | WS_VISIBLE | WS_TABSTOP | WS_VSCROLL | CBS_DROPDOWNLIST,
                CRect(40, 10, 490, 210), this, kPinListId);
  ReleasePins();
  IEnumPins* e = nullptr;
  if (m_filter && SUCCEEDED(m_filter->EnumPins(&e)) && e) {
    IPin* pin = nullptr;
    while (e->Next(1, &pin, nullptr) == S_OK) {
      PIN_DIRECTION direction = PIN_DIRECTION(-1);
      pin->QueryDirection(&direction);
      CString name = direction == PINDIR_INPUT ? L"[IN] " : direction == PINDIR_OUTPUT ? L"[OUT] " : L"[?] ";
      name += GetPinName(pin);
      const int row = m_pins.AddString(name);
      m_pins.SetItemData(row, DWORD_PTR(pin));
      // The reference that Next returned is kept here instead of being released, since the row
      // just filled points to this pin.
      m_pinList.push_back(pin);
    }
    e->Release();
  }
  m_pins.SetCurSel(0);
  m_report.CreateEx(WS_EX_CLIENTEDGE, L"EDIT", L"",
                    WS_CHILD | WS_VISIBLE | WS_TABSTOP | WS_BORDER | WS_HSCROLL | WS_VSCROLL | ES_MULTILINE |
                        ES_AUTOHSCROLL | ES_READONLY,
                    10, h + 30, 480, 20 * h, m_hWnd, HMENU(INT_PTR(kReportId)));
  m_report.SetLimitText(60000);
  // Selecting a row by code sends no CBN_SELCHANGE, so the first report is requested directly,
  // after the edit control exists.
  ShowReport();
  for (HWND child = ::GetWindow(m_hWnd, GW_CHILD); child; child = ::GetWindow(child, GW_HWNDNEXT))
    ::SendMessageW(child, WM_SETFONT, WPARAM(m_font.m_hObject), TRUE);
  // This follows the loop because the loop gives every child the normal font, the report included.
  m_report.SetFont(&m_fixedFont);
  return true;
}

bool CPinInfoWnd::ApplyChanges() {
  DeactivatePage();
  return true;
}

BOOL CPinInfoWnd::OnCommand(WPARAM wParam, LPARAM lParam) {
  if (LOWORD(wParam) == kPinListId && HIWORD(wParam) == CBN_SELCHANGE) {
    ShowReport();
    return TRUE;
  }
  return CInternalPropertyPageWnd::OnCommand(wParam, lParam);
}

CString CPinInfoWnd::PinReport(IPin* pin) {
  CString text;
  // Zeroed from the start, so the final FreeType is valid even when the pin is not connected.
  AM_MEDIA_TYPE connection{};
  bool connectionKnown = false;
  IPin* other = nullptr;
  if (SUCCEEDED(pin->ConnectedTo(&other)) && other) {
    CString head;
    head.Format(L"- Connected to:\n\nCLSID: %s\nFilter: %s\nPin: %s\n\n", GuidToString(GetPinFilterClsid(other)).GetString(),
                GetFilterName(GetPinFilter(other)).GetString(), GetPinName(other).GetString());
    text += head + L"- Connection media type:\n\n";
    if (SUCCEEDED(pin->ConnectionMediaType(&connection))) {
      // A connection without a major type is still dumped, but it is not used for matching against
      // the list below.
      connectionKnown = connection.majortype != GUID_NULL;
      AppendDump(connection, text);
    }
    other->Release();
  } else {
    text += L"- Not connected\n\n";
  }
  IEnumMediaTypes* types = nullptr;
  if (SUCCEEDED(pin->EnumMediaTypes(&types)) && types) {
    AM_MEDIA_TYPE* type = nullptr;
    for (int index = 0; types->Next(1, &type, nullptr) == S_OK; ++index) {
      CString head;
      head.Format(L"- Enumerated media type %d:\n\n", index);
      text += head;
      // The type in use has been dumped above, so a match is only pointed out and not printed a
      // second time.
      if (connectionKnown && SameType(connection, *type)) text += L"Set as the current media type\n\n";
      else AppendDump(*type, text);
      // The contents go first, then the structure, which Next allocated with the COM task
      // allocator.
      FreeType(*type);
      CoTaskMemFree(type);
    }
    types->Release();
  }
  FreeType(connection);
  return text;
}

void CPinInfoWnd::ShowReport() {
  m_report.SetWindowText(L"");
  const int row = m_pins.GetCurSel();
  // Without pins there is no selection, and the report stays empty.
  if (row < 0) return;
  CString text = PinReport(reinterpret_cast<IPin*>(m_pins.GetItemData(row)));
  // An edit control breaks lines only at a carriage return followed by a line feed, while the
  // report is built with line feeds alone.
  text.Replace(L"\n", L"\r\n");
  m_report.SetWindowText(text);
  m_report.SetSel(0, 0);
}
