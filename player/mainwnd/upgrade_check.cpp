/*
 * Decides from an upgrade description whether a newer package is due and prepares the start of the
 * program that takes it over. ChooseUpgrade compares serial numbers and picks the package, and
 * BuildUpgraderCommandLine packs the choice into one parameter string. ListEntries and
 * IsContainedEntry cut a comma list into entries and test one entry as a relative path. The
 * question to the user and the process start are function objects in UpgradeSeams, so a caller can
 * substitute its own.
 */
#include <mainwnd/upgrade_check.h>

#include <kor_resource_ids.h>
#include <shellapi.h>

#include <vector>

// Skips leading blanks and reads digits up to the first other character: " 12b" gives 12, and text
// without leading digits gives 0.
long SerialValue(const CString& text) {
  long value = 0;
  int i = 0;
  while (i < text.GetLength() && (text[i] == L' ' || text[i] == L'\t')) ++i;
  for (; i < text.GetLength() && text[i] >= L'0' && text[i] <= L'9'; ++i) {
    // Tested before the multiplication, so the largest result is 100000000 * 10 + 9, which still
    // fits a 32-bit long.
    if (value > 100000000) return 0;  // not a serial: no upgrade on a number that does not fit
    value = value * 10 + (text[i] - L'0');
  }
  return value;
}

UpgradeChoice ChooseUpgrade(const UpgradeIni& ini, const CString& storedSerial) {
  UpgradeChoice choice;
  CString stored = storedSerial;
  if (stored.IsEmpty()) {
    stored = L"default";
    choice.defaultPackage = true;
  }
  // A missing or unreadable serial counts as 0, so a description without one never leads to an
  // upgrade.
  if (SerialValue(ini.Get(L"serial_number")) <= SerialValue(stored)) return choice;
  choice.ask = ini.Get(L"force_upgrade").CompareNoCase(L"1") != 0;
  choice.package = ini.Get(L"install_package");
  // The order of fallback is install_package, the entry named after the stored serial, then
  // default.
  if (choice.package.IsEmpty()) choice.package = ini.Get(stored);
  if (choice.package.IsEmpty()) {
    choice.package = ini.Get(L"default");
    choice.defaultPackage = true;
  }
  choice.upgrade = true;
  return choice;
}

CString BuildUpgraderCommandLine(const CString& descriptionPath, bool defaultPackage, const CString& package,
                                 const CString& programFolder, const CString& playerCommandLine) {
  CString own;
  for (int i = 0; i < playerCommandLine.GetLength(); ++i)
    if (playerCommandLine[i] != L'"') own += playerCommandLine[i];
  int a = 0, b = own.GetLength();
  while (a < b && (own[a] == L' ' || own[a] == L'\t')) ++a;
  while (b > a && (own[b - 1] == L' ' || own[b - 1] == L'\t')) --b;
  CString folder = programFolder;
  while (!folder.IsEmpty() && folder[folder.GetLength() - 1] == L'\\') folder = folder.Left(folder.GetLength() - 1);
  return descriptionPath + L"|" + (defaultPackage ? L"1" : L"0") + L"|" + package + L"|" + folder +
         L"|HKEY_CURRENT_USER\\Software\\Maravin\\OrvalonPlayer\\Upgrade|" + own.Mid(a, b - a);
}

bool IsContainedEntry(const CString& entry) {
  if (entry.IsEmpty() || entry[0] == L'\\' || entry[0] == L'/' || entry.Find(L':') >= 0) return false;
  int start = 0;
  // The bound includes the length itself, so a trailing separator yields an empty last part and
  // "a\" is refused like "a\\b".
  while (start <= entry.GetLength()) {
    int end = start;
    while (end < entry.GetLength() && entry[end] != L'\\' && entry[end] != L'/') ++end;
    const CString part = entry.Mid(start, end - start);
    if (part.IsEmpty() || part == L"." || part == L"..") return false;
    start = end + 1;
  }
  return true;
}

std::vector<CString> ListEntries(const CString& list) {
  std::vector<CString> entries;
  int start = 0;
  while (start < list.GetLength()) {
    int comma = list.Find(L',', start);
    if (comma < 0) comma = list.GetLength();
    const CString entry = list.Mid(start, comma - start);
    // An empty entry ends the list: "a,,b" gives only a.
    if (entry.IsEmpty()) break;
    entries.push_back(entry);
    start = comma + 1;
  }
  return entries;
}

namespace {

// CAskUpgradeDlg: dialog 150, its two buttons answering yes and no.
class CAskUpgradeDlg : public CDialog {
 public:
  explicit CAskUpgradeDlg(CWnd* parent) : CDialog(IDD_ASK_UPGRADE, parent) {}
  BOOL OnCommand(WPARAM wParam, LPARAM lParam) override {
    if (LOWORD(wParam) == IDC_UPGRADE_YES) {
      EndDialog(IDYES);
      return TRUE;
    }
    if (LOWORD(wParam) == IDC_UPGRADE_NO) {
      EndDialog(IDNO);
      return TRUE;
    }
    return CDialog::OnCommand(wParam, lParam);
  }
};

}  // namespace

UpgradeSeams DefaultUpgradeSeams() {
  UpgradeSeams seams;
  seams.askUser = [](CWnd* parent) {
    CAskUpgradeDlg dialog(parent);
    return dialog.DoModal() == IDYES;
  };
  seams.startUpdater = [](const CString& program, const CString& parameters, const CString& folder) {
    // ShellExecuteW reports success by a value above 32.
    return reinterpret_cast<INT_PTR>(ShellExecuteW(nullptr, L"open", program, parameters, folder, SW_SHOWNORMAL)) > 32;
  };
  return seams;
}
