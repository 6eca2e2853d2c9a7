/*
 * Extracts the menu button data from one navigation sector and answers which button lies under a
 * point or next to another. ReadHighlight steps over the pack and system headers to the PCI packet
 * and fills a Highlight, which ButtonAt and NeighbourOf only read. Button numbers start at 1 and 0
 * means none, so button n is buttons[n - 1].
 */
#include <dvdnav/nav_pack.h>

#include <algorithm>

namespace dvdnav {

namespace {

constexpr size_t kPciBytes = 0x3D4;
constexpr size_t kHighlight = 0x60, kColours = 0x76, kButtons = 0x8E, kButtonBytes = 18;
constexpr size_t kMaxButtons = 36;

uint32_t Be32(const uint8_t* p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }

bool IsStartCode(const uint8_t* p, uint8_t id) { return p[0] == 0 && p[1] == 0 && p[2] == 1 && p[3] == id; }

void ReadColours(const uint8_t* p, Highlight::Colours& out) {
  // Emphasis 2, emphasis 1, pattern, background in nibbles; the contrasts the same way.
  for (int i = 0; i < 4; ++i) {
    const int shift = 12 - 4 * i;
    const uint16_t colours = uint16_t(p[0] << 8 | p[1]), contrasts = uint16_t(p[2] << 8 | p[3]);
    out.colour[size_t(3 - i)] = uint8_t(colours >> shift & 0x0F);
    out.contrast[size_t(3 - i)] = uint8_t(contrasts >> shift & 0x0F);
  }
}

}  // namespace

bool ReadHighlight(const uint8_t* sector, size_t size, Highlight& out) {
  out = Highlight();
  if (!sector || size < 14 || !IsStartCode(sector, 0xBA)) return false;
  // The low three bits of byte 13 count stuffing bytes, so the pack header takes 14 to 21 bytes.
  const size_t system = 14 + (sector[13] & 7);
  if (system + 6 > size || !IsStartCode(sector + system, 0xBB)) return false;
  const size_t pes = system + 6 + (size_t(sector[system + 4]) << 8 | sector[system + 5]);
  // This bound covers the reads that follow: 36 buttons of 18 bytes from 0x8E end at 0x316, below
  // 0x3D4.
  if (pes + 7 + kPciBytes > size || !IsStartCode(sector + pes, 0xBF) || sector[pes + 6] != 0) return false;
  const uint8_t* pci = sector + pes + 7;
  const uint8_t* hl = pci + kHighlight;
  out.status = hl[1] & 3;
  out.startPts = Be32(hl + 2);
  out.endPts = Be32(hl + 6);
  out.selectEndPts = Be32(hl + 10);
  // Buttons grouped for several display modes: the first group is the one every mode can show.
  const uint8_t groups = hl[14] >> 4 & 3;
  size_t count = hl[17];
  // The groups share the 36 slots: two groups leave 18 buttons each, three leave 12.
  if (groups > 1) count = std::min(count, kMaxButtons / groups);
  count = std::min(count, kMaxButtons);
  out.forcedSelect = hl[20] <= count ? hl[20] : 0;
  out.forcedAction = hl[21] <= count ? hl[21] : 0;
  // No highlight is still a success; the times are set, but colours and buttons stay at their
  // defaults.
  if (out.status == 0) return true;
  for (size_t g = 0; g < 3; ++g) {
    ReadColours(pci + kColours + g * 8, out.selected[g]);
    ReadColours(pci + kColours + g * 8 + 4, out.activated[g]);
  }
  for (size_t i = 0; i < count; ++i) {
    const uint8_t* b = pci + kButtons + i * kButtonBytes;
    MenuButton button;
    button.colourGroup = b[0] >> 6;
    // Coordinates have ten bits split over two bytes: 0x41 0x20 gives colour group 1 and x0 = 18.
    button.x0 = uint16_t((b[0] & 0x3F) << 4 | b[1] >> 4);
    button.x1 = uint16_t((b[1] & 3) << 8 | b[2]);
    button.autoAction = (b[3] >> 6) == 1;
    button.y0 = uint16_t((b[3] & 0x3F) << 4 | b[4] >> 4);
    button.y1 = uint16_t((b[4] & 3) << 8 | b[5]);
    // A link past the last button becomes 0, because NeighbourOf returns links without checking
    // them again.
    const auto neighbour = [&](uint8_t v) { return uint8_t((v & 0x3F) <= count ? v & 0x3F : 0); };
    button.up = neighbour(b[6]);
    button.down = neighbour(b[7]);
    button.left = neighbour(b[8]);
    button.right = neighbour(b[9]);
    for (size_t k = 0; k < 8; ++k) button.command[k] = b[10 + k];
    out.buttons.push_back(button);
  }
  return true;
}

int ButtonAt(const Highlight& h, int x, int y) {
  for (size_t i = 0; i < h.buttons.size(); ++i) {
    const MenuButton& b = h.buttons[i];
    // Edges are inclusive, and the lower number wins where buttons overlap.
    if (x >= b.x0 && x <= b.x1 && y >= b.y0 && y <= b.y1) return int(i + 1);
  }
  return 0;
}

int NeighbourOf(const Highlight& h, int button, ButtonDirection direction) {
  if (button < 1 || size_t(button) > h.buttons.size()) return h.buttons.empty() ? 0 : 1;
  const MenuButton& b = h.buttons[size_t(button) - 1];
  int next = 0;
  switch (direction) {
    case ButtonDirection::kUp: next = b.up; break;
    case ButtonDirection::kDown: next = b.down; break;
    case ButtonDirection::kLeft: next = b.left; break;
    case ButtonDirection::kRight: next = b.right; break;
  }
  // Without a link in that direction the selection stays put.
  return next ? next : button;
}

}  // namespace dvdnav
