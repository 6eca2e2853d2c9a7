/*
 * Wraps a MediaInfoList so that a caller sets a report format, opens a path and gets the report as
 * text.
 */
#include <playlist/media_info_reader.h>

#include <MediaInfo/MediaInfoList.h>

CMediaInfoReader::CMediaInfoReader() : m_info(std::make_unique<MediaInfoLib::MediaInfoList>(64)) {}

CMediaInfoReader::~CMediaInfoReader() = default;

void CMediaInfoReader::SetDefaultFormat() { m_info->Option(L"Inform", L""); }

void CMediaInfoReader::SetFormat(const std::wstring& format) { m_info->Option(L"Inform", format); }

void CMediaInfoReader::Close() { m_info->Close(size_t(-1)); }

size_t CMediaInfoReader::Open(const std::wstring& path) { return m_info->Open(path); }

// The reference is to m_text, so the next call replaces the text an earlier one returned.
const std::wstring& CMediaInfoReader::GetText() {
  m_text = m_info->Inform(size_t(-1), 0);
  return m_text;
}
