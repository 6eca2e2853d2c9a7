// "네트워크 설정": whether a proxy is used, its address and port, stored in the settings record; the
// HTTP proxy can be taken from Internet Explorer's settings of the current user.
#pragma once

#include <afx.h>

#include <functional>

class CNetWorkDlg : public CDialog {
 public:
  explicit CNetWorkDlg(CWnd* parent);
  // The message boxes of the dialog; tests record them.
  void SetMessageSink(std::function<void(const CString&)> sink) { message_sink_ = std::move(sink); }

 protected:
  void DoDataExchange(CDataExchange* dx) override;
  BOOL OnInitDialog() override;
  void OnOK() override;
  void OnUseProxy();
  void OnImport();
  DECLARE_MESSAGE_MAP()

 private:
  void EnableEdits(BOOL enable);
  void Tell(const CString& text);

  int use_proxy_ = 0;
  std::function<void(const CString&)> message_sink_;
};

struct ImportedProxy {
  CString address;
  int port = 0;
};
// The HTTP proxy of a "ProxyServer" text: a per-protocol list takes its "http=" entry, else its first.
ImportedProxy ParseProxyServer(const CString& server);
