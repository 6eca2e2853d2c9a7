// The highlight information a menu's NAV packs carry: the buttons of the subpicture on screen, their
// rectangles, neighbours and commands, and the colours a selected or activated button is drawn in.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

namespace dvdnav {

struct MenuButton {
  uint16_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;  // inclusive, on the picture
  uint8_t colourGroup = 0;                            // 1..3, 0 none
  bool autoAction = false;                            // selecting it activates it
  uint8_t up = 0, down = 0, left = 0, right = 0;  // neighbours, 1-based, 0 none
  std::array<uint8_t, 8> command{};
};

struct Highlight {
  uint8_t status = 0;  // 0 no buttons, 1 new buttons, 2 as before, 3 as before with new commands
  uint32_t startPts = 0, endPts = 0, selectEndPts = 0;
  uint8_t forcedSelect = 0, forcedAction = 0;  // 1-based buttons, 0 none
  // Per colour group: four palette indices (background, pattern, emphasis 1, emphasis 2) and their
  // contrasts, for a selected and for an activated button.
  struct Colours {
    std::array<uint8_t, 4> colour{}, contrast{};
  };
  std::array<Colours, 3> selected{}, activated{};
  std::vector<MenuButton> buttons;
};

enum class ButtonDirection { kUp, kDown, kLeft, kRight };

// From a whole NAV pack sector; false when it holds no NAV pack.
bool ReadHighlight(const uint8_t* sector, size_t size, Highlight& out);

// The button under a point of the picture, 1-based, 0 none.
int ButtonAt(const Highlight& h, int x, int y);
// The neighbour of a button in a direction, or the button itself when it has none there.
int NeighbourOf(const Highlight& h, int button, ButtonDirection direction);

}  // namespace dvdnav
