// The DVD-Video virtual machine: the general and system registers and the navigation commands of the
// program chains and buttons (8 bytes each). It only decides; what plays is the navigator's business.
// Every jump target is checked against the volume's layout (a bad one leaves the command without
// effect) and a command program that keeps jumping without anything being played stops after a fixed
// number of steps, so a hostile disc cannot hang the player.
#pragma once

#include <dvdnav/ifo_reader.h>

#include <array>
#include <cstdint>
#include <vector>

namespace dvdnav {

enum class VmDomain : uint8_t { kFirstPlay, kManagerMenu, kTitleSetMenu, kTitle, kStopped };

// The menu a chain answers for, as the menu tables and the jumps number them.
enum MenuType : uint8_t { kMenuNone = 0, kMenuTitle = 2, kMenuRoot = 3, kMenuSubpicture = 4, kMenuAudio = 5,
                          kMenuAngle = 6, kMenuChapter = 7 };

// What the jumps need of the volume: its chains by domain, its titles and their chapters.
struct VmLayout {
  struct Chain {
    std::vector<uint8_t> programEntryCells;  // 1-based cells, one a program
    uint16_t cells = 0;
    uint16_t next = 0, previous = 0, goUp = 0;  // 1-based chains of the same table, 0 none
    uint8_t menu = kMenuNone;                   // the menu it is the entry of
  };
  struct Set {
    std::vector<Chain> menus;   // the set's menu chains (of one language)
    std::vector<Chain> chains;  // the title chains
    std::vector<std::vector<Chapter>> titles;  // by title in the set, its chapters
  };
  bool hasFirstPlay = false;
  std::vector<Chain> managerMenus;
  std::vector<VolumeTitle> titles;  // the volume's titles
  std::vector<Set> sets;            // title set n at n - 1
};

// Where the machine is, or where a jump sends it.
struct VmLocation {
  // How the chain is entered: from its start (its pre commands run first), at a program, at a cell,
  // at its end (its post commands), or back where a menu call left the title.
  enum Entry : uint8_t { kChainStart, kProgram, kCell, kChainEnd, kResume };
  VmDomain domain = VmDomain::kStopped;
  int titleSet = 0;  // 1-based; 0 in the manager's domains
  int chain = 0;     // 1-based in its domain's table; 0 for first play
  int program = 1, cell = 1;
  Entry entry = kChainStart;
};

// The state a menu call keeps to return to the title.
struct VmResume {
  bool valid = false;
  VmLocation where;
  uint16_t title = 0, titleInSet = 0, chain = 0, chapter = 0;
  uint16_t audio = 0, subpicture = 0, angle = 0, button = 0;
};

enum class VmEnd : uint8_t {
  kDone,    // the commands ran out or broke off: go on as the chain says
  kJumped,  // Where() changed: play from there
  kExit,    // stop playback
  kHalted,  // too many steps without playing anything: stop
};

class DvdVm {
 public:
  static constexpr int kMaxSteps = 4096;  // commands run between two things played

  explicit DvdVm(VmLayout layout);

  // Registers: general 0..15, system 0..23.
  uint16_t General(int n) const { return n >= 0 && n < 16 ? m_gprm[size_t(n)] : 0; }
  void SetGeneral(int n, uint16_t value);
  bool CounterMode(int n) const { return n >= 0 && n < 16 && m_counter[size_t(n)]; }
  uint16_t System(int n) const { return n >= 0 && n < 24 ? m_sprm[size_t(n)] : 0; }
  void SetSystem(int n, uint16_t value);  // for the player's own settings (languages, region, parental)
  int Button() const { return m_sprm[8] >> 10; }
  void SetButton(int button);  // 1..36, else ignored

  const VmLocation& Where() const { return m_where; }
  // The navigator reports what plays: the machine's cell, program and the chapter follow.
  void SetPlaying(int program, int cell);
  const VmResume& Resume() const { return m_resume; }
  // Something played: the step budget starts over.
  void Played() { m_steps = 0; }

  // Starts the volume: its first-play chain, or title 1 without one.
  VmEnd Start();
  // Runs a command program (8 bytes a command) of the chain at Where().
  VmEnd Run(const std::vector<uint8_t>& commands);
  VmEnd Run(const uint8_t* commands, size_t count);
  // A button's single command. The player's calls (a button, a menu, a title) start a new step budget.
  VmEnd RunButton(const uint8_t command[8]) {
    Played();
    return Run(command, 1);
  }

  // Menu calls from the player: a title-domain call keeps the resume state.
  VmEnd CallMenu(MenuType menu);
  VmEnd ResumeTitle();
  VmEnd PlayTitle(int title);             // the volume's title, 1-based
  VmEnd PlayChapter(int title, int chapter);

  // Seconds pass: counters count up, the navigation timer counts down and links when it runs out.
  VmEnd Tick(int seconds);

  void SetRandomSeed(uint32_t seed) { m_random = seed ? seed : 1; }

 private:
  enum class Step : uint8_t { kNext, kGoto, kBreak, kJumped, kExit };
  Step Execute(const uint8_t* c, int& line);
  uint16_t Read(uint8_t reg) const;
  bool Compare(uint8_t op, uint16_t a, uint16_t b) const;
  bool SetOperation(uint8_t op, int reg, uint16_t value);
  Step Link(uint8_t command, uint16_t operand);
  Step LinkSubset(uint16_t operand);
  Step Jump(const uint8_t* c);
  Step SetSystemCommand(const uint8_t* c);
  Step GoTo(const VmLocation& to, uint16_t button = 0);
  bool EnterTitle(int title, int chapter);
  bool EnterTitleInSet(int set, int titleInSet, int chapter);
  bool EnterMenu(VmDomain domain, int set, int menu);
  const std::vector<VmLayout::Chain>* Table(VmDomain domain, int set) const;
  const VmLayout::Chain* Chain(const VmLocation& at) const;
  int VolumeTitleOf(int set, int titleInSet) const;
  void FollowChapter();
  void SaveResume(int cell);
  uint16_t NextRandom(uint16_t limit);

  VmLayout m_layout;
  std::array<uint16_t, 16> m_gprm{};
  std::array<bool, 16> m_counter{};
  std::array<uint16_t, 24> m_sprm{};
  VmLocation m_where;
  VmResume m_resume;
  int m_steps = 0;
  uint32_t m_random = 0x2545F491;
};

}  // namespace dvdnav
