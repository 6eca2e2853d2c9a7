// A thin owner of one MediaInfo multi-file object, reused for every file: the playlist's durations and
// the file information dialog's report.
#pragma once

#include <memory>
#include <string>

namespace MediaInfoLib {
class MediaInfoList;
}

class CMediaInfoReader {
 public:
  CMediaInfoReader();
  ~CMediaInfoReader();
  CMediaInfoReader(const CMediaInfoReader&) = delete;
  CMediaInfoReader& operator=(const CMediaInfoReader&) = delete;

  void SetDefaultFormat();
  void SetFormat(const std::wstring& format);
  void Close();
  size_t Open(const std::wstring& path);
  // Valid until the next call.
  const std::wstring& GetText();

 private:
  std::unique_ptr<MediaInfoLib::MediaInfoList> m_info;
  std::wstring m_text;
};
