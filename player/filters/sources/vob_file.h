// The VOB files of a DVD title set as one address space of 2048-byte sectors.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

// One file read sector by sector.
class CLBAFile {
 public:
  static const int kSector = 2048;
  ~CLBAFile() { Close(); }
  bool IsOpen() const { return m_file != INVALID_HANDLE_VALUE; }
  bool Open(const std::wstring& path);
  void Close();
  int GetLength() const;
  int GetPosition() const;
  int Seek(int sector);
  bool Read(BYTE* sector);

 private:
  HANDLE m_file = INVALID_HANDLE_VALUE;
};

class CVobFile {
 public:
  // The title set of an information file ("VTS_01_0.IFO"): its title VOBs after the menu VOB.
  bool OpenTitleSet(const std::wstring& ifo, std::vector<std::wstring>& vobs);
  bool Open(const std::vector<std::wstring>& vobs, int offset);
  void Close();
  int GetLength() const { return m_size - m_offset; }
  int GetPosition() const { return m_position - m_offset; }
  int Seek(int sector);
  bool Read(BYTE* sector);

 private:
  struct Entry {
    std::wstring name;
    int sectors;
  };
  std::vector<Entry> m_files;
  int m_index = -1;
  int m_position = 0, m_size = 0, m_offset = 0;
  CLBAFile m_file;
};
