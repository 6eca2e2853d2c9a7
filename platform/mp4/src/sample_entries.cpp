// The sample entries of "stsd", read by the track's handler, and the sample
// descriptions made from them.
#include <mp4/ap4_file.h>

#include "payload_reader.h"

#include <cstring>
#include <new>
#include <stdexcept>

namespace {

// The array of five holds four characters and the terminator, so a literal of another length does
// not compile.
constexpr AP4_UI32 T(const char (&s)[5]) { return AP4_ATOM_TYPE(s[0], s[1], s[2], s[3]); }

// Entries hold few boxes; this bounds what one stsd can make.
constexpr AP4_Cardinal kEntryAtomBudget = 4096;

// The fields are read without a check each: in a short payload the later reads give 0, and the one
// Ok() at the end drops the entry. On success r stands at the first child box, where ReadEntry
// goes on.
std::unique_ptr<AP4_Tx3gSampleEntry> ReadTx3g(AP4_UI64 size, AP4_UI16 dref, AP4_PayloadReader& r) {
  AP4_Tx3gDescription d;
  d.displayFlags = r.U32();
  d.horizontalJustification = AP4_SI08(r.U8());
  d.verticalJustification = AP4_SI08(r.U8());
  for (AP4_UI08& c : d.backgroundColor) c = r.U8();
  d.top = r.U16(), d.left = r.U16(), d.bottom = r.U16(), d.right = r.U16();
  AP4_Tx3gStyleRecord& s = d.defaultStyle;
  s.startChar = r.U16(), s.endChar = r.U16(), s.fontId = r.U16();
  s.face = r.U8(), s.fontSize = r.U8();
  for (AP4_UI08& c : s.textColor) c = r.U8();
  if (!r.Ok()) return nullptr;
  return std::make_unique<AP4_Tx3gSampleEntry>(size, dref, d);
}

std::unique_ptr<AP4_VisualSampleEntry> ReadVisual(AP4_UI32 type, AP4_UI64 size, AP4_UI16 dref,
                                                  AP4_PayloadReader& r) {
  // With the eight bytes ReadEntry took, the fixed part is 8 + 16 + 4 + 50 = 78 bytes. A skip of
  // another length would make the child boxes start at the wrong byte.
  r.Skip(16);
  const AP4_UI16 width = r.U16(), height = r.U16();
  r.Skip(50);  // resolutions, reserved, frame count, compressor name, depth, pre-defined
  if (!r.Ok()) return nullptr;
  if (type == T("avc1")) return std::make_unique<AP4_Avc1SampleEntry>(type, size, dref, width, height);
  return std::make_unique<AP4_VisualSampleEntry>(type, size, dref, width, height);
}

std::unique_ptr<AP4_AudioSampleEntry> ReadAudio(AP4_UI32 type, AP4_UI64 size, AP4_UI16 dref,
                                                AP4_PayloadReader& r) {
  AP4_AudioSampleEntry::Fields f;
  const AP4_UI16 version = r.U16();
  r.Skip(6);  // revision, vendor
  f.channelCount = r.U16();
  f.sampleSize = r.U16();
  r.Skip(4);  // compression id, packet size
  // The rate is 16.16 fixed point: 0xAC440000 gives 44100.
  f.sampleRate = r.U32() >> 16;
  // Sample bits round up to whole bytes: 2 channels of 12 bits take 2 * 2 = 4. Versions 1 and 2
  // replace this value.
  f.bytesPerFrame = AP4_UI32(f.channelCount) * ((f.sampleSize + 7) / 8);
  if (version == 1) {
    r.Skip(8);  // samples and bytes per packet
    f.bytesPerFrame = r.U32();
    r.Skip(4);
  } else if (version == 2) {
    r.Skip(4);
    const AP4_UI64 bits = r.U64();
    double rate = 0;
    // U64 has already put the bytes in host order, so the same bits can be taken as a double.
    memcpy(&rate, &bits, sizeof rate);
    // Converting a double outside the 32-bit range is undefined, so such rates become 0; NaN fails
    // the comparison and ends there too.
    f.sampleRate = rate > 0 && rate < 4294967295.0 ? AP4_UI32(rate) : 0;
    f.channelCount = AP4_UI16(r.U32());
    r.Skip(4);
    f.sampleSize = AP4_UI16(r.U32());
    r.Skip(4);
    const AP4_UI32 bytesPerPacket = r.U32(), framesPerPacket = r.U32();
    f.bytesPerFrame = framesPerPacket == 1 ? bytesPerPacket : 0;
  }
  if (!r.Ok()) return nullptr;
  return std::make_unique<AP4_AudioSampleEntry>(type, size, dref, f);
}

std::unique_ptr<AP4_SampleEntry> ReadEntry(AP4_UI32 type, AP4_UI64 size, const AP4_Byte* payload,
                                           AP4_Size payloadSize, AP4_UI32 handler, AP4_ParseBudget& budget) {
  AP4_PayloadReader r(payload, payloadSize);
  r.Skip(6);
  const AP4_UI16 dref = r.U16();
  if (!r.Ok()) return nullptr;
  std::unique_ptr<AP4_SampleEntry> entry;
  // The type is tested before the handler, so tx3g and text keep their layouts whatever handler
  // the track names.
  if (type == T("tx3g")) {
    entry = ReadTx3g(size, dref, r);
  } else if (type == T("text")) {
    return std::make_unique<AP4_TextSampleEntry>(type, size, dref);  // its fields hold no boxes
  } else if (handler == T("vide")) {
    entry = ReadVisual(type, size, dref, r);
  } else if (handler == T("soun")) {
    entry = ReadAudio(type, size, dref, r);
  } else {
    entry = std::make_unique<AP4_SampleEntry>(type, size, dref);
  }
  if (entry) {
    // The bytes consumed so far mark where the child boxes begin: 78 for a visual entry, and 28,
    // 44 or 64 for sound of version 0, 1 or 2.
    const AP4_Size used = AP4_Size(r.Here() - payload);
    AP4_DefaultAtomFactory::Instance.ParseChildren(*entry, payload + used, payloadSize - used, 6, budget);
  }
  return entry;
}

}  // namespace

void AP4_StsdAtom::ParseEntries(AP4_UI32 handlerType) {
  if (m_parsed) return;
  // Set before the work, so a second call adds no entry twice, even when an exception cut the
  // first one short.
  m_parsed = true;
  AP4_ParseBudget budget;
  budget.atomsLeft = kEntryAtomBudget;
  AP4_PayloadReader r(m_rawEntries.data(), m_rawEntries.size());
  try {
    for (AP4_UI32 i = 0; i < m_entryCount && r.Left() >= 8; ++i) {
      AP4_UI64 size = r.U32();
      const AP4_UI32 type = r.U32();
      // Size 0 runs to the end of the box. The header's 8 bytes are already read, so they are
      // added back.
      if (size == 0) size = r.Left() + 8;
      if (size < 8 || size - 8 > r.Left()) break;  // past the box: no more entries
      const AP4_Byte* payload = r.Here();
      // The reader moves on by the declared size before the entry is parsed, so the next entry
      // starts in the right place however much ReadEntry uses.
      r.Skip(size_t(size - 8));
      std::unique_ptr<AP4_SampleEntry> entry = ReadEntry(type, size, payload, AP4_Size(size - 8), handlerType, budget);
      // A broken entry keeps its place, so that later entries keep their indices.
      if (!entry) entry = std::make_unique<AP4_SampleEntry>(type, size, 0);
      AddChild(std::move(entry));
    }
  } catch (const std::exception&) {
  }
}

std::unique_ptr<AP4_SampleDescription> AP4_MakeSampleDescription(AP4_SampleEntry* entry) {
  if (!entry) return nullptr;
  const AP4_UI32 type = entry->GetType();
  // These types hide the original format, so the entry's class picks the description below.
  const bool encrypted = type == T("encv") || type == T("enca") || type == T("encs");
  const AP4_EsdsAtom* esds = entry->GetEsds();
  auto* visual = dynamic_cast<AP4_VisualSampleEntry*>(entry);
  auto* audio = dynamic_cast<AP4_AudioSampleEntry*>(entry);
  if (esds && (encrypted || type == T("mp4v") || type == T("mp4a") || type == T("mp4s"))) {
    std::unique_ptr<AP4_MpegSampleDescription> mpeg;
    if (visual)
      mpeg = std::make_unique<AP4_MpegVideoSampleDescription>(esds->GetConfig(), visual->GetWidth(),
                                                              visual->GetHeight());
    else if (audio)
      mpeg = std::make_unique<AP4_MpegAudioSampleDescription>(esds->GetConfig(), *audio);
    else
      mpeg = std::make_unique<AP4_MpegSystemSampleDescription>(esds->GetConfig());
    if (encrypted) return std::make_unique<AP4_IsmaCrypSampleDescription>(std::move(mpeg));
    return mpeg;
  }
  // A picture or sound entry that got no description above has none, as with avc1; other entries,
  // such as tx3g, are wrapped as unknown.
  if (visual || audio) return nullptr;
  return std::make_unique<AP4_UnknownSampleDescription>(entry);
}
