// Tells the user which streams found no codec and offers the codec search page for the missing format.
#pragma once

#include <graph/graph_builder_interfaces.h>
#include <skin/cmd_ui_dialog.h>

class CMediaTypesDlg : public CCmdUIDialog {
 public:
  // The message the search posts to the parent: wParam the address, lParam the form body, both new
  // wide-character buffers (new wchar_t[]) that the receiver frees.
  static const UINT kCodecSearchMessage = WM_USER + 100;

  CMediaTypesDlg(IGraphBuilderDeadEnd* deadEnds, CWnd* parent);
  ~CMediaTypesDlg() override;

  BOOL OnInitDialog() override;
  const GUID& GetSubtype() const { return m_subtype; }

  // The search's form body for a subtype: "code=H066&param=" and the encoded "?codec_key={...}"; the
  // search first spells a FOURCC subtype's code in capitals.
  static CString SearchBody(GUID subtype);
  // The search page from the settings; empty when it is no http or https address.
  static CString SearchAddress();

 protected:
  void DoDataExchange(CDataExchange* dx) override;
  void OnDeadEndChange();
  void OnSearch();
  void OnUpdateSearch(CCmdUI* ui);
  DECLARE_MESSAGE_MAP()

 private:
  void ShowDetails();

  IGraphBuilderDeadEnd* m_deadEnds;
  CComboBox m_list;
  CEdit m_details;
  GUID m_subtype{};
};
