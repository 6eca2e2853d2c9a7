#include <mp4/ap4_file.h>

#include <cstring>

AP4_Atom* AP4_ContainerAtom::GetChild(Type type, AP4_Ordinal index) const {
  for (const auto& child : m_children) {
    if (child->GetType() == type && index-- == 0) return child.get();
  }
  return nullptr;
}

AP4_Atom* AP4_ContainerAtom::FindChild(const char* path) const {
  const AP4_ContainerAtom* container = this;
  AP4_Atom* atom = nullptr;
  for (const char* p = path; container; p += 5) {
    if (strlen(p) < 4) return nullptr;
    atom = container->GetChild(AP4_ATOM_TYPE(p[0], p[1], p[2], p[3]));
    if (!atom || p[4] == '\0') return atom;
    if (p[4] != '/') return nullptr;
    container = dynamic_cast<AP4_ContainerAtom*>(atom);
  }
  return nullptr;
}

const std::string* AP4_FtabAtom::LookupFont(AP4_UI16 id) const {
  for (const Font& f : m_fonts) {
    if (f.id == id) return &f.name;
  }
  return nullptr;
}

AP4_SampleEntry* AP4_StsdAtom::GetSampleEntry(AP4_Ordinal index) const {
  if (index >= GetChildren().size()) return nullptr;
  return dynamic_cast<AP4_SampleEntry*>(GetChildren()[index].get());
}

const AP4_EsdsAtom* AP4_SampleEntry::GetEsds() const {
  if (auto* esds = dynamic_cast<const AP4_EsdsAtom*>(GetChild(AP4_ATOM_TYPE('e', 's', 'd', 's')))) return esds;
  if (auto* wave = dynamic_cast<const AP4_ContainerAtom*>(GetChild(AP4_ATOM_TYPE('w', 'a', 'v', 'e'))))
    return dynamic_cast<const AP4_EsdsAtom*>(wave->GetChild(AP4_ATOM_TYPE('e', 's', 'd', 's')));
  return nullptr;
}

const AP4_AvcCAtom* AP4_Avc1SampleEntry::GetAvcCAtom() const {
  return dynamic_cast<const AP4_AvcCAtom*>(GetChild(AP4_ATOM_TYPE('a', 'v', 'c', 'C')));
}

const AP4_FtabAtom* AP4_Tx3gSampleEntry::GetFtabAtom() const {
  return dynamic_cast<const AP4_FtabAtom*>(GetChild(AP4_ATOM_TYPE('f', 't', 'a', 'b')));
}

int AP4_TkhdAtom::GetRightAngleRotation() const {
  // A point (x, y) shows at (a x + c y, b x + d y), y pointing down: (a, b, c, d) = (0, 1, -1, 0)
  // takes the top left corner to the top right, a quarter turn clockwise.
  constexpr AP4_SI32 kOne = 0x10000;
  struct Turn {
    AP4_SI32 a, b, c, d;
    int degrees;
  };
  static const Turn kTurns[] = {
      {0, kOne, -kOne, 0, 90}, {-kOne, 0, 0, -kOne, 180}, {0, -kOne, kOne, 0, 270}};
  const auto [a, b, u, c, d, v] = m_matrix;
  if (u != 0 || v != 0) return 0;  // a projective matrix: no player turns the picture for it
  for (const Turn& t : kTurns)
    if (a == t.a && b == t.b && c == t.c && d == t.d) return t.degrees;
  return 0;
}
