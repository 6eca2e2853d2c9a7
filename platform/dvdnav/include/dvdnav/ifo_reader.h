// The DVD-Video information files as plain records: the volume's title table (VIDEO_TS.IFO) and a title
// set's attributes, chapters, program chains, cells and VOBU addresses (VTS_nn_0.IFO). Every count,
// offset and sector is checked against the file before it is used; a file that does not hold together
// is refused with the reason.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace dvdnav {

constexpr uint32_t kSectorBytes = 2048;

// hh:mm:ss:ff as the discs keep it (BCD), with the frame rate of its frames.
struct TimeCode {
  uint8_t hours = 0, minutes = 0, seconds = 0, frames = 0;
  double fps = 25.0;  // 25 or 30000/1001
  // In 100 ns units.
  int64_t ToReferenceTime() const;
  static TimeCode FromReferenceTime(int64_t time, double fps);
};

// Reads the four bytes of a playback time; false when a digit is not decimal.
bool DecodeTimeCode(const uint8_t* bytes, TimeCode& out);

struct AudioAttributes {
  enum Coding : uint8_t { kAc3 = 0, kMpeg1 = 2, kMpeg2 = 3, kLpcm = 4, kDts = 6 };
  uint8_t coding = kAc3;
  uint8_t channels = 2;
  uint32_t sampleRate = 48000;
  uint8_t quantization = 0;  // LPCM: 0 16 bits, 1 20, 2 24
  std::string language;      // two letters, empty when none is given
  uint8_t extension = 0;     // 1 normal, 2 visually impaired, 3 and 4 director's comments
};

struct SubpictureAttributes {
  std::string language;
  uint8_t extension = 0;
};

struct VideoAttributes {
  bool mpeg2 = true;
  bool pal = true;
  bool wide = false;  // 16:9
  uint16_t width = 720, height = 576;
  bool letterboxed = false;
};

enum class CellBlock : uint8_t { kNone = 0, kAngleFirst = 1, kAngleMiddle = 2, kAngleLast = 3 };

struct Cell {
  TimeCode playbackTime;
  uint32_t firstSector = 0;  // of the title VOBs, as the set's sector space counts
  uint32_t lastSector = 0;
  CellBlock block = CellBlock::kNone;
  uint16_t vobId = 0;
  uint8_t cellId = 0;
  uint8_t stillTime = 0;  // seconds to hold the cell's last picture; 0xFF until a button is activated
  uint8_t command = 0;    // 1-based into its chain's cell commands, 0 none
};

struct ProgramChain {
  TimeCode playbackTime;
  uint32_t prohibitedOperations = 0;
  std::vector<uint8_t> programEntryCells;  // 1-based cell numbers, one a program
  std::vector<Cell> cells;
  // Per audio stream number (0..7): the substream it plays, or -1 when not available.
  int8_t audioStreams[8];
  // Per subpicture stream number (0..31): the substream of the 4:3 picture, or -1.
  int8_t subpictureStreams[32];
  uint16_t nextPgc = 0, previousPgc = 0, goUpPgc = 0;
  uint8_t stillTime = 0;  // after the last cell, as a cell's
  uint32_t palette[16] = {};  // the subpictures' colours, 0x00YYCrCb
  std::vector<uint8_t> preCommands, postCommands, cellCommands;  // 8 bytes a command
  uint8_t menu = 0;  // in a menu table: the menu this chain is the entry of (MenuType), 0 none
};

// A menu table's chains of one language.
struct MenuLanguage {
  std::string language;  // two letters, empty when none is given
  std::vector<ProgramChain> pgcs;
};

struct Chapter {
  uint16_t pgc = 0;      // 1-based
  uint16_t program = 0;  // 1-based
};

struct TitleSet {
  VideoAttributes video;
  std::vector<AudioAttributes> audio;
  std::vector<SubpictureAttributes> subpictures;
  std::vector<std::vector<Chapter>> titles;  // by title number within the set, its chapters
  std::vector<ProgramChain> pgcs;
  std::vector<uint32_t> vobuSectors;  // every VOBU's first sector, ascending
  uint32_t titleVobSectors = 0;       // where the title VOBs begin in the set (unused when they are files)
  // The set's menus (VTS_nn_0.VOB), by language; empty when it has none or its menu table is damaged.
  VideoAttributes menuVideo;
  std::vector<MenuLanguage> menus;
  std::vector<uint32_t> menuVobuSectors;
};

struct VolumeTitle {
  uint8_t angles = 1;
  uint16_t chapters = 0;
  uint16_t parentalMask = 0;
  uint8_t titleSet = 0;       // 1-based
  uint8_t titleInSet = 0;     // 1-based
  uint32_t titleSetSector = 0;
};

struct Volume {
  uint16_t volumes = 1, volumeNumber = 1;
  uint8_t side = 0;
  uint16_t titleSets = 0;
  std::vector<VolumeTitle> titles;
  std::vector<uint8_t> firstPlayCommands;  // pre-commands of the first-play chain, 8 bytes each
  bool hasFirstPlay = false;
  ProgramChain firstPlay;
  // The manager's menus (VIDEO_TS.VOB), by language; empty when it has none or its menu table is damaged.
  VideoAttributes menuVideo;
  std::vector<MenuLanguage> menus;
  std::vector<uint32_t> menuVobuSectors;
};

// The menus of the language asked for (two letters), else the first; null when there are none.
const MenuLanguage* MenusIn(const std::vector<MenuLanguage>& menus, const std::string& language);

// On false `error` says what did not hold; the records are then incomplete.
bool ReadVolume(const std::vector<uint8_t>& file, Volume& out, std::string& error);
bool ReadTitleSet(const std::vector<uint8_t>& file, TitleSet& out, std::string& error);

// The title the first-play commands jump to (JumpTT), or 1 when they lead elsewhere (a menu).
int FirstPlayTitle(const Volume& volume);

}  // namespace dvdnav
