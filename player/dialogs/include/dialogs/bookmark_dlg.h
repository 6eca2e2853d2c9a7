// The file bookmarks: listed by name, renamed, deleted, played; each entry is "name;start;paths" and only
// its name is shown or changed.
#pragma once

#include <afx.h>
#include <afx_coll.h>
#include <commctrl.h>

// What the bookmark dialog asks of the main window.
class IBookmarkHost {
 public:
  virtual void OpenFavourite(const CString& entry) = 0;
  virtual void AddFilesToFavourites() = 0;
  virtual void AddFolderToFavourites() = 0;

 protected:
  ~IBookmarkHost() = default;
};

class CBookMarkDlg : public CDialog {
 public:
  explicit CBookMarkDlg(CWnd* parent, IBookmarkHost* host = nullptr);

  // false: the stored list onto the screen; true: the screen's names back into the entries.
  void SyncList(bool fromControl);
  const CStringList& GetEntries() const { return m_entries; }

  BOOL OnInitDialog() override;

 protected:
  void DoDataExchange(CDataExchange* dx) override;
  BOOL OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) override;
  // The name editor; returns the new name, or the old one when cancelled.
  virtual CString AskName(const CString& name);
  // The context menu's choice at the screen point: 1 for play, 0 for none.
  virtual int TrackPlayMenu(bool enabled, CPoint screen);
  void OnAdd();
  void OnAddFiles();
  void OnAddFolder();
  void OnNothing() {}
  void OnRename();
  void OnDelete();
  void OnDeleteAll();
  void OnClose();
  void OnDoubleClick(NMHDR* header, LRESULT* result);
  void OnContextMenu(CWnd* window, CPoint screen);
  void OnOK() override {}
  void OnCancel() override { ShowWindow(SW_HIDE); }
  DECLARE_MESSAGE_MAP()

 private:
  void Save();
  void DrawRow(const DRAWITEMSTRUCT* draw);
  CString EntryOfRow(int row) const;

  IBookmarkHost* m_host;
  CStringList m_entries;
  CWnd m_list;
};

class CBookmarkItemDlg : public CDialog {
 public:
  explicit CBookmarkItemDlg(CWnd* parent = nullptr) : CDialog(155, parent) {}
  BOOL OnInitDialog() override;
  void OnOK() override;

  CString m_name;

 protected:
  void DoDataExchange(CDataExchange* dx) override;
};

// The name part of an entry: up to its first ";", the whole entry without one.
CString BookmarkName(const CString& entry);
