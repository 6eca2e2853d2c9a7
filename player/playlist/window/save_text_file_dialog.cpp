/*
 * Shows the system's save dialog with a suggested name, extension and filter, where null arguments
 * count as empty text. DoModal stores the chosen path and filter number only when the user
 * confirms, so both are to be read after IDOK.
 */
#include <playlist/window/save_text_file_dialog.h>

#include <commdlg.h>

#include <vector>

CSaveTextFileDialog::CSaveTextFileDialog(LPCWSTR defaultExtension, LPCWSTR fileName, LPCWSTR filter, CWnd* parent)
    : m_defaultExtension(defaultExtension ? defaultExtension : L""),
      m_fileName(fileName ? fileName : L""),
      m_filter(filter ? filter : L""),
      m_parent(parent) {}

INT_PTR CSaveTextFileDialog::DoModal() {
  // The system wants the filter's pieces separated by zero characters.
  std::vector<wchar_t> filter(m_filter.GetString(), m_filter.GetString() + m_filter.GetLength());
  for (wchar_t& c : filter)
    if (c == L'|') c = L'\0';
  // Two zeros end the list even when the text has no closing bar: "Text|*.txt" becomes "Text",
  // "*.txt" and the end mark.
  filter.push_back(L'\0');
  filter.push_back(L'\0');
  std::vector<wchar_t> path(32768, L'\0');
  lstrcpynW(path.data(), m_fileName, static_cast<int>(path.size()));
  OPENFILENAMEW ofn{};
  ofn.lStructSize = sizeof ofn;
  ofn.hwndOwner = m_parent ? m_parent->m_hWnd : nullptr;
  ofn.lpstrFilter = filter.data();
  ofn.nFilterIndex = 1;
  ofn.lpstrFile = path.data();
  ofn.nMaxFile = static_cast<DWORD>(path.size());
  ofn.lpstrDefExt = m_defaultExtension.IsEmpty() ? nullptr : m_defaultExtension.GetString();
  ofn.Flags = OFN_OVERWRITEPROMPT | OFN_HIDEREADONLY | OFN_PATHMUSTEXIST | OFN_EXPLORER | OFN_ENABLESIZING |
              OFN_DONTADDTORECENT;
  // A failed call and a cancelled dialog both come back as IDCANCEL.
  if (!GetSaveFileNameW(&ofn)) return IDCANCEL;
  m_path = path.data();
  m_filterIndex = static_cast<int>(ofn.nFilterIndex);
  return IDOK;
}
