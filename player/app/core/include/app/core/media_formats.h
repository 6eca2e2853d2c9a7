// The media categories the player knows: extensions, audio-only flag and the playback graph of each.
#pragma once

#include <afx.h>

// The playback graph chosen for a path.
enum GraphKind { kGraphDirectShow = 0, kGraphRealMedia = 1, kGraphQuickTime = 2, kGraphShockwave = 3 };

class CMediaFormatCategory {
 public:
  CMediaFormatCategory() = default;
  // `extensions` is blank-separated; leading dots are dropped.
  CMediaFormatCategory(const CString& label, const CString& extensions, bool audio_only, const CString& note,
                       GraphKind kind);
  CMediaFormatCategory(const CMediaFormatCategory& other);
  CMediaFormatCategory& operator=(const CMediaFormatCategory& other);
  virtual ~CMediaFormatCategory();

  bool HasExtension(CString extension) const;
  CString GetDisplayLabel() const { return label_; }
  // "*.ext" patterns joined by ";".
  CString GetFilterMask() const;
  // ".ext" joined by blanks, optionally followed by " \" and the digit of the graph kind.
  CString GetDottedExtensions(bool append_kind) const;

  const CString& GetNote() const { return note_; }
  bool IsAudioOnly() const { return audio_only_; }
  GraphKind GetGraphKind() const { return kind_; }
  const CStringList& GetExtensions() const { return extensions_; }
  const CStringList& GetBackupExtensions() const { return backup_extensions_; }

 private:
  CString label_;
  CString note_;
  CStringList extensions_;
  CStringList backup_extensions_;
  bool audio_only_ = false;
  GraphKind kind_ = kGraphDirectShow;
};

class CMediaFormats : public CArray<CMediaFormatCategory, const CMediaFormatCategory&> {
 public:
  CMediaFormats() = default;
  virtual ~CMediaFormats();

  // FALSE replaces the table by the defaults; TRUE stores nothing.
  void LoadSave(bool save);

  bool FindExtension(CString extension, bool audio_only) const;
  GraphKind GetGraphKind(CString path) const;
  bool IsNotImageExtension(const CString& extension) const;

  // These append to `filter` and `masks`: pairs of label and "__dummy" with the real patterns in `masks`.
  void GetOpenFileFilter(CString& filter, CStringArray& masks, bool add_all_files) const;
  void GetDvdOpenFilter(CString& filter, CStringArray& masks) const;
  void GetPlaylistOpenFilter(CString& filter, CStringArray& masks) const;

  GraphKind GetRtspGraphKind() const { return rtsp_kind_; }
  bool IsExtensionFirst() const { return extension_first_; }

 private:
  GraphKind rtsp_kind_ = kGraphDirectShow;
  bool extension_first_ = false;
};
