// The two small child windows that the main dialog places over its placeholder while a stage runs:
// the download window with the updater's downloader, and the extraction window with the extractor.
// Each moves its bar and passes the outcome on to its parent by posted messages.
#pragma once

#include <afx_wnd.h>
#include <updater/http_downloader.h>
#include <updater/zip_extractor.h>

#include <memory>

class CDownloadPackageDlg : public CDialog {
 public:
  CDownloadPackageDlg();
  ~CDownloadPackageDlg() override;
  BOOL OnInitDialog() override;
  upgrader::CHttpDownloader* Downloader() { return m_downloader.get(); }

 protected:
  DECLARE_MESSAGE_MAP()
  LRESULT OnProgress(WPARAM number, LPARAM percent);
  LRESULT OnSucceeded(WPARAM number, LPARAM);
  LRESULT OnFailed(WPARAM number, LPARAM);
  void OnOK() override {}
  void OnCancel() override {}

 private:
  std::unique_ptr<upgrader::CHttpDownloader> m_downloader;
};

class CExtractPackageDlg : public CDialog {
 public:
  CExtractPackageDlg();
  BOOL OnInitDialog() override;
  CZipExtractor* Extractor() { return m_extractor.get(); }

 protected:
  DECLARE_MESSAGE_MAP()
  LRESULT OnProgress(WPARAM archive, LPARAM percent);
  void OnOK() override {}
  void OnCancel() override {}

 private:
  std::unique_ptr<CZipExtractor> m_extractor;
};
