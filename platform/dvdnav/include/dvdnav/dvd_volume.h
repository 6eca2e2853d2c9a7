// A DVD volume on disk: the folder that holds VIDEO_TS.IFO found from what the user named, its
// information files read, a title set's title VOBs (VTS_nn_1.VOB ...) as one space of sectors, and a
// title laid out as the cells it plays with their times.
#pragma once

#include <dvdnav/dvd_vm.h>
#include <dvdnav/ifo_reader.h>

#include <windows.h>

#include <map>
#include <memory>

namespace dvdnav {

// The files of a title set's title VOBs read as one run of sectors.
class VobSpace {
 public:
  VobSpace() = default;
  VobSpace(const VobSpace&) = delete;
  VobSpace& operator=(const VobSpace&) = delete;
  ~VobSpace();
  bool Open(const std::wstring& folder, int titleSet);
  // The menu VOB: VIDEO_TS.VOB for set 0, else VTS_nn_0.VOB.
  bool OpenMenus(const std::wstring& folder, int titleSet);
  uint32_t Sectors() const { return m_sectors; }
  // Whole sectors only; false past the end or when a file fails to read.
  bool Read(uint32_t sector, uint32_t count, uint8_t* buffer);

 private:
  struct Part {
    HANDLE file;
    uint32_t first, sectors;
  };
  bool Add(const std::wstring& path);
  std::vector<Part> m_parts;
  uint32_t m_sectors = 0;
};

// A title as it plays: the cells of its chains in order (one cell of each angle block, for the angle),
// where each begins on the title's clock and where each chapter begins.
struct TitlePlan {
  VmDomain domain = VmDomain::kTitle;
  int menu = 0;         // in a menu domain: the chain of the menu table, 1-based
  int title = 0;        // on the volume, 1-based
  int titleSet = 0;
  int angle = 1;
  std::vector<Cell> cells;
  std::vector<const ProgramChain*> cellChain;  // the chain of each cell, whose cell commands it names
  std::vector<int64_t> cellStart;     // 100 ns from the title's start
  std::vector<size_t> chapterCell;    // index into cells
  std::vector<int64_t> chapterStart;  // 100 ns
  int64_t duration = 0;
  double fps = 25.0;
  const ProgramChain* firstPgc = nullptr;
  const ProgramChain* lastPgc = nullptr;  // whose post commands run at the end
  // The chapter (1-based) playing at a title time.
  int ChapterAt(int64_t time) const;
  // The cell playing at a title time (the last when past the end).
  size_t CellAt(int64_t time) const;
};



class Disc {
 public:
  // `place` is the volume's folder, its VIDEO_TS folder or its VIDEO_TS.IFO.
  bool Open(const std::wstring& place, std::string& error);
  const std::wstring& Folder() const { return m_folder; }  // the folder of VIDEO_TS.IFO, without a slash
  const dvdnav::Volume& Info() const { return m_volume; }
  // Read once and kept; null (with the reason) when the set's file is missing or damaged.
  const TitleSet* LoadTitleSet(int titleSet, std::string& error);
  // False when the title, its set or its cells do not hold together. `sectors` bounds the cells.
  bool PlanTitle(int title, int angle, uint32_t sectors, TitlePlan& out, std::string& error);
  // What the virtual machine needs of the volume, the menus in `language` (else the first). A set that
  // cannot be read is left empty: jumps into it go nowhere.
  VmLayout Layout(const std::string& language);
  // A menu chain laid out as a title of one chapter: the manager's (set 0) or a title set's, in
  // `language` (else the first). `sectors` bounds the cells in the menu VOB.
  bool PlanMenu(int titleSet, int chain, const std::string& language, uint32_t sectors, TitlePlan& out,
                std::string& error);

 private:
  std::wstring m_folder;
  dvdnav::Volume m_volume;
  std::map<int, std::unique_ptr<TitleSet>> m_sets;
};

// The whole file, or false when it cannot be read or exceeds `limit` bytes.
bool ReadWholeFile(const std::wstring& path, size_t limit, std::vector<uint8_t>& out);

}  // namespace dvdnav
