// The walk of a box payload and the default factory: which boxes are
// containers, which leaves are read field by field and which are kept raw.
// A box whose size runs past its container ends the walk of that container.
#include <mp4/ap4_file.h>

#include "payload_reader.h"

#include <algorithm>
#include <new>
#include <stdexcept>

// Builds the atom tree by mutual recursion: ParseChildren cuts a payload into boxes and hands each
// to CreateAtom, which goes back into ParseChildren for a container and otherwise reads the
// fields, copies the bytes or keeps just type and size. The leaf readers take fields strictly in
// file order and rely on Ok() staying false after a short read, so one test can cover a run of
// reads. A null atom drops that box without stopping its siblings. One budget is passed by
// reference through the whole walk, so its count covers all levels together.
AP4_DefaultAtomFactory AP4_DefaultAtomFactory::Instance;

namespace {

// The parameter admits only four characters and the terminator, and constexpr lets the result
// serve as a case label. T("moov") is 0x6D6F6F76.
constexpr AP4_UI32 T(const char (&s)[5]) { return AP4_ATOM_TYPE(s[0], s[1], s[2], s[3]); }

// Only for boxes whose children start at the first payload byte. "meta" and "stsd" can have fields
// in front, which would be misread as a box header, so CreateAtom treats them apart.
bool IsContainer(AP4_UI32 type) {
  switch (type) {
    case T("moov"): case T("trak"): case T("mdia"): case T("minf"): case T("stbl"):
    case T("udta"): case T("edts"): case T("dinf"): case T("mvex"): case T("ilst"): case T("wave"):
    case T("moof"): case T("traf"):
      return true;
    default:
      return false;
  }
}

// Copied whole and not checked here, so whoever decodes a table must check its counts against its
// size.
bool IsRawTable(AP4_UI32 type) {
  switch (type) {
    case T("stts"): case T("ctts"): case T("stsc"): case T("stsz"): case T("stz2"): case T("stco"): case T("co64"):
    // The fragments' boxes, read by the fragment reader.
    case T("trex"): case T("mehd"): case T("tfhd"): case T("tfdt"): case T("trun"):
      return true;
    default:
      return false;
  }
}

// Three 5-bit letters, each stored as its distance from 0x60: 0x15C7 holds 5, 14 and 7, which
// gives "eng".
std::string LanguageOf(AP4_UI16 packed) {
  std::string letters;
  for (int shift : {10, 5, 0}) letters += char(((packed >> shift) & 31) + 0x60);
  // Code 0 gives three 0x60 characters, just below 'a', and so an empty string.
  for (char c : letters)
    if (c < 'a' || c > 'z') return {};  // a QuickTime language code, not letters
  return letters;
}

std::unique_ptr<AP4_Atom> ReadTkhd(AP4_UI64 size, AP4_PayloadReader& r) {
  const AP4_UI08 version = r.U8();
  r.Skip(3);
  // Creation and modification times, 64 bits each in version 1 and 32 otherwise; the duration
  // skipped below widens the same way.
  r.Skip(version == 1 ? 16 : 8);
  const AP4_UI32 id = r.U32();
  r.Skip(4);
  r.Skip(version == 1 ? 8 : 4);
  r.Skip(8 + 8);    // reserved, layer, group, volume, reserved
  AP4_TkhdAtom::Matrix matrix;
  // Takes a, b, u, c, d, v. The last row (tx, ty, w) follows in the file, so the order of these
  // reads matters.
  for (AP4_SI32& m : matrix) m = AP4_SI32(r.U32());
  const AP4_SI32 tx = AP4_SI32(r.U32()), ty = AP4_SI32(r.U32());
  r.Skip(4);        // w
  // 16.16 fixed point, passed on as stored: 1920 is 0x07800000.
  const AP4_UI32 width = r.U32(), height = r.U32();
  if (!r.Ok()) return nullptr;
  return std::make_unique<AP4_TkhdAtom>(size, id, tx, ty, width, height, matrix);
}

std::unique_ptr<AP4_Atom> ReadMdhd(AP4_UI64 size, AP4_PayloadReader& r) {
  const AP4_UI08 version = r.U8();
  r.Skip(3);
  r.Skip(version == 1 ? 16 : 8);
  const AP4_UI32 timeScale = r.U32();
  const AP4_UI64 duration = version == 1 ? r.U64() : r.U32();
  const AP4_UI16 language = r.U16();
  if (!r.Ok()) return nullptr;
  return std::make_unique<AP4_MdhdAtom>(size, timeScale, duration, LanguageOf(language));
}

// Nothing after the time scale is read, so a box cut off behind it still counts.
std::unique_ptr<AP4_Atom> ReadMvhd(AP4_UI64 size, AP4_PayloadReader& r) {
  const AP4_UI08 version = r.U8();
  r.Skip(3);
  r.Skip(version == 1 ? 16 : 8);
  const AP4_UI32 timeScale = r.U32();
  if (!r.Ok()) return nullptr;
  return std::make_unique<AP4_MvhdAtom>(size, timeScale);
}

std::unique_ptr<AP4_Atom> ReadHdlr(AP4_UI64 size, AP4_PayloadReader& r) {
  r.Skip(8);
  const AP4_UI32 handler = r.U32();
  r.Skip(12);
  if (!r.Ok()) return nullptr;
  // Takes all that is left, perhaps nothing. In the six bytes 5, "Sound" the first equals 6 - 1,
  // so it is a count and is dropped below.
  std::string name = r.Text(r.Left());
  // QuickTime stores a counted string, ISO files a terminated one.
  if (!name.empty() && AP4_UI08(name[0]) == name.size() - 1) name.erase(0, 1);
  name.resize(std::find(name.begin(), name.end(), '\0') - name.begin());
  return std::make_unique<AP4_HdlrAtom>(size, handler, std::move(name));
}

// An entry count bounded by the entries the box holds.
AP4_UI32 BoundedCount(AP4_PayloadReader& r, size_t entryBytes) {
  const AP4_UI32 count = r.U32();
  // Left() is taken after the count was read. With 40 bytes left and 4-byte entries a count of
  // 0xFFFFFFFF becomes 10, so a wrong count cannot cause a huge allocation.
  return AP4_UI32(std::min<size_t>(count, r.Left() / entryBytes));
}

// An empty table still makes an atom, which differs from having no box at all. Repeated numbers
// stay repeated.
std::unique_ptr<AP4_Atom> ReadStss(AP4_UI64 size, AP4_PayloadReader& r) {
  r.Skip(4);
  const AP4_UI32 count = BoundedCount(r, 4);
  if (!r.Ok()) return nullptr;
  std::vector<AP4_UI32> entries(count);
  for (AP4_UI32& e : entries) e = r.U32();
  // Lookups search the numbers; a writer that lists them out of order keeps the same set.
  if (!std::is_sorted(entries.begin(), entries.end())) std::sort(entries.begin(), entries.end());
  return std::make_unique<AP4_StssAtom>(size, std::move(entries));
}

std::unique_ptr<AP4_Atom> ReadElst(AP4_UI64 size, AP4_PayloadReader& r) {
  const AP4_UI08 version = r.U8();
  r.Skip(3);
  // 8 + 8 + 4 bytes or 4 + 4 + 4; this must match what the loop below consumes.
  const AP4_UI32 count = BoundedCount(r, version == 1 ? 20 : 12);
  if (!r.Ok()) return nullptr;
  std::vector<AP4_ElstAtom::Entry> entries(count);
  for (AP4_ElstAtom::Entry& e : entries) {
    e.segmentDuration = version == 1 ? r.U64() : r.U32();
    // The 32-bit value turns signed before it widens: 0xFFFFFFFF becomes -1, the mark of an empty
    // edit, not 4294967295.
    e.mediaTime = version == 1 ? AP4_SI64(r.U64()) : AP4_SI32(r.U32());
    r.Skip(4);  // rate
  }
  return std::make_unique<AP4_ElstAtom>(size, std::move(entries));
}

std::unique_ptr<AP4_Atom> ReadChpl(AP4_UI64 size, AP4_PayloadReader& r) {
  const AP4_UI08 version = r.U8();
  r.Skip(3);
  if (version == 1) r.Skip(4);
  const AP4_UI08 count = r.U8();
  if (!r.Ok()) return nullptr;
  std::vector<AP4_ChplAtom::Chapter> chapters;
  for (int i = 0; i < count; ++i) {
    AP4_ChplAtom::Chapter c;
    c.start = r.U64();
    const AP4_UI08 length = r.U8();
    c.name = r.Text(length);
    // A list cut short keeps the chapters read whole before the cut.
    if (!r.Ok()) break;
    chapters.push_back(std::move(c));
  }
  return std::make_unique<AP4_ChplAtom>(size, std::move(chapters));
}

// A short box does not fail: the atom holds the fonts read whole, perhaps none.
std::unique_ptr<AP4_Atom> ReadFtab(AP4_UI64 size, AP4_PayloadReader& r) {
  const AP4_UI16 count = r.U16();
  std::vector<AP4_FtabAtom::Font> fonts;
  for (int i = 0; i < count && r.Ok(); ++i) {
    AP4_FtabAtom::Font f;
    f.id = r.U16();
    const AP4_UI08 length = r.U8();
    f.name = r.Text(length);
    if (r.Ok()) fonts.push_back(std::move(f));
  }
  return std::make_unique<AP4_FtabAtom>(size, std::move(fonts));
}

// A descriptor's tag and size; false when the size runs past what remains.
bool ReadDescriptorHeader(AP4_PayloadReader& r, AP4_UI08& tag, size_t& size) {
  tag = r.U8();
  size = 0;
  // Each byte gives seven bits and its top bit announces another, up to four bytes: 0x81 0x02 is 1
  // << 7 | 2 = 130.
  for (int i = 0; i < 4; ++i) {
    const AP4_UI08 b = r.U8();
    size = size << 7 | (b & 0x7F);
    if (!(b & 0x80)) break;
  }
  return r.Ok() && size <= r.Left();
}

// The first descriptor with that tag among those in the reader; its payload in `inner`.
bool FindDescriptor(AP4_PayloadReader& r, AP4_UI08 wanted, AP4_PayloadReader& inner) {
  AP4_UI08 tag = 0;
  size_t size = 0;
  while (r.Left() > 0 && ReadDescriptorHeader(r, tag, size)) {
    if (tag == wanted) {
      // Confines `inner` to this descriptor. `r` stays at the start of the payload, so a further
      // search on it would begin inside the descriptor.
      inner = AP4_PayloadReader(r.Here(), size);
      return true;
    }
    r.Skip(size);
  }
  return false;
}

// The descriptors nest: 0x03 holds 0x04, which holds 0x05. Each search starts right behind the
// outer one's fixed fields, so these must be consumed to the byte. The first two are required.
std::unique_ptr<AP4_Atom> ReadEsds(AP4_UI64 size, AP4_PayloadReader& r) {
  r.Skip(4);
  AP4_PayloadReader es(nullptr, 0), config(nullptr, 0), info(nullptr, 0);
  if (!FindDescriptor(r, 0x03, es)) return nullptr;
  es.Skip(2);
  const AP4_UI08 flags = es.U8();
  // Each flag announces an optional field ahead of the nested descriptors; the middle one is a
  // text with its length in front.
  if (flags & 0x80) es.Skip(2);
  if (flags & 0x40) es.Skip(es.U8());
  if (flags & 0x20) es.Skip(2);
  if (!es.Ok() || !FindDescriptor(es, 0x04, config)) return nullptr;
  AP4_EsdsAtom::Config c;
  c.objectTypeId = config.U8();
  // The type is the upper six bits: 0x15 gives 5, an audio stream.
  c.streamType = AP4_UI08(config.U8() >> 2);
  config.Skip(3);
  c.maxBitrate = config.U32();
  c.avgBitrate = config.U32();
  if (!config.Ok()) return nullptr;
  if (FindDescriptor(config, 0x05, info)) c.decoderInfo = info.Bytes(info.Left());
  return std::make_unique<AP4_EsdsAtom>(size, std::move(c));
}

// The entries are not walked here: the count goes on as stored, beside their raw bytes.
std::unique_ptr<AP4_Atom> ReadStsd(AP4_UI64 size, AP4_PayloadReader& r) {
  r.Skip(4);
  const AP4_UI32 count = r.U32();
  if (!r.Ok()) return nullptr;
  return std::make_unique<AP4_StsdAtom>(size, count, r.Bytes(r.Left()));
}

std::unique_ptr<AP4_Atom> MakeContainer(AP4_AtomFactory& factory, AP4_UI32 type, AP4_UI64 size,
                                        const AP4_Byte* payload, AP4_Size payloadSize, int depth,
                                        AP4_ParseBudget& budget) {
  auto container = std::make_unique<AP4_ContainerAtom>(type, size);
  factory.ParseChildren(*container, payload, payloadSize, depth, budget);
  return container;
}

}  // namespace

// `depth` is the parent's. Boxes are made down to level 24, and a container at that level stays
// empty.
void AP4_AtomFactory::ParseChildren(AP4_ContainerAtom& parent, const AP4_Byte* payload, AP4_Size payloadSize,
                                    int depth, AP4_ParseBudget& budget) {
  if (depth >= AP4_MAX_ATOM_DEPTH) return;  // nested too deep: the walk goes no further down
  AP4_PayloadReader r(payload, payloadSize);
  // Fewer than 8 bytes cannot hold a header, so a short tail is ignored.
  while (r.Left() >= 8 && budget.atomsLeft > 0) {
    AP4_UI64 size = r.U32();
    const AP4_UI32 type = r.U32();
    size_t header = 8;
    if (size == 1) {
      size = r.U64();
      header = 16;
      if (!r.Ok()) return;
    } else if (size == 0) {
      // Left() no longer counts the header just read, so it is added back.
      size = r.Left() + header;  // to the end of the container
    }
    // Subtracting rather than adding keeps a huge 64-bit size from overflowing. After a bad size
    // the next box cannot be located, so the walk of this container ends.
    if (size < header || size - header > r.Left()) return;
    const AP4_Size childSize = AP4_Size(size - header);
    const AP4_Byte* child = r.Here();
    // Stepping over the payload first keeps the siblings aligned, however much of it the child
    // reads.
    r.Skip(childSize);
    // Counted before the atom is made, so skipped boxes use up the budget too.
    --budget.atomsLeft;
    std::unique_ptr<AP4_Atom> atom = CreateAtom(type, size, child, childSize, parent.GetType(), depth + 1, budget);
    if (atom) parent.AddChild(std::move(atom));
  }
}

std::unique_ptr<AP4_Atom> AP4_DefaultAtomFactory::CreateAtom(AP4_Atom::Type type, AP4_UI64 size,
                                                             const AP4_Byte* payload, AP4_Size payloadSize,
                                                             AP4_Atom::Type parentType, int depth,
                                                             AP4_ParseBudget& budget) {
  try {
    // Every entry of the iTunes list holds boxes ("data" among them).
    if (IsContainer(type) || parentType == T("ilst"))
      return MakeContainer(*this, type, size, payload, payloadSize, depth, budget);
    AP4_PayloadReader r(payload, payloadSize);
    switch (type) {
      case T("meta"): {
        // A full box in ISO files; QuickTime's starts with its handler box.
        const bool quickTime = payloadSize >= 8 && AP4_ReadU32(payload + 4) == T("hdlr");
        // The minimum keeps payloadSize - skip from wrapping when the payload is shorter than 4
        // bytes.
        const AP4_Size skip = quickTime ? 0 : std::min<AP4_Size>(4, payloadSize);
        return MakeContainer(*this, type, size, payload + skip, payloadSize - skip, depth, budget);
      }
      case T("tkhd"): return ReadTkhd(size, r);
      case T("mvhd"): return ReadMvhd(size, r);
      case T("mdhd"): return ReadMdhd(size, r);
      case T("elst"): return ReadElst(size, r);
      case T("hdlr"): return ReadHdlr(size, r);
      case T("stss"): return ReadStss(size, r);
      case T("chpl"): return ReadChpl(size, r);
      case T("ftab"): return ReadFtab(size, r);
      case T("esds"): return ReadEsds(size, r);
      case T("stsd"): return ReadStsd(size, r);
      case T("avcC"): return std::make_unique<AP4_AvcCAtom>(size, r.Bytes(payloadSize));
      case T("pasp"):  // a visual entry's pixel aspect: horizontal and vertical spacing
        return std::make_unique<AP4_RawAtom>(type, size, std::vector<AP4_Byte>(payload, payload + payloadSize));
      case T("data"):
        if (!r.Skip(8)) return nullptr;  // type and locale
        return std::make_unique<AP4_DataAtom>(size, r.Bytes(r.Left()));
      default:
        if (IsRawTable(type))
          return std::make_unique<AP4_RawAtom>(type, size, std::vector<AP4_Byte>(payload, payload + payloadSize));
        // The payload is dropped, but a lookup by type still finds that the box was there.
        return std::make_unique<AP4_Atom>(type, size);
    }
  } catch (const std::exception&) {
    // Zero also ends the loops of the containers above; the atoms already attached to them stay.
    budget.atomsLeft = 0;  // out of memory: keep what was read so far
    return nullptr;
  }
}
