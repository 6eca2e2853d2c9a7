// The four pages of the tag editor: a read-only summary, the text fields, the lyrics and the cover.
#pragma once

#include <dialogs/mp3_file_info.h>
#include <dialogs/picture.h>
#include <dialogs/tab_ctrl_ssl.h>

class CID3_SummaryTab : public CTabPageSSL {
 public:
  explicit CID3_SummaryTab(CMP3FileInfo* info) : CTabPageSSL(3030), m_info(info) {}
  BOOL OnInitDialog() override;

  // "%.02f %s" of the size in Bytes, KB, MB or GB.
  static CString FormatFileSize(int bytes);
  // "%02d:%02d:%02d" of hours, minutes and seconds.
  static CString FormatLength(int seconds);

 protected:
  void OnPaint();
  DECLARE_MESSAGE_MAP()

 private:
  CMP3FileInfo* m_info;
  CPicture m_picture;
};

class CID3_InfoTab : public CTabPageSSL {
 public:
  explicit CID3_InfoTab(CMP3FileInfo* info) : CTabPageSSL(3031), m_info(info) {}
  BOOL OnInitDialog() override;
  // Writes every field of the page when it was changed or `force` is set: 1 when it wrote.
  int Store(CMP3FileInfo* info, BOOL force);

  int m_filled = 0;
  int m_modified = 0;

 protected:
  BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;

 private:
  CMP3FileInfo* m_info;
};

class CID3_LyricTab : public CTabPageSSL {
 public:
  explicit CID3_LyricTab(CMP3FileInfo* info) : CTabPageSSL(3032), m_info(info) {}
  BOOL OnInitDialog() override;
  int Store(CMP3FileInfo* info);

  int m_filled = 0;
  int m_modified = 0;

 protected:
  void OnLyricsChange();
  DECLARE_MESSAGE_MAP()

 private:
  CMP3FileInfo* m_info;
};

class CID3_PictureTab : public CTabPageSSL {
 public:
  explicit CID3_PictureTab(CMP3FileInfo* info) : CTabPageSSL(3033), m_info(info) {}
  BOOL OnInitDialog() override;
  int Store(CMP3FileInfo* info);
  const CString& GetPicturePath() const { return m_path; }
  bool HasPicture() const { return m_picture.IsLoaded(); }
  // Takes this image as the new cover, as choosing it in the open box does.
  void SetPicture(const CString& path);

  int m_modified = 0;

 protected:
  // The system's open box for an image file; false when cancelled.
  virtual bool ChooseImageFile(CString& path);
  void OnAdd();
  void OnDelete();
  void OnPaint();
  DECLARE_MESSAGE_MAP()

 private:
  CMP3FileInfo* m_info;
  CPicture m_picture;
  CString m_path;
};
