/*
 * Edits the proxy settings on working controls and writes them to the settings record on OK. The
 * check box travels through DoDataExchange into use_proxy_, while the address and port are read
 * straight from the edits. OnImport fills the same controls from the registry by way of
 * ReadIeProxy and ParseProxyServer, so an imported proxy passes the same checks in OnOK as a typed
 * one before it is stored.
 */
#include <dialogs/options/network_dialog.h>

#include <afx_ddx.h>
#include <app/settings/player_settings.h>

#include <cwchar>
#include <vector>

namespace {
constexpr UINT kTemplate = 180;
enum : int { kUseProxy = 1108, kAddress = 1109, kPort = 1110, kImport = 1111 };
constexpr wchar_t kInternetSettings[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings";

// Keeps empty parts and returns at least one entry, so callers may use front() and back() without
// a check. "a; b;" gives "a", "b" and "".
std::vector<CString> Split(const CString& text, wchar_t separator) {
  std::vector<CString> parts;
  int start = 0;
  while (true) {
    const int at = text.Find(separator, start);
    CString part = at < 0 ? text.Mid(start) : text.Mid(start, at - start);
    part.Trim();
    parts.push_back(part);
    if (at < 0) break;
    start = at + 1;
  }
  return parts;
}

// Returns true only for an enabled proxy, so a ProxyEnable of 0 counts as failure just like a
// missing value.
bool ReadIeProxy(DWORD& enabled, CString& server) {
  HKEY key = nullptr;
  if (::RegOpenKeyExW(HKEY_CURRENT_USER, kInternetSettings, 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
  DWORD type = 0, size = sizeof(enabled);
  bool ok = ::RegQueryValueExW(key, L"ProxyEnable", nullptr, &type, reinterpret_cast<BYTE*>(&enabled), &size) ==
                ERROR_SUCCESS &&
            type == REG_DWORD && size == 4 && enabled != 0;
  if (ok) {
    wchar_t text[257] = {};
    // The first query overwrote size, so it is set again. One character fewer than the buffer is
    // offered: the last one stays zero and ends the text even if the stored value has no
    // terminator. A longer value makes the query fail.
    size = 256 * sizeof(wchar_t);
    ok = ::RegQueryValueExW(key, L"ProxyServer", nullptr, &type, reinterpret_cast<BYTE*>(text), &size) ==
             ERROR_SUCCESS &&
         type == REG_SZ;
    server = text;
  }
  ::RegCloseKey(key);
  return ok;
}
}  // namespace

// For "ftp=a:21;http=b:8080" the second entry splits into "http" and "b:8080", giving address "b"
// and port 8080. Without a colon the port stays 0.
ImportedProxy ParseProxyServer(const CString& server) {
  const std::vector<CString> entries = Split(server, L';');
  CString host = entries.front();
  if (entries.size() > 1) {
    for (const CString& entry : entries) {
      const std::vector<CString> pair = Split(entry, L'=');
      if (pair.size() == 2 && pair[0].CompareNoCase(L"http") == 0) {
        host = pair[1];
        break;
      }
    }
  }
  const std::vector<CString> parts = Split(host, L':');
  ImportedProxy proxy;
  proxy.address = parts.front();
  if (parts.size() > 1) proxy.port = static_cast<int>(wcstol(parts.back(), nullptr, 10));
  return proxy;
}

BEGIN_MESSAGE_MAP(CNetWorkDlg, CDialog)
ON_BN_CLICKED(kUseProxy, &CNetWorkDlg::OnUseProxy)
ON_BN_CLICKED(kImport, &CNetWorkDlg::OnImport)
END_MESSAGE_MAP()

CNetWorkDlg::CNetWorkDlg(CWnd* parent) : CDialog(kTemplate, parent) {}

void CNetWorkDlg::DoDataExchange(CDataExchange* dx) { DDX_Check(dx, kUseProxy, use_proxy_); }

void CNetWorkDlg::Tell(const CString& text) {
  if (message_sink_)
    message_sink_(text);
  else
    MessageBox(text, L"OrvalonPlayer", MB_OK);
}

void CNetWorkDlg::EnableEdits(BOOL enable) {
  GetDlgItem(kAddress)->EnableWindow(enable);
  GetDlgItem(kPort)->EnableWindow(enable);
}

BOOL CNetWorkDlg::OnInitDialog() {
  CDialog::OnInitDialog();
  const COrvalonPlayerAppSettings& s = *CurrentAppSettings();
  use_proxy_ = s.EnableProxy;
  SetDlgItemText(kPort, s.ProxyPort);
  SetDlgItemText(kAddress, s.ProxyAddress);
  // The base call has already sent the initial use_proxy_ of 0 to the check box, so the stored
  // value needs this second transfer.
  UpdateData(FALSE);
  EnableEdits(use_proxy_);
  // These limits bind what the user enters, not text set by the program, so an imported value can
  // be longer.
  SendDlgItemMessage(kAddress, EM_LIMITTEXT, 15);
  SendDlgItemMessage(kPort, EM_LIMITTEXT, 4);
  return TRUE;
}

void CNetWorkDlg::OnUseProxy() {
  UpdateData(TRUE);
  EnableEdits(use_proxy_);
}

void CNetWorkDlg::OnOK() {
  UpdateData(TRUE);
  CString address, port;
  GetDlgItemText(kAddress, address);
  GetDlgItemText(kPort, port);
  // The checks apply only with the proxy switched on; otherwise the texts are stored as they
  // stand. A rejected input returns before the record is touched and leaves the dialog open.
  if (use_proxy_) {
    if (address.IsEmpty() || port.IsEmpty()) {
      Tell(L"Proxy주소와 포트를 입력해 주세요.");
      return;
    }
    // The port must be a number of the port range: what is stored is handed to the HTTP client.
    const long number = wcstol(port, nullptr, 10);
    // The digits-only test makes wcstol read the whole text: "80a" fails here, although wcstol
    // alone would give 80.
    if (address.GetLength() <= 10 || port.GetLength() == 1 || port.SpanIncluding(L"0123456789") != port ||
        number < 1 || number > 65535 || address.FindOneOf(L" \t/\\@") >= 0) {
      Tell(L"잘못된 Proxy주소와 포트를 입력하였습니다.");
      return;
    }
  }
  // This changes the record in memory; writing it to the settings store is not done here.
  COrvalonPlayerAppSettings& s = *CurrentAppSettings();
  s.ProxyPort = port;
  s.ProxyAddress = address;
  s.EnableProxy = use_proxy_ != 0;
  EndDialog(IDOK);
}

void CNetWorkDlg::OnImport() {
  DWORD enabled = 0;
  CString server;
  if (!ReadIeProxy(enabled, server)) {
    SetDlgItemText(kAddress, L"");
    SetDlgItemText(kPort, L"");
    EnableEdits(FALSE);
    CheckDlgButton(kUseProxy, BST_UNCHECKED);
    use_proxy_ = 0;
    Tell(L"현재 HTTP 프록시가 설정되어 있지않습니다.");
    return;
  }
  const ImportedProxy proxy = ParseProxyServer(server);
  // Setting the box from code sends no click, so OnUseProxy does not run and the edits are enabled
  // explicitly below. OnOK reads the box back into use_proxy_.
  CheckDlgButton(kUseProxy, enabled ? BST_CHECKED : BST_UNCHECKED);
  SetDlgItemText(kAddress, proxy.address);
  CString port;
  // A server text without a port shows "0" here, which OnOK refuses while the proxy is on.
  port.Format(L"%d", proxy.port);
  SetDlgItemText(kPort, port);
  EnableEdits(TRUE);
}
