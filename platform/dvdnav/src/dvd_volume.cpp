/*
 * Finds a DVD's files on disk and turns them into what a player needs: sectors to read and cells
 * to play in order. Disc::Open settles the folder and reads the volume's records, so it comes
 * first; LoadTitleSet then reads each set on demand and keeps it. PlanTitle and PlanMenu lay cells
 * out on a clock, and Layout boils the same records down for the virtual machine. Plans point into
 * the chains held by Disc, so they must not outlive it or a later Open. VobSpace stands apart and
 * supplies the sector count that bounds a plan's cells.
 */
#include <dvdnav/dvd_volume.h>

#include <algorithm>
#include <cwchar>

namespace dvdnav {

namespace {

// Information files are small; anything larger is not one.
constexpr size_t kMaxInformationFile = 16u << 20;

bool IsFolder(const std::wstring& path) {
  const DWORD attributes = GetFileAttributesW(path.c_str());
  // The first test is needed because the failure value has every bit set and would pass for a
  // folder.
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

bool IsFile(const std::wstring& path) {
  const DWORD attributes = GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// Stops at three characters so that "D:\" keeps its slash; "D:" alone would mean the current
// folder of that drive.
std::wstring WithoutSlash(std::wstring path) {
  while (path.size() > 3 && (path.back() == L'\\' || path.back() == L'/')) path.pop_back();
  return path;
}

// Returns the folder that really holds VIDEO_TS.IFO, or an empty string. For a folder, a VIDEO_TS
// folder inside it is tried before the folder itself. Anything else is taken as a file path and
// its parent is tried, whatever the file is called.
std::wstring FolderOfVolume(std::wstring place) {
  while (!place.empty() && place.front() == L' ') place.erase(place.begin());
  place = WithoutSlash(place);
  if (place.empty()) return std::wstring();
  auto holds = [](const std::wstring& folder) {
    const bool root = !folder.empty() && (folder.back() == L'\\' || folder.back() == L'/');
    return IsFile(folder + (root ? L"" : L"\\") + L"VIDEO_TS.IFO");
  };
  if (IsFolder(place)) {
    const bool root = place.back() == L'\\' || place.back() == L'/';
    const std::wstring inner = place + (root ? L"" : L"\\") + L"VIDEO_TS";
    if (IsFolder(inner) && holds(inner)) return inner;
    return holds(place) ? place : std::wstring();
  }
  const size_t slash = place.find_last_of(L"\\/");
  if (slash == std::wstring::npos) return std::wstring();
  // The slash is kept in the cut so that a file directly under "D:\" gives the root; WithoutSlash
  // removes it elsewhere.
  const std::wstring folder = WithoutSlash(place.substr(0, slash + 1));
  return holds(folder) ? folder : std::wstring();
}

std::wstring Join(const std::wstring& folder, const wchar_t* name) {
  const bool root = !folder.empty() && (folder.back() == L'\\' || folder.back() == L'/');
  return folder + (root ? L"" : L"\\") + name;
}

// Carries over the numbers needed to check and follow links; the cells themselves are reduced to
// their count.
VmLayout::Chain LayoutOf(const ProgramChain& pgc) {
  VmLayout::Chain c;
  c.programEntryCells = pgc.programEntryCells;
  c.cells = uint16_t(pgc.cells.size());
  c.next = pgc.nextPgc;
  c.previous = pgc.previousPgc;
  c.goUp = pgc.goUpPgc;
  c.menu = pgc.menu;
  return c;
}

// Chains keep their order, so a chain number in the layout is the one PlanMenu takes, provided
// both are given the same language.
std::vector<VmLayout::Chain> LayoutOf(const std::vector<MenuLanguage>& menus, const std::string& language) {
  std::vector<VmLayout::Chain> out;
  if (const MenuLanguage* m = MenusIn(menus, language))
    for (const ProgramChain& pgc : m->pgcs) out.push_back(LayoutOf(pgc));
  return out;
}

// A chain's cell joins the plan, timed on the plan's clock.
void AddCell(TitlePlan& out, const Cell& cell, const ProgramChain& pgc) {
  // The start is noted before the duration grows: cells of 10 s and 5 s start at 0 and 100,000,000
  // and leave a duration of 150,000,000. The three lists must grow together, as they share one
  // index. The frame rate is that of the last cell added.
  out.cellStart.push_back(out.duration);
  out.cells.push_back(cell);
  out.cellChain.push_back(&pgc);
  out.fps = cell.playbackTime.fps;
  out.duration += cell.playbackTime.ToReferenceTime();
}

}  // namespace

// The size is checked before memory is taken. The file is read in one call with a DWORD length, so
// `limit` has to stay below 4 GiB. An empty file succeeds with an empty `out`; a short read fails.
bool ReadWholeFile(const std::wstring& path, size_t limit, std::vector<uint8_t>& out) {
  HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  LARGE_INTEGER size{};
  bool ok = GetFileSizeEx(file, &size) && size.QuadPart >= 0 && ULONGLONG(size.QuadPart) <= limit;
  if (ok) {
    out.resize(size_t(size.QuadPart));
    DWORD got = 0;
    ok = out.empty() || (ReadFile(file, out.data(), DWORD(out.size()), &got, nullptr) && got == out.size());
  }
  CloseHandle(file);
  return ok;
}

VobSpace::~VobSpace() {
  for (const Part& p : m_parts) CloseHandle(p.file);
}

// Appends a file behind the sectors already held. Bytes after the last whole sector are not
// counted, and the total stays within 0x7FFFFFFF sectors. Once in m_parts the handle belongs to
// the object and is closed by the destructor; before that, a failure has to close it here.
bool VobSpace::Add(const std::wstring& path) {
  HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  LARGE_INTEGER size{};
  if (!GetFileSizeEx(file, &size) || size.QuadPart / kSectorBytes > 0x7FFFFFFF - LONGLONG(m_sectors)) {
    CloseHandle(file);
    return false;
  }
  const uint32_t sectors = uint32_t(size.QuadPart / kSectorBytes);
  m_parts.push_back({file, m_sectors, sectors});
  m_sectors += sectors;
  return true;
}

// Stops at the first part that cannot be opened, since skipping one would shift the sector numbers
// of those after it. Parts are added to what the object already holds, so one object serves one
// set.
bool VobSpace::Open(const std::wstring& folder, int titleSet) {
  for (int part = 1; part <= 9; ++part) {
    wchar_t name[32];
    swprintf(name, 32, L"VTS_%02d_%d.VOB", titleSet, part);
    if (!Add(Join(folder, name))) break;
  }
  return m_sectors > 0;
}

bool VobSpace::OpenMenus(const std::wstring& folder, int titleSet) {
  wchar_t name[32] = L"VIDEO_TS.VOB";
  if (titleSet != 0) swprintf(name, 32, L"VTS_%02d_0.VOB", titleSet);
  return Add(Join(folder, name)) && m_sectors > 0;
}

bool VobSpace::Read(uint32_t sector, uint32_t count, uint8_t* buffer) {
  // Compared by subtraction because sector + count could wrap around.
  if (sector > m_sectors || count > m_sectors - sector) return false;
  while (count > 0) {
    auto part = std::find_if(m_parts.begin(), m_parts.end(),
                             [&](const Part& p) { return sector >= p.first && sector - p.first < p.sectors; });
    if (part == m_parts.end()) return false;
    // A read may cross files: with parts of 100 and 50 sectors, 10 sectors from 95 take 5 from the
    // end of the first and 5 from the start of the second.
    const uint32_t here = std::min(count, part->first + part->sectors - sector);
    LARGE_INTEGER at;
    at.QuadPart = LONGLONG(sector - part->first) * kSectorBytes;
    DWORD got = 0;
    // The position belongs to the file handle, so two reads of one object must not overlap in
    // time.
    if (!SetFilePointerEx(part->file, at, nullptr, FILE_BEGIN) ||
        !ReadFile(part->file, buffer, here * kSectorBytes, &got, nullptr) || got != here * kSectorBytes)
      return false;
    buffer += size_t(here) * kSectorBytes;
    sector += here;
    count -= here;
  }
  return true;
}

// Times before the first start count as chapter 1. Where several chapters share a start, the last
// of them is returned.
int TitlePlan::ChapterAt(int64_t time) const {
  int chapter = 1;
  for (size_t i = 0; i < chapterStart.size(); ++i)
    if (time >= chapterStart[i]) chapter = int(i + 1);
  return chapter;
}

size_t TitlePlan::CellAt(int64_t time) const {
  size_t cell = 0;
  for (size_t i = 0; i < cellStart.size(); ++i)
    if (time >= cellStart[i]) cell = i;
  return cell;
}

bool Disc::Open(const std::wstring& place, std::string& error) {
  // Destroys the sets of the previous volume, and with them the targets of pointers given out by
  // LoadTitleSet and the plans.
  m_sets.clear();
  m_folder = FolderOfVolume(place);
  if (m_folder.empty()) {
    error = "no VIDEO_TS.IFO there";
    return false;
  }
  std::vector<uint8_t> file;
  if (!ReadWholeFile(Join(m_folder, L"VIDEO_TS.IFO"), kMaxInformationFile, file)) {
    error = "VIDEO_TS.IFO cannot be read";
    return false;
  }
  return ReadVolume(file, m_volume, error);
}

const TitleSet* Disc::LoadTitleSet(int titleSet, std::string& error) {
  auto found = m_sets.find(titleSet);
  if (found != m_sets.end()) return found->second.get();
  wchar_t name[32];
  swprintf(name, 32, L"VTS_%02d_0.IFO", titleSet);
  std::vector<uint8_t> file;
  if (!ReadWholeFile(Join(m_folder, name), kMaxInformationFile, file)) {
    error = "the title set's information file cannot be read";
    return nullptr;
  }
  auto set = std::make_unique<TitleSet>();
  if (!ReadTitleSet(file, *set, error)) return nullptr;
  // Only a set that was read whole is kept, so a failed one is tried again at the next call. The
  // pointer stays good while other sets are added.
  return (m_sets[titleSet] = std::move(set)).get();
}

bool Disc::PlanTitle(int title, int angle, uint32_t sectors, TitlePlan& out, std::string& error) {
  out = TitlePlan();
  if (title < 1 || size_t(title) > m_volume.titles.size()) {
    error = "no such title";
    return false;
  }
  const VolumeTitle& entry = m_volume.titles[title - 1];
  const TitleSet* set = LoadTitleSet(entry.titleSet, error);
  if (!set) return false;
  if (entry.titleInSet > set->titles.size()) {
    error = "the title is missing from its title set";
    return false;
  }
  out.title = title;
  out.titleSet = entry.titleSet;
  // An angle the title does not have is brought to the nearest one: 5 of 3 plays angle 3.
  out.angle = std::clamp(angle, 1, int(entry.angles));
  // The chains in the order the chapters first name them; a chapter begins at its program's first cell.
  std::vector<uint16_t> chains;
  std::vector<size_t> chainFirstCell;
  for (const Chapter& chapter : set->titles[entry.titleInSet - 1]) {
    auto known = std::find(chains.begin(), chains.end(), chapter.pgc);
    if (known == chains.end()) {
      const ProgramChain& pgc = set->pgcs[chapter.pgc - 1];
      if (!out.firstPgc) out.firstPgc = &pgc;
      out.lastPgc = &pgc;
      chains.push_back(chapter.pgc);
      chainFirstCell.push_back(out.cells.size());
      int angleInBlock = 0;
      for (const Cell& cell : pgc.cells) {
        if (cell.block == CellBlock::kAngleFirst) angleInBlock = 0;
        // Counts the cells within an angle block and keeps the one matching the angle: for angle 2
        // a block of three counts 1, 2, 3 and only the middle cell stays. Cells outside blocks
        // pass without being counted.
        if (cell.block != CellBlock::kNone && ++angleInBlock != out.angle) continue;
        // lastSector is part of the cell, so a value equal to `sectors` is already one too far.
        if (cell.lastSector >= sectors) {
          error = "a cell lies past the end of the title VOBs";
          return false;
        }
        AddCell(out, cell, pgc);
      }
      // Found anew because push_back may have moved the vector and made the old iterator invalid.
      known = chains.end() - 1;
    }
    const ProgramChain& pgc = set->pgcs[chapter.pgc - 1];
    // Cells before the program's entry that were left out for other angles do not count.
    size_t index = chainFirstCell[size_t(known - chains.begin())];
    int angleInBlock = 0;
    // Repeats the angle choice made above, or the index would not match the kept cells. With entry
    // cell 5 and cells 2 to 4 forming an angle block, cell 1 and one of the block count, so the
    // chapter begins 2 cells after its chain's first.
    for (size_t c = 0; c + 1 < pgc.programEntryCells[chapter.program - 1]; ++c) {
      const Cell& cell = pgc.cells[c];
      if (cell.block == CellBlock::kAngleFirst) angleInBlock = 0;
      if (cell.block != CellBlock::kNone && ++angleInBlock != out.angle) continue;
      ++index;
    }
    // An entry with no kept cell at or after it falls back to the last cell of the plan so far.
    if (index >= out.cells.size()) index = out.cells.empty() ? 0 : out.cells.size() - 1;
    out.chapterCell.push_back(index);
    out.chapterStart.push_back(out.cells.empty() ? 0 : out.cellStart[index]);
  }
  if (out.cells.empty()) {
    error = "the title plays no cells";
    return false;
  }
  return true;
}

VmLayout Disc::Layout(const std::string& language) {
  VmLayout out;
  out.hasFirstPlay = m_volume.hasFirstPlay;
  out.titles = m_volume.titles;
  out.managerMenus = LayoutOf(m_volume.menus, language);
  // At most 99 sets, as many as the two digits in the file names can number.
  out.sets.resize(m_volume.titleSets <= 99 ? m_volume.titleSets : 99);
  for (size_t n = 0; n < out.sets.size(); ++n) {
    std::string ignored;
    const TitleSet* set = LoadTitleSet(int(n + 1), ignored);
    // The empty entry stays in place so that the sets after it keep their numbers.
    if (!set) continue;
    VmLayout::Set& to = out.sets[n];
    to.menus = LayoutOf(set->menus, language);
    for (const ProgramChain& pgc : set->pgcs) to.chains.push_back(LayoutOf(pgc));
    to.titles = set->titles;
  }
  return out;
}

bool Disc::PlanMenu(int titleSet, int chain, const std::string& language, uint32_t sectors, TitlePlan& out,
                    std::string& error) {
  out = TitlePlan();
  const std::vector<MenuLanguage>* menus = &m_volume.menus;
  if (titleSet != 0) {
    const TitleSet* set = LoadTitleSet(titleSet, error);
    if (!set) return false;
    menus = &set->menus;
  }
  const MenuLanguage* unit = MenusIn(*menus, language);
  if (!unit || chain < 1 || size_t(chain) > unit->pgcs.size()) {
    error = "no such menu";
    return false;
  }
  const ProgramChain& pgc = unit->pgcs[size_t(chain) - 1];
  out.domain = titleSet ? VmDomain::kTitleSetMenu : VmDomain::kManagerMenu;
  out.menu = chain;
  out.titleSet = titleSet;
  out.firstPgc = out.lastPgc = &pgc;
  for (const Cell& cell : pgc.cells) {
    // Menus take no angle, so the first cell of each block stands for the whole block.
    if (cell.block == CellBlock::kAngleMiddle || cell.block == CellBlock::kAngleLast) continue;
    if (cell.lastSector >= sectors) {
      error = "a cell lies past the end of the menu VOB";
      return false;
    }
    AddCell(out, cell, pgc);
  }
  if (out.cells.empty()) {
    error = "the menu has no cells";
    return false;
  }
  // One chapter at the first cell, so ChapterAt answers 1 at any time.
  out.chapterCell = {0};
  out.chapterStart = {0};
  return true;
}

}  // namespace dvdnav
