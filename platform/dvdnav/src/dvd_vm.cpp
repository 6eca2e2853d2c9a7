/*
 * Interprets the 8-byte navigation commands of a DVD and keeps the place they lead to; it neither
 * reads the disc nor shows a picture. Run feeds commands to Execute, which tests the condition and
 * hands over to the set, link or jump methods; the Step they return becomes the next line or a
 * VmEnd. Jumps and links move through GoTo, which checks the target before m_where changes, while
 * a resume puts the saved place back as it was. The registers, m_where and m_resume are the shared
 * state. On kJumped the commands after the jump are not run, so the caller goes on from the new
 * place.
 */
#include <dvdnav/dvd_vm.h>

#include <algorithm>

namespace dvdnav {

namespace {

// Command words are stored high byte first: 0x12 0x34 reads as 0x1234. `at` is not checked and may
// be 6 at most within a command.
uint16_t Word(const uint8_t* c, int at) { return uint16_t(c[at] << 8 | c[at + 1]); }

// Register arithmetic stops at the ends instead of wrapping: 65000 + 1000 gives 65535, and 3 - 5
// gives 0. The argument is 64 bits wide because 65535 * 65535 does not fit a signed 32-bit int.
uint16_t Clamp(int64_t v) { return uint16_t(std::clamp<int64_t>(v, 0, 0xFFFF)); }

// The first letter goes in the high byte, so 'e', 'n' is 0x656E. Going through uint8_t keeps the
// sign of a negative char out of the other byte.
constexpr uint16_t Letters(char a, char b) { return uint16_t(uint8_t(a) << 8 | uint8_t(b)); }

}  // namespace

DvdVm::DvdVm(VmLayout layout) : m_layout(std::move(layout)) {
  m_sprm[0] = Letters('e', 'n');  // menu language
  m_sprm[1] = 15;                 // no audio stream chosen
  m_sprm[2] = 62;                 // no subpicture stream chosen
  m_sprm[3] = 1;                  // angle
  m_sprm[4] = 1;
  m_sprm[5] = 1;
  m_sprm[7] = 1;
  m_sprm[8] = 1 << 10;  // button 1
  m_sprm[12] = Letters('U', 'S');
  m_sprm[13] = 15;  // no parental restriction
  m_sprm[16] = Letters('e', 'n');
  m_sprm[18] = Letters('e', 'n');
  m_sprm[20] = 1;  // region 1
}

void DvdVm::SetGeneral(int n, uint16_t value) {
  if (n >= 0 && n < 16) m_gprm[size_t(n)] = value;
}

// The value is stored as given, without the range checks of SetSystemCommand, and writing a title
// or chain number here does not move m_where.
void DvdVm::SetSystem(int n, uint16_t value) {
  if (n >= 0 && n < 24) m_sprm[size_t(n)] = value;
}

// The register holds the button in its top six bits, so button 3 is stored as 3 << 10 = 3072.
// Numbers outside 1..36 change nothing, and the links rely on that: an operand without a button
// passes 0 and the selection stays.
void DvdVm::SetButton(int button) {
  if (button >= 1 && button <= 36) m_sprm[8] = uint16_t(button << 10);
}

// Commands name both kinds of register in one byte: 0..15 are the general ones and 0x80..0x97 the
// system ones, so 0x84 is system register 4.
uint16_t DvdVm::Read(uint8_t reg) const {
  if (reg < 16) return m_gprm[reg];
  if (reg >= 0x80 && reg < 0x80 + 24) return m_sprm[size_t(reg - 0x80)];
  return 0;  // no such register: reads as nothing
}

bool DvdVm::Compare(uint8_t op, uint16_t a, uint16_t b) const {
  switch (op) {
    case 1: return (a & b) != 0;
    case 2: return a == b;
    case 3: return a != b;
    case 4: return a >= b;
    case 5: return a > b;
    case 6: return a <= b;
    case 7: return a < b;
    default: return true;  // no condition
  }
}

// A xorshift step, whose state must not be zero, as zero would stay zero. The result runs from 1
// to `limit` (6 gives 1..6), and a limit of 0 gives 0 rather than a division by zero.
uint16_t DvdVm::NextRandom(uint16_t limit) {
  m_random ^= m_random << 13;
  m_random ^= m_random >> 17;
  m_random ^= m_random << 5;
  return limit ? uint16_t(m_random % limit + 1) : 0;
}

// False means that nothing was written; Execute ignores it, so an unknown operation passes as no
// operation. The old value is copied to `a` first because `r` refers to the register itself.
// Division and remainder by zero both give 0xFFFF.
bool DvdVm::SetOperation(uint8_t op, int reg, uint16_t value) {
  if (reg < 0 || reg > 15) return false;
  uint16_t& r = m_gprm[size_t(reg)];
  const int64_t a = r, b = value;
  switch (op) {
    case 1: r = value; break;
    case 2: r = value; break;  // a swap's other half is the caller's
    case 3: r = Clamp(a + b); break;
    case 4: r = Clamp(a - b); break;
    case 5: r = Clamp(a * b); break;
    case 6: r = b ? uint16_t(a / b) : 0xFFFF; break;
    case 7: r = b ? uint16_t(a % b) : 0xFFFF; break;
    case 8: r = NextRandom(value); break;
    case 9: r = uint16_t(a & b); break;
    case 10: r = uint16_t(a | b); break;
    case 11: r = uint16_t(a ^ b); break;
    default: return false;
  }
  return true;
}

// The manager has one table and ignores `set`. First play and a stopped machine have none, and the
// callers take null as a place that does not exist.
const std::vector<VmLayout::Chain>* DvdVm::Table(VmDomain domain, int set) const {
  switch (domain) {
    case VmDomain::kManagerMenu: return &m_layout.managerMenus;
    case VmDomain::kTitleSetMenu:
    case VmDomain::kTitle:
      if (set < 1 || size_t(set) > m_layout.sets.size()) return nullptr;
      return domain == VmDomain::kTitle ? &m_layout.sets[size_t(set) - 1].chains
                                        : &m_layout.sets[size_t(set) - 1].menus;
    default: return nullptr;
  }
}

const VmLayout::Chain* DvdVm::Chain(const VmLocation& at) const {
  const auto* table = Table(at.domain, at.titleSet);
  if (!table || at.chain < 1 || size_t(at.chain) > table->size()) return nullptr;
  return &(*table)[size_t(at.chain) - 1];
}

// Titles count from 1, which leaves 0 free to mean that the volume lists no such title.
int DvdVm::VolumeTitleOf(int set, int titleInSet) const {
  for (size_t i = 0; i < m_layout.titles.size(); ++i)
    if (m_layout.titles[i].titleSet == set && m_layout.titles[i].titleInSet == titleInSet) return int(i + 1);
  return 0;
}

// All checks come before the first write, so a refused target returns kNext with the place,
// registers and button untouched, and the commands go on at the next line. The entry kinds other
// than kProgram and kCell need no more than an existing chain.
DvdVm::Step DvdVm::GoTo(const VmLocation& to, uint16_t button) {
  if (to.domain == VmDomain::kFirstPlay) {
    if (!m_layout.hasFirstPlay) return Step::kNext;
  } else {
    const VmLayout::Chain* chain = Chain(to);
    if (!chain) return Step::kNext;
    if (to.entry == VmLocation::kProgram &&
        (to.program < 1 || size_t(to.program) > chain->programEntryCells.size()))
      return Step::kNext;
    if (to.entry == VmLocation::kCell && (to.cell < 1 || to.cell > chain->cells)) return Step::kNext;
  }
  m_where = to;
  // The rest of the position is filled in from the entry kind. First play has no chain in the
  // tables and is left as given, and so are the program and cell of a kChainEnd entry.
  if (const VmLayout::Chain* chain = Chain(m_where)) {
    if (m_where.entry == VmLocation::kProgram) m_where.cell = chain->programEntryCells[size_t(m_where.program) - 1];
    if (m_where.entry == VmLocation::kChainStart) m_where.program = m_where.cell = 1;
    if (m_where.entry == VmLocation::kCell) {
      m_where.program = 1;
      // The last program whose entry cell is not past the cell wins: with entries 1, 4 and 6, cell
      // 5 belongs to program 2.
      for (size_t p = 0; p < chain->programEntryCells.size(); ++p)
        if (chain->programEntryCells[p] <= m_where.cell) m_where.program = int(p + 1);
    }
  }
  if (m_where.domain == VmDomain::kTitle) {
    m_sprm[6] = uint16_t(m_where.chain);
    // Must follow the block above, since the chapter is found from the program settled there.
    FollowChapter();
  }
  SetButton(button);
  return Step::kJumped;
}

// Derives the chapter register from the place: the last chapter of the current title that names
// this chain and starts at or before the playing program. With chapters at programs 1, 4 and 7 of
// the chain, program 5 gives chapter 2. Without a match the register keeps its value.
void DvdVm::FollowChapter() {
  if (m_where.domain != VmDomain::kTitle || m_where.titleSet < 1 || size_t(m_where.titleSet) > m_layout.sets.size())
    return;
  const auto& titles = m_layout.sets[size_t(m_where.titleSet) - 1].titles;
  const int titleInSet = m_sprm[5];
  if (titleInSet < 1 || size_t(titleInSet) > titles.size()) return;
  const auto& chapters = titles[size_t(titleInSet) - 1];
  for (size_t i = 0; i < chapters.size(); ++i)
    if (chapters[i].pgc == m_where.chain && chapters[i].program <= m_where.program) m_sprm[7] = uint16_t(i + 1);
}

// Takes the position as given, without a check. The relative links count from it, so it has to
// keep up with playback or "next cell" would start from an old one.
void DvdVm::SetPlaying(int program, int cell) {
  m_where.program = program;
  m_where.cell = cell;
  FollowChapter();
}

// Looks up the title, chapter and chain before any register is written, so an early false leaves
// the machine as it was.
bool DvdVm::EnterTitleInSet(int set, int titleInSet, int chapter) {
  if (set < 1 || size_t(set) > m_layout.sets.size()) return false;
  const auto& titles = m_layout.sets[size_t(set) - 1].titles;
  if (titleInSet < 1 || size_t(titleInSet) > titles.size()) return false;
  const auto& chapters = titles[size_t(titleInSet) - 1];
  if (chapter < 1 || size_t(chapter) > chapters.size()) return false;
  const int title = VolumeTitleOf(set, titleInSet);
  if (title == 0) return false;
  const Chapter& c = chapters[size_t(chapter) - 1];
  VmLocation to;
  to.domain = VmDomain::kTitle;
  to.titleSet = set;
  to.chain = c.pgc;
  to.program = c.program;
  // Entering as a chain start makes GoTo set cell 1; a later program has its entry cell looked up.
  to.entry = c.program == 1 ? VmLocation::kChainStart : VmLocation::kProgram;
  const VmLayout::Chain* chain = Chain(to);
  if (!chain || c.program < 1 || c.program > chain->programEntryCells.size()) return false;
  // Registers 4 and 5 are set ahead of GoTo because FollowChapter, which it calls, finds the
  // chapter list through register 5. They are put back if the move is refused.
  const uint16_t old4 = m_sprm[4], old5 = m_sprm[5];
  m_sprm[4] = uint16_t(title);
  m_sprm[5] = uint16_t(titleInSet);
  if (GoTo(to, 0) != Step::kJumped) {
    m_sprm[4] = old4;
    m_sprm[5] = old5;
    return false;
  }
  if (to.entry == VmLocation::kChainStart) m_where.program = c.program;
  // GoTo has derived a chapter from the program already, but where two chapters name the same
  // program it takes the later one, so the chapter asked for is written last.
  m_sprm[7] = uint16_t(chapter);
  return true;
}

bool DvdVm::EnterTitle(int title, int chapter) {
  if (title < 1 || size_t(title) > m_layout.titles.size()) return false;
  const VolumeTitle& t = m_layout.titles[size_t(title) - 1];
  return EnterTitleInSet(t.titleSet, t.titleInSet, chapter);
}

// The first chain marked with the menu is taken. Title registers 4 and 5 stay as they are, which
// is how a manager menu can still lead to the set of the last title.
bool DvdVm::EnterMenu(VmDomain domain, int set, int menu) {
  const auto* table = Table(domain, set);
  if (!table) return false;
  for (size_t i = 0; i < table->size(); ++i) {
    if ((*table)[i].menu != menu) continue;
    VmLocation to;
    to.domain = domain;
    to.titleSet = set;
    to.chain = int(i + 1);
    return GoTo(to) == Step::kJumped;
  }
  return false;
}

// Must run before m_where moves. Outside a title it does nothing, so going from menu to menu keeps
// the title saved earlier. A cell of 0 means the one in m_where.
void DvdVm::SaveResume(int cell) {
  if (m_where.domain != VmDomain::kTitle) return;
  m_resume.valid = true;
  m_resume.where = m_where;
  m_resume.where.entry = VmLocation::kResume;
  if (cell > 0) m_resume.where.cell = cell;
  m_resume.title = m_sprm[4];
  m_resume.titleInSet = m_sprm[5];
  m_resume.chain = m_sprm[6];
  m_resume.chapter = m_sprm[7];
  m_resume.audio = m_sprm[1];
  m_resume.subpicture = m_sprm[2];
  m_resume.angle = m_sprm[3];
  m_resume.button = m_sprm[8];
}

// The low five bits choose the link and the top six the button: 0x0C0A is link 10, the next chain,
// with button 3.
DvdVm::Step DvdVm::LinkSubset(uint16_t operand) {
  const uint16_t button = operand >> 10;
  VmLocation to = m_where;
  const VmLayout::Chain* chain = Chain(m_where);
  // A chain number of 0 means that the chain has no such neighbour, and the link is passed over.
  const auto chainStart = [&](int n) {
    to.chain = n;
    to.entry = VmLocation::kChainStart;
    return n ? GoTo(to, button) : Step::kNext;
  };
  switch (operand & 0x1F) {
    case 0:  // no link: only the button
      SetButton(button);
      return Step::kNext;
    case 1: to.entry = VmLocation::kCell; return GoTo(to, button);
    // Stepping past either end needs no test here: GoTo refuses cell 0 or one beyond the chain,
    // and the commands go on.
    case 2: to.entry = VmLocation::kCell; ++to.cell; return GoTo(to, button);
    case 3: to.entry = VmLocation::kCell; --to.cell; return GoTo(to, button);
    case 5: to.entry = VmLocation::kProgram; return GoTo(to, button);
    case 6: to.entry = VmLocation::kProgram; ++to.program; return GoTo(to, button);
    case 7: to.entry = VmLocation::kProgram; --to.program; return GoTo(to, button);
    case 9: return chainStart(m_where.chain);
    case 10: return chain ? chainStart(chain->next) : Step::kNext;
    case 11: return chain ? chainStart(chain->previous) : Step::kNext;
    case 12: return chain ? chainStart(chain->goUp) : Step::kNext;
    case 13: to.entry = VmLocation::kChainEnd; return GoTo(to, button);
    case 16: {
      if (!m_resume.valid) return Step::kNext;
      const VmEnd end = ResumeTitle();
      // Comes after ResumeTitle, which restores the saved button; a button of 0 in the link leaves
      // the restored one selected.
      SetButton(button);
      return end == VmEnd::kJumped ? Step::kJumped : Step::kNext;
    }
    default: return Step::kNext;
  }
}

// A chapter takes the low ten bits of the operand, a program seven and a cell eight, with the
// button in the top six: 0x0803 under command 5 is chapter 3 with button 2. A chain number takes
// fifteen bits and reaches into the button's, so no button is passed with it.
DvdVm::Step DvdVm::Link(uint8_t command, uint16_t operand) {
  VmLocation to = m_where;
  const uint16_t button = operand >> 10;
  switch (command) {
    case 1: return LinkSubset(operand);
    case 4:
      to.chain = operand & 0x7FFF;
      to.entry = VmLocation::kChainStart;
      return GoTo(to);
    case 5: {  // a chapter of the playing title
      if (m_where.domain != VmDomain::kTitle) return Step::kNext;
      const uint16_t keep = m_sprm[8];
      if (!EnterTitleInSet(m_where.titleSet, m_sprm[5], operand & 0x3FF)) return Step::kNext;
      m_sprm[8] = keep;
      SetButton(button);
      return Step::kJumped;
    }
    case 6:
      to.program = operand & 0x7F;
      to.entry = VmLocation::kProgram;
      return GoTo(to, button);
    case 7:
      to.cell = operand & 0xFF;
      to.entry = VmLocation::kCell;
      return GoTo(to, button);
    default: return Step::kNext;
  }
}

DvdVm::Step DvdVm::Jump(const uint8_t* c) {
  const uint8_t kind = c[5] >> 6, menu = c[5] & 0x0F;
  const auto toStep = [](bool ok) { return ok ? Step::kJumped : Step::kNext; };
  // The menus' title set: the playing one, else the set of the last title played.
  int set = m_where.titleSet;
  // A manager menu has title set 0, and then register 4 decides. If that names no title either,
  // the set stays 0 and Table refuses it.
  if (set == 0 && m_sprm[4] >= 1 && m_sprm[4] <= m_layout.titles.size()) set = m_layout.titles[m_sprm[4] - 1u].titleSet;
  switch (c[1] & 0x0F) {
    case 1: return Step::kExit;
    case 2: return toStep(EnterTitle(c[5] & 0x7F, 1));
    case 3: return toStep(EnterTitleInSet(m_where.titleSet, c[5] & 0x7F, 1));
    // The chapter is a ten-bit number: bytes 1 and 4 give 1 * 256 + 4 = 260.
    case 5: return toStep(EnterTitleInSet(m_where.titleSet, c[5] & 0x7F, (c[2] & 3) << 8 | c[3]));
    case 6:
    case 8: {
      const bool call = (c[1] & 0x0F) == 8;
      if (call && m_where.domain != VmDomain::kTitle) return Step::kNext;  // a call is made from a title only
      // The place is saved before the target is known to exist, because entering it overwrites
      // m_where. If the move fails, this copy goes back and an earlier saved title is not lost.
      const VmResume kept = m_resume;
      if (call) SaveResume(c[4]);
      bool ok = false;
      VmLocation to;
      switch (kind) {
        case 0:
          to.domain = VmDomain::kFirstPlay;
          ok = GoTo(to) == Step::kJumped;
          break;
        case 1: ok = EnterMenu(VmDomain::kManagerMenu, 0, menu); break;
        case 2:
          if (!call && c[6]) {  // another set's menu: its title becomes the current one
            const int title = VolumeTitleOf(c[6], c[7] ? c[7] : 1);
            if (!title) break;
            const uint16_t old4 = m_sprm[4], old5 = m_sprm[5];
            m_sprm[4] = uint16_t(title);
            m_sprm[5] = uint16_t(c[7] ? c[7] : 1);
            ok = EnterMenu(VmDomain::kTitleSetMenu, c[6], menu);
            if (!ok) m_sprm[4] = old4, m_sprm[5] = old5;
          } else {
            ok = EnterMenu(VmDomain::kTitleSetMenu, set, menu);
          }
          break;
        case 3:
          to.domain = VmDomain::kManagerMenu;
          to.chain = (c[2] & 0x7F) << 8 | c[3];
          ok = GoTo(to) == Step::kJumped;
          break;
      }
      if (!ok) m_resume = kept;
      return toStep(ok);
    }
    default: return Step::kNext;
  }
}

DvdVm::Step DvdVm::SetSystemCommand(const uint8_t* c) {
  const bool immediate = c[0] & 0x10;
  const auto value23 = [&] { return immediate ? Word(c, 2) : Read(c[3]); };
  switch (c[0] & 0x0F) {
    case 1:  // audio, subpicture, angle
      for (int i = 0; i < 3; ++i) {
        const uint8_t b = c[3 + i];
        // Bit 7 says whether this byte sets its register at all; without it the current choice
        // stays. An immediate 0x83 in the first byte chooses audio stream 3.
        if (!(b & 0x80)) continue;
        const uint16_t v = immediate ? uint16_t(b & 0x7F) : Read(b & 0x0F);
        if (i == 0 && (v < 8 || v == 15)) m_sprm[1] = v;
        // The low six bits must be 0..31, 62 or 63; bit 0x40 is stored with them, so 0x41 is kept
        // whole.
        if (i == 1 && ((v & 0x3F) < 32 || (v & 0x3F) >= 62) && v < 0x80) m_sprm[2] = v;
        if (i == 2 && v >= 1 && v <= 9) m_sprm[3] = v;
      }
      break;
    case 2:  // navigation timer and the chain it links to
      // Nothing moves yet: Tick counts register 9 down and goes to the chain in register 10 when
      // it reaches 0.
      m_sprm[9] = value23();
      m_sprm[10] = Word(c, 4);
      break;
    case 3:  // a general register's value and mode
      m_gprm[c[5] & 0x0F] = value23();
      // The mode is written each time, so setting a value without the bit also stops a running
      // counter. Tick reads it.
      m_counter[c[5] & 0x0F] = (c[5] & 0x80) != 0;
      break;
    case 4: m_sprm[11] = value23(); break;
    case 6: SetButton((immediate ? Word(c, 4) : Read(c[5])) >> 10); break;
    default: break;
  }
  return Step::kNext;
}

// The top three bits of the first byte give the command type, and the place of the operands
// depends on it. kNext covers a finished command, a failed condition and a refused move alike.
// `line` is changed only together with kGoto.
DvdVm::Step DvdVm::Execute(const uint8_t* c, int& line) {
  const uint8_t op = c[1] >> 4 & 7;
  const bool compareImmediate = c[1] & 0x80;
  const bool setImmediate = c[0] & 0x10;
  switch (c[0] >> 5) {
    case 0: {
      if (op && !Compare(op, Read(c[3]), compareImmediate ? Word(c, 4) : Read(c[5]))) return Step::kNext;
      switch (c[1] & 0x0F) {
        case 1:
          if (c[7] == 0) return Step::kNext;
          // Lines count from 1 in the command, so 4 becomes index 3. One past the end needs no
          // check, as Run then finishes with kDone.
          line = c[7] - 1;
          return Step::kGoto;
        case 2: return Step::kBreak;
        default: return Step::kNext;  // NOP; a temporary parental level is never granted without asking
      }
    }
    case 1:
      if (op && !Compare(op, Read(c[3]), compareImmediate ? Word(c, 4) : Read(c[5]))) return Step::kNext;
      return c[0] & 0x10 ? Jump(c) : Link(c[1] & 0x0F, Word(c, 6));
    case 2:
      if (op && !Compare(op, Read(c[6]), Read(c[7]))) return Step::kNext;
      return SetSystemCommand(c);
    case 3: {
      if (op && !Compare(op, Read(c[2]), compareImmediate ? Word(c, 6) : Read(c[7]))) return Step::kNext;
      if (c[3] > 15) return Step::kNext;
      const uint16_t value = setImmediate ? Word(c, 4) : Read(c[5]);
      // The other half of a swap, done after `value` was read: with 5 in the target and 9 in the
      // source, the source gets 5 here and SetOperation then puts 9 in the target. A system
      // register as source is only read.
      if ((c[0] & 0x0F) == 2 && !setImmediate && c[5] < 16) m_gprm[c[5]] = m_gprm[c[3]];
      SetOperation(c[0] & 0x0F, c[3], value);
      return Step::kNext;
    }
    case 4: {  // set, then link when the set register compares true
      const int reg = c[1] & 0x0F;
      const uint16_t value = setImmediate ? Word(c, 2) : Read(c[3]);
      if ((c[0] & 0x0F) == 2 && !setImmediate && c[3] < 16) m_gprm[c[3]] = m_gprm[size_t(reg)];
      SetOperation(c[0] & 0x0F, reg, value);
      // The register is read again after the set, so the condition sees the new value. Subtracting
      // 1 with the condition "not 0" links at 3 and 2 but no longer at 1, which has become 0.
      if (op && !Compare(op, m_gprm[size_t(reg)], compareImmediate ? Word(c, 4) : Read(c[5]))) return Step::kNext;
      return LinkSubset(Word(c, 6));
    }
    case 5:    // when true: set, then link
    case 6: {  // when true: set; link either way
      // Decided before the set, so the condition sees the old values even when it reads the
      // register about to change.
      const bool holds = !op || Compare(op, Read(c[4]), Read(c[5]));
      const int reg = c[1] & 0x0F;
      if (holds) {
        const uint16_t value = setImmediate ? Word(c, 2) : Read(c[3]);
        if ((c[0] & 0x0F) == 2 && !setImmediate && c[3] < 16) m_gprm[c[3]] = m_gprm[size_t(reg)];
        SetOperation(c[0] & 0x0F, reg, value);
      }
      if (!holds && c[0] >> 5 == 5) return Step::kNext;
      return LinkSubset(Word(c, 6));
    }
    default: return Step::kNext;  // not a command: skipped
  }
}

VmEnd DvdVm::Run(const std::vector<uint8_t>& commands) { return Run(commands.data(), commands.size() / 8); }

// Steps add up over successive runs, so chains that keep jumping to each other are halted just
// like a goto loop within one list.
VmEnd DvdVm::Run(const uint8_t* commands, size_t count) {
  int line = 0;
  while (line >= 0 && size_t(line) < count) {
    if (++m_steps > kMaxSteps) {
      m_where.domain = VmDomain::kStopped;
      return VmEnd::kHalted;
    }
    const int at = line;
    switch (Execute(commands + size_t(at) * 8, line)) {
      case Step::kNext: line = at + 1; break;
      case Step::kGoto: break;
      case Step::kBreak: return VmEnd::kDone;
      case Step::kJumped: return VmEnd::kJumped;
      case Step::kExit: m_where.domain = VmDomain::kStopped; return VmEnd::kExit;
    }
  }
  return VmEnd::kDone;
}

// For a first-play chain it only sets the place; its commands are not run here. The registers keep
// their values.
VmEnd DvdVm::Start() {
  m_resume = VmResume();
  m_steps = 0;
  if (m_layout.hasFirstPlay) {
    m_where = VmLocation();
    m_where.domain = VmDomain::kFirstPlay;
    return VmEnd::kJumped;
  }
  return EnterTitle(1, 1) ? VmEnd::kJumped : VmEnd::kExit;
}

// The root menu falls back to the manager's title menu, and the title menu to the set's root menu;
// other menus have no substitute. When none is found the saved title is put back and kDone leaves
// playback where it was.
VmEnd DvdVm::CallMenu(MenuType menu) {
  Played();
  int set = m_where.titleSet;
  if (set == 0 && m_sprm[4] >= 1 && m_sprm[4] <= m_layout.titles.size()) set = m_layout.titles[m_sprm[4] - 1u].titleSet;
  const VmResume kept = m_resume;
  SaveResume(0);
  bool ok = menu != kMenuTitle && EnterMenu(VmDomain::kTitleSetMenu, set, menu);
  if (!ok) ok = (menu == kMenuTitle || menu == kMenuRoot) && EnterMenu(VmDomain::kManagerMenu, 0, kMenuTitle);
  if (!ok) ok = menu == kMenuTitle && EnterMenu(VmDomain::kTitleSetMenu, set, kMenuRoot);
  if (!ok) m_resume = kept;
  return ok ? VmEnd::kJumped : VmEnd::kDone;
}

// A saved place serves once: `valid` is cleared, and a second call returns kDone. The title, chain
// and chapter registers go back with m_where because they describe the same place.
VmEnd DvdVm::ResumeTitle() {
  if (!m_resume.valid) return VmEnd::kDone;
  Played();
  m_where = m_resume.where;
  m_sprm[1] = m_resume.audio;
  m_sprm[2] = m_resume.subpicture;
  m_sprm[3] = m_resume.angle;
  m_sprm[4] = m_resume.title;
  m_sprm[5] = m_resume.titleInSet;
  m_sprm[6] = m_resume.chain;
  m_sprm[7] = m_resume.chapter;
  m_sprm[8] = m_resume.button;
  m_resume.valid = false;
  return VmEnd::kJumped;
}

VmEnd DvdVm::PlayTitle(int title) { return PlayChapter(title, 1); }

VmEnd DvdVm::PlayChapter(int title, int chapter) {
  Played();
  if (!EnterTitle(title, chapter)) return VmEnd::kDone;
  // Cleared only after the title was entered, so a refused request still leaves the way back from
  // a menu.
  m_resume.valid = false;
  return VmEnd::kJumped;
}

VmEnd DvdVm::Tick(int seconds) {
  if (seconds <= 0) return VmEnd::kDone;
  // Counters run in every domain and wrap, 65535 + 1 giving 0, unlike the sums of SetOperation.
  for (size_t i = 0; i < 16; ++i)
    if (m_counter[i]) m_gprm[i] = uint16_t(m_gprm[i] + seconds);
  // A timer at 0 is off, and outside a title it stands still with its remaining seconds. If the
  // chain it leads to is refused, it is not tried again.
  if (m_sprm[9] == 0 || m_where.domain != VmDomain::kTitle) return VmEnd::kDone;
  m_sprm[9] = uint16_t(std::max(0, int(m_sprm[9]) - seconds));
  if (m_sprm[9] != 0) return VmEnd::kDone;
  VmLocation to = m_where;
  to.chain = m_sprm[10];
  to.entry = VmLocation::kChainStart;
  return GoTo(to) == Step::kJumped ? VmEnd::kJumped : VmEnd::kDone;
}

}  // namespace dvdnav
