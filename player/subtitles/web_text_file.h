// A text file that may also live at an http:// address: the resource is downloaded into a temporary file of
// our own, read like a local file, and deleted when the file is closed.
#pragma once

#include "text_file.h"

class CWebTextFile : public CTextFile {
 public:
  // A negative limit downloads everything.
  explicit CWebTextFile(LONGLONG downloadLimit = -1);
  ~CWebTextFile() override;

  bool Open(LPCWSTR name) override;
  bool Save(LPCWSTR name, int encoding) override;  // always false: a web text file is never written
  void Close() override;

 private:
  bool Download(LPCWSTR url);

  LONGLONG m_downloadLimit;
  CString m_tempFileName;
};
