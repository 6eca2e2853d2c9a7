// RIFF "CDXA" files (the files of mode 2 form 2 CD tracks): the 2324 user-data bytes of each raw sector
// as one byte stream, from the sector where the payload begins, with the payload's stream subtype.
#pragma once

#include <dshow_base.h>
#include <filters/sources/file_async_reader.h>

#include <string>

extern const CLSID CLSID_CDXAReader;

class CCDXAStream : public CLockedAsyncStream {
 public:
  static const int kSector = 2352;
  static const int kPayload = 2324;
  static const int kHeader = 44;

  ~CCDXAStream() override;
  // Opens the file and finds the payload; false, with the reason on the diagnostic channel, when the
  // file is no CD-XA file or its payload is of no known kind.
  bool Load(const WCHAR* fileName);
  const GUID& Subtype() const { return m_subtype; }

  HRESULT SetPointer(LONGLONG position) override;
  HRESULT Read(PBYTE buffer, DWORD bytesToRead, BOOL align, LPDWORD bytesRead) override;
  LONGLONG Size(LONGLONG* sizeAvailable = nullptr) override;

 private:
  bool FindSubtype();
  bool MatchesRegisteredPatterns(const std::wstring& patterns);
  bool ReadSector(int sector);
  void Close();

  HANDLE m_file = INVALID_HANDLE_VALUE;
  LONGLONG m_position = 0, m_length = 0;
  int m_firstSector = 0;
  int m_bufferedSector = -1;
  BYTE m_sector[kSector] = {};
  GUID m_subtype = GUID_NULL;
};

class CCDXAReader : public CFileAsyncReader {
 public:
  CCDXAReader(LPUNKNOWN outer, HRESULT* phr);
  ~CCDXAReader() override;

 private:
  bool LoadStream(const WCHAR* fileName, GUID& subtype) override;

  CCDXAStream m_stream;
};
