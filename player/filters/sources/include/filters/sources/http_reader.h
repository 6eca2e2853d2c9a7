// A file on an HTTP server as a pull source (what the system's URL reader is elsewhere; Wine has none):
// the splitters read it as they read a local file.
#pragma once

#include <dshow_base.h>
#include <filters/sources/file_async_reader.h>
#include <filters/sources/http_range_stream.h>

extern const CLSID CLSID_HttpReader;

class CHttpReader : public CFileAsyncReader {
 public:
  CHttpReader(LPUNKNOWN outer, HRESULT* phr);
  ~CHttpReader() override;

 private:
  bool LoadStream(const WCHAR* fileName, GUID& subtype) override;

  CHttpRangeStream m_stream;
};
