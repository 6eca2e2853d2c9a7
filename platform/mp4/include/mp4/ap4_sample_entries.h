// Sample entries (the children of "stsd") and the sample descriptions made
// from them: MPEG descriptions for entries that carry an elementary-stream
// descriptor, an unknown description for other non-picture, non-sound
// entries (timed text among them), none for pictures and sounds without one.
#pragma once

#include <mp4/ap4_atoms.h>

// An entry is built from its fixed fields and is itself a container, so the boxes nested in it are
// added afterwards as children and looked up by type when a getter asks for them. Descriptions are
// a separate hierarchy with no type field: the concrete class alone tells the kinds apart. The
// MPEG descriptions copy what they need and stand on their own once built, and the encrypted one
// owns the MPEG description it wraps. The unknown description instead points back at its entry and
// depends on the box tree staying alive.
class AP4_SampleEntry : public AP4_ContainerAtom {
 public:
  AP4_SampleEntry(Type type, AP4_UI64 size, AP4_UI16 dataReferenceIndex)
      : AP4_ContainerAtom(type, size), m_dataReferenceIndex(dataReferenceIndex) {}
  AP4_UI16 GetDataReferenceIndex() const { return m_dataReferenceIndex; }
  // The decoder configuration, also when QuickTime keeps it inside "wave"; null without one.
  const AP4_EsdsAtom* GetEsds() const;

 private:
  AP4_UI16 m_dataReferenceIndex;
};

class AP4_VisualSampleEntry : public AP4_SampleEntry {
 public:
  AP4_VisualSampleEntry(Type type, AP4_UI64 size, AP4_UI16 dataReferenceIndex, AP4_UI16 width, AP4_UI16 height)
      : AP4_SampleEntry(type, size, dataReferenceIndex), m_width(width), m_height(height) {}
  AP4_UI16 GetWidth() const { return m_width; }
  AP4_UI16 GetHeight() const { return m_height; }

 private:
  AP4_UI16 m_width, m_height;
};

class AP4_Avc1SampleEntry : public AP4_VisualSampleEntry {
 public:
  using AP4_VisualSampleEntry::AP4_VisualSampleEntry;
  // Searches the direct children on each call. The atom stays owned by the entry; null without
  // one.
  const AP4_AvcCAtom* GetAvcCAtom() const;
};

class AP4_AudioSampleEntry : public AP4_SampleEntry {
 public:
  // Each field starts at 0 and may stay so, so check before dividing by one.
  struct Fields {
    // A 16.16 rate of 0xAC440000 is held here as 44100.
    AP4_UI32 sampleRate = 0;  // integer part
    AP4_UI16 channelCount = 0, sampleSize = 0;
    AP4_UI32 bytesPerFrame = 0;
  };
  AP4_AudioSampleEntry(Type type, AP4_UI64 size, AP4_UI16 dataReferenceIndex, const Fields& fields)
      : AP4_SampleEntry(type, size, dataReferenceIndex), m_fields(fields) {}
  AP4_UI32 GetSampleRate() const { return m_fields.sampleRate; }
  AP4_UI16 GetChannelCount() const { return m_fields.channelCount; }
  AP4_UI16 GetSampleSize() const { return m_fields.sampleSize; }
  AP4_UI32 GetBytesPerFrame() const { return m_fields.bytesPerFrame; }

 private:
  Fields m_fields;
};

// QuickTime text.
class AP4_TextSampleEntry : public AP4_SampleEntry {
 public:
  using AP4_SampleEntry::AP4_SampleEntry;
};

struct AP4_Tx3gStyleRecord {
  AP4_UI16 startChar = 0, endChar = 0, fontId = 0;
  // The bits combine: 3 is bold italic, 5 bold underlined, 0 plain.
  AP4_UI08 face = 0;  // bit 0 bold, bit 1 italic, bit 2 underline
  AP4_UI08 fontSize = 0;
  // Single bytes in this order, not a packed integer, so the host's byte order plays no part. The
  // default has alpha 0, fully transparent.
  AP4_UI08 textColor[4] = {};  // R, G, B, A
};

struct AP4_Tx3gDescription {
  AP4_UI32 displayFlags = 0;
  // Signed because timed text uses -1 for right or bottom alignment, which an unsigned byte would
  // give as 255.
  AP4_SI08 horizontalJustification = 0, verticalJustification = 0;
  AP4_UI08 backgroundColor[4] = {};  // R, G, B, A
  // Edges, not a size: the width is right - left, and the zero defaults describe an empty box.
  AP4_UI16 top = 0, left = 0, bottom = 0, right = 0;
  AP4_Tx3gStyleRecord defaultStyle;
};

// 3GPP timed text.
class AP4_Tx3gSampleEntry : public AP4_SampleEntry {
 public:
  // Takes no type, unlike the other entries, since the class stands for a single one.
  AP4_Tx3gSampleEntry(AP4_UI64 size, AP4_UI16 dataReferenceIndex, const AP4_Tx3gDescription& description)
      : AP4_SampleEntry(AP4_ATOM_TYPE('t', 'x', '3', 'g'), size, dataReferenceIndex), m_description(description) {}
  const AP4_Tx3gDescription& GetDescription() const { return m_description; }
  const AP4_FtabAtom* GetFtabAtom() const;

 private:
  AP4_Tx3gDescription m_description;
};

class AP4_SampleDescription {
 public:
  // Virtual because descriptions are owned and destroyed through pointers to this base.
  virtual ~AP4_SampleDescription() = default;
};

class AP4_MpegSampleDescription : public AP4_SampleDescription {
 public:
  // Copies the configuration, decoder bytes included, so the description does not need the "esds"
  // atom afterwards.
  explicit AP4_MpegSampleDescription(const AP4_EsdsAtom::Config& config) : m_config(config) {}
  AP4_UI08 GetObjectTypeId() const { return m_config.objectTypeId; }
  AP4_UI32 GetAvgBitrate() const { return m_config.avgBitrate; }
  AP4_UI32 GetMaxBitrate() const { return m_config.maxBitrate; }
  // Empty when the descriptor carried no decoder-specific part. The reference is good only while
  // the description lives.
  const std::vector<AP4_Byte>& GetDecoderInfo() const { return m_config.decoderInfo; }

 private:
  AP4_EsdsAtom::Config m_config;
};

class AP4_MpegVideoSampleDescription : public AP4_MpegSampleDescription {
 public:
  AP4_MpegVideoSampleDescription(const AP4_EsdsAtom::Config& config, AP4_UI16 width, AP4_UI16 height)
      : AP4_MpegSampleDescription(config), m_width(width), m_height(height) {}
  AP4_UI16 GetWidth() const { return m_width; }
  AP4_UI16 GetHeight() const { return m_height; }

 private:
  AP4_UI16 m_width, m_height;
};

class AP4_MpegAudioSampleDescription : public AP4_MpegSampleDescription {
 public:
  // The entry is read here and not kept. These are the container's figures; the decoder info may
  // state others.
  AP4_MpegAudioSampleDescription(const AP4_EsdsAtom::Config& config, const AP4_AudioSampleEntry& entry)
      : AP4_MpegSampleDescription(config),
        m_sampleRate(entry.GetSampleRate()), m_channels(entry.GetChannelCount()), m_sampleSize(entry.GetSampleSize()) {}
  AP4_UI32 GetSampleRate() const { return m_sampleRate; }
  AP4_UI16 GetChannelCount() const { return m_channels; }
  AP4_UI16 GetSampleSize() const { return m_sampleSize; }

 private:
  AP4_UI32 m_sampleRate;
  AP4_UI16 m_channels, m_sampleSize;
};

// Adds no data; its type alone sets it apart from the video and audio descriptions.
class AP4_MpegSystemSampleDescription : public AP4_MpegSampleDescription {
 public:
  using AP4_MpegSampleDescription::AP4_MpegSampleDescription;
};

// An encrypted entry ("encv", "enca", "encs") around the MPEG description of its stream.
class AP4_IsmaCrypSampleDescription : public AP4_SampleDescription {
 public:
  explicit AP4_IsmaCrypSampleDescription(std::unique_ptr<AP4_MpegSampleDescription> original)
      : m_original(std::move(original)) {}
  // Still owned by this description, so the pointer must not outlive it.
  AP4_MpegSampleDescription* GetOriginalSampleDescription() const { return m_original.get(); }

 private:
  std::unique_ptr<AP4_MpegSampleDescription> m_original;
};

class AP4_UnknownSampleDescription : public AP4_SampleDescription {
 public:
  explicit AP4_UnknownSampleDescription(AP4_SampleEntry* entry) : m_entry(entry) {}
  AP4_SampleEntry* GetSampleEntry() const { return m_entry; }

 private:
  // Borrowed: the entry belongs to the box tree. AP4_Movie declares that tree before its tracks,
  // so it is destroyed after them and after the descriptions they hold.
  AP4_SampleEntry* m_entry;
};

// The description of an entry by the rules above; null when it gets none.
std::unique_ptr<AP4_SampleDescription> AP4_MakeSampleDescription(AP4_SampleEntry* entry);
