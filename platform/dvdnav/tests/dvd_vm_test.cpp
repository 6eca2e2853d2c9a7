// The virtual machine's commands, hand-encoded, on a small layout: a first-play chain, two manager menus
// (the first the title menu), title set 1 with a root menu and titles 1 (one chain of two programs over
// three cells) and 2, title set 2 with title 3.
#include <dvdnav/dvd_vm.h>

#include <gtest/gtest.h>

#include <random>

namespace {

using namespace dvdnav;
using Bytes = std::vector<uint8_t>;

// `programs` lists the first cell of each program, counted from 1. The defaults make a chain that
// is no menu entry and links nowhere.
VmLayout::Chain MakeChain(std::vector<uint8_t> programs, uint16_t cells, uint8_t menu = kMenuNone,
                          uint16_t next = 0, uint16_t previous = 0, uint16_t goUp = 0) {
  VmLayout::Chain c;
  c.programEntryCells = std::move(programs);
  c.cells = cells;
  c.menu = menu;
  c.next = next;
  c.previous = previous;
  c.goUp = goUp;
  return c;
}

VmLayout Layout() {
  VmLayout l;
  l.hasFirstPlay = true;
  // Only the first chain carries a menu kind; the second is reached by its chain number.
  l.managerMenus = {MakeChain({1}, 1, kMenuTitle), MakeChain({1}, 1)};
  VmLayout::Set one;
  one.menus = {MakeChain({1}, 1, kMenuRoot), MakeChain({1}, 1, kMenuAudio)};
  // Program 2 of the first chain starts at cell 2 and so holds cells 2 and 3, which is why a link
  // to cell 3 must report program 2. The two chains point at each other through next and previous.
  one.chains = {MakeChain({1, 2}, 3, kMenuNone, 2, 0, 0), MakeChain({1}, 1, kMenuNone, 0, 1, 1)};
  // Each pair is a chain and a program. Title 1 has two chapters, both in chain 1, and title 2 has
  // one in chain 2.
  one.titles = {{{1, 1}, {1, 2}}, {{2, 1}}};
  VmLayout::Set two;
  two.chains = {MakeChain({1}, 1)};
  two.titles = {{{1, 1}}};
  l.sets = {one, two};
  // The order fixes the disc-wide numbers: title 3 of the disc is title 1 of set 2.
  for (auto [set, inSet] : {std::pair{1, 1}, {1, 2}, {2, 1}}) {
    VolumeTitle t;
    t.titleSet = uint8_t(set);
    t.titleInSet = uint8_t(inSet);
    l.titles.push_back(t);
  }
  return l;
}

// Joins the commands into the flat byte list that Run takes.
Bytes Program(std::initializer_list<Bytes> commands) {
  Bytes out;
  for (const Bytes& c : commands) out.insert(out.end(), c.begin(), c.end());
  return out;
}

// In these commands the low half of the first byte picks the operation and byte 3 the target
// register. 0x7n takes a value from bytes 4 and 5, 0x6n a register named in byte 5, where 0x88
// means system register 8, which holds button 1 as 1 << 10.
TEST(DvdVm, SetCommandsComputeOnTheGeneralRegisters) {
  const struct {
    const char* what;
    Bytes program;
    // Only the registers listed are compared. The logic case chains its steps: 0x0C and 0x0A give
    // 8, or 1 gives 9, xor 0x0F gives 6.
    std::vector<std::pair<int, uint16_t>> expect;  // register, value
  } cases[] = {
      {"mov immediate", Program({{0x71, 0, 0, 0, 0, 5, 0, 0}}), {{0, 5}}},
      {"mov register", Program({{0x71, 0, 0, 1, 0, 7, 0, 0}, {0x61, 0, 0, 0, 0, 1, 0, 0}}), {{0, 7}, {1, 7}}},
      {"swap", Program({{0x71, 0, 0, 0, 0, 1, 0, 0}, {0x71, 0, 0, 1, 0, 2, 0, 0}, {0x62, 0, 0, 0, 0, 1, 0, 0}}),
       {{0, 2}, {1, 1}}},
      {"add saturates", Program({{0x71, 0, 0, 0, 0xFF, 0xF0, 0, 0}, {0x73, 0, 0, 0, 0, 0x20, 0, 0}}), {{0, 0xFFFF}}},
      {"sub stops at 0", Program({{0x71, 0, 0, 0, 0, 3, 0, 0}, {0x74, 0, 0, 0, 0, 5, 0, 0}}), {{0, 0}}},
      {"mul", Program({{0x71, 0, 0, 0, 0, 6, 0, 0}, {0x75, 0, 0, 0, 0, 7, 0, 0}}), {{0, 42}}},
      {"div", Program({{0x71, 0, 0, 0, 0, 9, 0, 0}, {0x76, 0, 0, 0, 0, 2, 0, 0}}), {{0, 4}}},
      {"div by 0", Program({{0x71, 0, 0, 0, 0, 9, 0, 0}, {0x76, 0, 0, 0, 0, 0, 0, 0}}), {{0, 0xFFFF}}},
      {"mod", Program({{0x71, 0, 0, 0, 0, 9, 0, 0}, {0x77, 0, 0, 0, 0, 4, 0, 0}}), {{0, 1}}},
      {"and or xor", Program({{0x71, 0, 0, 0, 0, 0x0C, 0, 0}, {0x79, 0, 0, 0, 0, 0x0A, 0, 0},
                              {0x7A, 0, 0, 0, 0, 0x01, 0, 0}, {0x7B, 0, 0, 0, 0, 0x0F, 0, 0}}),
       {{0, 0x06}}},
      {"reads a system register", Program({{0x61, 0, 0, 2, 0, 0x88, 0, 0}}), {{2, 1 << 10}}},
      {"no such register reads 0", Program({{0x71, 0, 0, 0, 0, 5, 0, 0}, {0x61, 0, 0, 0, 0, 0x40, 0, 0}}), {{0, 0}}},
      {"no such target", Program({{0x71, 0, 0, 0x20, 0, 5, 0, 0}}), {{0, 0}}},
      // as dvdauthor writes `if (g1 != g2) g5 = 7;`
      {"conditional set, false", Program({{0x71, 0x30, 1, 5, 0, 7, 0, 2}}), {{5, 0}}},
      {"conditional set, true", Program({{0x71, 0, 0, 1, 0, 1, 0, 0}, {0x71, 0x30, 1, 5, 0, 7, 0, 2}}), {{5, 7}}},
      {"conditional set, immediate", Program({{0x71, 0, 0, 1, 0, 4, 0, 0}, {0x71, 0xA0, 1, 5, 0, 7, 0, 4}}), {{5, 7}}},
  };
  for (const auto& c : cases) {
    // A new machine for each case, since the conditional sets count on untouched registers being
    // equal.
    DvdVm vm(Layout());
    EXPECT_EQ(vm.Run(c.program), VmEnd::kDone) << c.what;
    for (auto [reg, value] : c.expect) EXPECT_EQ(vm.General(reg), value) << c.what << " g" << reg;
  }
  DvdVm vm(Layout());
  for (int i = 0; i < 50; ++i) {
    // The random command with limit 6 has no fixed result, so 50 draws are held to the range 1 to
    // 6, both ends included.
    vm.Run(Program({{0x78, 0, 0, 0, 0, 6, 0, 0}}));
    EXPECT_GE(vm.General(0), 1);
    EXPECT_LE(vm.General(0), 6);
  }
}

// `if (g0 <op> <b>) goto 3; g1 = 1;` : the set is skipped when the condition holds.
TEST(DvdVm, ConditionsCompareWithImmediatesAndRegisters) {
  // Each operation appears once holding and once failing: 1 tests for common bits, 2 is equal, 3
  // not equal, 4 at least, 5 greater, 6 at most and 7 less. The last rows take the second operand
  // from a register.
  const struct {
    uint8_t op;
    uint16_t a, b;
    bool immediate, holds;
  } cases[] = {
      {1, 6, 2, true, true},   {1, 4, 2, true, false},  {2, 5, 5, true, true},   {2, 5, 6, true, false},
      {3, 5, 6, true, true},   {3, 5, 5, true, false},  {4, 5, 5, true, true},   {4, 4, 5, true, false},
      {5, 6, 5, true, true},   {5, 5, 5, true, false},  {6, 5, 5, true, true},   {6, 6, 5, true, false},
      {7, 4, 5, true, true},   {7, 5, 5, true, false},  {2, 9, 9, false, true},  {7, 9, 3, false, false},
      {5, 900, 3, false, true},
  };
  for (const auto& c : cases) {
    DvdVm vm(Layout());
    vm.SetGeneral(0, c.a);
    vm.SetGeneral(2, c.b);
    // The top bit selects an immediate, the next three the comparison, and the low 1 is the goto.
    // An immediate "equal" is 0x80 | 0x20 | 1 = 0xA1.
    const uint8_t b1 = uint8_t((c.immediate ? 0x80 : 0) | c.op << 4 | 1);
    // Command numbers start at 1, so goto 3 lands on the empty last command and skips the set. For
    // register cases `b` is below 256, which keeps byte 4 zero while byte 5 names g2.
    const Bytes program = Program({{0, b1, 0, 0, uint8_t(c.b >> 8), uint8_t(c.immediate ? c.b : 2), 0, 3},
                                   {0x71, 0, 0, 1, 0, 1, 0, 0},
                                   {0, 0, 0, 0, 0, 0, 0, 0}});
    EXPECT_EQ(vm.Run(program), VmEnd::kDone);
    // The expectation is inverted: a condition that holds leaves g1 at its initial 0.
    EXPECT_EQ(vm.General(1), c.holds ? 0 : 1) << int(c.op) << " " << c.a << " " << c.b;
  }
  DvdVm vm(Layout());
  // Here the low half of the second byte is 2, a break, so the set after it must not run although
  // no condition is given.
  EXPECT_EQ(vm.Run(Program({{0, 2, 0, 0, 0, 0, 0, 0}, {0x71, 0, 0, 1, 0, 1, 0, 0}})), VmEnd::kDone);
  EXPECT_EQ(vm.General(1), 0) << "break ends the program";
}

// Numbers count from 1. The set is 0 outside a title set, and the first-play place has chain 0.
struct Place {
  VmDomain domain;
  int set, chain, program, cell;
};

// Leaves out how the place was entered, so tests that care about a resume must check `entry`
// themselves.
void ExpectAt(const DvdVm& vm, const Place& p, const std::string& what) {
  EXPECT_EQ(vm.Where().domain, p.domain) << what;
  EXPECT_EQ(vm.Where().titleSet, p.set) << what;
  EXPECT_EQ(vm.Where().chain, p.chain) << what;
  EXPECT_EQ(vm.Where().program, p.program) << what;
  EXPECT_EQ(vm.Where().cell, p.cell) << what;
}

// The rule under test is that a jump to something missing returns kDone and changes neither the
// place nor title, chapter and button, while one that finds its target returns kJumped.
TEST(DvdVm, JumpsAndLinksGoWhereTheVolumeHasSomethingAndNowhereElse) {
  const Place menu{VmDomain::kManagerMenu, 0, 1, 1, 1}, title1{VmDomain::kTitle, 1, 1, 1, 1};
  const struct {
    const char* what;
    Place from;
    // The links and button sets here keep a button number in the upper six bits of a byte: 0x0C is
    // button 3, 0x10 button 4 and 0x08 button 2. 0x94 would be button 37, past the limit of 36,
    // and must be ignored.
    Bytes command;
    // Needed beside the place, because a link can jump to where the machine already stands, as in
    // the set-then-link case.
    VmEnd end;
    Place to;
    // The title is the disc-wide number. NextPGC moves to chain 2, yet still expects title 1 and
    // chapter 1, because following a chain link does not change the title.
    int title, chapter, button;
  } cases[] = {
      {"JumpTT", menu, {0x30, 2, 0, 0, 0, 2, 0, 0}, VmEnd::kJumped, {VmDomain::kTitle, 1, 2, 1, 1}, 2, 1, 1},
      {"JumpTT to another set", menu, {0x30, 2, 0, 0, 0, 3, 0, 0}, VmEnd::kJumped, {VmDomain::kTitle, 2, 1, 1, 1}, 3, 1, 1},
      {"JumpTT to no title", menu, {0x30, 2, 0, 0, 0, 9, 0, 0}, VmEnd::kDone, menu, 1, 1, 1},
      {"JumpVTS_TT", title1, {0x30, 3, 0, 0, 0, 2, 0, 0}, VmEnd::kJumped, {VmDomain::kTitle, 1, 2, 1, 1}, 2, 1, 1},
      {"JumpVTS_PTT", title1, {0x30, 5, 0, 2, 0, 1, 0, 0}, VmEnd::kJumped, {VmDomain::kTitle, 1, 1, 2, 2}, 1, 2, 1},
      {"JumpVTS_PTT to no chapter", title1, {0x30, 5, 0, 3, 0, 1, 0, 0}, VmEnd::kDone, title1, 1, 1, 1},
      {"JumpSS manager chain", title1, {0x30, 6, 0, 2, 0, 0xC0, 0, 0}, VmEnd::kJumped, {VmDomain::kManagerMenu, 0, 2, 1, 1}, 1, 1, 1},
      {"JumpSS manager chain missing", title1, {0x30, 6, 0x7F, 0xFF, 0, 0xC0, 0, 0}, VmEnd::kDone, title1, 1, 1, 1},
      {"JumpSS title menu", title1, {0x30, 6, 0, 0, 0, 0x42, 0, 0}, VmEnd::kJumped, menu, 1, 1, 1},
      {"JumpSS set root menu", menu, {0x30, 6, 0, 0, 0, 0x83, 1, 1}, VmEnd::kJumped, {VmDomain::kTitleSetMenu, 1, 1, 1, 1}, 1, 1, 1},
      {"JumpSS menu of no set", menu, {0x30, 6, 0, 0, 0, 0x83, 7, 1}, VmEnd::kDone, menu, 1, 1, 1},
      {"JumpSS menu the set lacks", title1, {0x30, 6, 0, 0, 0, 0x87, 0, 0}, VmEnd::kDone, title1, 1, 1, 1},
      {"JumpSS first play", menu, {0x30, 6, 0, 0, 0, 0, 0, 0}, VmEnd::kJumped, {VmDomain::kFirstPlay, 0, 0, 1, 1}, 1, 1, 1},
      {"Exit", menu, {0x30, 1, 0, 0, 0, 0, 0, 0}, VmEnd::kExit, {VmDomain::kStopped, 0, 1, 1, 1}, 1, 1, 1},
      {"LinkPGCN", menu, {0x20, 4, 0, 0, 0, 0, 0, 2}, VmEnd::kJumped, {VmDomain::kManagerMenu, 0, 2, 1, 1}, 1, 1, 1},
      {"LinkPGCN to no chain", menu, {0x20, 4, 0, 0, 0, 0, 0x7F, 0xFF}, VmEnd::kDone, menu, 1, 1, 1},
      {"LinkPGN with a button", title1, {0x20, 6, 0, 0, 0, 0, 0x0C, 2}, VmEnd::kJumped, {VmDomain::kTitle, 1, 1, 2, 2}, 1, 2, 3},
      {"LinkPGN to no program", title1, {0x20, 6, 0, 0, 0, 0, 0, 3}, VmEnd::kDone, title1, 1, 1, 1},
      {"LinkCN", title1, {0x20, 7, 0, 0, 0, 0, 0, 3}, VmEnd::kJumped, {VmDomain::kTitle, 1, 1, 2, 3}, 1, 2, 1},
      {"LinkCN to no cell", title1, {0x20, 7, 0, 0, 0, 0, 0, 4}, VmEnd::kDone, title1, 1, 1, 1},
      {"LinkPTTN", title1, {0x20, 5, 0, 0, 0, 0, 0, 2}, VmEnd::kJumped, {VmDomain::kTitle, 1, 1, 2, 2}, 1, 2, 1},
      {"NextC", title1, {0x20, 1, 0, 0, 0, 0, 0, 2}, VmEnd::kJumped, {VmDomain::kTitle, 1, 1, 2, 2}, 1, 2, 1},
      {"PrevC at the first cell", title1, {0x20, 1, 0, 0, 0, 0, 0, 3}, VmEnd::kDone, title1, 1, 1, 1},
      {"NextPG", title1, {0x20, 1, 0, 0, 0, 0, 0, 6}, VmEnd::kJumped, {VmDomain::kTitle, 1, 1, 2, 2}, 1, 2, 1},
      {"NextPGC", title1, {0x20, 1, 0, 0, 0, 0, 0, 0x0A}, VmEnd::kJumped, {VmDomain::kTitle, 1, 2, 1, 1}, 1, 1, 1},
      {"PrevPGC without one", title1, {0x20, 1, 0, 0, 0, 0, 0, 0x0B}, VmEnd::kDone, title1, 1, 1, 1},
      {"NoLink sets the button", menu, {0x20, 1, 0, 0, 0, 0, 0x10, 0}, VmEnd::kDone, menu, 1, 1, 4},
      {"if (g0 == 1) LinkPGCN, false", menu, {0x20, 0xA4, 0, 0, 0, 1, 0, 2}, VmEnd::kDone, menu, 1, 1, 1},
      {"if (g0 == 0) LinkPGCN, true", menu, {0x20, 0xA4, 0, 0, 0, 0, 0, 2}, VmEnd::kJumped, {VmDomain::kManagerMenu, 0, 2, 1, 1}, 1, 1, 1},
      {"SetHL_BTNN", menu, {0x56, 0, 0, 0, 0x08, 0, 0, 0}, VmEnd::kDone, menu, 1, 1, 2},
      {"SetHL_BTNN past 36", menu, {0x56, 0, 0, 0, 0x94, 0, 0, 0}, VmEnd::kDone, menu, 1, 1, 1},
      {"set, then link when it compares true", menu, {0x91, 0xA3, 0, 5, 0, 5, 0, 0x09}, VmEnd::kJumped, menu, 1, 1, 1},
      {"set, then no link when false", menu, {0x91, 0xA3, 0, 5, 0, 6, 0, 0x09}, VmEnd::kDone, menu, 1, 1, 1},
  };
  for (const auto& c : cases) {
    DvdVm vm(Layout());
    if (c.from.domain == VmDomain::kTitle) {
      // ASSERT ends the test here, since the checks below mean nothing from the wrong starting
      // place.
      ASSERT_EQ(vm.PlayTitle(1), VmEnd::kJumped);
    } else {
      // A new machine reaches the title menu with the same JumpSS command that the table tests
      // from a title.
      ASSERT_EQ(vm.Run(Program({{0x30, 6, 0, 0, 0, 0x42, 0, 0}})), VmEnd::kJumped);
    }
    EXPECT_EQ(vm.Run(c.command), c.end) << c.what;
    ExpectAt(vm, c.to, c.what);
    // System register 4 holds the title and register 7 the chapter. They are read separately
    // because Where() does not show whether they followed the jump.
    EXPECT_EQ(vm.System(4), c.title) << c.what;
    EXPECT_EQ(vm.System(7), c.chapter) << c.what;
    EXPECT_EQ(vm.Button(), c.button) << c.what;
  }
}

// One machine runs through all the steps, so each check builds on the state left by the commands
// before it.
TEST(DvdVm, SystemSetsStreamsModesAndTimers) {
  DvdVm vm(Layout());
  ASSERT_EQ(vm.PlayTitle(1), VmEnd::kJumped);
  // as dvdauthor writes `audio = 1; subtitle = 65;`
  vm.Run(Program({{0x51, 0, 0, 0x81, 0xC1, 0, 0, 0}}));
  EXPECT_EQ(vm.System(1), 1);
  // The top bit of each byte only says that this stream is to be set. 0xC1 without it is 0x41, or
  // 65, the value in the quoted source.
  EXPECT_EQ(vm.System(2), 0x41);
  // The angle byte was 0, without the top bit, so the angle keeps its initial 1.
  EXPECT_EQ(vm.System(3), 1);
  vm.SetGeneral(4, 2);
  vm.SetGeneral(5, 2);
  vm.Run(Program({{0x41, 0, 0, 0x84, 0, 0x85, 0, 0}}));  // audio and angle from g4 and g5
  // 0x84 and 0x85 now name registers g4 and g5, and the values stored are their contents, not 4
  // and 5.
  EXPECT_EQ(vm.System(1), 2);
  EXPECT_EQ(vm.System(3), 2);
  vm.Run(Program({{0x51, 0, 0, 0x8F, 0, 0x8A, 0, 0}}));  // audio 15 = none; angle 10 refused
  EXPECT_EQ(vm.System(1), 15);
  // The refused angle leaves the 2 from the previous command, though the audio byte of the same
  // command took effect.
  EXPECT_EQ(vm.System(3), 2);

  vm.Run(Program({{0x53, 0, 0, 10, 0, 0x83, 0, 0}}));  // g3 = 10, counting
  EXPECT_TRUE(vm.CounterMode(3));
  vm.Run(Program({{0x52, 0, 0, 3, 0, 2, 0, 0}}));  // in 3 s to chain 2
  // Two of the three seconds pass: the timer must not fire yet, but the counting register already
  // moves from 10 to 12.
  EXPECT_EQ(vm.Tick(2), VmEnd::kDone);
  EXPECT_EQ(vm.General(3), 12);
  // The third second fires the timer, and Tick itself reports the jump.
  EXPECT_EQ(vm.Tick(1), VmEnd::kJumped);
  ExpectAt(vm, {VmDomain::kTitle, 1, 2, 1, 1}, "the timer's link");
  // The last second counts too, and the register's value survives the move to another chain.
  EXPECT_EQ(vm.General(3), 13);
}

TEST(DvdVm, AMenuCallFromATitleResumesWhereItLeft) {
  DvdVm vm(Layout());
  ASSERT_EQ(vm.PlayTitle(1), VmEnd::kJumped);
  // Playing program 2, cell 3 differs on purpose from the cell 2 that the call below names, so the
  // checks can tell which of them was stored.
  vm.SetPlaying(2, 3);
  vm.SetSystem(1, 1);
  // Reporting the playing position also moves the chapter register, as program 2 is where chapter
  // 2 starts.
  EXPECT_EQ(vm.System(7), 2);

  // CallSS to the title menu, resuming at cell 2; the menu changes the audio and resumes.
  EXPECT_EQ(vm.Run(Program({{0x30, 8, 0, 0, 2, 0x42, 0, 0}})), VmEnd::kJumped);
  ExpectAt(vm, {VmDomain::kManagerMenu, 0, 1, 1, 1}, "call");
  ASSERT_TRUE(vm.Resume().valid);
  // The cell named in the command wins over cell 3, which was playing.
  EXPECT_EQ(vm.Resume().where.cell, 2);
  // Changed inside the menu so that the later check for 1 proves the resume brings back the value
  // stored at the call.
  vm.SetSystem(1, 0);
  // Being refused also matters for the next step: the stored title position must survive this
  // attempt.
  EXPECT_EQ(vm.Run(Program({{0x30, 8, 0, 0, 0, 0x42, 0, 0}})), VmEnd::kDone) << "no call from a menu";
  EXPECT_EQ(vm.Run(Program({{0x20, 1, 0, 0, 0, 0, 0, 0x10}})), VmEnd::kJumped);
  EXPECT_EQ(vm.Where().domain, VmDomain::kTitle);
  // Domain and cell would look the same after an ordinary link to cell 2; only the entry kind
  // marks a resume.
  EXPECT_EQ(vm.Where().entry, VmLocation::kResume);
  EXPECT_EQ(vm.Where().cell, 2);
  EXPECT_EQ(vm.System(1), 1);
  EXPECT_EQ(vm.System(4), 1);
  // A resume uses up the stored position, so the second attempt on the next line finds nothing and
  // ends with kDone.
  EXPECT_FALSE(vm.Resume().valid);
  EXPECT_EQ(vm.Run(Program({{0x20, 1, 0, 0, 0, 0, 0, 0x10}})), VmEnd::kDone) << "nothing left to resume";

  // The player's menu key: the set's root menu, then back to the cell playing.
  vm.SetPlaying(2, 3);
  // This call names no cell, so the stored position is the one last reported, program 2 and cell
  // 3.
  EXPECT_EQ(vm.CallMenu(kMenuRoot), VmEnd::kJumped);
  ExpectAt(vm, {VmDomain::kTitleSetMenu, 1, 1, 1, 1}, "root menu");
  EXPECT_EQ(vm.CallMenu(kMenuAngle), VmEnd::kDone) << "the set has no angle menu";
  // Going from one menu to another must keep the position stored from the title; the resume two
  // lines on depends on it.
  EXPECT_EQ(vm.CallMenu(kMenuTitle), VmEnd::kJumped);
  ExpectAt(vm, {VmDomain::kManagerMenu, 0, 1, 1, 1}, "title menu");
  EXPECT_EQ(vm.ResumeTitle(), VmEnd::kJumped);
  ExpectAt(vm, {VmDomain::kTitle, 1, 1, 2, 3}, "resumed");
}

// Programs a hostile disc could hold, run as a navigator would: each jump runs the commands found there
// again, without anything being played, until the machine gives up.
TEST(DvdVm, HostileProgramsEndWithoutHangingOrCrashing) {
  // The cases cover loops inside one program, links that land on their own start, targets that do
  // not exist, and register numbers and bytes at their extremes.
  const struct {
    const char* what;
    Bytes program;
  } cases[] = {
      {"goto itself", Program({{0, 1, 0, 0, 0, 0, 0, 1}})},
      {"goto past the end", Program({{0, 1, 0, 0, 0, 0, 0, 200}, {0, 1, 0, 0, 0, 0, 0, 0}})},
      {"link to its own chain", Program({{0x20, 4, 0, 0, 0, 0, 0, 1}})},
      {"link to its own start", Program({{0x20, 1, 0, 0, 0, 0, 0, 9}})},
      {"jump to titles and chains that do not exist",
       Program({{0x30, 2, 0, 0, 0, 0x7F, 0, 0}, {0x30, 5, 3, 0xFF, 0, 0x7F, 0, 0}, {0x30, 6, 0x7F, 0xFF, 0, 0xC0, 0, 0},
                {0x30, 6, 0, 0, 0, 0x8F, 0xFF, 0xFF}, {0x20, 7, 0, 0, 0, 0, 0, 0xFF}, {0x30, 3, 0, 0, 0, 0, 0, 0}})},
      {"registers out of range",
       Program({{0x61, 0x30, 0xFF, 0xFF, 0, 0xFF, 0, 0xFF}, {0x53, 0, 0, 0xFF, 0, 0xFF, 0, 0},
                {0x41, 0x30, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFE}, {0x82, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF},
                {0x00, 0x01, 0, 0, 0, 0, 0, 1}})},
      {"all ones", Bytes(64, 0xFF)},
  };
  for (const auto& c : cases) {
    DvdVm vm(Layout());
    ASSERT_EQ(vm.PlayTitle(1), VmEnd::kJumped);
    // Starts as kJumped so that the loop runs at least once.
    VmEnd end = VmEnd::kJumped;
    int runs = 0;
    while (end == VmEnd::kJumped && runs++ < 10 * DvdVm::kMaxSteps) end = vm.Run(c.program);
    // The cap on runs only keeps the test itself finite. Passing means the machine ended the chain
    // of jumps before that cap.
    EXPECT_NE(end, VmEnd::kJumped) << c.what << ": never stopped";
  }
  // After a halt the player's own call runs commands again.
  DvdVm vm(Layout());
  ASSERT_EQ(vm.PlayTitle(1), VmEnd::kJumped);
  // Repeats the goto to itself until it ends in something other than kDone, which leaves the
  // machine halted for the next check.
  while (vm.Run(cases[0].program) == VmEnd::kDone) {
  }
  // A halt must not outlast the player's own request, and the set command after it shows that
  // programs run again.
  EXPECT_EQ(vm.PlayTitle(2), VmEnd::kJumped);
  EXPECT_EQ(vm.Run(Program({{0x71, 0, 0, 0, 0, 5, 0, 0}})), VmEnd::kDone);
  EXPECT_EQ(vm.General(0), 5);
  // The fixed seed yields the same programs on every run, so the index printed on failure is
  // enough to reproduce one.
  std::mt19937 random(7);
  for (int i = 0; i < 300; ++i) {
    DvdVm vm(Layout());
    vm.Start();
    // Sixteen commands of 8 bytes, filled with random bytes and so mostly not meaningful commands.
    Bytes program(8 * 16);
    for (uint8_t& b : program) b = uint8_t(random());
    VmEnd end = VmEnd::kJumped;
    int runs = 0;
    while (end == VmEnd::kJumped && runs++ < 10 * DvdVm::kMaxSteps) end = vm.Run(program);
    // As with the table above, any ending will do except a jump still pending when the cap is
    // reached.
    EXPECT_NE(end, VmEnd::kJumped) << i;
  }
}

}  // namespace
